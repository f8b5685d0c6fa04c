// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"

#include <osm/datatypes.h>
#include <osm/element.h>
#include <osm/geometry.h>
#include <osm/multipolygonrings.h>

#include <QTest>

#include <cfloat>
#include <numeric>
#include <random>

// Checks the geometry side of the OSM library: distances between points and paths, joining ways
// into rings and paths, bounding boxes, and the web address of an element. A test fills a small
// DataSet from literal ids, calls the library and compares node ids, boxes or numbers with the
// expected ones. Methods ending in _data fill a table whose rows Qt Test hands to the method of
// the same name, which fetches the columns by name and type, so both sides must change together.
// Ring results go through canonicalRing first, since their start node and direction are left open.
// The metatype declarations let boxes and coordinates travel as column values.
Q_DECLARE_METATYPE(OSM::BoundingBox)
Q_DECLARE_METATYPE(OSM::Coordinate)

using namespace OSM;

namespace {
using TestData::member;

// Nodes 1..9 on a 0.001 degree grid near the equator: node i at (0, i * 0.001).
DataSet lineDataSet()
{
    // Returned by value, so a test can add its own ways and relations to its copy. Node ids
    // outside 1..9 serve the tests as unknown nodes.
    DataSet ds;
    for (Id i = 1; i <= 9; ++i) {
        // With latitude 0 the distance between two nodes is their id difference times about
        // 111.195 m; the expected path distances count in these steps.
        ds.addNode(Node{i, Coordinate(0.0, static_cast<double>(i) * 0.001), {}});
    }
    return ds;
}

// Sets the id and the nodes; box and tags stay default-constructed, so a box found on such a way
// later was computed by the code under test.
Way makeWay(Id id, std::vector<Id> nodes)
{
    Way w;
    w.id = id;
    w.nodes = std::move(nodes);
    return w;
}

// Keeps order and repeats, so a joint that two ways share shows up twice. The pointers are
// dereferenced unchecked: a null entry in the path would crash here.
std::vector<Id> ids(const std::vector<const Node *> &path)
{
    std::vector<Id> result;
    std::transform(path.begin(), path.end(), std::back_inserter(result), [](const Node *n) {
        return n->id;
    });
    return result;
}

// a ring's node ids from its smallest one on, in the direction of the smaller neighbour,
// so that rings compare whatever node and direction their assembly started with
std::vector<Id> canonicalRing(const MultiPolygonRings::Ring &ring)
{
    auto nodes = ids(ring.nodes);
    if (nodes.empty()) {
        return nodes;
    }
    // Brings the smallest id to the front without changing the cyclic order: 3, 4, 1, 2 becomes 1,
    // 2, 3, 4.
    std::rotate(nodes.begin(), std::min_element(nodes.begin(), nodes.end()), nodes.end());
    // The two neighbours of the first node are nodes[1] and the last node. For 1, 4, 3, 2 the last
    // one, 2, is smaller than 4, so everything after the 1 is reversed to 1, 2, 3, 4. With one or
    // two nodes both directions read the same. This relies on the start node not being repeated at
    // the end.
    if (nodes.size() > 2 && nodes.back() < nodes[1]) {
        std::reverse(std::next(nodes.begin()), nodes.end());
    }
    return nodes;
}

// Picks the rings of one role and sorts them by their canonical node lists, so the order in which
// rings were found does not matter. Expected lists in the tables must be canonical and sorted too,
// as in {1, 2, 3}, {5, 6, 7}.
std::vector<std::vector<Id>> canonicalRings(const MultiPolygonRings &rings, MultiPolygonRings::Role role)
{
    std::vector<std::vector<Id>> result;
    for (const auto &ring : rings.rings) {
        if (ring.role == role) {
            result.push_back(canonicalRing(ring));
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}
}

// Qt Test runs the private slots in the order they are declared, a data-driven one once per row.
// The class has no fields: a method builds its own DataSet, so tests can be added or moved without
// disturbing the others.
class GeometryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The expected lengths are those on a sphere with a radius of 6,371,000 m: one degree is
    // 6,371,000 * pi / 180 = 111,194.93 m.
    void testDistance_data()
    {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lon1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lon2");
        QTest::addColumn<double>("expected");
        QTest::newRow("one degree along the equator") << 0.0 << 0.0 << 0.0 << 1.0 << 111'194.93;
        QTest::newRow("one degree north") << 0.0 << 0.0 << 1.0 << 0.0 << 111'194.93;
        QTest::newRow("same point") << 47.3 << 8.5 << 47.3 << 8.5 << 0.0;
        // Half the circumference, 180 times the length of one degree.
        QTest::newRow("antipodes") << 0.0 << 0.0 << 0.0 << 180.0 << 20'015'086.8;
        // a degree of longitude shrinks with the cosine of the latitude
        QTest::newRow("at 60 degrees") << 60.0 << 0.0 << 60.0 << 1.0 << 55'596.0;
    }
    void testDistance()
    {
        QFETCH(double, lat1);
        QFETCH(double, lon1);
        QFETCH(double, lat2);
        QFETCH(double, lon2);
        QFETCH(double, expected);
        // One metre of tolerance is just enough for the row at 60 degrees: the great circle there
        // is about 55,596.9 m against the 55,596.0 in the table. Half of 111,194.93, about
        // 55,597.5, would already be outside it.
        QVERIFY2(std::abs(distance(lat1, lon1, lat2, lon2) - expected) < 1.0, qPrintable(QString::number(distance(lat1, lon1, lat2, lon2))));
        // Swapping the points must not change the result.
        QVERIFY(std::abs(distance(lat2, lon2, lat1, lon1) - expected) < 1.0);
        const Coordinate c1(lat1, lon1);
        // The overload for Coordinate must agree with the one for plain degrees, although a
        // coordinate is stored in whole steps of 1e-7 degrees, about a centimetre on the ground.
        QVERIFY(std::abs(distance(c1, Coordinate(lat2, lon2)) - expected) < 1.0);
        // QCOMPARE compares doubles relative to their size, so against 0.0 nothing but an exact
        // zero passes.
        QCOMPARE(distance(c1, c1), 0.0);
    }

    // Paths are given as node ids and looked up in lineDataSet, so they must stay within 1..9.
    // Expected values are multiples of one grid step.
    void testDistanceToPath_data()
    {
        QTest::addColumn<std::vector<Id>>("path");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("expected");
        const double mm = 111.19493; // metres per 0.001 degree
        // A path of one node has no segment; what counts is the distance to that node, here from
        // 0.002 to 0.004, two steps.
        QTest::newRow("single node") << std::vector<Id>{2} << 0.0 << 0.004 << 2 * mm;
        QTest::newRow("on the segment") << std::vector<Id>{1, 3} << 0.0 << 0.002 << 0.0;
        // The segment runs from longitude 0.001 to 0.003, and the foot of the perpendicular at
        // 0.0015 lies inside it, so the distance is the one step in latitude.
        QTest::newRow("beside the segment") << std::vector<Id>{1, 3} << 0.001 << 0.0015 << mm;
        // beyond the end: the nearest point is the end point itself
        QTest::newRow("beyond the end") << std::vector<Id>{1, 2} << 0.0 << 0.005 << 3 * mm;
        // The mirror case of the row above: the foot would lie before node 2, so the distance is
        // measured to node 2 itself, two steps away.
        QTest::newRow("before the start") << std::vector<Id>{2, 3} << 0.0 << 0.0 << 2 * mm;
        // Both ends are node 4, so there is no direction to project on and a division by the
        // segment length would be one by zero. The result has to be the distance to node 4, two
        // steps.
        QTest::newRow("zero-length segment") << std::vector<Id>{4, 4} << 0.0 << 0.006 << 2 * mm;
        // The point lies between nodes 8 and 9, so the search has to go on to the last segment to
        // find the zero.
        QTest::newRow("nearest of several segments") << std::vector<Id>{1, 2, 8, 9} << 0.0 << 0.0085 << 0.0;
        // two rings 1-2-3-1 and 7-8-9-7; the step from 1 to 7 is not part of the outline
        QTest::newRow("step between rings") << std::vector<Id>{1, 2, 3, 1, 7, 8, 9, 7} << 0.0 << 0.005 << 2 * mm;
    }
    void testDistanceToPath()
    {
        QFETCH(std::vector<Id>, path);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, expected);
        // The path holds pointers into this data set, which therefore has to outlive it.
        const auto ds = lineDataSet();
        std::vector<const Node *> nodes;
        for (const auto id : path) {
            nodes.push_back(ds.node(id));
        }
        const auto d = distance(nodes, Coordinate(lat, lon));
        // Five centimetres of tolerance against steps of 111 m; the message shows the distance
        // that was found.
        QVERIFY2(std::abs(d - expected) < 0.05, qPrintable(QString::number(d)));
    }

