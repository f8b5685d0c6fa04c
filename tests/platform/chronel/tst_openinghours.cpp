// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "decimalcommalocale.h"

#include <chronel/openinghours.h>

#include <QFile>
#include <QMetaEnum>
#include <QTest>

using namespace Chronel;

namespace {
// Tests the opening hours evaluator: which expressions parse and with which error, which interval
// covers a given time, and how intervals follow each other. zurichHours() builds an evaluator with
// location, region and time zone set, and at() turns ISO strings into Zurich times. interval()
// finds the interval around a time and nextInterval() steps on from it; several slots check that
// the two agree at the boundary. The locale slots run the same rows again under a decimal comma
// locale.
const QTimeZone Zurich("Europe/Zurich");
constexpr float ZurichLat = 47.378f;
constexpr float ZurichLon = 8.540f;

// The offset in the string fixes the instant, so it has to be the one in force on that day: +01:00
// in winter, +02:00 in summer. It also tells apart the two 02:30 of 25 October 2026, when the
// clock goes back.
QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toTimeZone(Zurich);
}

// The expression is parsed before the location is known, so error() is to be read from the
// returned object: "sunrise-sunset" reports MissingLocation without a location and NoError with
// one, as sun() shows.
OpeningHours zurichHours(const QByteArray &expression)
{
    OpeningHours oh(expression);
    oh.setLocation(ZurichLat, ZurichLon);
    oh.setRegion(u"CH");
    oh.setTimeZone(Zurich);
    return oh;
}
}

class OpeningHoursTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // NoError is 1, not 0, so an error has to be compared with it and cannot be used as a truth
    // value.
    void errorValues()
    {
        // Callers rely on these values and print the enumeration by name.
        static_assert(OpeningHours::NoError == 1);
        static_assert(Interval::Closed == 2);
        const auto &mo = OpeningHours::staticMetaObject;
        const auto e = mo.enumerator(mo.indexOfEnumerator("Error"));
        QVERIFY(e.isValid());
        QCOMPARE(e.valueToKey(OpeningHours::NoError), "NoError");
        // An object without an expression reports Null, the same as the blank expression in
        // parse_data().
        QCOMPARE(OpeningHours().error(), OpeningHours::Null);
    }

    // The first block of rows has to parse. The second separates text that is malformed or out of
    // range (SyntaxError) from constructs that are recognised but not evaluated
    // (UnsupportedFeature) and from times that form no interval (IncompatibleMode).
    void parse_data()
    {
        QTest::addColumn<QByteArray>("expression");
        QTest::addColumn<OpeningHours::Error>("error");
        const auto ok = OpeningHours::NoError;
        QTest::newRow("rule list") << QByteArray("Mo-Fr 08:00-12:00,13:00-17:00; Sa 09:00-12:00; Su,PH off") << ok;
        QTest::newRow("additional and fallback") << QByteArray("Mo-Fr 11:30-14:00, Mo-Sa 18:00-22:00 || \"on call\"") << ok;
        // Day ranges may wrap around the week: sa-we runs from Saturday to Wednesday.
        QTest::newRow("wrapping days, lower case") << QByteArray("sa-we 06:00-21:00, th-sa 06:00-22:00") << ok;
        // One trailing semicolon is accepted, whereas the "empty rule" row below rejects two in a
        // row between rules.
        QTest::newRow("sloppy spaces") << QByteArray("Mo - Su 6:30-23:00; Mo-Fr 07:00- 20:00;") << ok;
        QTest::newRow("date ranges") << QByteArray("Nov 01-May 13: Mo-Sa 08:30-19:00; Dec 24-26 off; Jul-Aug: Mo-Fr 09:00-13:00") << ok;
        // The number after the slash is a step: 2026-2028/2 means 2026 and 2028, and week 01-10/2
        // means weeks 1, 3, 5, 7 and 9.
        QTest::newRow("years and weeks") << QByteArray("2026-2028/2 week 01-10/2 Mo 10:00-12:00; 2027 Dec 24 off; 2030+ closed") << ok;
        QTest::newRow("nth weekday") << QByteArray("Su[1] 10:00-12:00; Mo[-1] off; We[2-3,5] 08:00-09:00") << ok;
        QTest::newRow("holiday and weekday") << QByteArray("PH Mo-Fr 10:00-12:00; SH off") << ok;
        // Hours past 24 belong to the next day, so 26:00 on Saturday is 02:00 on Sunday.
        QTest::newRow("open end, extended hours") << QByteArray("Fr 22:30+; Sa 08:00-26:00; Su 10:00-12:00+") << ok;
        QTest::newRow("sun") << QByteArray("(sunrise+01:00)-sunset; Sa dawn-dusk") << ok;
        QTest::newRow("comment only") << QByteArray("\"Termine nur nach Vereinbarung\"") << ok;
        QTest::newRow("month and comment") << QByteArray("Oct-Mar: \"open\"") << ok;
        QTest::newRow("states") << QByteArray("24/7 open; Mo unknown; Tu closed; We off \"Ruhetag\"") << ok;

        // An expression of nothing but blanks counts as absent, not as malformed.
        QTest::newRow("empty") << QByteArray(" ") << OpeningHours::Null;
        QTest::newRow("word") << QByteArray("unsigned") << OpeningHours::SyntaxError;
        QTest::newRow("day before month") << QByteArray("15 Jun-15 Sep") << OpeningHours::SyntaxError;
        QTest::newRow("missing separator") << QByteArray("Mo-Fr 08:00-18:00 Sa 09:00-12:00") << OpeningHours::SyntaxError;
        QTest::newRow("bad minutes") << QByteArray("Mo 08:60-09:00") << OpeningHours::SyntaxError;
        // An end may lie past midnight, as in 08:00-26:00 above, but a begin may not.
        QTest::newRow("begin past midnight") << QByteArray("Mo 25:00-26:00") << OpeningHours::SyntaxError;
        // The next day ends at 48:00, so 49:00 is out of range.
        QTest::newRow("beyond next day") << QByteArray("Mo 10:00-49:00") << OpeningHours::SyntaxError;
        QTest::newRow("dangling range") << QByteArray("Mo 08:00-") << OpeningHours::SyntaxError;
        QTest::newRow("open string") << QByteArray("Mo \"closed") << OpeningHours::SyntaxError;
        QTest::newRow("single bar") << QByteArray("Mo 08:00-10:00 | Tu") << OpeningHours::SyntaxError;
        QTest::newRow("no such date") << QByteArray("Feb 30 off") << OpeningHours::SyntaxError;
        // A weekday occurs at most five times in a month, so a sixth cannot exist.
        QTest::newRow("no such nth") << QByteArray("Mo[6] off") << OpeningHours::SyntaxError;
        // A step of zero would never get from one year to the next, so it has to be refused when
        // parsing.
        QTest::newRow("zero year step") << QByteArray("2026-2028/0 Mo 10:00-12:00") << OpeningHours::SyntaxError;
        QTest::newRow("week step not a number") << QByteArray("week 01-10/Mo 10:00-12:00") << OpeningHours::SyntaxError;
        QTest::newRow("empty rule") << QByteArray("Mo 10:00-12:00;; Tu off") << OpeningHours::SyntaxError;
        // The number does not fit into 32 bits; it has to be refused rather than wrap around to
        // some hour that looks valid.
        QTest::newRow("huge number") << QByteArray("99999999999:00-10:00") << OpeningHours::SyntaxError;
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, \x93 would swallow the 12 of 12:00.
        QTest::newRow("non-ascii") << QByteArray("Mo 10:00\xe2\x80\x93"
                                                 "12:00")
                                   << OpeningHours::SyntaxError;
        QTest::newRow("easter") << QByteArray("easter off") << OpeningHours::UnsupportedFeature;
        QTest::newRow("holiday offset") << QByteArray("PH +1 day off") << OpeningHours::UnsupportedFeature;
        QTest::newRow("repeating times") << QByteArray("10:00-16:00/01:30") << OpeningHours::UnsupportedFeature;
        QTest::newRow("open-ended date") << QByteArray("Dec 25+ off") << OpeningHours::UnsupportedFeature;
        // A time without an end is a moment, not a span that could be open, hence an error of its
        // own.
        QTest::newRow("point in time") << QByteArray("Mo-Fr 10:00") << OpeningHours::IncompatibleMode;
    }

    void parse()
    {
        QFETCH(QByteArray, expression);
        QFETCH(OpeningHours::Error, error);
        const auto oh = zurichHours(expression);
        QCOMPARE(oh.error(), error);
        // The time does not matter here. With any error but NoError the interval has to be
        // invalid, so that a rejected expression gives no partial answer.
        const auto iv = oh.interval(at("2026-12-23T10:00:00+01:00"));
        QCOMPARE(iv.isValid(), error == OpeningHours::NoError);
    }

    // Each row gives an expression, a time to ask about, and the state and bounds of the interval
    // around that time. The bounds often lie on other days than the time itself, which shows that
    // evaluation looks backwards as well as forwards.
    void intervals_data()
    {
        QTest::addColumn<QByteArray>("expression");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<Interval::State>("state");
        QTest::addColumn<QByteArray>("begin"); // empty: reaches back indefinitely
        QTest::addColumn<QByteArray>("end");

        // 2026-12-23 is a Wednesday.
        QTest::newRow("open") << QByteArray("Mo-Fr 08:00-18:00") << QByteArray("2026-12-23T10:00:00+01:00") << Interval::Open
                              << QByteArray("2026-12-23T08:00:00+01:00") << QByteArray("2026-12-23T18:00:00+01:00");
        // Saturday noon lies in one closed interval from Friday 18:00 to Monday 08:00; the
        // midnights in between do not split it.
        QTest::newRow("weekend") << QByteArray("Mo-Fr 08:00-18:00") << QByteArray("2026-12-26T12:00:00+01:00") << Interval::Closed
                                 << QByteArray("2026-12-25T18:00:00+01:00") << QByteArray("2026-12-28T08:00:00+01:00");
        QTest::newRow("lunch break") << QByteArray("Mo-Fr 08:00-12:00, 13:00-17:00") << QByteArray("2026-12-23T12:30:00+01:00") << Interval::Closed
                                     << QByteArray("2026-12-23T12:00:00+01:00") << QByteArray("2026-12-23T13:00:00+01:00");
        // Saturday 01:00 is covered by Friday's rule, so the day before has to be evaluated too.
        QTest::newRow("past midnight") << QByteArray("Fr 22:00-02:00") << QByteArray("2026-12-26T01:00:00+01:00") << Interval::Open
                                       << QByteArray("2026-12-25T22:00:00+01:00") << QByteArray("2026-12-26T02:00:00+01:00");
        // The Saturday rule replaces what applies to Saturday, but must not cut off the Friday
        // opening that runs on until 03:00.
        QTest::newRow("night survives next day's rule")
            << QByteArray("Fr 11:00-03:00; Sa 14:00-03:00") << QByteArray("2026-12-26T02:00:00+01:00") << Interval::Open
            << QByteArray("2026-12-25T11:00:00+01:00") << QByteArray("2026-12-26T03:00:00+01:00");
        QTest::newRow("extended hours") << QByteArray("Sa 08:00-26:00") << QByteArray("2026-12-27T01:00:00+01:00") << Interval::Open
                                        << QByteArray("2026-12-26T08:00:00+01:00") << QByteArray("2026-12-27T02:00:00+01:00");
        // 00:00 as an end is the midnight that closes the day, here the start of Sunday 27
        // December, not the start of Saturday.
        QTest::newRow("until midnight") << QByteArray("Mo-Sa 07:00-00:00") << QByteArray("2026-12-26T23:30:00+01:00") << Interval::Open
                                        << QByteArray("2026-12-26T07:00:00+01:00") << QByteArray("2026-12-27T00:00:00+01:00");
        // 01:00-01:00 lasts 24 hours, not zero. The five weekdays then touch each other and merge
        // into one interval from Monday 21 December 01:00 to Saturday 26 December 01:00.
        QTest::newRow("equal times are a full day") << QByteArray("Mo-Fr 01:00-01:00") << QByteArray("2026-12-26T00:30:00+01:00") << Interval::Open
                                                    << QByteArray("2026-12-21T01:00:00+01:00") << QByteArray("2026-12-26T01:00:00+01:00");
        // After a semicolon the Sunday rule takes the place of the daily one instead of adding to
        // it, so Sunday 09:30 is closed and the interval reaches back to Saturday 20:00.
        QTest::newRow("later rule replaces the day")
            << QByteArray("Mo-Su 09:00-20:00; Su 10:00-12:00") << QByteArray("2026-12-27T09:30:00+01:00") << Interval::Closed
            << QByteArray("2026-12-26T20:00:00+01:00") << QByteArray("2026-12-27T10:00:00+01:00");
        // An "off" rule with times cuts out just those hours and does not replace the day as an
        // opening rule would. Thursday stays open from 05:00, across midnight, until the next cut
        // on Friday at 03:00.
        QTest::newRow("closing hours only close") << QByteArray("24/7; Mo 00:00-05:00 off; Tu-Fr 03:00-05:00 off")
                                                  << QByteArray("2026-12-24T12:00:00+01:00") << Interval::Open
                                                  << QByteArray("2026-12-24T05:00:00+01:00") << QByteArray("2026-12-25T03:00:00+01:00");
        // After a comma the rule adds to the day: Wednesday keeps 08:00-12:00 and gains
        // 14:00-16:00.
        QTest::newRow("additional rule") << QByteArray("Mo-Fr 08:00-12:00, We 14:00-16:00") << QByteArray("2026-12-23T15:00:00+01:00")
                                         << Interval::Open << QByteArray("2026-12-23T14:00:00+01:00") << QByteArray("2026-12-23T16:00:00+01:00");
        // A comment without a state makes the hours Unknown instead of Open, since the comment may
        // carry a condition.
        QTest::newRow("comment") << QByteArray("Mo-Fr 08:00-12:00 \"appointment\"") << QByteArray("2026-12-23T10:00:00+01:00") << Interval::Unknown
                                 << QByteArray("2026-12-23T08:00:00+01:00") << QByteArray("2026-12-23T12:00:00+01:00");
        // The part after the two bars fills the time no other rule covers, here from 12:00 to
        // 08:00 the next day. Being a bare comment, it gives Unknown.
        QTest::newRow("fallback") << QByteArray("Mo-Fr 08:00-12:00 || \"by appointment\"") << QByteArray("2026-12-23T14:00:00+01:00")
                                  << Interval::Unknown << QByteArray("2026-12-23T12:00:00+01:00") << QByteArray("2026-12-24T08:00:00+01:00");
        // Whether the day is a public holiday is not settled here: if it were, the place would be
        // closed, otherwise open. The result is therefore Unknown, though with the bounds of the
        // weekday rule.
        QTest::newRow("maybe holiday") << QByteArray("Mo-Fr 08:00-18:00; PH off") << QByteArray("2026-12-23T10:00:00+01:00") << Interval::Unknown
                                       << QByteArray("2026-12-23T08:00:00+01:00") << QByteArray("2026-12-23T18:00:00+01:00");
        // Sunday is closed whether it is a holiday or not, so the doubt has no effect and the
        // state stays definite.
        QTest::newRow("holiday makes no difference")
            << QByteArray("Mo-Fr 08:00-18:00; PH off") << QByteArray("2026-12-27T10:00:00+01:00") << Interval::Closed
            << QByteArray("2026-12-25T18:00:00+01:00") << QByteArray("2026-12-28T08:00:00+01:00");
        QTest::newRow("weekday or holiday") << QByteArray("Mo-Su,PH 05:00-20:00") << QByteArray("2026-12-23T10:00:00+01:00") << Interval::Open
                                            << QByteArray("2026-12-23T05:00:00+01:00") << QByteArray("2026-12-23T20:00:00+01:00");
        // The bounds lie on either side of a clock change: 31 October is already back at +01:00,
        // and 1 April is at +02:00 again.
        QTest::newRow("season over year end and DST")
            << QByteArray("Apr-Oct Mo-Su 10:00-18:00") << QByteArray("2026-12-23T12:00:00+01:00") << Interval::Closed
            << QByteArray("2026-10-31T18:00:00+01:00") << QByteArray("2027-04-01T10:00:00+02:00");
        // The date range wraps around the year, so 30 December and 6 January both belong to it.
        // The next opening is Thursday 7 January.
        QTest::newRow("dates over year end") << QByteArray("Mo-Fr 08:00-18:00; Dec 24-Jan 06 off") << QByteArray("2026-12-30T12:00:00+01:00")
                                             << Interval::Closed << QByteArray("2026-12-23T18:00:00+01:00")
                                             << QByteArray("2027-01-07T08:00:00+01:00");
        QTest::newRow("last Sunday of the month") << QByteArray("Mo-Su 10:00-12:00; Su[-1] off") << QByteArray("2027-01-31T11:00:00+01:00")
                                                  << Interval::Closed << QByteArray("2027-01-30T12:00:00+01:00")
                                                  << QByteArray("2027-02-01T10:00:00+01:00");
        // In December 2026 the third Tuesday is the 15th, in January 2027 the 19th. The search has
        // to cross five weeks with no opening.
        QTest::newRow("third Tuesday") << QByteArray("Tu[3] 17:30-19:00") << QByteArray("2026-12-15T20:00:00+01:00") << Interval::Closed
                                       << QByteArray("2026-12-15T19:00:00+01:00") << QByteArray("2027-01-19T17:30:00+01:00");
        // ISO week 53 of 2026 runs from Monday 28 December to Sunday 3 January, so it also closes
        // the first days of the new year.
        QTest::newRow("week 53") << QByteArray("Mo-Su 10:00-12:00; week 53 off") << QByteArray("2026-12-30T11:00:00+01:00") << Interval::Closed
                                 << QByteArray("2026-12-27T12:00:00+01:00") << QByteArray("2027-01-04T10:00:00+01:00");
        // Nothing opens before 2027, so the closed interval has no begin; the empty column stands
        // for that.
        QTest::newRow("future year") << QByteArray("2027 Mo-Su 10:00-12:00") << QByteArray("2026-12-31T11:00:00+01:00") << Interval::Closed
                                     << QByteArray() << QByteArray("2027-01-01T10:00:00+01:00");
        // The clock jumps from 02:00 to 03:00, so these bounds are three hours apart, not four.
        QTest::newRow("spring forward") << QByteArray("Mo-Su 01:00-05:00") << QByteArray("2026-03-29T03:30:00+02:00") << Interval::Open
                                        << QByteArray("2026-03-29T01:00:00+01:00") << QByteArray("2026-03-29T05:00:00+02:00");
        // 02:30 does not exist on this day. The interval begins at 03:00, the first moment after
        // the gap, and lasts half an hour.
        QTest::newRow("begin in the skipped hour") << QByteArray("Mo-Su 02:30-03:30") << QByteArray("2026-03-29T03:10:00+02:00") << Interval::Open
                                                   << QByteArray("2026-03-29T03:00:00+02:00") << QByteArray("2026-03-29T03:30:00+02:00");
        // The hour from 02:00 to 03:00 happens twice, so the interval lasts five hours. The time
        // asked about is the second 02:30, at +01:00.
        QTest::newRow("fall back") << QByteArray("Mo-Su 01:00-05:00") << QByteArray("2026-10-25T02:30:00+01:00") << Interval::Open
                                   << QByteArray("2026-10-25T01:00:00+02:00") << QByteArray("2026-10-25T05:00:00+01:00");
    }

    void intervals()
    {
        QFETCH(QByteArray, expression);
        QFETCH(QByteArray, time);
        QFETCH(Interval::State, state);
        QFETCH(QByteArray, begin);
        QFETCH(QByteArray, end);

        const auto oh = zurichHours(expression);
        QCOMPARE(oh.error(), OpeningHours::NoError);
        const auto iv = oh.interval(at(time.constData()));
        QCOMPARE(iv.state(), state);
        // An open begin is reported as an invalid QDateTime, together with hasOpenBegin().
        QCOMPARE(iv.begin(), begin.isEmpty() ? QDateTime() : at(begin.constData()));
        QCOMPARE(iv.hasOpenBegin(), begin.isEmpty());
        QCOMPARE(iv.end(), at(end.constData()));
        QVERIFY(!iv.hasOpenEnd());
        QVERIFY(iv.contains(at(time.constData())));
        // Equality of QDateTime compares the instant and not the zone, so the zone needs a check
        // of its own.
        QCOMPARE(iv.end().timeZone(), Zurich);

        // The neighbours meet it exactly and differ from it.
        const auto next = oh.nextInterval(iv);
        QVERIFY(next.isValid());
        QCOMPARE(next.begin(), iv.end());
        // Two neighbours alike in state and comment should have been one interval.
        QVERIFY(next.state() != iv.state() || next.comment() != iv.comment());
        // The end is exclusive: asking for that very moment gives the following interval, the same
        // one that stepping gives.
        QCOMPARE(oh.interval(iv.end()), next);
    }

    // the same expressions and times where the C library writes "1,5"
    void parseIgnoresLocale_data() { parse_data(); }
    // parse() fetches its columns from the current row, whichever slot is running. It can be
    // called from here because this slot's data function fills the same columns.
    void parseIgnoresLocale()
    {
        // A named object, so that it lives until parse() has returned.
        const TestSupport::DecimalCommaLocale locale;
        if (!locale.isActive()) {
            // Without such a locale on the system the slot proves nothing, so it is skipped rather
            // than passed.
            QSKIP(TestSupport::DecimalCommaLocale::MissingMessage);
        }
        parse();
    }
    void intervalsIgnoreLocale_data() { intervals_data(); }
    void intervalsIgnoreLocale()
    {
        const TestSupport::DecimalCommaLocale locale;
        if (!locale.isActive()) {
            QSKIP(TestSupport::DecimalCommaLocale::MissingMessage);
        }
        intervals();
    }

    void openEnds()
    {
        // The first element names the type and the braces after it take it over. The pair holds
        // const char *, so literals of different lengths fit into one list.
        for (const auto &[expression, state] : {std::pair{"closed", Interval::Closed}, {"off", Interval::Closed}, {"24/7", Interval::Open}}) {
            const auto oh = zurichHours(expression);
            const auto iv = oh.interval(at("2026-12-23T10:00:00+01:00"));
            QCOMPARE(iv.state(), state);
            QVERIFY(iv.hasOpenEnd());
            QVERIFY(!iv.end().isValid());
            QVERIFY(iv.hasOpenBegin());
            // Where the state does not change there is nothing to step to. The invalid result
            // marks the end of the walk and is no error, as the next check confirms.
            QVERIFY(!oh.nextInterval(iv).isValid());
            QCOMPARE(oh.error(), OpeningHours::NoError);
        }

        // "hh:mm+" is open with an unknown end; evaluation still moves on past it.
        const auto oh = zurichHours("Mo-Su 22:30+");
        const auto iv = oh.interval(at("2026-12-23T23:00:00+01:00"));
        QCOMPARE(iv.state(), Interval::Open);
        // Here hasOpenEnd() is true although end() is valid: midnight is just where evaluation
        // goes on. Callers have to ask hasOpenEnd() instead of testing end() for validity.
        QVERIFY(iv.hasOpenEnd());
        QCOMPARE(iv.begin(), at("2026-12-23T22:30:00+01:00"));
        QCOMPARE(iv.end(), at("2026-12-24T00:00:00+01:00"));
        const auto next = oh.nextInterval(iv);
        QCOMPARE(next.state(), Interval::Closed);
        QCOMPARE(next.end(), at("2026-12-24T22:30:00+01:00"));
    }

    void farFuture()
    {
        // Years beyond the search horizon end the interval there, without claiming it is for good.
        const auto oh = zurichHours("2224/7");
        auto iv = oh.interval(at("2026-03-28T12:00:00+01:00"));
        QCOMPARE(iv.state(), Interval::Closed);
        QVERIFY(iv.end().isValid());
        QVERIFY(!iv.hasOpenEnd());
        const auto next = oh.nextInterval(iv);
        // Unlike in intervals(), the neighbours have the same state here, because the cut comes
        // from the horizon and not from a change.
        QCOMPARE(next.state(), Interval::Closed);
        QCOMPARE(next.begin(), iv.end());
        // Each step has to move forward, or a caller walking the intervals would not get past the
        // horizon.
        QVERIFY(next.end() > iv.end());
    }

    void debugOutput()
    {
        const auto oh = zurichHours("Mo-Fr 08:00-12:00 \"appointment\"; Sa off");
        QString text;
        // The temporary QDebug writes its text out when it is destroyed at the end of the
        // statement, so the comparison has to be a separate one. The trailing blank in the
        // expected text is the separator QDebug adds.
        QDebug(&text) << oh.interval(at("2026-12-23T10:00:00+01:00")) << oh.error();
        QCOMPARE(text,
                 QStringLiteral(
                     "Interval(Unknown, 2026-12-23T08:00:00+01:00 - 2026-12-23T12:00:00+01:00, \"appointment\") Chronel::OpeningHours::NoError "));
        // QDebug appends to the string, so the first output has to go before the second is
        // compared.
        text.clear();
        QDebug(&text) << zurichHours("closed").interval(at("2026-12-23T10:00:00+01:00"));
        QCOMPARE(text, QStringLiteral("Interval(Closed, -inf - inf+) "));
    }

    void timeZone()
    {
        OpeningHours oh("Mo-Fr 08:00-18:00");
        const QTimeZone newYork("America/New_York");
        oh.setTimeZone(newYork);
        // 14:00 UTC is 09:00 in New York in December. The hours are read in the zone of the place,
        // not in that of the time passed in.
        const auto iv = oh.interval(QDateTime(QDate(2026, 12, 23), QTime(14, 0), QTimeZone::utc()));
        QCOMPARE(iv.state(), Interval::Open);
        QCOMPARE(iv.begin(), QDateTime(QDate(2026, 12, 23), QTime(8, 0), newYork));
        QCOMPARE(iv.begin().timeZone(), newYork);
        // 23:30 UTC is 18:30 in New York, half an hour after closing.
        QCOMPARE(oh.interval(QDateTime(QDate(2026, 12, 23), QTime(23, 30), QTimeZone::utc())).state(), Interval::Closed);
    }

    void sun()
    {
        OpeningHours noLocation("sunrise-sunset");
        QCOMPARE(noLocation.error(), OpeningHours::MissingLocation);
        // The missing location is no syntax error, yet evaluation gives no interval either.
        QVERIFY(!noLocation.interval(at("2026-06-21T12:00:00+02:00")).isValid());

        // Published times for Zürich on 21 June 2026: sunrise 05:29, sunset 21:26.
        auto oh = zurichHours("sunrise-sunset");
        QCOMPARE(oh.error(), OpeningHours::NoError);
        const auto iv = oh.interval(at("2026-06-21T12:00:00+02:00"));
        QCOMPARE(iv.state(), Interval::Open);
        // Calculated and published times may differ by up to three minutes either way.
        QVERIFY(std::abs(iv.begin().secsTo(at("2026-06-21T05:29:00+02:00"))) <= 180);
        QVERIFY(std::abs(iv.end().secsTo(at("2026-06-21T21:26:00+02:00"))) <= 180);

        // Polar night and midnight sun: no day light for weeks, or no night; neither is forever.
        const QTimeZone svalbardZone("Arctic/Longyearbyen");
        OpeningHours svalbard("sunrise-sunset");
        svalbard.setLocation(78.22f, 15.65f);
        svalbard.setTimeZone(svalbardZone);
        const auto night = svalbard.interval(QDateTime(QDate(2026, 12, 21), QTime(12, 0), svalbardZone));
        QCOMPARE(night.state(), Interval::Closed);
        QVERIFY(night.end().isValid());
        // The next sunrise is weeks away, so the search has to pass over many days without one and
        // still find it in February.
        QVERIFY(night.end().date() > QDate(2027, 2, 1));
        QVERIFY(night.end().date() < QDate(2027, 3, 1));
        const auto day = svalbard.interval(QDateTime(QDate(2026, 6, 21), QTime(0, 30), svalbardZone));
        // Half past midnight is open here, because the sun does not set; the interval ends with
        // the first sunset in August.
        QCOMPARE(day.state(), Interval::Open);
        QVERIFY(day.end().date() > QDate(2026, 8, 1));
        QVERIFY(day.end().date() < QDate(2026, 9, 1));
    }

    // Every distinct opening_hours value of the real extracts; the list has how many parse.
    void realValues()
    {
        QFile file(QStringLiteral(TEST_SOURCE_DIR "/opening_hours.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QSet<QByteArray> unsupported = {"15 Jun-15 Sep", "unsigned"};
        int parsed = 0;
        int total = 0;
        while (!file.atEnd()) {
            // readLine() keeps the line break and chopped(1) removes it. The last line of the list
            // needs one too, or it would lose its final character.
            const auto expression = file.readLine().chopped(1);
            ++total;
            const auto oh = zurichHours(expression);
            if (unsupported.contains(expression)) {
                // Any error will do for the listed exceptions; parse_data() has the exact one for
                // both.
                QVERIFY2(oh.error() != OpeningHours::NoError, expression.constData());
                continue;
            }
            QVERIFY2(oh.error() == OpeningHours::NoError, expression.constData());
            ++parsed;
            // Around both clock changes and the year end, intervals follow each other without gaps.
            for (const auto *start : {"2026-03-27T00:00:00+01:00", "2026-10-23T00:00:00+02:00", "2026-12-29T00:00:00+01:00"}) {
                auto iv = oh.interval(at(start));
                const auto until = at(start).addDays(5);
                for (int i = 0; iv.isValid() && iv.end().isValid() && iv.end() < until; ++i) {
                    // More than 100 steps within five days would mean that the walk hardly
                    // advances; the limit turns an endless loop into a failure.
                    QVERIFY2(i < 100, expression.constData());
                    const auto next = oh.nextInterval(iv);
                    QVERIFY2(next.isValid(), expression.constData());
                    QCOMPARE(next.begin(), iv.end());
                    QVERIFY2(next.end() > next.begin() || next.hasOpenEnd(), expression.constData());
                    // Two intervals of the same state and comment may touch if just one of them
                    // has an open end.
                    QVERIFY2(next.state() != iv.state() || next.comment() != iv.comment() || next.hasOpenEnd() != iv.hasOpenEnd(),
                             expression.constData());
                    iv = next;
                }
                // An invalid first interval would skip the loop and all its checks, so it has to
                // be caught here.
                QVERIFY2(iv.isValid(), expression.constData());
            }
            QCOMPARE(oh.error(), OpeningHours::NoError);
        }
        // The totals keep an empty or shortened list from passing unnoticed. They have to change
        // along with the list: 458 lines less the two exceptions gives 456.
        QCOMPARE(total, 458);
        QCOMPARE(parsed, 456);
    }

    void copies()
    {
        auto oh = zurichHours("Mo-Fr 08:00-18:00");
        OpeningHours copy = oh;
        copy.setTimeZone(QTimeZone("America/New_York"));
        // Changing the zone of the copy must leave the original at Zurich time.
        QCOMPARE(oh.interval(at("2026-12-23T10:00:00+01:00")).begin(), at("2026-12-23T08:00:00+01:00"));
        OpeningHours moved = std::move(copy);
        // 10:00 in Zurich is 04:00 in New York, before opening. Closed thus proves that the zone
        // set on the copy came along with the move.
        QCOMPARE(moved.interval(at("2026-12-23T10:00:00+01:00")).state(), Interval::Closed);
    }
};

QTEST_GUILESS_MAIN(OpeningHoursTest)
#include "tst_openinghours.moc"
