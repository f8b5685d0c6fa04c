// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "starshapes.h"
#include "tst_tilecompare.h"

#include <indoormap/loader/tilegenerator.h>
#include <indoormap/loader/tolverngeometryassembler.h>

#include <osm/datatypes.h>
#include <osm/element.h>
#include <osm/o5mparser.h>
#include <osm/o5mwriter.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

using namespace Vantrel;

namespace {
// coordinates in raw 1e-7 degree units above the offsets, so small integers name grid points
OSM::Coordinate at(uint32_t lat, uint32_t lon)
{
    return OSM::Coordinate(OSM::Coordinate::LatitudeOffset + 470'000'000 + lat * 1000, OSM::Coordinate::LongitudeOffset + 85'000'000 + lon * 1000);
}

class TileBuilder
{
public:
    explicit TileBuilder(OSM::DataSet &ds)
        : m_ds(ds)
    {
    }

    // @p shift moves the node by that many coordinate units to the north
    TileBuilder &node(OSM::Id id, uint32_t lat, uint32_t lon, int shift = 0)
    {
        OSM::Node n;
        n.id = id;
        n.coordinate = at(lat, lon);
        n.coordinate.latitude += shift;
        buffer.nodes.push_back(std::move(n));
        return *this;
    }
    TileBuilder &way(OSM::Id id, std::vector<OSM::Id> nodes, std::initializer_list<std::pair<const char *, QByteArray>> tags = {})
    {
        OSM::Way w;
        w.id = id;
        w.nodes = std::move(nodes);
        w.tags = makeTags(tags);
        buffer.ways.push_back(std::move(w));
        return *this;
    }
    TileBuilder &relation(OSM::Id id, std::vector<std::tuple<OSM::Type, OSM::Id, const char *>> members,
                          std::initializer_list<std::pair<const char *, QByteArray>> tags)
    {
        OSM::Relation r;
        r.id = id;
        for (const auto &[type, mid, role] : members) {
            OSM::Member m;
            m.id = mid;
            m.setType(type);
            m.setRole(m_ds.makeRole(role, OSM::StringMemory::Transient));
            r.members.push_back(m);
        }
        r.tags = makeTags(tags);
        buffer.relations.push_back(std::move(r));
        return *this;
    }

    OSM::DataSetMergeBuffer buffer;

private:
    std::vector<OSM::Tag> makeTags(std::initializer_list<std::pair<const char *, QByteArray>> tags)
    {
        std::vector<OSM::Tag> result;
        for (const auto &[k, v] : tags) {
            OSM::setTagValue(result, m_ds.makeTagKey(k, OSM::StringMemory::Transient), QByteArray(v));
        }
        return result;
    }
    OSM::DataSet &m_ds;
};

QByteArray tag(const OSM::DataSet &ds, const OSM::Way *way, const char *key)
{
    return OSM::Element(way).tagValue(ds.tagKey(key));
}

// ring equality up to the starting node and closing node
bool sameRing(std::vector<OSM::Id> ring, const std::vector<OSM::Id> &expected)
{
    if (ring.size() < 2 || ring.front() != ring.back() || ring.size() != expected.size() + 1) {
        return false;
    }
    ring.pop_back();
    const auto it = std::find(ring.begin(), ring.end(), expected.front());
    if (it == ring.end()) {
        return false;
    }
    std::rotate(ring.begin(), it, ring.end());
    return ring == expected;
}

// Random star-shaped rings on the zoom-17 tile grid, spanning up to about a hundred tiles.
class ShapeMaker
{
public:
    explicit ShapeMaker(uint32_t seed)
        : m_random(seed)
    {
        for (uint32_t i = 0; i <= 2 * GridReach; ++i) {
            m_lons.push_back(Tile(Origin.x - GridReach + i, 0, 17).topLeft().longitude);
            m_lats.push_back(Tile(0, Origin.y - GridReach + i, 17).topLeft().latitude);
        }
        std::sort(m_lats.begin(), m_lats.end());
        m_tileWidth = double(m_lons[GridReach + 1] - m_lons[GridReach]);
    }