    // Without a node there is no nearest point; the largest double makes an empty path lose a
    // comparison with a path that has nodes.
    void testDistanceToEmptyPath() { QCOMPARE(distance(std::vector<const Node *>{}, Coordinate(1.0, 1.0)), DBL_MAX); }

    // Ways and roles run in parallel: the first role belongs to the first way, which gets the id
    // 101. The outer and inner columns list the rings as canonicalRings returns them.
    void testMultiPolygonRings_data()
    {
        QTest::addColumn<std::vector<std::vector<Id>>>("ways");
        QTest::addColumn<QByteArrayList>("roles");
        QTest::addColumn<std::vector<std::vector<Id>>>("outer");
        QTest::addColumn<std::vector<std::vector<Id>>>("inner");
        // member ways (numbered from 101 in member order) of each chain that could not be closed
        QTest::addColumn<std::vector<std::vector<Id>>>("open");

        using Ids = std::vector<std::vector<Id>>;
        const QByteArray o("outer");
        const QByteArray i("inner");
        // Pieces 1-2-3, 3-4 and 4-1 meet end to end and close at node 1; 5-6-7 and 7-8-5 do the
        // same for the hole. The closing node is not repeated in the ring.
        QTest::newRow("three-way outer, two-way hole") << Ids{{1, 2, 3}, {3, 4}, {4, 1}, {5, 6, 7}, {7, 8, 5}} << QByteArrayList{o, o, o, i, i}
                                                       << Ids{{1, 2, 3, 4}} << Ids{{5, 6, 7, 8}} << Ids{};
        // The same two rings with some pieces turned round and the members of both roles mixed:
        // neither may change the result.
        QTest::newRow("reversed and out of order") << Ids{{4, 3}, {7, 6, 5}, {1, 4}, {3, 2, 1}, {5, 8, 7}} << QByteArrayList{o, i, o, o, i}
                                                   << Ids{{1, 2, 3, 4}} << Ids{{5, 6, 7, 8}} << Ids{};
        // A way that starts and ends at node 5 is a ring by itself, while the members before and
        // after it still find each other.
        QTest::newRow("two outers, one a closed way")
            << Ids{{1, 2}, {5, 6, 7, 5}, {2, 3, 1}} << QByteArrayList{o, o, o} << Ids{{1, 2, 3}, {5, 6, 7}} << Ids{} << Ids{};
        // Piece 3-4 has no role. If it were left out, the other two would stay open between nodes
        // 3 and 4.
        QTest::newRow("empty role joins the outer ring")
            << Ids{{1, 2, 3}, {3, 4}, {4, 1}} << QByteArrayList{o, "", o} << Ids{{1, 2, 3, 4}} << Ids{} << Ids{};
        // at node 1 four ends meet; joined per role, the rings stay apart
        QTest::newRow("hole touching the outer ring")
            << Ids{{1, 2, 3}, {1, 5, 6}, {3, 4, 1}, {6, 7, 1}} << QByteArrayList{o, i, o, i} << Ids{{1, 2, 3, 4}} << Ids{{1, 5, 6, 7}} << Ids{};
        // Node 1 is passed twice. The chain has to close the first time it comes back there, which
        // gives two rings and not one figure of eight.
        QTest::newRow("ring touching itself") << Ids{{1, 2, 3}, {3, 1}, {1, 4, 5}, {5, 1}} << QByteArrayList{o, o, o, o} << Ids{{1, 2, 3}, {1, 4, 5}}
                                              << Ids{} << Ids{};
        // No way leads from node 4 back to node 1, so ways 101 and 102 end as one open chain. The
        // closed way 103 is still delivered as a ring.
        QTest::newRow("gap") << Ids{{1, 2, 3}, {3, 4}, {5, 6, 7, 5}} << QByteArrayList{o, o, o} << Ids{{5, 6, 7}} << Ids{} << Ids{{101, 102}};
        // the piece at node 3 comes first in member order, yet the ring closes without it
        QTest::newRow("dangling piece") << Ids{{1, 2, 3}, {3, 9, 10}, {3, 4}, {4, 1}} << QByteArrayList{o, o, o, o} << Ids{{1, 2, 3, 4}} << Ids{}
                                        << Ids{{102}};
        // The ring 5-6-7-8 closes without the branch at node 7; what is left over, 7-11 and 11-12,
        // is joined to one open chain and not reported as two.
        QTest::newRow("dangling chain on a hole") << Ids{{5, 6, 7}, {7, 11}, {11, 12}, {7, 8, 5}} << QByteArrayList{i, i, i, i} << Ids{}
                                                  << Ids{{5, 6, 7, 8}} << Ids{{102, 103}};
        // node 42 is not in the data set
        QTest::newRow("unknown nodes left out") << Ids{{1, 42, 2, 3}, {3, 4, 1}} << QByteArrayList{o, o} << Ids{{1, 2, 3, 4}} << Ids{} << Ids{};
        // 1-2-1 has two distinct nodes, and 3-42-43-3 shrinks to node 3 once the unknown nodes are
        // gone. Both vanish without being reported as open chains, so the result still counts as
        // complete.
        QTest::newRow("rings without area dropped") << Ids{{1, 2, 1}, {3, 42, 43, 3}} << QByteArrayList{o, o} << Ids{} << Ids{} << Ids{};
        // A way of one node cannot close and is reported as an open chain, while a way without
        // nodes leaves no trace at all.
        QTest::newRow("single node and empty ways") << Ids{{5}, {}} << QByteArrayList{o, o} << Ids{} << Ids{} << Ids{{101}};
        QTest::newRow("nothing") << Ids{} << QByteArrayList{} << Ids{} << Ids{} << Ids{};
    }
    void testMultiPolygonRings()
    {
        QFETCH(std::vector<std::vector<Id>>, ways);
        QFETCH(QByteArrayList, roles);
        QFETCH(std::vector<std::vector<Id>>, outer);
        QFETCH(std::vector<std::vector<Id>>, inner);
        QFETCH(std::vector<std::vector<Id>>, open);

        DataSet ds;
        // Ids 1 to 20 cover the nodes the table means to exist; 42 and 43 lie outside and stay
        // unknown.
        for (Id id = 1; id <= 20; ++id) {
            ds.addNode(Node{id, Coordinate(0.0, static_cast<double>(id) * 0.001), {}});
        }
        Relation mp{1, {}, {}, {}};
        for (std::size_t i = 0; i < ways.size(); ++i) {
            // Way ids start at 101 to keep them apart from the node ids; the column of open chains
            // names ways by these numbers.
            const auto id = static_cast<Id>(101 + i);
            ds.addWay(makeWay(id, ways[i]));
            mp.members.push_back(member(Type::Way, id, ds.makeRole(roles[static_cast<qsizetype>(i)].constData())));
        }

        const auto rings = assembleMultiPolygonRings(ds, mp);
        QCOMPARE(canonicalRings(rings, MultiPolygonRings::Role::Outer), outer);
        QCOMPARE(canonicalRings(rings, MultiPolygonRings::Role::Inner), inner);
        // outer rings first
        QVERIFY(std::is_partitioned(rings.rings.begin(), rings.rings.end(), [](const auto &ring) {
            return ring.role == MultiPolygonRings::Role::Outer;
        }));
        std::vector<std::vector<Id>> openWays;
        for (const auto &chain : rings.openChains) {
            // Sorted in a copy, because the order in which the pieces of a chain were joined is
            // not part of what is checked.
            auto chainWays = chain.ways;
            std::sort(chainWays.begin(), chainWays.end());
            openWays.push_back(chainWays);
        }
        std::sort(openWays.begin(), openWays.end());
        QCOMPARE(openWays, open);
        // The loop above added a way for every member, so none can be missing here and
        // completeness hangs on the open chains alone.
        QVERIFY(rings.missingWays.empty());
        QCOMPARE(rings.isComplete(), open.empty());
    }

