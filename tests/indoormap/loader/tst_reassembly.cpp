#include <indoormap/loader/tolverngeometryassembler.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QRegularExpression>
#include <QTest>

#include <map>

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
    explicit TileBuilder(OSM::DataSet &ds) : m_ds(ds) {}

    TileBuilder &node(OSM::Id id, uint32_t lat, uint32_t lon)
    {
        OSM::Node n;
        n.id = id;
        n.coordinate = at(lat, lon);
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
        QTest::newRow("start of a two-ended piece") << Tiles{{{-2, 5, -3}}, {{1, 2, -7}, {-4, 6, 14}}}
                                                    << std::vector<OSM::Id>{1, 2, 5, 6, 14};
        // the last tile's first piece only fits once its second piece has joined
        QTest::newRow("chain within the last tile") << Tiles{{{-2, 5, -3}}, {{-5, 8, 15}, {-4, 6, -6}}}
                                                    << std::vector<OSM::Id>{-2, 5, 6, 8, 15};
    }
    void testLineJoin()
    {
        using Tiles = std::vector<std::vector<std::vector<OSM::Id>>>;
        QFETCH(Tiles, tiles);
        QFETCH(std::vector<OSM::Id>, expected);

        // border nodes of neighbouring tiles meet at the same place under different ids
        const std::map<OSM::Id, std::pair<uint32_t, uint32_t>> places{
            {1, {0, 0}}, {2, {0, 2}}, {3, {0, 7}}, {4, {0, 9}}, {-7, {0, 5}}, {-9, {0, 5}}, {-2, {0, 5}}, {5, {0, 7}}, {-3, {0, 10}},
            {-4, {0, 10}}, {6, {0, 12}}, {14, {0, 20}}, {-6, {0, 15}}, {-5, {0, 15}}, {8, {0, 17}}, {15, {0, 20}},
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
        // a square cut at lon 5 into two closed rings running along the border, -1 and -2 on it
        QTest::newRow("plain") << std::vector<OSM::Id>{1, -1, -2, 4, 1} << std::vector<OSM::Id>{-1, 2, 3, -2, -1};
        // starting right after the cut edge must not skip the other ring
        QTest::newRow("left starts on border") << std::vector<OSM::Id>{-2, 4, 1, -1, -2} << std::vector<OSM::Id>{-1, 2, 3, -2, -1};
        QTest::newRow("both start on border") << std::vector<OSM::Id>{-2, 4, 1, -1, -2} << std::vector<OSM::Id>{3, -2, -1, 2, 3};
    }
    void testAreaJoin()
    {
        QFETCH(std::vector<OSM::Id>, left);
        QFETCH(std::vector<OSM::Id>, right);
        OSM::DataSet ds;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&ds);
        TileBuilder t1(ds);
        t1.node(1, 0, 0).node(4, 10, 0).node(-1, 0, 5).node(-2, 10, 5).way(-1, left, {{"mx:oid", "200"}, {"building", "yes"}});
        assembler.merge(&t1.buffer);
        TileBuilder t2(ds);
        t2.node(2, 0, 10).node(3, 10, 10).node(-1, 0, 5).node(-2, 10, 5).way(-1, right, {{"mx:oid", "200"}, {"building", "yes"}});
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
};

QTEST_GUILESS_MAIN(ReassemblyTest)

#include "tst_reassembly.moc"
