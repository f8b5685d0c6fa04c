// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/platformfinder.h>
#include <indoormap/loader/mapdata.h>

#include "geofixture.h"
#include "testdata.h"

#include <QTest>

using namespace Vantrel;

namespace {
// Keeps the finder's order of the sections, which the joined text in describe() then exposes to
// comparisons.
QStringList sectionNames(const Platform &p)
{
    QStringList names;
    for (const auto &s : p.sections()) {
        names.push_back(s.name());
    }
    return names;
}

// name, level, mode, sections and lines of a platform in one line
QString describe(const Platform &p)
{
    // An unset level becomes "-" so that it differs from floor 0. "6|0|1|A,B,C,D|IR 13,S25" reads
    // as platform 6 on level 0 with mode 1, four sections and two lines; empty lists leave nothing
    // between the bars.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(p.name(), p.hasLevel() ? QString::number(p.level()) : QStringLiteral("-"))
        .arg(static_cast<int>(p.mode()))
        .arg(sectionNames(p).join(QLatin1Char(',')), p.lines().join(QLatin1Char(',')));
}

// Keeps the order of the platforms, so comparisons against it also cover the finder's sorting.
QStringList describe(const std::vector<Platform> &platforms)
{
    QStringList result;
    for (const auto &p : platforms) {
        result.push_back(describe(p));
    }
    return result;
}
using Fixture = TestData::GeoFixture;

// Takes the map data at the time of the call, so the fixture has to be complete by then. A new
// finder is used for each call.
QStringList find(Fixture &f)
{
    PlatformFinder finder;
    return describe(finder.find(f.mapData()));
}

// a track along the meridian with a stop position on it
OSM::Id track(Fixture &f, const QStringList &trackTags, const QStringList &stopTags, double east = 0.0)
{
    // The stop is also a node of the way below. That membership ties the two together, so tags on
    // the track can name the platform found at the stop.
    const auto stop = f.node(0, east, stopTags + QStringList{QStringLiteral("public_transport=stop_position")});
    f.way({f.node(-100, east), stop, f.node(100, east)}, trackTags + QStringList{QStringLiteral("railway=rail")});
    return stop;
}
}