    // Relation 11 mixes the kinds of members that must not add to a ring with the two ways, 1 and
    // 2, that form it.
    void testMultiPolygonRingMembers()
    {
        // only way members of the ring roles count; relations, nested or even the relation itself, are never followed
        auto ds = lineDataSet();
        const auto outer = ds.makeRole("outer");
        ds.addWay(makeWay(1, {1, 2, 3}));
        ds.addWay(makeWay(2, {3, 4, 1}));
        ds.addWay(makeWay(3, {5, 6, 7, 5}));
        // Way 3 is a closed ring. If nested relations were followed, 5-6-7 would turn up as a
        // second outer ring below.
        ds.addRelation(Relation{10, {}, {member(Type::Way, 3, outer)}, {}});
        ds.addRelation(Relation{11,
                                {},
                                {member(Type::Relation, 11, outer), member(Type::Relation, 10, outer), member(Type::Way, 1, outer),
                                 member(Type::Node, 8, outer), member(Type::Way, 77, outer), member(Type::Way, 1, outer),
                                 member(Type::Way, 3, ds.makeRole("label")), member(Type::Way, 2, outer)},
                                {}});

        const auto rings = assembleMultiPolygonRings(ds, *ds.relation(11));
        QCOMPARE(canonicalRings(rings, MultiPolygonRings::Role::Outer), (std::vector<std::vector<Id>>{{1, 2, 3, 4}}));
        // a way listed twice is used once
        QVERIFY(rings.openChains.empty());
        // Way 77 is a member but not in the data set. That is reported apart from the open chains
        // and is enough to make the result incomplete.
        QCOMPARE(rings.missingWays, std::vector<Id>{77});
        QVERIFY(!rings.isComplete());
    }

