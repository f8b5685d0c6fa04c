// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/platform.h>

#include <osm/datatypes.h>

#include <QTest>

using namespace Vantrel;

namespace {
// A small line of track with platform pieces along it near (47.0, 8.0); one metre north is about 9e-6 degrees.
constexpr double MetreLat = 1.0 / 111'200.0;

// Builds a data set by hand: nodes first, then ways from node ids, then relations from way ids.
// The add functions return ids instead of elements because elements point into the data set's
// storage, which can move while it grows. Fetch elements with n(), w() and r() after the last
// piece has been added.
class Data
{
public:
    // Offsets are metres from 47.0, 8.0, and negative values go south or west. The division by
    // 0.682 makes up for a degree of longitude being shorter than one of latitude at 47 degrees
    // north: 3 m east becomes about 3.96e-5 degrees, 3 m north about 2.7e-5.
    OSM::Id node(double metresNorth, double metresEast = 0.0)
    {
        OSM::Node n;
        // Nodes, ways and relations draw from the same counter, so an id is never used twice in a
        // data set, not even across types.
        n.id = ++lastId;
        n.coordinate = OSM::Coordinate(47.0 + metresNorth * MetreLat, 8.0 + metresEast * MetreLat / 0.682);
        dataSet.addNode(std::move(n));
        return lastId;
    }
    // The nodes have to be added before. A closed outline repeats its first id at the end, as the
    // areas in testIsSame() do.
    OSM::Id way(std::vector<OSM::Id> nodes)
    {
        OSM::Way w;
        w.id = ++lastId;
        w.nodes = std::move(nodes);
        dataSet.addWay(std::move(w));
        return lastId;
    }
    // Wraps an existing way as the single outer member. The role comes from this data set's
    // makeRole(), so the relation belongs together with that data set.
    OSM::Id multipolygon(OSM::Id outer)
    {
        OSM::Relation r;
        r.id = ++lastId;
        OSM::Member m;
        m.id = outer;
        m.setType(OSM::Type::Way);
        m.setRole(dataSet.makeRole("outer"));
        r.members.push_back(m);
        dataSet.addRelation(std::move(r));
        return lastId;
    }
    OSM::Element n(OSM::Id id) const { return OSM::Element(dataSet.node(id)); }
    OSM::Element w(OSM::Id id) const
    {
        const auto e = OSM::Element(dataSet.way(id));
        // The ways are filled in by hand and nothing else here sets their bounding box, so it is
        // computed whenever the element is fetched.
        e.recomputeBoundingBox(dataSet);
        return e;
    }
    OSM::Element r(OSM::Id id) const { return OSM::Element(dataSet.relation(id)); }

    OSM::DataSet dataSet;
    OSM::Id lastId = 0;
};

PlatformSection section(const QString &name, OSM::Element pos)
{
    PlatformSection s;
    s.setName(name);
    s.setPosition(pos);
    return s;
}

// Keeps the stored order, so comparing the result also checks how the sections are sorted.
QStringList sectionNames(const Platform &p)
{
    QStringList names;
    for (const auto &s : p.sections()) {
        names.push_back(s.name());
    }
    return names;
}
}

