// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/openinghourscache.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

using namespace Vantrel;

namespace {
// Tests a cache that answers whether an element's opening hours keep it closed for the whole of a
// time range. The cases cover how the range is normalised, how expressions are evaluated against
// it, what happens on errors and when stored answers are dropped. Qt Test runs initTestCase first,
// so the two elements it builds are shared by the later tests, while each test makes its own
// cache. Functions ending in _data supply the rows for the test of the same name.
const QTimeZone Zurich("Europe/Zurich");

// The offset in the string is kept, so a value names the same instant whatever the machine's time
// zone. A malformed string gives an invalid QDateTime, which the cache would treat as an unset
// bound.
QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Each call builds a separate map, which caching() relies on. The region stays CH even for another
// time zone, so mapTimeZone() varies one thing only.
MapData mapIn(const QTimeZone &tz)
{
    MapData map;
    map.setRegionCode(QStringLiteral("CH"));
    map.setTimeZone(tz);
    return map;
}
}

class OpeningHoursCacheTest : public QObject
{
    Q_OBJECT

    OSM::DataSet m_dataSet;
    OSM::Element m_shop; // at Zürich main station
    OSM::Element m_nowhere; // no position

private Q_SLOTS:
    void initTestCase()
    {
        // The debug messages expected in errors() must be enabled, as ignoreMessage() fails a test
        // whose message never arrives.
        QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.debug=true"));
        OSM::Node shop;
        shop.id = 1;
        shop.coordinate = OSM::Coordinate(47.378, 8.540);
        m_dataSet.addNode(std::move(shop));
        OSM::Node nowhere;
        nowhere.id = 2;
        m_dataSet.addNode(std::move(nowhere));
        // Looked up only after both nodes have been added, so the data set no longer changes once
        // the elements exist.
        m_shop = OSM::Element(m_dataSet.node(1));
        m_nowhere = OSM::Element(m_dataSet.node(2));
    }

    void timeRange_data()
    {
        QTest::addColumn<QDateTime>("begin");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QDateTime>("effectiveEnd");
        const auto begin = at("2026-12-27T10:00:00+01:00");
        QTest::newRow("valid") << begin << begin.addSecs(3600) << begin.addSecs(3600);
        // An end that is missing, earlier than begin or equal to it is replaced by begin plus one
        // year, here 2027-12-27 10:00.
        QTest::newRow("no end") << begin << QDateTime() << begin.addYears(1);
        QTest::newRow("end before begin") << begin << begin.addDays(-1) << begin.addYears(1);
        QTest::newRow("empty") << begin << begin << begin.addYears(1);
    }

    void timeRange()
    {
        QFETCH(QDateTime, begin);
        QFETCH(QDateTime, end);
        QFETCH(QDateTime, effectiveEnd);
        OpeningHoursCache cache;
        cache.setTimeRange(begin, end);
        QCOMPARE(cache.beginTime(), begin);
        QCOMPARE(cache.endTime(), effectiveEnd);
    }

    void defaultRangeIsFromNow()
    {
        const auto before = QDateTime::currentDateTime();
        OpeningHoursCache cache;
        const auto after = QDateTime::currentDateTime();
        // The clock moves between calls, so the default begin is bracketed by two readings instead
        // of compared with one.
        QVERIFY(cache.beginTime() >= before && cache.beginTime() <= after);
        QCOMPARE(cache.endTime(), cache.beginTime().addYears(1));

        OpeningHoursCache invalid;
        invalid.setTimeRange({}, {});
        QVERIFY(invalid.beginTime() >= before);
    }