    // Guards against both wrong joins and running times that grow too fast with the number of
    // members.
    void testMultiPolygonRingsLarge()
    {
        // a hall of thousands of pieces, shuffled and half of them reversed, comes back as its one ring
        constexpr Id Count = 5000;
        DataSet ds;
        for (Id id = 1; id <= Count; ++id) {
            ds.addNode(Node{id, Coordinate(0.0, static_cast<double>(id) * 1e-5), {}});
        }
        // A constant seed gives the same numbers in each run, so a failure can be repeated with
        // the same standard library.
        std::mt19937 random(16);
        std::vector<Id> order(Count);
        std::iota(order.begin(), order.end(), 1);
        std::shuffle(order.begin(), order.end(), random);
        const auto outer = ds.makeRole("outer");
        Relation mp{1, {}, {}, {}};
        for (const auto i : order) {
            // Way i joins node i to the next one, and the modulo closes the circle: 4999 leads to
            // 5000, and 5000 % 5000 + 1 leads back to 1.
            std::vector<Id> nodes{i, i % Count + 1};
            if (random() % 2) {
                std::reverse(nodes.begin(), nodes.end());
            }
            ds.addWay(makeWay(i, std::move(nodes)));
            mp.members.push_back(member(Type::Way, i, outer));
        }

        const auto rings = assembleMultiPolygonRings(ds, mp);
        QVERIFY(rings.isComplete());
        QCOMPARE(rings.rings.size(), 1u);
        std::vector<Id> expected(Count);
        std::iota(expected.begin(), expected.end(), 1);
        // From node 1 the neighbours are 2 and 5000, so the canonical form runs upwards and equals
        // 1, 2, ... 5000.
        QCOMPARE(canonicalRing(rings.rings.front()), expected);
    }