// Lays out tagged map pieces with the fixture, runs the finder and compares the platforms as lines
// of text from describe(). The synthetic cases each isolate one rule; the station extracts at the
// end check the rules in combination.
class PlatformFinderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testAreaRefs_data()
    {
        QTest::addColumn<QString>("refs");
        QTest::addColumn<QString>("ifopts");
        QTest::addColumn<QStringList>("expected");
        // With equal counts, refs and IFOPTs are paired by position.
        QTest::newRow("as many IFOPTs") << "1;2"
                                        << "a;b" << QStringList{QStringLiteral("1:a"), QStringLiteral("2:b")};
        // One IFOPT for two refs cannot be assigned with certainty, so neither platform gets it.
        QTest::newRow("too few IFOPTs") << "1;2"
                                        << "a" << QStringList{QStringLiteral("1:"), QStringLiteral("2:")};
        QTest::newRow("other separators") << "1/2+3,4"
                                          << ""
                                          << QStringList{QStringLiteral("1:"), QStringLiteral("2:"), QStringLiteral("3:"), QStringLiteral("4:")};
        // The empty part between the two semicolons creates no platform.
        QTest::newRow("empty part") << "1;;2"
                                    << "" << QStringList{QStringLiteral("1:"), QStringLiteral("2:")};
    }
    void testAreaRefs()
    {
        QFETCH(QString, refs);
        QFETCH(QString, ifopts);
        QFETCH(QStringList, expected);
        Fixture f;
        // A single area carries all refs, so each expected entry is a platform split off from the
        // same geometry.
        f.rectangle(-50, 2, 50, 8, {QStringLiteral("railway=platform"), QStringLiteral("local_ref=") + refs, QStringLiteral("ref:IFOPT=") + ifopts});
        PlatformFinder finder;
        QStringList found;
        for (const auto &p : finder.find(f.mapData())) {
            found.push_back(p.name() + QLatin1Char(':') + p.ifopt());
        }
        QCOMPARE(found, expected);
    }

    // The order of preference these rows pin down: railway:track_ref goes before a name found in
    // the track's name, and a plausible stop name goes before that as well. An implausible stop
    // name is used only when the track yields nothing.
    void testTrackNames_data()
    {
        QTest::addColumn<QStringList>("trackTags");
        QTest::addColumn<QStringList>("stopTags");
        QTest::addColumn<QString>("name");
        QTest::newRow("Gleis") << QStringList{QStringLiteral("name=Gleis 7")} << QStringList{} << "7";
        QTest::newRow("Voie") << QStringList{QStringLiteral("name=Voie 3A")} << QStringList{} << "3A";
        // The track word is recognised in any letter case and may occur more than once; the number
        // is what remains.
        QTest::newRow("any case") << QStringList{QStringLiteral("name=PLATFORM 2 platform")} << QStringList{} << "2";
        QTest::newRow("no track word") << QStringList{QStringLiteral("name=Main line")} << QStringList{QStringLiteral("name=Hbf")} << "Hbf";
        QTest::newRow("track ref first") << QStringList{QStringLiteral("name=Gleis 7"), QStringLiteral("railway:track_ref=4")} << QStringList{}
                                         << "4";
        // Within the stop, local_ref goes before name: 12 is used and Hbf is not.
        QTest::newRow("plausible stop name") << QStringList{QStringLiteral("name=Gleis 7")}
                                             << QStringList{QStringLiteral("local_ref=12"), QStringLiteral("name=Hbf")} << "12";
        QTest::newRow("implausible stop name") << QStringList{QStringLiteral("name=Gleis 7")} << QStringList{QStringLiteral("name=Hbf")} << "7";
    }
    void testTrackNames()
    {
        QFETCH(QStringList, trackTags);
        QFETCH(QStringList, stopTags);
        QFETCH(QString, name);
        Fixture f;
        track(f, trackTags, stopTags);
        // Neither track nor stop has a level here, hence the "-". The last two fields stay empty
        // without sections and routes.
        QCOMPARE(find(f), QStringList{name + QLatin1String("|-|1||")});
    }

    // Every row uses the same track and stop with ref 1, which is found once in the plain case.
    // The other rows change one thing each and show whether that removes the platform.
    void testSkippedPieces_data()
    {
        QTest::addColumn<QStringList>("trackTags");
        QTest::addColumn<QStringList>("stopTags");
        QTest::addColumn<bool>("outsideBox");
        QTest::addColumn<int>("count");
        const QStringList ref{QStringLiteral("local_ref=1")};
        QTest::newRow("plain") << QStringList{} << ref << false << 1;
        QTest::newRow("disused track") << QStringList{QStringLiteral("disused=yes")} << ref << false << 0;
        // The value of the tag matters, not its presence: "no" leaves the track in use.
        QTest::newRow("disused=no") << QStringList{QStringLiteral("disused=no")} << ref << false << 1;
        QTest::newRow("buffer stop") << QStringList{} << ref + QStringList{QStringLiteral("railway=buffer_stop")} << false << 0;
        QTest::newRow("outside the map") << QStringList{} << ref << true << 0;
        QTest::newRow("bus stop") << QStringList{} << ref + QStringList{QStringLiteral("bus=yes")} << false << 0;
    }
    void testSkippedPieces()
    {
        QFETCH(QStringList, trackTags);
        QFETCH(QStringList, stopTags);
        QFETCH(bool, outsideBox);
        QFETCH(int, count);
        Fixture f;
        track(f, trackTags, stopTags);
        auto data = f.mapData();
        if (outsideBox) {
            // Replaces the bounding box of the local map data before the search. The row expects
            // the stop to be left out although it is still in the data set.
            data.setBoundingBox(OSM::BoundingBox(OSM::Coordinate(47.0005, 7.999), OSM::Coordinate(47.001, 8.001)));
        }
        PlatformFinder finder;
        QCOMPARE(static_cast<int>(finder.find(data).size()), count);
    }

    // Levels are stored as ten times the floor number. Fractions are first rounded to a full
    // floor, with halves going away from zero: 1.2 becomes floor 1 and is stored as 10, 1.5
    // becomes 20, and -0.5 becomes -10.
    void testLevels_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no tag") << ""
                                << "-";
        QTest::newRow("ground") << "0"
                                << "0";
        QTest::newRow("half up") << "0.5"
                                 << "10";
        QTest::newRow("half down") << "-0.5"
                                   << "-10";
        QTest::newRow("1.2") << "1.2"
                             << "10";
        QTest::newRow("1.5") << "1.5"
                             << "20";
    }
    void testLevels()
    {
        QFETCH(QString, level);
        QFETCH(QString, expected);
        Fixture f;
        QStringList tags{QStringLiteral("railway=platform"), QStringLiteral("ref=1")};
        // An empty value stands for a missing tag, which has to give an unset level and not floor
        // 0.
        if (!level.isEmpty()) {
            tags.push_back(QStringLiteral("level=") + level);
        }
        f.rectangle(-50, 2, 50, 8, tags);
        QCOMPARE(find(f), QStringList{QStringLiteral("1|%1|1||").arg(expected)});
    }

    void testSections()
    {
        Fixture f;
        const auto n0 = f.node(-50, 2);
        // Without a platform_ref the section belongs to the platform whose outline contains the
        // node.
        const auto a = f.node(-20, 2, {QStringLiteral("railway:platform:section=A")});
        // Also on the outline of platform 1, but the platform_ref assigns it to platform 2, so B
        // is missing from the expected sections.
        const auto other = f.node(0, 2, {QStringLiteral("railway:platform:section=B"), QStringLiteral("platform_ref=2")});
        // The section name comes from platform_section_sign_value; the X in the ref tag must not
        // appear.
        const auto sign = f.node(
            20, 2,
            {QStringLiteral("public_transport=platform_section_sign"), QStringLiteral("platform_section_sign_value=C"), QStringLiteral("ref=X")});
        const auto own = f.node(40, 2, {QStringLiteral("railway:platform:section=D"), QStringLiteral("platform_ref=1")});
        f.way({n0, a, other, sign, own, f.node(50, 2), f.node(50, 8), f.node(-50, 8), n0},
              {QStringLiteral("railway=platform"), QStringLiteral("ref=1")});
        QCOMPARE(find(f), QStringList{QStringLiteral("1|-|1|A,C,D|")});
    }

    void testPieces()
    {
        // one island platform between tracks 1 and 2, mapped as stops, an area, edges, a
        // marker and a landmark sign; a subway platform 4 next to it
        Fixture f;
        track(f, {QStringLiteral("railway:track_ref=1")}, {});
        track(f, {QStringLiteral("railway:track_ref=2")}, {}, 10);
        const auto e0 = f.node(-50, 2);
        const auto e1 = f.node(50, 2);
        f.way({e0, e1}, {QStringLiteral("railway=platform_edge"), QStringLiteral("ref=1")});
        // Two refs on one area give two platforms. The outline contains e0 and e1 of the edge
        // above, which belongs to platform 1 alone.
        f.way({e0, e1, f.node(50, 8), f.node(-50, 8), e0},
              {QStringLiteral("railway=platform"), QStringLiteral("ref=1;2"), QStringLiteral("train=yes")});
        // This marker names no platform and is placed by distance. It is 1 m from the edge of
        // platform 1, and C is expected there but not on platform 2.
        f.node(30, 3, {QStringLiteral("railway=platform_marker"), QStringLiteral("ref=C")});
        // The sign lists both platforms, so both get section A. The order of the refs does not
        // matter.
        f.node(-30, 3, {QStringLiteral("pole=landmark_sign"), QStringLiteral("platform:ref=2;1"), QStringLiteral("local_ref=A")});
        f.rectangle(-50, 100, 50, 106, {QStringLiteral("railway=platform"), QStringLiteral("ref=4"), QStringLiteral("subway=yes")});
        // Lies in the middle of subway platform 4 and is still not used: the expected entry for 4
        // has no sections.
        f.node(0, 103, {QStringLiteral("railway=platform_marker"), QStringLiteral("ref=E")});
        // Too far from all platforms, so F appears nowhere in the result.
        f.node(0, 300, {QStringLiteral("railway=platform_marker"), QStringLiteral("ref=F")});
        QCOMPARE(find(f), (QStringList{QStringLiteral("1|-|1|A,C|"), QStringLiteral("2|-|1|A|"), QStringLiteral("4|-|3||")}));
    }

    // signs and markers for platform 1 (an area 2-8 m east of the meridian), near it or far away
    void testSigns_data()
    {
        // 3 m east is within the area, 300 m is far outside. The expected text differs only in its
        // section field, since the platform itself is always found.
        QTest::addColumn<double>("east");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("expected");
        const QStringList marker{QStringLiteral("railway=platform_marker"), QStringLiteral("ref=C")};
        const QStringList sign{QStringLiteral("pole=landmark_sign"), QStringLiteral("platform:ref=1"), QStringLiteral("local_ref=B")};
        QTest::newRow("marker") << 3.0 << marker << "1|-|1|C|";
        QTest::newRow("far marker") << 300.0 << marker << "1|-|1||";
        // Without a ref there is no section name, so the marker adds nothing.
        QTest::newRow("marker without ref") << 3.0 << QStringList{QStringLiteral("railway=platform_marker")} << "1|-|1||";
        QTest::newRow("sign") << 3.0 << sign << "1|-|1|B|";
        QTest::newRow("far sign") << 300.0 << sign << "1|-|1||";
        // Being close does not help a sign that explicitly names another platform.
        QTest::newRow("sign for another platform") << 3.0
                                                   << QStringList{QStringLiteral("pole=landmark_sign"), QStringLiteral("platform:ref=2"),
                                                                  QStringLiteral("local_ref=B")}
                                                   << "1|-|1||";
        // nameless parts are the same as a marker
        QTest::newRow("sign with empty refs") << 3.0
                                              << QStringList{QStringLiteral("pole=landmark_sign"), QStringLiteral("platform:ref=;;"),
                                                             QStringLiteral("local_ref=B")}
                                              << "1|-|1|B|";
    }
    void testSigns()
    {
        QFETCH(double, east);
        QFETCH(QStringList, tags);
        QFETCH(QString, expected);
        Fixture f;
        f.rectangle(-50, 2, 50, 8, {QStringLiteral("railway=platform"), QStringLiteral("ref=1")});
        f.node(10, east, tags);
        QCOMPARE(find(f), QStringList{expected});
    }

    void testDropped()
    {
        Fixture f;
        // Has a name and an area, but the bus tag rules it out.
        f.rectangle(-50, 2, 50, 8, {QStringLiteral("railway=platform"), QStringLiteral("ref=5"), QStringLiteral("bus=yes")});
        // No ref, and nothing nearby that could supply a name.
        f.rectangle(-50, 20, 50, 28, {QStringLiteral("railway=platform")});
        // Named, but an edge does not provide a position, and a platform without one is not valid.
        f.way({f.node(-50, 50), f.node(50, 50)}, {QStringLiteral("railway=platform_edge"), QStringLiteral("ref=6")});
        // an edge with a stop next to it has a position
        f.way({f.node(-50, 80), f.node(50, 80)}, {QStringLiteral("railway=platform_edge"), QStringLiteral("ref=7")});
        // Puts an unnamed stop 2 m from the edge at 80 m. The stop contributes the position and
        // the edge the name 7, and together they make one valid platform.
        track(f, {}, {}, 78);
        QCOMPARE(find(f), QStringList{QStringLiteral("7|-|1||")});
    }

    void testStopsOnOneTrack()
    {
        Fixture f;
        const auto s1 = f.node(-20, 0, {QStringLiteral("public_transport=stop_position"), QStringLiteral("local_ref=1")});
        const auto s2 = f.node(20, 0, {QStringLiteral("public_transport=stop_position"), QStringLiteral("local_ref=2")});
        const auto s3 = f.node(40, 0, {QStringLiteral("public_transport=stop_position"), QStringLiteral("local_ref=2")});
        f.way({f.node(-100, 0), s1, s2, s3, f.node(100, 0)}, {QStringLiteral("railway=rail")});
        // The three stops share one track. The two with ref 2 become one platform, whereas 1 and 2
        // stay apart because both names are plausible and differ.
        QCOMPARE(find(f), (QStringList{QStringLiteral("1|-|1||"), QStringLiteral("2|-|1||")}));
    }

    void testRoutes()
    {
        Fixture f;
        const auto s1 = f.node(-20, 0, {QStringLiteral("public_transport=stop_position"), QStringLiteral("local_ref=1")});
        const auto s2 = f.node(20, 0, {QStringLiteral("public_transport=stop_position"), QStringLiteral("local_ref=2")});
        const auto way = f.way({f.node(-100, 0), s1, s2, f.node(100, 0)}, {QStringLiteral("railway=rail")});
        // The ref is split into separate lines, the empty part and the duplicate S2 are dropped
        // and the rest is sorted. The stop s1 is the only member, so these lines reach platform 1
        // only.
        f.relation({{OSM::Type::Node, s1, "stop"}}, {QStringLiteral("route=train"), QStringLiteral("ref=S2;S1;;S2")});
        // Neither this route type nor the railway one below counts as a line of a platform: X and
        // 650 are absent from the result.
        f.relation({{OSM::Type::Node, s1, "stop"}}, {QStringLiteral("route=tracks"), QStringLiteral("ref=X")});
        f.relation({{OSM::Type::Way, way, ""}}, {QStringLiteral("route=railway"), QStringLiteral("ref=650")});
        // one route contains itself and another that contains it back
        const auto self = f.lastId + 1;
        // The ids are predicted from the fixture's counter, since a relation has to name itself
        // and its successor before they exist. RE1 has no stop or track of its own and reaches
        // both platforms through the way in S10. The lookup has to end despite the cycle.
        f.relation({{OSM::Type::Relation, self, ""}, {OSM::Type::Relation, self + 1, ""}},
                   {QStringLiteral("route=train"), QStringLiteral("ref=RE1")});
        // Node 999999 is not in the data set; a member that cannot be resolved has to be skipped
        // without losing the others.
        f.relation({{OSM::Type::Relation, self, ""}, {OSM::Type::Way, way, ""}, {OSM::Type::Node, 999999, "stop"}},
                   {QStringLiteral("route=train"), QStringLiteral("ref=S10")});
        // a long chain of nested relations, each also holding the first one of the chain
        constexpr int depth = 50'000;
        const auto head = f.lastId + 1;
        for (int i = 0; i < depth - 1; ++i) {
            // The relation being added gets lastId + 1, so lastId + 2 is the next link. Only the
            // first link carries route tags, which means IC9 has to be carried down the full
            // chain. A lookup that recursed once per level could run out of stack at this depth.
            f.relation({{OSM::Type::Relation, f.lastId + 2, ""}, {OSM::Type::Relation, head, ""}},
                       i == 0 ? QStringList{QStringLiteral("route=train"), QStringLiteral("ref=IC9")} : QStringList{});
        }
        // The end of the chain, filling the id that the last loop pass pointed to. It has no tags,
        // so IC9 on platform 2 can only come from the head.
        f.relation({{OSM::Type::Node, s2, "stop"}});
        // Numbers within line names are compared by value, which puts S2 before S10.
        QCOMPARE(find(f), (QStringList{QStringLiteral("1|-|1||RE1,S1,S2,S10"), QStringLiteral("2|-|1||IC9,RE1,S10")}));
    }

    void testSortOrder()
    {
        Fixture f;
        double east = 0;
        for (const auto *tags : {"ref=10", "ref=2;a1", "ref=B;A1", "ref=1,subway=yes", "ref=7,tram=yes"}) {
            // The commas separate tags while the semicolons stay inside the ref. Areas are 6 m
            // wide and start 20 m apart, so they do not touch.
            f.rectangle(-50, east, 50, east + 6, QStringLiteral("railway=platform,%1").arg(QLatin1String(tags)).split(QLatin1Char(',')));
            east += 20;
        }
        QStringList names;
        PlatformFinder finder;
        for (const auto &p : finder.find(f.mapData())) {
            names.push_back(p.name());
        }
        // Numbers sort by value, 2 before 10, and come before names that start with a letter.
        QCOMPARE(names.mid(0, 3), (QStringList{QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("A1")}));
        // a1 and A1 come from different areas. They remain two platforms and sort next to each
        // other, ahead of B.
        QVERIFY(names[3].compare(QLatin1String("a1"), Qt::CaseInsensitive) == 0);
        // The mode goes before the name: subway platform 1 and tram platform 7 follow all rail
        // platforms despite their low numbers.
        QCOMPARE(names.mid(4), (QStringList{QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("7")}));
    }

    // One area with 2000 refs has to give 2000 platforms. Names from 1000 on are not plausible by
    // Platform::isPlausibleName(), but they are neither dropped nor merged with each other.
    void testAbsurdRef()
    {
        Fixture f;
        QStringList refs;
        for (int i = 1; i <= 2000; ++i) {
            refs.push_back(QString::number(i));
        }
        f.rectangle(-50, 2, 50, 8, {QStringLiteral("railway=platform"), QStringLiteral("ref=") + refs.join(QLatin1Char(';'))});
        PlatformFinder finder;
        QCOMPARE(finder.find(f.mapData()).size(), 2000u);
    }

    void testRealStations_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("tramCount");
        // from their tags: Zürich's platform areas carry the levels (0, -2 for 21/22, -3 for 41-44,
        // -4 for 31-34), only track 6 and 7 have sections on the area outline, the funicular stops
        // are named by their stop ref
        QTest::newRow("zuerich") << "zuerich-hb.o5m"
                                 << QStringList{
                                        QStringLiteral("3|0|1||720,750,751,IR 75,S24"),
                                        QStringLiteral("4|0|1||750,751,EN 414,EN 40462,EN 40465,EN 40467,RJ,S24"),
                                        QStringLiteral("5|0|1||"),
                                        QStringLiteral("6|0|1|A,B,C,D|IR 13,S25"),
                                        QStringLiteral("7|0|1|A,B,C,D|600,660,720,900,IC 2,IC 4,IR 46,IR 70,IR 75"),
                                        QStringLiteral("8|0|1||600,660,720,900,IC 2,IR 46,IR 70"),
                                        QStringLiteral("9|0|1||EC 9"),
                                        QStringLiteral("10|0|1||IC3"),
                                        QStringLiteral("11|0|1||650,700,IC3"),
                                        QStringLiteral("12|0|1||650,700,750,751,IR 13"),
                                        QStringLiteral("13|0|1||750,751"),
                                        QStringLiteral("14|0|1||650,700,IC5,IR 16,IR 35,IR 36,IR37"),
                                        QStringLiteral("15|0|1||650,700,703,760,IC5,IR 16,IR 35,IR 36,IR37,S42"),
                                        QStringLiteral("16|0|1||EC 8"),
                                        QStringLiteral("17|0|1||S21,S42"),
                                        QStringLiteral("18|0|1||S21"),
                                        QStringLiteral("21|-20|1||S4"),
                                        QStringLiteral("22|-20|1||S10"),
                                        QStringLiteral("31|-40|1||750,840,850,IR 36 Zürich Flughafen => Basel SBB,S2,S8,S19"),
                                        QStringLiteral("32|-40|1||711,720,750,840,850,EC 99,IC1,IC5,IC8,IC81,S14,S19"),
                                        QStringLiteral("33|-40|1||711,720,750,840,850,EC 98,IC1,IC5,IC8,IC81,S14,S19"),
                                        QStringLiteral("34|-40|1||750,840,850,IR 36,S2,S8"),
                                        QStringLiteral("41|-30|1||650,700,711,730,740,750"),
                                        QStringLiteral("42|-30|1||650,700,711,730,740,750,S3,S5,S6,S7,S9,S11,S12,S15,S16,S20"),
                                        QStringLiteral("43|-30|1||650,700,711,730,740,750,S3,S5,S6,S7,S9,S11,S12,S15,S16,S20"),
                                        QStringLiteral("44|-30|1||650,700,711,730,740,750"),
                                        QStringLiteral("1896|-|1||24"),
                                        QStringLiteral("6217|-|1||24"),
                                    }
                                 << 22;
        // the indoor extract holds no tracks and only the two tram platform areas
        QTest::newRow("berlin") << "berlin-hbf-indoor.o5m" << QStringList{} << 2;
        // The platforms are all one floor below ground level, stored as -10. Sections differ
        // between platforms, with B missing on some, so letters must not be filled in or copied
        // from a neighbour.
        QTest::newRow("darmstadt") << "darmstadt-hbf.o5m"
                                   << QStringList{
                                          QStringLiteral("1|-10|1||RB66"),
                                          QStringLiteral("3|-10|1||S6"),
                                          QStringLiteral("4|-10|1||"),
                                          QStringLiteral("5|-10|1|A,C,D,E,F,G|EC 112,FLX 10,IC 26.1,IC 62,ICE 16,ICE 26,RE60"),
                                          QStringLiteral("6|-10|1|A,C,D,E,F,G|ICE 4"),
                                          QStringLiteral("7|-10|1|A,C,D,E|RB68,RB75"),
                                          QStringLiteral("8|-10|1|A,C,D,E|RB81,RE80"),
                                          QStringLiteral("9|-10|1|A,B,C,D,E,F,G|RB75"),
                                          QStringLiteral("10|-10|1|A,B,C,D,E,F,G|EC 113,FLX 10,ICE 16,RB68,RE60"),
                                          QStringLiteral("11|-10|1|A,B,C,D,E,F,G|EC 62"),
                                          QStringLiteral("12|-10|1|A,B,C,D,E,F,G|IC 26.1,IC 62,ICE 26,RB66"),
                                      }
                                   << 8;
        // An extract without platforms is a regular case and has to give an empty result.
        QTest::newRow("dresden") << "dresden-apb.o5m" << QStringList{} << 0;
    }
    void testRealStations()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        QFETCH(int, tramCount);
        OSM::DataSet ds;
        // read() returns a text that is empty on success, so comparing it prints the reason if
        // loading fails.
        QCOMPARE(TestData::read(TestData::sharedFile(file), ds), QString());
        MapData data;
        data.setDataSet(std::move(ds));
        PlatformFinder finder;
        const auto platforms = finder.find(data);
        QStringList rail;
        int trams = 0;
        for (const auto &p : platforms) {
            QVERIFY(p.isValid());
            // Trams are only counted because the expected list leaves them out. Platforms of any
            // other mode go into the list, so an unexpected subway platform would make the
            // comparison fail.
            if (p.mode() == Platform::Tram) {
                ++trams;
            } else {
                rail.push_back(describe(p));
            }
        }
        QCOMPARE(rail, expected);
        QCOMPARE(trams, tramCount);

        // the finder keeps nothing between runs
        QCOMPARE(describe(finder.find(data)), describe(platforms));
    }

    void testSampleStation()
    {
        OSM::DataSet ds;
        // The path is relative to the build's binary directory, which the BIN_DIR macro has to
        // provide as a string literal.
        QCOMPARE(TestData::read(QStringLiteral(BIN_DIR "/../data/sample-station.o5m"), ds), QString());
        MapData data;
        data.setDataSet(std::move(ds));
        PlatformFinder finder;
        // the island platform 2/3 is lettered alike on both sides
        QCOMPARE(describe(finder.find(data)),
                 (QStringList{QStringLiteral("1|0|1|A,B,C,D|"), QStringLiteral("2|0|1|A,B,C,D|"), QStringLiteral("3|0|1|A,B,C,D|")}));
    }
};

QTEST_GUILESS_MAIN(PlatformFinderTest)

#include "tst_platformfinder.moc"