    // one area, or a multipolygon with one or two holes; @p onGrid puts many corners on tile corners and borders
    OSM::DataSet make(bool holes, bool onGrid)
    {
        OSM::DataSet ds;
        m_ds = &ds;
        m_onGrid = onGrid;
        const auto topLeft = Origin.topLeft();
        const double lat = double(topLeft.latitude) - uniform(0.0, 1.0) * m_tileWidth;
        const double lon = double(topLeft.longitude) + uniform(0.0, 1.0) * m_tileWidth;
        const double radius = m_tileWidth * uniform(0.2, 4.6);
        const auto outer = addRing(1000, lat, lon, radius * 0.1, radius, 5 + int(m_random() % 56));
        if (!holes) {
            OSM::setTagValue(ds.ways.back().tags, ds.makeTagKey("building"), "yes");
            return ds;
        }

        // holes inside the disc that the outer ring encloses, apart from each other
        const double room = 0.9 * StarShapes::insideRadius(outer, lat, lon);
        OSM::Relation rel;
        rel.id = 5000;
        rel.members.push_back(member(1000, "outer"));
        if (m_random() % 2) {
            addRing(1001, lat, lon, room * 0.2, room, 3 + int(m_random() % 30));
            rel.members.push_back(member(1001, "inner"));
        } else {
            const double angle = uniform(0.0, 2.0 * std::numbers::pi);
            for (int i = 0; i < 2; ++i) {
                const double sign = i ? -1.0 : 1.0;
                addRing(1001 + i, lat + sign * room / 2.0 * std::sin(angle), lon + sign * room / 2.0 * std::cos(angle), room * 0.1, room * 0.45,
                        3 + int(m_random() % 20));
                rel.members.push_back(member(1001 + i, "inner"));
            }
        }
        OSM::setTagValue(rel.tags, ds.makeTagKey("type"), "multipolygon");
        OSM::setTagValue(rel.tags, ds.makeTagKey("building"), "train_station");
        ds.relations.push_back(std::move(rel));
        return ds;
    }

    std::mt19937 &random() { return m_random; }

private:
    using Point = StarShapes::Point;

    // by hand: the standard distributions may differ between library versions, and the shapes must not
    double uniform(double from, double to) { return from + (to - from) * (double(m_random()) / 4294967296.0); }

    OSM::Member member(OSM::Id id, const char *role) const { return StarShapes::wayMember(*m_ds, id, role); }

    // a corner snapped to the grid must stay between its neighbours as seen from the centre
    Point place(double lat, double lon, double angle, double r, double from, double to)
    {
        const Point free{std::round(lat + r * std::sin(angle)), std::round(lon + r * std::cos(angle))};
        if (!m_onGrid) {
            return free;
        }
        using StarShapes::nearest;
        Point snapped = free;
        switch (m_random() % 5) {
        case 0: // on a tile corner
            snapped = {nearest(m_lats, free.first), nearest(m_lons, free.second)};
            break;
        case 1: // next to one, closer than the reassembly's tolerance
            snapped = {nearest(m_lats, free.first) + double(int(m_random() % 7) - 3), nearest(m_lons, free.second) + double(int(m_random() % 7) - 3)};
            break;
        case 2: // on a tile border
            if (m_random() % 2) {
                snapped.first = nearest(m_lats, free.first);
            } else {
                snapped.second = nearest(m_lons, free.second);
            }
            break;
        default:
            return free;
        }
        const auto a = StarShapes::unwrap(StarShapes::angleOf(snapped, lat, lon), angle);
        const bool between = a > from + 1e-6 && a < to - 1e-6 && (snapped.first != lat || snapped.second != lon);
        return between ? snapped : free;
    }

    std::vector<Point> addRing(OSM::Id wayId, double lat, double lon, double minRadius, double maxRadius, int corners)
    {
        using StarShapes::angleOf;
        using StarShapes::unwrap;
        const double step = 2.0 * std::numbers::pi / corners;
        std::vector<double> angles;
        for (int i = 0; i < corners; ++i) {
            angles.push_back(step * (i + uniform(0.0, 0.5)));
        }
        std::vector<Point> ring;
        for (int i = 0; i < corners; ++i) {
            // strictly increasing angles around the centre keep the ring simple
            const double from = i == 0 ? angles[0] - step / 2.0 : unwrap(angleOf(ring.back(), lat, lon), angles[i - 1]);
            const double to = i + 1 < corners ? angles[i + 1] : unwrap(angleOf(ring.front(), lat, lon), angles[0]) + 2.0 * std::numbers::pi;
            ring.push_back(place(lat, lon, angles[i], uniform(minRadius, maxRadius), from, to));
        }
        if (m_random() % 2) {
            std::reverse(ring.begin(), ring.end());
        }
        StarShapes::addWay(*m_ds, wayId, ring);
        return ring;
    }