    // The expected path strings whole ways together, so the node where two ways meet stands in it
    // twice.
    void testAssemblePath_data()
    {
        QTest::addColumn<std::vector<std::vector<Id>>>("ways");
        QTest::addColumn<std::vector<Id>>("expected");
        using Ways = std::vector<std::vector<Id>>;
        // The path has reached node 2 when way 3-2 comes up, so that way is walked from its end.
        QTest::newRow("forwards and backwards") << Ways{{1, 2}, {3, 2}, {3, 4}} << std::vector<Id>{1, 2, 2, 3, 3, 4};
        // Nothing continues from a closed way; way 5-6 starts a new chain, and the path simply
        // jumps from node 1 to node 5.
        QTest::newRow("closed way then another chain") << Ways{{1, 2, 3, 1}, {5, 6}} << std::vector<Id>{1, 2, 3, 1, 5, 6};
        // The chain is finished once it is back at node 1. Way 3-4 also touches node 3, but starts
        // a chain of its own.
        QTest::newRow("ring closed from pieces") << Ways{{1, 2}, {2, 3}, {3, 1}, {3, 4}} << std::vector<Id>{1, 2, 2, 3, 3, 1, 3, 4};
        // Nothing continues from node 4, so the next unused way starts a new chain. The first
        // chain is not extended at its front, although 2-3 would fit before 3-4.
        QTest::newRow("pieces out of order") << Ways{{3, 4}, {1, 2}, {2, 3}} << std::vector<Id>{3, 4, 1, 2, 2, 3};
        // From node 2 the continuation 2-1 is found past 3-1 in the list and closes the chain at
        // node 1. The ways passed over, 3-1 and 1-4, then form the second chain.
        QTest::newRow("ways sharing an end node") << Ways{{1, 2}, {3, 1}, {2, 1}, {1, 4}} << std::vector<Id>{1, 2, 2, 1, 3, 1, 1, 4};
        // An empty way has no end nodes to compare and must neither add nodes nor break the chain.
        QTest::newRow("empty ways passed over") << Ways{{}, {1, 2}, {}, {2, 3}} << std::vector<Id>{1, 2, 2, 3};
        // node 42 is not in the data set
        QTest::newRow("unknown nodes skipped") << Ways{{1, 42, 2}, {2, 3}} << std::vector<Id>{1, 2, 2, 3};
        QTest::newRow("nothing") << Ways{} << std::vector<Id>{};
    }
    void testAssemblePath()
    {
        QFETCH(std::vector<std::vector<Id>>, ways);
        QFETCH(std::vector<Id>, expected);
        auto ds = lineDataSet();
        std::vector<Way> records;
        for (std::size_t i = 0; i < ways.size(); ++i) {
            records.push_back(makeWay(static_cast<Id>(i + 1), ways[i]));
        }
        // Pointers are taken in a loop of their own, after the records are complete: another
        // push_back could move the ways and leave the pointers dangling.
        std::vector<const Way *> list;
        std::vector<Element> elements;
        for (const auto &w : records) {
            list.push_back(&w);
            elements.emplace_back(&w);
        }
        std::vector<const Node *> path;
        assemblePath(ds, std::move(list), path);
        QCOMPARE(ids(path), expected);

        // the element variant ignores everything but ways, and appends to what is there
        const Node stray{9, {}, {}};
        elements.insert(elements.begin(), Element(&stray));
        // Starts with node 9 in place, so that a call which cleared the path first would be
        // noticed.
        std::vector<const Node *> appended{ds.node(9)};
        assemblePath(ds, elements, appended);
        auto withPrefix = expected;
        withPrefix.insert(withPrefix.begin(), 9);
        QCOMPARE(ids(appended), withPrefix);
    }

