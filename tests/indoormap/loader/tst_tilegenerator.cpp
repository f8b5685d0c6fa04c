// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tst_tilecompare.h"

#include "testdata.h"

#include <indoormap/loader/tilegenerator.h>
#include <indoormap/loader/tolverngeometryassembler.h>

#include <osm/io.h>

#include <QBuffer>
#include <QFile>
#include <QTest>

#include <cmath>
#include <map>
#include <random>
#include <set>

using namespace Vantrel;

namespace {
// Tests the tile generator by cutting data sets into tiles and checking the tiles themselves or
// what they give when joined again. roundTrip() sends each tile through o5m and the assembler, and
// TileCompare then holds the joined result against the original. For area clipping, ringArea() and
// clippedArea() compute the expected cover of a tile independently of the generator. Most
// synthetic data sits around the border between tiles 68645 and 68646 of zoom 17, given as small
// offsets in coordinate units, so it is known in advance which tile gets what.
bool readFile(const QString &path, OSM::DataSet &ds)
{
    return TestData::read(path, ds).isEmpty();
}

// Writes the data set into memory in the format the tiles are read in, with the writer chosen by
// the file extension.
QByteArray toO5m(const OSM::DataSet &ds)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    OSM::IO::writerForFileName(u".o5m")->write(ds, &buffer);
    return data;
}

using Ring = std::vector<std::pair<double, double>>; // (lon, lat)

// Shoelace formula, positive for counterclockwise rings with longitude to the right and latitude
// up. The first corner must not be repeated at the end. The square (0,0), (2,0), (2,2), (0,2) sums
// to 8 and gives 4. An empty ring gives 0.
double ringArea(const Ring &r)
{
    double a = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto &p = r[i];
        const auto &q = r[(i + 1) % r.size()];
        // Measuring from the first corner keeps the products small; products of full coordinates
        // would lose the low digits in a double.
        a += (p.first - r[0].first) * (q.second - r[0].second) - (q.first - r[0].first) * (p.second - r[0].second);
    }
    return a / 2.0;
}

// Area of the part of @p ring inside @p box. Clipping edge by edge leaves zero-width bridges
// between separate parts, which makes it no good for the pieces but right for their area.
double clippedArea(Ring ring, OSM::BoundingBox box)
{
    // One pass keeps the part of the ring on one side of a line and stores it back, so the next
    // pass works on what is left.
    const auto stage = [&ring](auto inside, auto cut) {
        Ring out;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto &c = ring[i];
            // Adding the size before subtracting keeps the unsigned index from wrapping at i = 0,
            // where the predecessor is the last corner.
            const auto &p = ring[(i + ring.size() - 1) % ring.size()];
            // The crossing point goes in before the corner itself, which keeps the ring in order
            // both on entering and on leaving.
            if (inside(p) != inside(c)) {
                out.push_back(cut(p, c));
            }
            if (inside(c)) {
                out.push_back(c);
            }
        }
        ring = std::move(out);
    };
    // Interpolates along the edge: for x = 10, the edge from (0,0) to (20,8) is cut at (10,4). The
    // division is sound because a cut is requested just for edges whose ends lie on different
    // sides, so their longitudes differ.
    const auto atLon = [](double x) {
        return [x](const auto &a, const auto &b) {
            return std::make_pair(x, a.second + (x - a.first) / (b.first - a.first) * (b.second - a.second));
        };
    };
    const auto atLat = [](double y) {
        return [y](const auto &a, const auto &b) {
            return std::make_pair(a.first + (y - a.second) / (b.second - a.second) * (b.first - a.first), y);
        };
    };
    const double west = box.min.longitude, east = box.max.longitude, south = box.min.latitude, north = box.max.latitude;
    stage(
        [west](const auto &p) {
            return p.first >= west;
        },
        atLon(west));
    stage(
        [east](const auto &p) {
            return p.first <= east;
        },
        atLon(east));
    stage(
        [south](const auto &p) {
            return p.second >= south;
        },
        atLat(south));
    stage(
        [north](const auto &p) {
            return p.second <= north;
        },
        atLat(north));
    // Nothing remains of a ring that lies completely beyond one of the edges.
    return ring.empty() ? 0.0 : ringArea(ring);
}

