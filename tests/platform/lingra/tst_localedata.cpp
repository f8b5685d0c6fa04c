// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <lingra/lingralocaledata.h>

#include <QTest>

#include <limits>

// Looks up coordinates and compares the country and the subdivision code found there.
// lookup_data() supplies the position with both expected codes, and lookup() passes it to two
// separate calls, so one code can be found while the other stays empty. An empty string means no
// match, whether the point is at sea or the input is invalid. Many rows sit close to a border, on
// a grid line or at the edge of the valid range, where a small error changes the answer.
class LocaleDataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_data()
    {
        // QTest checks the streamed type against the column type at run time, so the coordinates
        // need their f suffix; a plain double would abort the run.
        QTest::addColumn<float>("latitude");
        QTest::addColumn<float>("longitude");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("subdivision");

        QTest::newRow("Zürich HB") << 47.3779f << 8.5403f << "CH"
                                   << "CH-ZH";
        QTest::newRow("Berlin Hbf") << 52.5251f << 13.3694f << "DE"
                                    << "DE-BE";
        // close to the border of Basel-Landschaft, which a coarser simplification gets wrong
        QTest::newRow("Basel SBB") << 47.5476f << 7.5897f << "CH"
                                   << "CH-BS";
        QTest::newRow("Basel Bad Bf") << 47.5672f << 7.6075f << "CH"
                                      << "CH-BS";
        // Kehl and Strasbourg face each other across the Rhine
        QTest::newRow("Kehl") << 48.5728f << 7.8152f << "DE"
                              << "DE-BW";
        QTest::newRow("Strasbourg") << 48.5850f << 7.7347f << "FR"
                                    << "FR-67";
        // the subdivision borders are coarser than the country borders: a point near a frontier
        // or on the shore takes the nearby subdivision of its own country
        QTest::newRow("Konstanz") << 47.6588f << 9.1754f << "DE"
                                  << "DE-BW";
        // Only 0.0084 degrees of latitude, less than 1 km, south of Konstanz, yet both codes have
        // to change.
        QTest::newRow("Kreuzlingen") << 47.6504f << 9.1750f << "CH"
                                     << "CH-TG";
        QTest::newRow("Slubice") << 52.3497f << 14.5606f << "PL"
                                 << "PL-LB";
        // Less than 2 km from Slubice, on the other side of the border.
        QTest::newRow("Frankfurt (Oder)") << 52.3364f << 14.5464f << "DE"
                                          << "DE-BB";
        QTest::newRow("Lisbon waterfront") << 38.7058f << -9.1459f << "PT"
                                           << "PT-11";
        QTest::newRow("Paris Gare de Lyon") << 48.8443f << 2.3743f << "FR"
                                            << "FR-75";
        // The expected code is that of a London borough, not GB-ENG for England; the Royal
        // Observatory row below expects the same level.
        QTest::newRow("London St Pancras") << 51.5322f << -0.1263f << "GB"
                                           << "GB-CMD";
        QTest::newRow("Ceuta maps to Spain") << 35.8894f << -5.3213f << "ES"
                                             << "ES-CE";
        QTest::newRow("Tokyo") << 35.6812f << 139.7671f << "JP"
                               << "JP-13";
        QTest::newRow("New York Penn") << 40.7506f << -73.9935f << "US"
                                       << "US-NY";
        QTest::newRow("Sydney Central") << -33.8832f << 151.2070f << "AU"
                                        << "AU-NSW";
        // territories with codes of their own, which the border data files under their sovereign
        QTest::newRow("St Peter Port") << 49.4550f << -2.5360f << "GG"
                                       << "";
        QTest::newRow("Alderney") << 49.7140f << -2.2050f << "GG"
                                  << "";
        QTest::newRow("Longyearbyen") << 78.2232f << 15.6267f << "SJ"
                                      << "";
        QTest::newRow("Jamestown") << -15.9244f << -5.7181f << "SH"
                                   << "SH-HL";
        // The two codes have different prefixes here, so the country cannot be derived from the
        // first two letters of the subdivision.
        QTest::newRow("Kralendijk") << 12.1500f << -68.2700f << "BQ"
                                    << "NL-BQ1";
        QTest::newRow("Hong Kong keeps its code") << 22.2975f << 114.1722f << "HK"
                                                  << "";
        // whole degrees lie on the lines of the lookup grid
        QTest::newRow("grid corner, Lucerne") << 47.0f << 8.0f << "CH"
                                              << "CH-LU";
        QTest::newRow("grid corner, Brandenburg") << 52.0f << 13.0f << "DE"
                                                  << "DE-BB";
        QTest::newRow("grid line, Bavaria") << 48.0f << 11.5f << "DE"
                                            << "DE-BY";
        // Only the longitude is on a grid line here, and it is also where the sign changes.
        QTest::newRow("grid line, Royal Observatory") << 51.4769f << 0.0f << "GB"
                                                      << "GB-GRE";
        QTest::newRow("North Sea") << 55.0f << 3.0f << ""
                                   << "";
        QTest::newRow("North Pacific") << 30.0f << -140.0f << ""
                                       << "";
        // 90 is still a valid latitude; the result is empty because no country lies there.
        QTest::newRow("north pole") << 90.0f << 0.0f << ""
                                    << "";
        // 180 is the last valid longitude, the upper end of the grid.
        QTest::newRow("antimeridian") << -16.5f << 180.0f << ""
                                      << "";
        // One degree too far north; longitude 8 itself is valid, so the latitude alone has to
        // cause the empty result.
        QTest::newRow("latitude out of range") << 91.0f << 8.0f << ""
                                               << "";
        // Must not be wrapped around to 179 degrees east.
        QTest::newRow("longitude out of range") << 47.0f << -181.0f << ""
                                                << "";
        // Comparisons with NaN are false, so a check for "less than the minimum or greater than
        // the maximum" would not catch this value.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 8.0f << ""
                                      << "";
    }

    void lookup()
    {
        QFETCH(float, latitude);
        QFETCH(float, longitude);
        QFETCH(QString, country);
        QFETCH(QString, subdivision);
        // QString compares null and empty as equal, so either one satisfies the rows that expect
        // "".
        QCOMPARE(LingraLocaleData::countryAt(latitude, longitude), country);
        QCOMPARE(LingraLocaleData::subdivisionAt(latitude, longitude), subdivision);
    }
};

QTEST_GUILESS_MAIN(LocaleDataTest)
#include "tst_localedata.moc"