    // The outline of an element by kind: a node is its own path, a way gives its nodes, and a
    // relation gives its outer ways if its type is multipolygon.
    void testOuterPath()
    {
        auto ds = lineDataSet();
        const auto type = ds.makeTagKey("type");
        const auto outer = ds.makeRole("outer");
        const auto inner = ds.makeRole("inner");
        ds.addWay(makeWay(1, {1, 2}));
        ds.addWay(makeWay(2, {3, 2}));
        ds.addWay(makeWay(3, {5, 6, 7, 5}));
        // Node 99 does not exist, so the path of this way is expected to be 1, 3.
        ds.addWay(makeWay(4, {1, 99, 3}));

        QCOMPARE(ids(Element(ds.node(4)).outerPath(ds)), (std::vector<Id>{4}));
        QCOMPARE(ids(Element(ds.way(4)).outerPath(ds)), (std::vector<Id>{1, 3}));
        QVERIFY(Element().outerPath(ds).empty());

        // outer members in member order, unknown ways and other roles left out
        Relation mp{10,
                    {},
                    {member(Type::Way, 1, outer), member(Type::Way, 3, inner), member(Type::Way, 77, outer), member(Type::Way, 2, outer)},
                    {Tag{type, "multipolygon"}}};
        // Way 2 is stored as 3-2 and gets turned to continue from node 2. The relation itself is
        // not in the data set; that is needed to look up the member ways.
        QCOMPARE(ids(Element(&mp).outerPath(ds)), (std::vector<Id>{1, 2, 2, 3}));

        Relation innerOnly{11, {}, {member(Type::Way, 3, inner)}, {Tag{type, "multipolygon"}}};
        QVERIFY(Element(&innerOnly).outerPath(ds).empty());
        // Outer members alone are not enough: with another type, or with no type tag as in the
        // next relation, the path stays empty.
        Relation route{12, {}, {member(Type::Way, 1, outer)}, {Tag{type, "route"}}};
        QVERIFY(Element(&route).outerPath(ds).empty());
        Relation untyped{13, {}, {member(Type::Way, 1, outer)}, {}};
        QVERIFY(Element(&untyped).outerPath(ds).empty());
        // only way members are ways, whatever their id
        Relation notWays{14, {}, {member(Type::Node, 3, outer), member(Type::Relation, 4, outer)}, {Tag{type, "multipolygon"}}};
        QVERIFY(Element(&notWays).outerPath(ds).empty());
    }

    void testDataSetBoundingBox_data()
    {
        QTest::addColumn<std::vector<Coordinate>>("positions");
        QTest::addColumn<BoundingBox>("expected");
        QTest::newRow("no nodes") << std::vector<Coordinate>{} << BoundingBox();
        // A default-constructed Coordinate stands for a node without a position, and such a node
        // leaves the box as it was.
        QTest::newRow("no position") << std::vector<Coordinate>{Coordinate()} << BoundingBox();
        // A single point gives a box whose two corners are the same.
        QTest::newRow("one node") << std::vector<Coordinate>{Coordinate(1.0, 2.0)} << BoundingBox(Coordinate(1.0, 2.0), Coordinate(1.0, 2.0));
        // the corners come from different nodes, and a node without a position stretches nothing
        QTest::newRow("several") << std::vector<Coordinate>{Coordinate(1.0, 5.0), Coordinate(), Coordinate(-2.0, 3.0), Coordinate(4.0, -1.0)}
                                 << BoundingBox(Coordinate(-2.0, -1.0), Coordinate(4.0, 5.0));
    }
    void testDataSetBoundingBox()
    {
        QFETCH(std::vector<Coordinate>, positions);
        QFETCH(BoundingBox, expected);
        DataSet ds;
        for (const auto c : positions) {
            // Ids follow the number of nodes already there, giving 1, 2, 3 and so on in the order
            // of the row.
            ds.addNode(Node{Id(ds.nodes.size()) + 1, c, {}});
        }
        QCOMPARE(boundingBox(ds), expected);
    }