    void isClosed_data()
    {
        QTest::addColumn<QByteArray>("expression");
        QTest::addColumn<QDateTime>("begin");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<bool>("closed");

        // 2026-12-26 is a Saturday.
        const QByteArray sundaysOff("Mo-Sa 08:00-20:00; Su off");
        QTest::newRow("inside Sunday") << sundaysOff << at("2026-12-27T10:00:00+01:00") << at("2026-12-27T12:00:00+01:00") << true;
        QTest::newRow("Saturday evening to Sunday") << sundaysOff << at("2026-12-26T19:00:00+01:00") << at("2026-12-27T10:00:00+01:00") << false;
        // The range touches opening time at both ends, closing at 20:00 and reopening at 08:00,
        // and still counts as closed. The next row ends at 08:01 and overlaps by one minute, which
        // is enough to flip the result.
        QTest::newRow("Saturday night to Monday morning") << sundaysOff << at("2026-12-26T20:00:00+01:00") << at("2026-12-28T08:00:00+01:00") << true;
        QTest::newRow("one minute into Monday") << sundaysOff << at("2026-12-26T20:00:00+01:00") << at("2026-12-28T08:01:00+01:00") << false;
        // The invalid end becomes a year, which takes in the Monday opening on 2026-12-28.
        QTest::newRow("a year") << sundaysOff << at("2026-12-27T10:00:00+01:00") << QDateTime() << false;
        QTest::newRow("closed for good") << QByteArray("closed") << at("2026-12-27T10:00:00+01:00") << QDateTime() << true;
        QTest::newRow("always open") << QByteArray("24/7") << at("2026-12-27T10:00:00+01:00") << QDateTime() << false;
        QTest::newRow("over the winter") << QByteArray("Apr-Oct 10:00-18:00") << at("2026-11-01T00:00:00+01:00") << at("2027-03-31T23:00:00+02:00")
                                         << true;
        // The range is on a Sunday, outside Mo-Fr, and the PH rule could only close it further.
        QTest::newRow("holiday does not matter") << QByteArray("Mo-Fr 08:00-18:00; PH off") << at("2026-12-27T10:00:00+01:00")
                                                 << at("2026-12-27T12:00:00+01:00") << true;
        // A Monday within opening hours would be closed only if it were a holiday, so the expected
        // answer is not closed.
        QTest::newRow("maybe a holiday") << QByteArray("Mo-Fr 08:00-18:00; PH off") << at("2026-12-28T10:00:00+01:00")
                                         << at("2026-12-28T11:00:00+01:00") << false;
        // Needs the element's position: night in Zürich.
        QTest::newRow("night") << QByteArray("sunrise-sunset") << at("2026-12-23T18:00:00+01:00") << at("2026-12-24T07:30:00+01:00") << true;
        // Starts before sunrise and ends after it, so part of the range is open.
        QTest::newRow("day") << QByteArray("sunrise-sunset") << at("2026-12-23T07:00:00+01:00") << at("2026-12-23T10:00:00+01:00") << false;
    }

    void isClosed()
    {
        QFETCH(QByteArray, expression);
        QFETCH(QDateTime, begin);
        QFETCH(QDateTime, end);
        QFETCH(bool, closed);
        // Answers are stored per element, so a cache shared between rows would return the first
        // row's result for m_shop every time.
        OpeningHoursCache cache;
        cache.setMapData(mapIn(Zurich));
        cache.setTimeRange(begin, end);
        QCOMPARE(cache.isClosed(m_shop, expression), closed);
    }

    void mapTimeZone()
    {
        // 13:00 in Zürich, 07:00 in New York.
        const auto begin = at("2026-12-23T12:00:00Z");
        const auto end = at("2026-12-23T12:30:00Z");
        for (const auto &[tz, closed] : {std::pair{Zurich, false}, {QTimeZone("America/New_York"), true}}) {
            OpeningHoursCache cache;
            cache.setMapData(mapIn(tz));
            cache.setTimeRange(begin, end);
            QCOMPARE(cache.isClosed(m_shop, "Mo-Fr 08:00-18:00"), closed);
        }
    }

    void errors()
    {
        OpeningHoursCache cache;
        cache.setMapData(mapIn(Zurich));
        // Must be registered before the call that logs. An expression that fails to parse counts
        // as not closed.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^opening hours expression error: SyntaxError \"unsigned\" \".*/node/1\"$")));
        QVERIFY(!cache.isClosed(m_shop, "unsigned"));
        // Sun times without a position cannot be evaluated.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^opening hours expression error: MissingLocation \"sunset-sunrise\" \".*/node/2\"$")));
        QVERIFY(!cache.isClosed(m_nowhere, "sunset-sunrise"));
    }

    void caching()
    {
        OpeningHoursCache cache;
        const auto map = mapIn(Zurich);
        cache.setMapData(map);
        const auto begin = at("2026-12-27T10:00:00+01:00");
        cache.setTimeRange(begin, {});
        QVERIFY(cache.isClosed(m_shop, "closed"));
        // Keyed by element: another expression for the same element gets the stored answer.
        QVERIFY(cache.isClosed(m_shop, "24/7"));
        // The other element has its own entry, and 24/7 needs no position to evaluate.
        QVERIFY(!cache.isClosed(m_nowhere, "24/7"));

        // The same effective range, or the same map, keep the answers.
        cache.setTimeRange(begin, begin.addDays(-1));
        const MapData sameMap = map;
        cache.setMapData(sameMap);
        QVERIFY(cache.isClosed(m_shop, "24/7"));

        // Moving begin by a minute drops the stored answers. 24/7 is then evaluated afresh as not
        // closed, and that answer is in turn returned for "closed".
        cache.setTimeRange(begin.addSecs(60), {});
        QVERIFY(!cache.isClosed(m_shop, "24/7"));
        QVERIFY(!cache.isClosed(m_shop, "closed"));

        // Equal region and time zone are not enough to keep the answers: a separately built map
        // clears them, unlike the copy above.
        cache.setMapData(mapIn(Zurich));
        QVERIFY(cache.isClosed(m_shop, "closed"));
    }
};

// Needs no GUI, so the tests run with a QCoreApplication. The moc include must follow the class,
// as its Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(OpeningHoursCacheTest)
#include "tst_openinghourscache.moc"