    static constexpr uint32_t GridReach = 12;
    static inline const Tile Origin{68645, 45898, 17};

    std::mt19937 m_random;
    std::vector<uint32_t> m_lons;
    std::vector<uint32_t> m_lats;
    double m_tileWidth = 0.0;
    OSM::DataSet *m_ds = nullptr;
    bool m_onGrid = false;
};

// Cuts @p original into zoom-17 tiles as the tile server does and reads them back in a random order.
OSM::DataSet reassemble(const OSM::DataSet &original, std::mt19937 &random, OSM::BoundingBox &loaded)
{
    return StarShapes::reassemble(original, 17, random, loaded);
}
}

class ReassemblyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // must run first: it checks the very first replacement id of the process
    void testNodeIdCollision()
    {
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);

        TileBuilder t1(ds);
        t1.node(-5, 0, 0).node(7, 1, 1).way(10, {-5, 7});
        assembler.merge(&t1.buffer);
        QVERIFY(t1.buffer.nodes.empty() && t1.buffer.ways.empty());

        TileBuilder t2(ds);
        t2.node(-5, 5, 5).node(7, 1, 1).node(8, 2, 2).way(11, {-5, 7, 8});
        assembler.merge(&t2.buffer);
        assembler.finalize();

        QCOMPARE(ds.nodes.size(), 4);
        QVERIFY(std::is_sorted(ds.nodes.begin(), ds.nodes.end()));
        const OSM::Id replacement = -4'294'967'296;
        QVERIFY(ds.node(replacement));
        QCOMPARE(ds.node(replacement)->coordinate, at(5, 5));
        QCOMPARE(ds.node(-5)->coordinate, at(0, 0));
        QCOMPARE(ds.way(10)->nodes, (std::vector<OSM::Id>{-5, 7}));
        QCOMPARE(ds.way(11)->nodes, (std::vector<OSM::Id>{replacement, 7, 8}));
    }

    void testLineJoin_data()
    {
        // tiles, each a list of pieces of way 100
        using Tiles = std::vector<std::vector<std::vector<OSM::Id>>>;
        QTest::addColumn<Tiles>("tiles");
        QTest::addColumn<std::vector<OSM::Id>>("expected");

        QTest::newRow("in order") << Tiles{{{1, 2, -7}}, {{-9, 3, 4}}} << std::vector<OSM::Id>{1, 2, 3, 4};
        QTest::newRow("second reversed") << Tiles{{{1, 2, -7}}, {{4, 3, -9}}} << std::vector<OSM::Id>{1, 2, 3, 4};
        QTest::newRow("second first") << Tiles{{{-9, 3, 4}}, {{1, 2, -7}}} << std::vector<OSM::Id>{1, 2, 3, 4};
        QTest::newRow("both reversed") << Tiles{{{-9, 3, 4}}, {{-7, 2, 1}}} << std::vector<OSM::Id>{1, 2, 3, 4};
        QTest::newRow("three tiles, middle first") << Tiles{{{-2, 5, -3}}, {{1, 2, -7}}, {{-4, 6, 14}}} << std::vector<OSM::Id>{1, 2, 5, 6, 14};
        // the middle piece has border nodes at both ends; the last tile's first piece fits at its start
        QTest::newRow("start of a two-ended piece") << Tiles{{{-2, 5, -3}}, {{1, 2, -7}, {-4, 6, 14}}} << std::vector<OSM::Id>{1, 2, 5, 6, 14};
        // the last tile's first piece only fits once its second piece has joined
        QTest::newRow("chain within the last tile") << Tiles{{{-2, 5, -3}}, {{-5, 8, 15}, {-4, 6, -6}}} << std::vector<OSM::Id>{-2, 5, 6, 8, 15};
    }
    void testLineJoin()
    {
        using Tiles = std::vector<std::vector<std::vector<OSM::Id>>>;
        QFETCH(Tiles, tiles);
        QFETCH(std::vector<OSM::Id>, expected);

        // border nodes of neighbouring tiles meet at the same place under different ids
        const std::map<OSM::Id, std::pair<uint32_t, uint32_t>> places{
            {1, {0, 0}},   {2, {0, 2}},   {3, {0, 7}},  {4, {0, 9}},   {-7, {0, 5}},  {-9, {0, 5}},  {-2, {0, 5}}, {5, {0, 7}},
            {-3, {0, 10}}, {-4, {0, 10}}, {6, {0, 12}}, {14, {0, 20}}, {-6, {0, 15}}, {-5, {0, 15}}, {8, {0, 17}}, {15, {0, 20}},
        };
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        for (const auto &pieces : tiles) {
            TileBuilder t(ds);
            OSM::Id wayId = 0;
            for (const auto &piece : pieces) {
                for (auto id : piece) {
                    const auto [lat, lon] = places.at(id);
                    t.node(id, lat, lon);
                }
                t.way(--wayId, piece, {{"mx:oid", "100"}, {"highway", "footway"}});
            }
            assembler.merge(&t.buffer);
        }
        assembler.finalize();

        QCOMPARE(ds.ways.size(), 1);
        const auto way = ds.way(100);
        QVERIFY(way);
        QCOMPARE(way->nodes, expected);
        QCOMPARE(tag(ds, way, "mx:oid"), QByteArray());
        QCOMPARE(tag(ds, way, "highway"), QByteArray("footway"));
    }

    void testAreaJoin_data()
    {
        QTest::addColumn<std::vector<OSM::Id>>("left");
        QTest::addColumn<std::vector<OSM::Id>>("right");
        QTest::addColumn<int>("shift");
        // a square cut at lon 5 into two closed rings running along the border, -1 and -2 on it
        QTest::newRow("plain") << std::vector<OSM::Id>{1, -1, -2, 4, 1} << std::vector<OSM::Id>{-1, 2, 3, -2, -1} << 0;
        // starting right after the cut edge must not skip the other ring
        QTest::newRow("left starts on border") << std::vector<OSM::Id>{-2, 4, 1, -1, -2} << std::vector<OSM::Id>{-1, 2, 3, -2, -1} << 0;
        QTest::newRow("both start on border") << std::vector<OSM::Id>{-2, 4, 1, -1, -2} << std::vector<OSM::Id>{3, -2, -1, 2, 3} << 0;
        // tiles of another server may round the border nodes differently
        QTest::newRow("border nodes apart") << std::vector<OSM::Id>{1, -1, -2, 4, 1} << std::vector<OSM::Id>{-1, 2, 3, -2, -1} << 2;
        QTest::newRow("border nodes apart the other way") << std::vector<OSM::Id>{1, -1, -2, 4, 1} << std::vector<OSM::Id>{-1, 2, 3, -2, -1} << -2;
    }
    void testAreaJoin()
    {
        QFETCH(std::vector<OSM::Id>, left);
        QFETCH(std::vector<OSM::Id>, right);
        QFETCH(int, shift);
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder t1(ds);
        t1.node(1, 0, 0).node(4, 10, 0).node(-1, 0, 5).node(-2, 10, 5).way(-1, left, {{"mx:oid", "200"}, {"building", "yes"}});
        assembler.merge(&t1.buffer);
        TileBuilder t2(ds);
        t2.node(2, 0, 10).node(3, 10, 10).node(-1, 0, 5, shift).node(-2, 10, 5, shift).way(-1, right, {{"mx:oid", "200"}, {"building", "yes"}});
        assembler.merge(&t2.buffer);
        assembler.finalize();

        QCOMPARE(ds.ways.size(), 1);
        const auto way = ds.way(200);
        QVERIFY(way);
        QVERIFY2(sameRing(way->nodes, {1, 2, 3, 4}), qPrintable(QString::number(way->nodes.size())));
        QCOMPARE(tag(ds, way, "mx:oid"), QByteArray());
    }

    void testLeftoversJoinEachOther()
    {
        // way 100 runs through tiles A, B, C, D; C is never loaded, so B and D cannot reach A's piece,
        // but they still belong together
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder a(ds);
        a.node(1, 0, 0).node(-1, 0, 5).way(-1, {1, -1}, {{"mx:oid", "100"}});
        assembler.merge(&a.buffer);
        TileBuilder d(ds);
        d.node(-1, 0, 15).node(4, 0, 20).way(-1, {-1, 4}, {{"mx:oid", "100"}});
        assembler.merge(&d.buffer);
        TileBuilder b(ds);
        b.node(-1, 0, 5).node(2, 0, 7).node(-2, 0, 9).way(-1, {-1, 2, -2}, {{"mx:oid", "100"}});
        assembler.merge(&b.buffer);
        assembler.finalize();

        QCOMPARE(ds.ways.size(), 2);
        QCOMPARE(ds.way(100)->nodes.size(), 3); // A and B joined
        QCOMPARE(ds.ways.front().nodes.size(), 2); // D alone, its partner tile is missing
        QCOMPARE(tag(ds, &ds.ways.front(), "mx:oid"), QByteArray("100"));
    }

    void testRelationMembersOfPendingPieces()
    {
        // Tile 2's relation names its piece -1 of way 100. A piece of way 300 from tile 1 that
        // also had the id -1 joins during tile 2: the member must still name way 100.
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder t1(ds);
        t1.node(1, 0, 0).node(-1, 0, 5).way(-2, {1, -1}, {{"mx:oid", "100"}});
        t1.node(5, 5, 0).node(-5, 5, 5).way(-4, {5, -5}, {{"mx:oid", "300"}});
        t1.node(6, 5, 20).node(-6, 5, 15).way(-1, {-6, 6}, {{"mx:oid", "300"}}); // waits for the middle piece
        assembler.merge(&t1.buffer);
        TileBuilder t2(ds);
        t2.node(-8, 5, 5).node(7, 5, 10).node(-9, 5, 15).way(-7, {-8, 7, -9}, {{"mx:oid", "300"}});
        t2.node(-1, 0, 5).node(2, 0, 9).way(-1, {-1, 2}, {{"mx:oid", "100"}});
        t2.relation(-1, {{OSM::Type::Way, -1, "outer"}}, {{"mx:oid", "700"}, {"type", "multipolygon"}});
        assembler.merge(&t2.buffer);
        assembler.finalize();

        QCOMPARE(ds.ways.size(), 2);
        QCOMPARE(ds.way(300)->nodes, (std::vector<OSM::Id>{5, 7, 6}));
        QCOMPARE(ds.way(100)->nodes, (std::vector<OSM::Id>{1, 2}));
        const auto rel = ds.relation(700);
        QVERIFY(rel);
        QCOMPARE(rel->members.size(), 1);
        QCOMPARE(rel->members.front().id, 100);
    }

    void testUnjoinedPieces()
    {
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        // two tiles whose pieces' partners never arrive, reusing the same synthetic way id
        TileBuilder t1(ds);
        t1.node(1, 0, 0).node(-7, 0, 5).way(-3, {1, -7}, {{"mx:oid", "300"}});
        assembler.merge(&t1.buffer);
        TileBuilder t2(ds);
        t2.node(2, 20, 20).node(-8, 20, 25).way(-3, {2, -8}, {{"mx:oid", "300"}});
        t2.node(3, 30, 30).node(-9, 30, 35).way(-4, {3, -9}, {{"mx:oid", "301"}});
        assembler.merge(&t2.buffer);
        assembler.finalize();

        QCOMPARE(ds.ways.size(), 3);
        QVERIFY(std::is_sorted(ds.ways.begin(), ds.ways.end()));
        QCOMPARE(ds.way(300)->nodes, (std::vector<OSM::Id>{1, -7}));
        QCOMPARE(ds.way(301)->nodes, (std::vector<OSM::Id>{3, -9}));
        // the leftover keeps its negative id and says which OSM way it belongs to
        const auto &leftover = ds.ways.front();
        QVERIFY(leftover.id < 0);
        QCOMPARE(leftover.nodes, (std::vector<OSM::Id>{2, -8}));
        QCOMPARE(tag(ds, &leftover, "mx:oid"), QByteArray("300"));
        QVERIFY(leftover.url().endsWith(QLatin1String("/way/300")));
    }

    void testDuplicatePieces()
    {
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder t(ds);
        t.node(1, 0, 0).node(2, 0, 2).node(-7, 0, 5).node(-8, 0, 5);
        t.way(-1, {1, 2, -7}, {{"mx:oid", "100"}, {"name", "first"}});
        t.way(-2, {1, 2, -8}, {{"mx:oid", "100"}, {"name", "copy"}});
        t.way(-3, {1, 2}, {{"mx:oid", "100"}, {"name", "other"}}); // different length: not a copy
        assembler.merge(&t.buffer);
        assembler.finalize();

        QCOMPARE(ds.ways.size(), 2);
        QCOMPARE(ds.way(100)->nodes, (std::vector<OSM::Id>{1, 2, -7}));
        QCOMPARE(tag(ds, ds.way(100), "name"), QByteArray("first"));
        QCOMPARE(tag(ds, &ds.ways.front(), "name"), QByteArray("other"));
    }

    void testSeparatePartsInOneTile()
    {
        // two parts of one area cut off a tile's corners, made of border nodes only, are no copies
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder t(ds);
        t.node(-1, 0, 0).node(-2, 0, 2).node(-3, 2, 0).node(-4, 10, 0).node(-5, 8, 0).node(-6, 10, 2);
        t.way(-1, {-1, -2, -3, -1}, {{"mx:oid", "100"}});
        t.way(-2, {-4, -5, -6, -4}, {{"mx:oid", "100"}});
        assembler.merge(&t.buffer);
        assembler.finalize();
        QCOMPARE(ds.ways.size(), 2);
    }

    void testInvalidPolygon()
    {
        // a degenerate closed piece must not wipe the target's geometry
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder t1(ds);
        t1.node(1, 0, 0).node(4, 10, 0).node(-1, 0, 5).node(-2, 10, 5).way(-1, {1, -1, -2, 4, 1}, {{"mx:oid", "200"}});
        assembler.merge(&t1.buffer);
        TileBuilder t2(ds);
        t2.node(-3, 0, 5).way(-1, {-3, -3}, {{"mx:oid", "200"}});
        // once on arrival, once more when the leftovers are retried
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("got invalid polygons!")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("got invalid polygons!")));
        assembler.merge(&t2.buffer);
        assembler.finalize();
        QCOMPARE(ds.way(200)->nodes, (std::vector<OSM::Id>{1, -1, -2, 4, 1}));
        QCOMPARE(ds.ways.size(), 2);
    }

    void testMultipolygon()
    {
        // the relation's rings are synthetic closed ways; the per-tile relations carry the relation's id
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder left(ds);
        left.node(1, 0, 0).node(4, 10, 0).node(-1, 0, 5).node(-2, 10, 5).way(-1, {1, -1, -2, 4, 1});
        left.relation(-1, {{OSM::Type::Way, -1, "outer"}}, {{"mx:oid", "500"}, {"type", "multipolygon"}, {"building", "train_station"}});
        assembler.merge(&left.buffer);
        TileBuilder right(ds);
        right.node(2, 0, 10).node(3, 10, 10).node(-1, 0, 5).node(-2, 10, 5).way(-2, {-1, 2, 3, -2, -1});
        right.relation(-1, {{OSM::Type::Way, -2, "outer"}}, {{"mx:oid", "500"}, {"type", "multipolygon"}, {"building", "train_station"}});
        assembler.merge(&right.buffer);
        assembler.finalize();

        QCOMPARE(ds.relations.size(), 1);
        const auto &rel = ds.relations.front();
        QCOMPARE(rel.id, 500);
        QCOMPARE(OSM::Element(&rel).tagValue(ds.tagKey("mx:oid")), QByteArray());
        QCOMPARE(rel.members.size(), 1);
        const auto ring = ds.way(rel.members.front().id);
        QVERIFY(ring);
        QVERIFY(sameRing(ring->nodes, {1, 2, 3, 4}));
    }

    void testRelationCycle()
    {
        // two relations cut by a tile border that contain each other
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        for (int i = 0; i < 2; ++i) {
            TileBuilder t(ds);
            t.node(10 + i, i * 20, 0);
            t.relation(-2, {{OSM::Type::Node, 10 + i, ""}, {OSM::Type::Relation, -1, "sub"}}, {{"mx:oid", "601"}, {"type", "site"}});
            t.relation(-1, {{OSM::Type::Relation, -2, "sub"}}, {{"mx:oid", "600"}, {"type", "site"}});
            assembler.merge(&t.buffer);
        }
        assembler.finalize();

        QCOMPARE(ds.relations.size(), 2);
        const auto r600 = ds.relation(600);
        const auto r601 = ds.relation(601);
        QVERIFY(r600 && r601);
        QCOMPARE(r600->members.size(), 1);
        QCOMPARE(r600->members.front().id, 601);
        // the forward reference to -1 cannot be resolved while its tile is read, and stays the same in both tiles
        QCOMPARE(r601->members.size(), 3);
        OSM::Element(r600).recomputeBoundingBox(ds);
        QVERIFY(r600->bbox.isValid());
    }

    void testCrossingsAtCorner_data()
    {
        // corners as (lon, lat) offsets from a tile corner
        using Outline = std::vector<std::pair<int, int>>;
        QTest::addColumn<Outline>("outline");
        // the edge from the first to the second corner passes the tile corner so closely that its
        // border nodes are rounded onto the third corner, which lies on the tile corner
        QTest::newRow("edge grazing a corner node") << Outline{{7518, -4985}, {-4, 3}, {0, 0}, {7429, -11767}, {13020, -14099}};
        QTest::newRow("edge grazing a corner node, reversed") << Outline{{13020, -14099}, {7429, -11767}, {0, 0}, {-4, 3}, {7518, -4985}};
        // a ring that only touches the tile of its corner node there
        QTest::newRow("node on a corner") << Outline{{-9000, 4000}, {0, 0}, {-7000, -5000}};
    }
    void testCrossingsAtCorner()
    {
        using Outline = std::vector<std::pair<int, int>>;
        QFETCH(Outline, outline);
        const auto corner = Tile(68646, 45899, 17).topLeft();
        OSM::DataSet original;
        OSM::Way way;
        way.id = 1000;
        for (const auto &[dLon, dLat] : outline) {
            OSM::Node n;
            n.id = OSM::Id(original.nodes.size()) + 1;
            n.coordinate = OSM::Coordinate(uint32_t(int64_t(corner.latitude) + dLat), uint32_t(int64_t(corner.longitude) + dLon));
            original.nodes.push_back(n);
            way.nodes.push_back(n.id);
        }
        way.nodes.push_back(way.nodes.front());
        OSM::setTagValue(way.tags, original.makeTagKey("building"), "yes");
        original.ways.push_back(std::move(way));

        for (uint32_t seed = 0; seed < 8; ++seed) {
            std::mt19937 random(seed);
            OSM::BoundingBox loaded;
            const auto result = reassemble(original, random, loaded);
            const auto cmp = TileCompare::compare(original, result, loaded);
            QVERIFY2(cmp.faults.isEmpty(), qPrintable(cmp.faults.join(QLatin1String("; "))));
            QCOMPARE(cmp.ways, 1);
            QCOMPARE(result.ways.size(), 1);
        }
    }

    void testStress_data()
    {
        QTest::addColumn<uint32_t>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("holes");
        QTest::addColumn<bool>("onGrid");
        QTest::newRow("areas") << 1u << 200 << false << false;
        QTest::newRow("areas on tile corners and borders") << 2u << 150 << false << true;
        QTest::newRow("multipolygons") << 3u << 100 << true << false;
        QTest::newRow("multipolygons on tile corners and borders") << 4u << 100 << true << true;
    }
    void testStress()
    {
        // every ring comes back as it was, whatever order the tiles arrive in
        QFETCH(uint32_t, seed);
        QFETCH(int, count);
        QFETCH(bool, holes);
        QFETCH(bool, onGrid);
        ShapeMaker maker(seed);
        QStringList failures;
        for (int i = 0; i < count; ++i) {
            const auto original = maker.make(holes, onGrid);
            OSM::BoundingBox loaded;
            const auto result = reassemble(original, maker.random(), loaded);
            auto cmp = TileCompare::compare(original, result, loaded);
            if (cmp.faults.isEmpty() && (cmp.ways != int(original.ways.size()) || result.ways.size() != original.ways.size())) {
                cmp.faults.push_back(
                    QStringLiteral("%1 ways, %2 intact, instead of %3").arg(result.ways.size()).arg(cmp.ways).arg(original.ways.size()));
            }
            if (cmp.relations != int(original.relations.size())) {
                cmp.faults.push_back(QStringLiteral("relation differs"));
            }
            if (!cmp.faults.isEmpty()) {
                failures.push_back(QStringLiteral("shape %1: %2").arg(i).arg(cmp.faults.join(QLatin1String(", "))));
            }
        }
        QVERIFY2(
            failures.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 shapes differ; ").arg(failures.size()).arg(count) + failures.mid(0, 5).join(QLatin1String("; "))));
    }
};

QTEST_GUILESS_MAIN(ReassemblyTest)

#include "tst_reassembly.moc"