    // Runs through way, relation, cycle, empty and null element on one data set. The order
    // matters, since later steps build on boxes that earlier ones stored.
    void testRecomputeBoundingBox()
    {
        DataSet ds;
        ds.addNode(Node{1, Coordinate(1.0, 1.0), {}});
        ds.addNode(Node{2, Coordinate(2.0, 3.0), {}});
        ds.addNode(Node{3, Coordinate(-1.0, 5.0), {}});
        // Node 404 is unknown and is passed over; the box comes from nodes 1 and 2. Way 11 has
        // nothing but that node and ends without a valid box.
        ds.addWay(makeWay(10, {1, 2, 404}));
        ds.addWay(makeWay(11, {404}));
        const auto none = ds.makeRole("");
        // relation 20 holds node 3, way 10, relation 21 and a missing way; 21 holds 20 again (a cycle) and itself
        ds.addRelation(Relation{20,
                                {},
                                {member(Type::Node, 3, none), member(Type::Way, 10, none), member(Type::Relation, 21, none),
                                 member(Type::Way, 999, none), member(Type::Null, 1, none)},
                                {}});
        ds.addRelation(Relation{21, {}, {member(Type::Relation, 20, none), member(Type::Relation, 21, none), member(Type::Node, 1, none)}, {}});
        ds.addRelation(Relation{22, {}, {}, {}});

        Element(ds.way(10)).recomputeBoundingBox(ds);
        QCOMPARE(ds.way(10)->bbox, BoundingBox(Coordinate(1.0, 1.0), Coordinate(2.0, 3.0)));
        Element(ds.way(11)).recomputeBoundingBox(ds);
        QVERIFY(!ds.way(11)->bbox.isValid());

        // Way 10 is the first way in the set. Its box is cleared so that the relation has to
        // compute it anew and the check on the way below proves something.
        ds.ways[0].bbox = {};
        Element(ds.relation(20)).recomputeBoundingBox(ds);
        // Node 3 at (-1, 5) joined with the box of way 10, (1, 1) to (2, 3), gives -1..2 in
        // latitude and 1..5 in longitude.
        const BoundingBox all(Coordinate(-1.0, 1.0), Coordinate(2.0, 5.0));
        QCOMPARE(ds.relation(20)->bbox, all);
        // member boxes are stored on the way too
        QCOMPARE(ds.way(10)->bbox, BoundingBox(Coordinate(1.0, 1.0), Coordinate(2.0, 3.0)));
        // Relation 21 lies on the cycle, so the test asks for a valid box and leaves its exact
        // extent open.
        QVERIFY(ds.relation(21)->bbox.isValid());

        Element(ds.relation(22)).recomputeBoundingBox(ds);
        QVERIFY(!ds.relation(22)->bbox.isValid());
        Element(ds.node(1)).recomputeBoundingBox(ds); // nothing to do, and no crash
        Element().recomputeBoundingBox(ds);
    }