// corners of an area as (lat, lon) offsets in coordinate units
using Outline = std::vector<std::pair<int, int>>;

// What roundTrip() hands back. The pieces are recorded before the tiles are written, so they show
// the generator's output and not the assembler's.
struct RoundTrip {
    OSM::DataSet result;
    // Union of the boxes of the tiles handed over, the area in which compare() may expect complete
    // elements.
    OSM::BoundingBox loaded;
    int tiles = 0;
    bool ok = false;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<OSM::Way>> pieces; // of cut ways, per tile
};

// cuts, writes and reads every tile as the loader does, and joins them again
void roundTrip(const OSM::DataSet &original, int zoom, RoundTrip &rt)
{
    // The assembler and the readers below have to work on the same data set, as pieces from a new
    // tile are joined with what earlier tiles left there.
    TolvernGeometryAssembler assembler;
    assembler.setDataSet(&rt.result);
    OSM::DataSetMergeBuffer buffer;
    TileGenerator gen;
    gen.setZoom(zoom);
    rt.ok = gen.generate(original, [&](const Tile &tile, const OSM::DataSet &data) {
        for (const auto &w : data.ways) {
            // Ids below 1 mark pieces of cut ways; ways that fit into one tile keep their own id.
            if (w.id < 1) {
                rt.pieces[{tile.x, tile.y}].push_back(w);
            }
        }
        const auto o5m = toO5m(data);
        auto reader = OSM::IO::readerForFileName(u".o5m", &rt.result);
        // With the merge buffer set, the tile's content goes there first and reaches the result
        // through the assembler, which can then match pieces against those already present.
        reader->setMergeBuffer(&buffer);
        reader->read(reinterpret_cast<const uint8_t *>(o5m.constData()), o5m.size());
        assembler.merge(&buffer);
        rt.loaded = OSM::unite(rt.loaded, tile.boundingBox());
        return !reader->hasError();
    });
    // Has to come after the last merge, when no further piece can arrive.
    assembler.finalize();
    rt.tiles = gen.tileCount();
}
}

class TileGeneratorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testCutLine()
    {
        // a line from tile (x, y) to (x + 1, y) and back, and a node-only tile
        OSM::DataSet ds;
        const Tile t(68645, 45898, 17);
        const auto box = t.boundingBox();
        // The middle of the tile's height keeps the data away from the northern and southern
        // neighbours, so the eastern border is the one being crossed.
        const auto midLat = box.min.latitude + box.height() / 2;
        const auto addNode = [&ds](OSM::Id id, uint32_t lat, uint32_t lon) {
            OSM::Node n;
            n.id = id;
            n.coordinate = OSM::Coordinate(lat, lon);
            ds.nodes.push_back(n);
        };
        // Nodes 1 and 2 lie 100 units either side of the border on the same latitude, so the cut
        // is expected at that latitude too.
        addNode(1, midLat, box.max.longitude - 100);
        addNode(2, midLat, box.max.longitude + 100);
        addNode(3, midLat + 50, box.max.longitude - 300);
        addNode(4, midLat + 50, box.max.longitude - 200);
        OSM::Way line;
        line.id = 10;
        line.nodes = {1, 2};
        OSM::setTagValue(line.tags, ds.makeTagKey("highway"), "footway");
        ds.ways.push_back(line);
        // Lies 200 to 300 units west of the border and must come through uncut.
        OSM::Way inside;
        inside.id = 11;
        inside.nodes = {3, 4};
        ds.ways.push_back(inside);

        std::map<uint32_t, OSM::DataSet> tiles;
        // No zoom is set here, so the check for z == 17 in the callback also pins down the
        // default.
        TileGenerator gen;
        QVERIFY(gen.generate(ds, [&tiles](const Tile &tile, const OSM::DataSet &data) {
            // Keyed by x alone, which is enough because the callback requires a fixed y and zoom.
            auto &copy = tiles[tile.x];
            copy.nodes = data.nodes;
            copy.ways = data.ways;
            return tile.z == 17 && tile.y == 45898;
        }));
        QCOMPARE(gen.tileCount(), 2);
        QCOMPARE(tiles.size(), 2);

        const auto &west = tiles[t.x];
        const auto &east = tiles[t.x + 1];
        QCOMPARE(west.ways.size(), 2);
        QCOMPARE(east.ways.size(), 1);
        QCOMPARE(west.ways[1].id, 11); // whole: keeps its id
        // the cut line: one piece per tile, ids restarting in every tile, border node on the tile edge
        QCOMPARE(west.ways[0].id, -1);
        QCOMPARE(east.ways[0].id, -1);
        // Both pieces keep the direction of the original, from node 1 to the border and from the
        // border to node 2.
        QCOMPARE(west.ways[0].nodes, (std::vector<OSM::Id>{1, -1}));
        QCOMPARE(east.ways[0].nodes, (std::vector<OSM::Id>{-1, 2}));
        for (const auto *tile : {&west, &east}) {
            const auto &piece = tile->ways[0];
            QCOMPARE(OSM::Element(&piece).tagValue("mx:oid"), QByteArray("10"));
            QCOMPARE(OSM::Element(&piece).tagValue("highway"), QByteArray("footway"));
            QVERIFY(!OSM::Element(&piece).tagValue("bBox").isEmpty());
            const auto border = std::find_if(tile->nodes.begin(), tile->nodes.end(), [](const auto &n) {
                return n.id == -1;
            });
            QVERIFY(border != tile->nodes.end());
            // The longitude has to be exact, while the latitude may be off by one unit from
            // rounding. The casts to a signed type keep the difference from wrapping.
            QCOMPARE(border->coordinate.longitude, box.max.longitude);
            QVERIFY(qAbs(int64_t(border->coordinate.latitude) - int64_t(midLat)) <= 1);
        }
        // nodes outside a tile are not in it
        QCOMPARE(west.nodes.size(), 4); // 1, 3, 4 and the border node
        QCOMPARE(east.nodes.size(), 2);
    }

    void testCutArea_data()
    {
        // an area at the border between tile (x, y) and (x + 1, y): corners as (lat, lon) offsets
        // from the middle of that border
        QTest::addColumn<Outline>("outline");
        QTest::addColumn<int>("westPieces");
        QTest::addColumn<int>("eastPieces");
        // both arms of a U reach into the eastern tile: two separate parts there
        const Outline u{{-300, -200}, {-300, 200}, {-100, 200}, {-100, -100}, {100, -100}, {100, 200}, {300, 200}, {300, -200}};
        // The bar of the U lies west of the border and ties the arms into one piece there. In the
        // east the arms have no connection.
        QTest::newRow("U across the border") << u << 1 << 2;
        auto reversed = u;
        std::reverse(reversed.begin(), reversed.end());
        // The same shape with its corners in opposite order must give the same piece counts, so
        // the result may not depend on the winding.
        QTest::newRow("U across the border, clockwise") << reversed << 1 << 2;
        // the arms end on the border line: their corners there belong to the eastern tile
        QTest::newRow("U ending on the border") << Outline{{-300, -200}, {-300, 0}, {-100, 0}, {-100, -100},
                                                           {100, -100},  {100, 0},  {300, 0},  {300, -200}}
                                                << 1 << 2;
        // one corner on the border: the eastern tile gets a piece of no width holding that node
        QTest::newRow("vertex on the border") << Outline{{-200, -300}, {0, 0}, {200, -300}} << 1 << 1;
        // The corners at offset 0 belong to the eastern tile, which therefore gets a piece
        // although the area has no extent there.
        QTest::newRow("edge along the border") << Outline{{-200, -300}, {-100, 0}, {100, 0}, {200, -300}} << 1 << 1;
        // too small for the orientation to survive products of whole coordinates
        QTest::newRow("tiny square") << Outline{{192, -2}, {192, 2}, {196, 2}, {196, -2}} << 1 << 1;
        // a notch from the west reaching the border splits the western part in two
        QTest::newRow("notch along the border") << Outline{{-200, -300}, {-100, 0}, {100, 0}, {200, -300}, {200, 300}, {-200, 300}} << 2 << 1;
    }
    // Builds the outline around the middle of the border, cuts it, checks the number and form of
    // the pieces per tile and then that they join to the original ring.
    void testCutArea()
    {
        QFETCH(Outline, outline);
        QFETCH(int, westPieces);
        QFETCH(int, eastPieces);
        const Tile t(68645, 45898, 17);
        const auto box = t.boundingBox();
        const auto midLat = box.min.latitude + box.height() / 2;
        OSM::DataSet ds;
        OSM::Way area;
        area.id = 100;
        for (const auto &[dLat, dLon] : outline) {
            OSM::Node n;
            n.id = OSM::Id(ds.nodes.size()) + 1;
            // Goes through a signed 64-bit sum because the offsets can be negative and the
            // coordinates are unsigned.
            n.coordinate = OSM::Coordinate(uint32_t(int64_t(midLat) + dLat), uint32_t(int64_t(box.max.longitude) + dLon));
            ds.nodes.push_back(n);
            area.nodes.push_back(n.id);
        }
        // Repeating the first id closes the way. The corner list itself does not contain the
        // repeat.
        area.nodes.push_back(area.nodes.front());
        OSM::setTagValue(area.tags, ds.makeTagKey("building"), "yes");
        ds.ways.push_back(area);

        RoundTrip rt;
        roundTrip(ds, 17, rt);
        QVERIFY(rt.ok);
        QCOMPARE(rt.tiles, 2);
        // A tile without pieces gets an empty list from the map and counts as 0.
        QCOMPARE(int(rt.pieces[{t.x, t.y}].size()), westPieces);
        QCOMPARE(int(rt.pieces[{t.x + 1, t.y}].size()), eastPieces);
        for (const auto &[tile, pieces] : rt.pieces) {
            for (const auto &piece : pieces) {
                QVERIFY(piece.isClosed());
                // Three corners and the closing repeat are the least a ring can have, and this
                // holds for pieces of no width too.
                QVERIFY(piece.nodes.size() >= 4);
            }
        }

        const auto cmp = TileCompare::compare(ds, rt.result, rt.loaded);
        QVERIFY2(cmp.faults.isEmpty(), qPrintable(cmp.faults.join(QLatin1String("; "))));
        QCOMPARE(cmp.ways, 1);
        // A piece left behind beside the joined way would show up as a second way.
        QCOMPARE(rt.result.ways.size(), 1);
    }

    void testClipArea_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("zoom");
        // Each zoom has its own seed, so the rows test different outlines but repeat them on every
        // run.
        QTest::newRow("z17") << 1 << 17;
        QTest::newRow("z18") << 2 << 18;
        QTest::newRow("z19") << 3 << 19;
    }
    void testClipArea()
    {
        // Spiky star-shaped outlines leave and re-enter tiles many times. In every tile the pieces
        // must cover exactly the part of the area there, turn the way the outline turns, and
        // hold only nodes of that tile and border nodes on its border.
        QFETCH(int, seed);
        QFETCH(int, zoom);
        std::mt19937 random(seed);
        const Tile t(68645, 45898, 17);
        const auto box = t.boundingBox();
        for (int round = 0; round < 20; ++round) {
            OSM::DataSet ds;
            OSM::Way area;
            area.id = 100;
            // The centre lands up to 1000 units from the middle of the zoom 17 border, in either
            // tile.
            const double centreLat = box.min.latitude + box.height() / 2.0 + double(random() % 2000) - 1000.0;
            const double centreLon = box.max.longitude + double(random() % 2000) - 1000.0;
            const int corners = 5 + int(random() % 40);
            Ring outline;
            for (int i = 0; i < corners; ++i) {
                // The angles rise steadily with at most 72 degrees between corners, so the outline
                // runs around its centre once however much the radius jumps between 200 and 30199.
                const double angle = 2.0 * M_PI * i / corners;
                const double radius = 200.0 + double(random() % 30000);
                OSM::Node n;
                n.id = i + 1;
                n.coordinate = OSM::Coordinate(uint32_t(std::lround(centreLat + radius * std::sin(angle))),
                                               uint32_t(std::lround(centreLon + radius * std::cos(angle))));
                ds.nodes.push_back(n);
                area.nodes.push_back(n.id);
            }
            // Odd rounds turn clockwise, so both windings are covered.
            if (round % 2) {
                std::reverse(area.nodes.begin(), area.nodes.end());
            }
            for (const auto id : area.nodes) {
                // Taken after the reversal and before the closing node is added, so the outline
                // has the way's direction and no repeated corner, as ringArea() needs.
                outline.emplace_back(ds.node(id)->coordinate.longitude, ds.node(id)->coordinate.latitude);
            }
            area.nodes.push_back(area.nodes.front());
            ds.ways.push_back(area);
            const double sign = ringArea(outline) > 0.0 ? 1.0 : -1.0;

            TileGenerator gen;
            gen.setZoom(zoom);
            // Collected in a list and checked after generate(), because QVERIFY leaves the
            // enclosing function without a value and the callback has to return a bool.
            QStringList faults;
            QVERIFY(gen.generate(ds, [&](const Tile &tile, const OSM::DataSet &data) {
                const auto tileBox = tile.boundingBox();
                double sum = 0.0;
                for (const auto &piece : data.ways) {
                    Ring ring;
                    // Stops before the closing repeat, which ringArea() must not see.
                    for (std::size_t i = 0; i + 1 < piece.nodes.size(); ++i) {
                        const auto n = data.node(piece.nodes[i]);
                        if (!n) {
                            faults.push_back(QStringLiteral("node %1 missing in tile %2/%3").arg(piece.nodes[i]).arg(tile.x).arg(tile.y));
                            continue;
                        }
                        const auto c = n->coordinate;
                        ring.emplace_back(c.longitude, c.latitude);
                        const bool onBorder = c.longitude == tileBox.min.longitude || c.longitude == tileBox.max.longitude
                            || c.latitude == tileBox.min.latitude || c.latitude == tileBox.max.latitude;
                        // Western and northern edges belong to the tile, eastern and southern ones
                        // to its neighbours, so a node on a shared edge has one owner.
                        const bool owned = c.longitude >= tileBox.min.longitude && c.longitude < tileBox.max.longitude
                            && c.latitude > tileBox.min.latitude && c.latitude <= tileBox.max.latitude;
                        // Border nodes must lie on an edge line and also within the box, since the
                        // line alone continues past the corners. Original nodes must be owned by
                        // the tile.
                        if (n->id < 0 ? !onBorder || !tileBox.contains(c) : !owned) {
                            faults.push_back(QStringLiteral("node %1 misplaced in tile %2/%3").arg(n->id).arg(tile.x).arg(tile.y));
                        }
                    }
                    // A piece of no width has area 0 and passes, as it has no direction to
                    // compare.
                    if (!piece.isClosed() || ringArea(ring) * sign < 0.0) {
                        faults.push_back(QStringLiteral("piece %1 of tile %2/%3 is open or turned").arg(piece.id).arg(tile.x).arg(tile.y));
                    }
                    sum += ringArea(ring);
                }
                // border nodes are rounded to whole units
                const double expected = clippedArea(outline, tileBox);
                // The tolerance is the tile's perimeter, as if the whole rim were shifted by one
                // unit: 300 for a tile of 100 by 50.
                if (std::abs(sum - expected) > 2.0 * (box.width() + box.height())) {
                    faults.push_back(QStringLiteral("tile %1/%2 covers %3 instead of %4").arg(tile.x).arg(tile.y).arg(sum).arg(expected));
                }
                return true;
            }));
            QVERIFY2(faults.isEmpty(), qPrintable(QString::number(round) + QLatin1String(": ") + faults.mid(0, 5).join(QLatin1String("; "))));
        }
    }

    void testMaximumTileCount()
    {
        // a box of 3 x 3 tiles, and data in one of them
        OSM::DataSet ds;
        OSM::Node n;
        n.id = 1;
        n.coordinate = Tile(68645, 45898, 17).boundingBox().center();
        ds.nodes.push_back(n);
        // Tile y grows southward, so the box's minimum corner comes from the larger y. From centre
        // to centre it touches x 68644 to 68646 and y 45897 to 45899.
        const OSM::BoundingBox box(Tile(68644, 45899, 17).boundingBox().center(), Tile(68646, 45897, 17).boundingBox().center());
        TileGenerator gen;
        gen.setBoundingBox(box);
        QCOMPARE(gen.tileCountOfArea(ds), 9);
        int tiles = 0;
        const auto count = [&tiles](const Tile &, const OSM::DataSet &) {
            ++tiles;
            return true;
        };
        gen.setMaximumTileCount(8);
        QVERIFY(!gen.generate(ds, count));
        QCOMPARE(gen.errorMessage(), QStringLiteral("area too large: 9 tiles, at most 8 are cut at once"));
        // The limit is tested before the first tile is handed over, so a refused run leaves
        // nothing half done.
        QCOMPARE(tiles, 0);
        // The limit is inclusive, and 0 means no limit. The successful run also has to clear the
        // error of the refused one.
        for (const uint64_t bound : {9, 0}) {
            gen.setMaximumTileCount(bound);
            tiles = 0;
            QVERIFY(gen.generate(ds, count));
            QVERIFY(!gen.hasError());
            // With a box set, tiles without data are delivered as well: eight of the nine here are
            // empty.
            QCOMPARE(tiles, 9);
        }
        // without a box, the extent of the data
        gen.setBoundingBox({});
        // The single node spans one tile, and an empty data set has no extent and gives 0.
        QCOMPARE(gen.tileCountOfArea(ds), 1);
        QCOMPARE(gen.tileCountOfArea(OSM::DataSet()), 0);
    }

    void testDeepRelations_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("fanOut"); // relations per level that all contain the next level
        QTest::addColumn<bool>("cutLeaf"); // whether the innermost member crosses a tile border
        QTest::newRow("chain") << 300'000 << 1 << false;
        QTest::newRow("chain across tiles") << 1000 << 1 << true;
        // 28 levels of 3 relations are just 84 relations, but 2^28 paths lead to the innermost
        // member, so following each path would not finish in reasonable time.
        QTest::newRow("shared") << 28 << 2 << true;
        // A fan-out of 0 makes the last relation contain the first. There is no order in which
        // members come first here, so the test is that generation ends and places each relation
        // once.
        QTest::newRow("cycle") << 3 << 0 << false;
    }
    // Nesting deeper than the call stack, and sharing that doubles the paths on every level:
    // each relation is placed once, after its members.
    void testDeepRelations()
    {
        QFETCH(int, depth);
        QFETCH(int, fanOut);
        QFETCH(bool, cutLeaf);
        OSM::DataSet ds;
        const auto role = ds.makeRole("part");
        const Tile t(68645, 45898, 17);
        const auto box = t.boundingBox();
        const auto midLat = box.min.latitude + box.height() / 2;
        for (const auto &[id, lon] : {std::pair{1, box.max.longitude - 100}, std::pair{2, box.max.longitude + 100}}) {
            OSM::Node n;
            n.id = id;
            n.coordinate = OSM::Coordinate(midLat, lon);
            ds.nodes.push_back(n);
        }
        OSM::Way way;
        way.id = 1;
        way.nodes = {1, 2};
        ds.ways.push_back(way);
        const auto member = [role](OSM::Type type, OSM::Id id) {
            OSM::Member m;
            m.id = id;
            m.setType(type);
            m.setRole(role);
            return m;
        };

        // level k: a relation holding fanOut relations, each holding the relation of level k + 1;
        // without fanOut, the innermost holds the outermost again
        const int perLevel = fanOut > 1 ? fanOut + 1 : 1;
        // With a fan-out of 2 the levels start at 1, 4 and 7, which leaves 2 and 3, or 5 and 6,
        // for the shared relations between them.
        const auto levelId = [perLevel](int level) {
            return OSM::Id(level) * perLevel + 1;
        };
        for (int level = 0; level < depth; ++level) {
            OSM::Relation rel;
            rel.id = levelId(level);
            // Ids start at 1, so 0 can stand for having no next level.
            const auto next = level + 1 < depth ? levelId(level + 1) : fanOut == 0 ? levelId(0) : 0;
            if (fanOut > 1) {
                for (int i = 1; i <= fanOut; ++i) {
                    rel.members.push_back(member(OSM::Type::Relation, rel.id + i));
                    OSM::Relation shared;
                    shared.id = rel.id + i;
                    shared.members.push_back(next ? member(OSM::Type::Relation, next) : member(OSM::Type::Way, 1));
                    ds.relations.push_back(std::move(shared));
                }
            } else {
                rel.members.push_back(next ? member(OSM::Type::Relation, next) : cutLeaf ? member(OSM::Type::Way, 1) : member(OSM::Type::Node, 1));
            }
            if (fanOut == 0) {
                // Gives each relation of the cycle a member with a place, as the relations alone
                // would not lead to any tile.
                rel.members.push_back(member(OSM::Type::Node, 1));
            }
            ds.relations.push_back(std::move(rel));
        }
        // Shared relations are appended ahead of the one holding them, as 2, 3, 1, so the list is
        // put in order before cutting.
        std::sort(ds.relations.begin(), ds.relations.end());
        const auto relationCount = ds.relations.size();

        std::size_t pieces = 0;
        std::size_t misplaced = 0;
        TileGenerator gen;
        QVERIFY(gen.generate(ds, [&](const Tile &, const OSM::DataSet &data) {
            // every member relation comes before the relation containing it
            std::set<OSM::Id> seen;
            for (const auto &rel : data.relations) {
                for (const auto &m : rel.members) {
                    // Adds 1 for each member relation not yet seen in this tile. The cycle is
                    // exempt.
                    misplaced += m.type() == OSM::Type::Relation && !seen.count(m.id) && fanOut != 0;
                }
                seen.insert(rel.id);
            }
            pieces += data.relations.size();
            return true;
        }));
        QCOMPARE(gen.tileCount(), 2);
        // If the innermost member crosses the border, its relations are needed in both tiles, 168
        // in total for the shared case. Otherwise each appears in one tile.
        QCOMPARE(pieces, cutLeaf ? 2 * relationCount : relationCount);
        QCOMPARE(misplaced, 0);
    }

    void testRoundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("zoom");
        QTest::newRow("zuerich-hb z17") << QStringLiteral("zuerich-hb") << 17;
        QTest::newRow("darmstadt-hbf z17") << QStringLiteral("darmstadt-hbf") << 17;
        QTest::newRow("berlin-hbf-indoor z19") << QStringLiteral("berlin-hbf-indoor") << 19;
        QTest::newRow("dresden-apb z19") << QStringLiteral("dresden-apb") << 19;
    }
    void testRoundTrip()
    {
        QFETCH(QString, file);
        QFETCH(int, zoom);
        OSM::DataSet original;
        QVERIFY(readFile(QStringLiteral(SHARED_DATA_DIR "/%1.o5m").arg(file), original));

        RoundTrip rt;
        roundTrip(original, zoom, rt);
        QVERIFY(rt.ok);
        // Makes sure the data was really spread over several tiles, since a result from one tile
        // would prove little.
        QVERIFY(rt.tiles > 4);

        const auto cmp = TileCompare::compare(original, rt.result, rt.loaded);
        // The relation count is just printed, because relations with nested or outside members are
        // skipped by the comparison.
        qDebug() << file << rt.tiles << "tiles," << cmp.ways << "ways and" << cmp.relations << "relations intact";
        QVERIFY2(cmp.faults.isEmpty(),
                 qPrintable(QString::number(cmp.faults.size()) + QLatin1String(" faults: ") + cmp.faults.mid(0, 10).join(QLatin1String("; "))));
        // Skipped ways leave no fault, so the count has to be compared with the original to prove
        // that each one came back.
        QCOMPARE(cmp.ways, int(original.ways.size()));
    }
};

// The tests need an event loop application but no GUI. The class is declared in a source file,
// which is why its moc output is included below.
QTEST_GUILESS_MAIN(TileGeneratorTest)

#include "tst_tilegenerator.moc"