// Checks the Platform value type from the bottom up: name rules first, then defaults and
// fallbacks, then isSame(), which decides whether two partial platforms describe one real
// platform, and finally merge(), which combines two of them.
class PlatformTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plausible");
        // Accepted are short numbers, optionally followed by a lower case letter, and a single
        // capital letter.
        for (const auto *n : {"1", "12a", "123", "A"}) {
            QTest::newRow(n) << QString::fromUtf8(n) << true;
        }
        // Each sample breaks the pattern in its own way: too many digits, a capital after digits,
        // two letters, text around the number. "1\n" catches a regular expression whose end anchor
        // accepts a trailing newline, and the last two catch Unicode-aware letter and digit
        // classes.
        for (const auto *n : {"1234", "12A", "AB", "Gleis 1", "", "a", "1a2", "12ab", "1\n", " 1", "Ä", "١٢"}) {
            QTest::newRow(n) << QString::fromUtf8(n) << false;
        }
    }
    void testNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plausible);
        QCOMPARE(Platform::isPlausibleName(name), plausible);
    }

    // The order of the rules is: a plausible name beats an implausible one, two plausible names
    // keep the left one, and otherwise the shorter non-empty name wins, with the left one taken on
    // a tie.
    void testPreferredName_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<QString>("preferred");
        QTest::newRow("plausible wins") << "Gleis 1"
                                        << "1"
                                        << "1";
        QTest::newRow("first plausible") << "1"
                                         << "2"
                                         << "1";
        QTest::newRow("shorter") << "Gleis 3"
                                 << "Gl. 3"
                                 << "Gl. 3";
        // Both names have five characters and neither is plausible, so the position decides.
        QTest::newRow("equal length") << "Gl. 3"
                                      << "Gl.x3"
                                      << "Gl. 3";
        // An empty name is the shorter one but must not win, otherwise merging with an unnamed
        // piece would erase the name.
        QTest::newRow("empty lhs") << ""
                                   << "x"
                                   << "x";
        QTest::newRow("empty rhs") << "x"
                                   << ""
                                   << "x";
    }
    void testPreferredName()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(QString, preferred);
        QCOMPARE(Platform::preferredName(lhs, rhs), preferred);
    }

    void testDefaultsAndFallbacks()
    {
        Data data;
        const auto stop = data.node(0);
        const auto edge = data.way({data.node(0, 3), data.node(50, 3)});

        Platform p;
        QCOMPARE(p.mode(), Platform::Rail);
        QCOMPARE(p.level(), 0);
        // level() returns 0 both for an unset level and for floor 0, so hasLevel() is needed to
        // tell them apart. Setting 0 explicitly below flips it.
        QVERIFY(!p.hasLevel());
        QVERIFY(!p.isValid());
        QVERIFY(!p.position().isValid());
        p.setLevel(0);
        QVERIFY(p.hasLevel());

        p.setStopPoint(data.n(stop));
        // Missing geometry falls back step by step: area() uses the edge, and edge() uses the stop
        // point. With just a stop point set, both return the stop.
        QCOMPARE(p.edge(), data.n(stop));
        QCOMPARE(p.area(), data.n(stop));
        p.setEdge(data.w(edge));
        QCOMPARE(p.edge(), data.w(edge));
        QCOMPARE(p.area(), data.w(edge));
        p.setName(QStringLiteral("1"));
        // Validity takes a name, a position and a known mode. The stop point supplies the position
        // here, and removing the mode in the next step is enough to make the platform invalid.
        QVERIFY(p.isValid());
        p.setMode(Platform::Unknown);
        QVERIFY(!p.isValid());

        // the position never comes from the edge
        Platform edgeOnly;
        edgeOnly.setName(QStringLiteral("1"));
        edgeOnly.setEdge(data.w(edge));
        QVERIFY(!edgeOnly.position().isValid());
        QVERIFY(!edgeOnly.isValid());

        // copies are independent
        Platform copy = p;
        copy.setName(QStringLiteral("2"));
        copy.setLines({QStringLiteral("S1")});
        QCOMPARE(p.name(), QLatin1String("1"));
        QVERIFY(p.lines().isEmpty());
    }

    // Each platform is written as fields separated by bars, which testIsSame() turns into a
    // Platform. Trailing fields may be left out: "3||E" is name 3 with edge E and nothing else.
    void testIsSame_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<bool>("same");
        // pieces: S0/S1 stop points on track T (S5 is 5 m off the edge line), E edge way 3 m east of T,
        // E2 a second edge sharing E's end node, E3 an unconnected edge, A platform area whose
        // outline holds E, B an area sharing a segment with A, N a section node on E.
        // fields: name, stop, edge, area, track, level, mode, ifopt, section
        QTest::newRow("same ifopt wins") << "3|S0||||||x"
                                         << "4|S1||||||x" << true;
        // Name and stop are identical here, yet two differing IFOPTs settle the matter before
        // either is considered.
        QTest::newRow("different ifopt, same stop") << "3|S0||||||x"
                                                    << "3|S0||||||y" << false;
        QTest::newRow("stops plausibly named 3 and 4") << "3|S0"
                                                       << "4|S1" << false;
        // An empty name conflicts with nothing, so the common stop decides.
        QTest::newRow("same stop") << "3|S0"
                                   << "|S0" << true;
        QTest::newRow("stop near edge") << "|S0"
                                        << "3||E" << true;
        QTest::newRow("edge near stop") << "3||E"
                                        << "|S0" << true;
        // S5 lies 2 m west and E 3 m east of the track. Together with the 3 m distance of S0 in
        // the rows above, this puts the limit somewhere between 3 and 5 m.
        QTest::newRow("stop 5 m from edge") << "|S5"
                                            << "3||E" << false;
        QTest::newRow("connected edges") << "3||E"
                                         << "||E2" << true;
        QTest::newRow("unconnected edges") << "3||E"
                                           << "||E3" << false;
        QTest::newRow("edge on area outline") << "3|S0|E"
                                              << "3|||A" << true;
        QTest::newRow("edge off area outline") << "3|S0|E3"
                                               << "3|||A" << false;
        // Same edge and area as two rows above, but without the stop point S0. Lying on the
        // outline is not enough for a match without it.
        QTest::newRow("edge and area alone") << "3||E"
                                             << "3|||A" << false;
        QTest::newRow("areas sharing a segment") << "3|||A"
                                                 << "|||B" << true;
        QTest::newRow("multipolygon sharing a segment") << "3|||A"
                                                        << "|||M" << true;
        // The stop is 3 m from the edge, as in the matching rows above, so the levels 10 and 20
        // are what keeps the two apart.
        QTest::newRow("different levels") << "|S0||||10"
                                          << "3||E|||20" << false;
        QTest::newRow("different modes") << "|S0|||||3"
                                         << "3||E||||1" << false;
        // Mode 0 is the unknown mode and is compatible with any other, unlike the pair 3 and 1 in
        // the previous row.
        QTest::newRow("unknown mode") << "|S0|||||0"
                                      << "3||E||||3" << true;
        QTest::newRow("shared track, same name") << "3|S0|||T"
                                                 << "3|S1|||T" << true;
        // A track can carry several platforms one after the other, so sharing it must not override
        // two different plausible names.
        QTest::newRow("shared track, names 1 and 2") << "1|S0|||T"
                                                     << "2|S1|||T" << false;
        QTest::newRow("section near edge") << "3||E"
                                           << "||||||||N" << true;
        // N is 3 m and E3 40 m east of the track, which leaves 37 m between them.
        QTest::newRow("section far from edge") << "3||E3"
                                               << "||||||||N" << false;
        // The platform with the section has no mode field and keeps the default Rail, which does
        // not go with an edge of mode 3.
        QTest::newRow("section, subway edge") << "3||E||||3"
                                              << "||||||||N" << false;
    }
    void testIsSame()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(bool, same);

        Data data;
        QHash<QString, OSM::Element> pieces;
        const auto t0 = data.node(-50);
        const auto t1 = data.node(50);
        const auto trackWay = data.way({t0, t1});
        const auto s0 = data.node(0);
        const auto s1 = data.node(20);
        const auto s5 = data.node(0, -2);
        const auto e0 = data.node(-50, 3);
        const auto e1 = data.node(50, 3);
        const auto e2 = data.node(80, 3);
        // This node is a member of both the edge and the area outline, besides serving as section
        // position N.
        const auto n = data.node(10, 3);
        const auto a0 = data.node(-50, 8);
        const auto a1 = data.node(50, 8);
        const auto b0 = data.node(-50, 12);
        const auto b1 = data.node(50, 12);
        const auto edge = data.way({e0, n, e1});
        const auto area = data.way({e0, n, e1, a1, a0, e0});
        // Runs along a0 to a1, while the first area passes the same two nodes from a1 to a0.
        // Sharing a segment must not depend on the direction.
        const auto areaB = data.way({a0, a1, b1, b0, a0});
        const auto edge2 = data.way({e1, e2});
        const auto edge3 = data.way({data.node(-50, 40), data.node(50, 40)});
        const auto multipolygon = data.multipolygon(areaB);
        // element handles only once the element vectors stopped growing
        pieces[QStringLiteral("T")] = data.w(trackWay);
        pieces[QStringLiteral("S0")] = data.n(s0);
        pieces[QStringLiteral("S1")] = data.n(s1);
        pieces[QStringLiteral("S5")] = data.n(s5);
        pieces[QStringLiteral("E")] = data.w(edge);
        pieces[QStringLiteral("E2")] = data.w(edge2);
        pieces[QStringLiteral("E3")] = data.w(edge3);
        pieces[QStringLiteral("A")] = data.w(area);
        pieces[QStringLiteral("B")] = data.w(areaB);
        pieces[QStringLiteral("M")] = data.r(multipolygon);
        pieces[QStringLiteral("N")] = data.n(n);

        const auto make = [&](const QString &spec) {
            const auto f = spec.split(QLatin1Char('|'));
            const auto field = [&f](int i) {
                // Specs are shorter than nine fields in most rows; a missing field reads as empty.
                return i < f.size() ? f[i] : QString();
            };
            Platform p;
            p.setName(field(0));
            // An empty key is not in the hash, so value() returns a default constructed element
            // and the piece stays unset.
            p.setStopPoint(pieces.value(field(1)));
            p.setEdge(pieces.value(field(2)));
            p.setArea(pieces.value(field(3)));
            if (!field(4).isEmpty()) {
                p.setTrack({pieces.value(field(4))});
            }
            // The level is set only when the field is given, because setLevel(0) would turn an
            // unknown level into a known one. Mode is guarded likewise to keep the default Rail.
            if (!field(5).isEmpty()) {
                p.setLevel(field(5).toInt());
            }
            if (!field(6).isEmpty()) {
                p.setMode(static_cast<Platform::Mode>(field(6).toInt()));
            }
            p.setIfopt(field(7));
            if (!field(8).isEmpty()) {
                p.setSections({section(QStringLiteral("C"), pieces.value(field(8)))});
            }
            return p;
        };
        const auto l = make(lhs);
        const auto r = make(rhs);
        QCOMPARE(Platform::isSame(l, r, data.dataSet), same);
        // The relation has to be symmetric, so each row is checked in both directions.
        QCOMPARE(Platform::isSame(r, l, data.dataSet), same);
    }

    void testMerge()
    {
        Data data;
        const auto e0 = data.node(0);
        const auto e1 = data.node(100);
        const auto edge = data.way({e0, e1});
        const auto a = data.node(10, 1);
        // Both nodes are positions for section B. This one is 4 m from the edge, the next one 1 m,
        // which decides between them in the merge.
        const auto b2 = data.node(30, 4);
        const auto b3 = data.node(30, 1);
        const auto c = data.node(50, 1);
        const auto t0 = data.way({data.node(0, -3), data.node(100, -3)});
        const auto t1 = data.way({data.node(100, -3), data.node(200, -3)});

        Platform lhs;
        lhs.setName(QStringLiteral("Gleis 3"));
        lhs.setEdge(data.w(edge));
        lhs.setTrack({data.w(t0)});
        lhs.setMode(Platform::Rail);
        // Deliberately not in alphabetical order, so that the merged result proves the sections
        // get sorted.
        lhs.setSections({section(QStringLiteral("B"), data.n(b2)), section(QStringLiteral("A"), data.n(a))});
        lhs.setLines({QStringLiteral("S1")});
        Platform rhs;
        rhs.setName(QStringLiteral("3"));
        rhs.setStopPoint(data.n(e0));
        // t0 is in both inputs and comes second here. The merged track has to hold it once, ahead
        // of t1.
        rhs.setTrack({data.w(t1), data.w(t0)});
        rhs.setLevel(-10);
        rhs.setMode(Platform::Subway);
        rhs.setIfopt(QStringLiteral("de:1"));
        rhs.setSections({section(QStringLiteral("C"), data.n(c)), section(QStringLiteral("B"), data.n(b3))});
        rhs.setLines({QStringLiteral("U2")});

        const auto m = Platform::merge(lhs, rhs, data.dataSet);
        QCOMPARE(m.name(), QLatin1String("3"));
        QCOMPARE(m.edge(), data.w(edge));
        QCOMPARE(m.stopPoint(), data.n(e0));
        QCOMPARE(m.track(), (std::vector<OSM::Element>{data.w(t0), data.w(t1)}));
        // lhs has no level, so the -10 of rhs is taken over instead of the 0 that lhs.level()
        // would return.
        QCOMPARE(m.level(), -10);
        // Both modes are known, and Subway wins over Rail although it comes from the right hand
        // side.
        QCOMPARE(m.mode(), Platform::Subway);
        QCOMPARE(m.ifopt(), QLatin1String("de:1"));
        // Lines are not united: the list of lhs stays and U2 is not added.
        QCOMPARE(m.lines(), QStringList{QStringLiteral("S1")});
        QCOMPARE(sectionNames(m), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QCOMPARE(m.sections()[1].position(), data.n(b3)); // nearer to the edge

        // inputs are untouched
        QCOMPARE(lhs.name(), QLatin1String("Gleis 3"));
        QCOMPARE(sectionNames(lhs), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
        QCOMPARE(rhs.track().size(), 2u);
        QCOMPARE(rhs.lines(), QStringList{QStringLiteral("U2")});

        // an unknown mode never wins, and equal sections are kept once
        Platform unknown;
        unknown.setMode(Platform::Unknown);
        unknown.setSections({section(QStringLiteral("A"), data.n(a))});
        // The unknown mode is on the left this time, so Rail has to be taken from the right.
        // Section A has the same name and position in both inputs.
        const auto m2 = Platform::merge(unknown, lhs, data.dataSet);
        QCOMPARE(m2.mode(), Platform::Rail);
        QCOMPARE(sectionNames(m2), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // Neither input has a level, and merging must not invent floor 0.
        QVERIFY(!m2.hasLevel());
    }
};

QTEST_GUILESS_MAIN(PlatformTest)

#include "tst_platform.moc"