    // A chain far deeper than any stack, and diamonds whose paths double with every level.
    void testRecomputeBoundingBoxDeepNesting_data()
    {
        QTest::addColumn<bool>("diamonds");
        QTest::addColumn<int>("levels");
        QTest::newRow("chain") << false << 300'000;
        // Two ways down per level make 2 to the power of 64 paths to the bottom, so this ends in
        // reasonable time only if a shared relation is computed once.
        QTest::newRow("shared members") << true << 64;
    }
    void testRecomputeBoundingBoxDeepNesting()
    {
        QFETCH(bool, diamonds);
        QFETCH(int, levels);
        DataSet ds;
        ds.addNode(Node{1, Coordinate(1.0, 2.0), {}});
        ds.addNode(Node{2, Coordinate(3.0, 4.0), {}});
        const auto none = ds.makeRole("");
        // level k is relation 3k+1; in the diamond case it holds 3k+2 and 3k+3, which both hold level k+1
        for (Id k = 0; k < levels; ++k) {
            // Level 0 has the relations 1, 2 and 3 and leads to 4, level 1 leads from 4 to 7. The
            // chain uses the first id of each level and leaves the other two free.
            const Id top = 3 * k + 1;
            const Id next = 3 * (k + 1) + 1;
            if (diamonds) {
                ds.addRelation(Relation{top, {}, {member(Type::Relation, top + 1, none), member(Type::Relation, top + 2, none)}, {}});
                ds.addRelation(Relation{top + 1, {}, {member(Type::Relation, next, none)}, {}});
                // Node 1 hangs on one side of the diamond only, so a box that missed this branch
                // would differ from the expected one.
                ds.addRelation(Relation{top + 2, {}, {member(Type::Relation, next, none), member(Type::Node, 1, none)}, {}});
            } else {
                ds.addRelation(Relation{top, {}, {member(Type::Relation, next, none)}, {}});
            }
        }
        // The bottom is the relation that the last level points to: its next id is 3 * (levels - 1
        // + 1) + 1. It holds node 2 alone.
        ds.addRelation(Relation{3 * Id(levels) + 1, {}, {member(Type::Node, 2, none)}, {}});

        Element(ds.relation(1)).recomputeBoundingBox(ds);
        const auto expected = diamonds ? BoundingBox(Coordinate(1.0, 2.0), Coordinate(3.0, 4.0))
                                       : BoundingBox(Coordinate(3.0, 4.0), Coordinate(3.0, 4.0));
        QCOMPARE(ds.relation(1)->bbox, expected);
        // Relations on the way down must get their boxes stored as well; with 64 levels the one in
        // the middle is 3 * 32 + 1 = 97.
        QCOMPARE(ds.relation(3 * Id(levels / 2) + 1)->bbox, expected);
        QCOMPARE(ds.relation(3 * Id(levels) + 1)->bbox, BoundingBox(Coordinate(3.0, 4.0), Coordinate(3.0, 4.0)));
    }

    // The type travels as an int, which needs no metatype declaration for the enum.
    void testUrl_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QByteArray>("oid");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("node") << int(Type::Node) << qint64(123) << QByteArray() << QStringLiteral("/node/123");
        QTest::newRow("way") << int(Type::Way) << qint64(4) << QByteArray() << QStringLiteral("/way/4");
        QTest::newRow("relation") << int(Type::Relation) << qint64(5) << QByteArray() << QStringLiteral("/relation/5");
        // The tag mx:oid carries the id that the element had before, and the address has to use it
        // in place of the negative id.
        QTest::newRow("original id of a clipped node") << int(Type::Node) << qint64(-17) << QByteArray("123") << QStringLiteral("/node/123");
        QTest::newRow("empty original id") << int(Type::Way) << qint64(-17) << QByteArray("") << QStringLiteral("/way/-17");
    }
    void testUrl()
    {
        QFETCH(int, type);
        QFETCH(qint64, id);
        QFETCH(QByteArray, oid);
        QFETCH(QString, suffix);
        DataSet ds;
        std::vector<Tag> tags;
        // isNull() tells a default-constructed array, which means no tag, from one built from a
        // literal, so the last row still gets its tag.
        if (!oid.isNull()) {
            tags.push_back(Tag{ds.makeTagKey("mx:oid"), oid});
        }
        Node node{id, {}, tags};
        Way way{id, {}, {}, tags};
        Relation rel{id, {}, {}, tags};
        // Element points to one of these locals, so they have to live until the address has been
        // read.
        const Element e = type == int(Type::Node) ? Element(&node) : type == int(Type::Way) ? Element(&way) : Element(&rel);
        const auto url = e.url();
        QVERIFY2(url.startsWith(QLatin1String("https://")), qPrintable(url));
        QVERIFY2(url.endsWith(suffix), qPrintable(url));
        // Start, end and total length together leave no room for anything between the base address
        // and the suffix, such as a second slash.
        QCOMPARE(url.size(), QStringLiteral("https://www.openstreetmap.org").size() + suffix.size());
    }

    void testUrlBaseFromEnvironment()
    {
        // The base given here ends with a slash, yet the address must have a single one before the
        // type.
        qputenv("GRALIC_OSM_WEBSITE", "http://osm.test/");
        const Node node{8, {}, {}};
        QCOMPARE(node.url(), QStringLiteral("http://osm.test/node/8"));
        // Puts the default back for whatever runs later in the same process.
        qunsetenv("GRALIC_OSM_WEBSITE");
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The moc output is included
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(GeometryTest)
#include "tst_geometry.moc"
