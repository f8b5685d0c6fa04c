#include "tst_tilecompare.h"

#include <indoormap/loader/tilegenerator.h>
#include <indoormap/loader/tolverngeometryassembler.h>

#include <osm/io.h>

#include <QBuffer>
#include <QFile>
#include <QTest>

#include <map>

using namespace Vantrel;

namespace {
bool readFile(const QString &path, OSM::DataSet &ds)
{
    auto reader = OSM::IO::readerForFileName(path, &ds);
    QFile f(path);
    if (!reader || !f.open(QFile::ReadOnly)) {
        return false;
    }
    reader->read(&f);
    return !reader->hasError();
}

QByteArray toO5m(const OSM::DataSet &ds)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    OSM::IO::writerForFileName(u".o5m")->write(ds, &buffer);
    return data;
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
        const auto midLat = box.min.latitude + box.height() / 2;
        const auto addNode = [&ds](OSM::Id id, uint32_t lat, uint32_t lon) {
            OSM::Node n;
            n.id = id;
            n.coordinate = OSM::Coordinate(lat, lon);
            ds.nodes.push_back(n);
        };
        addNode(1, midLat, box.max.longitude - 100);
        addNode(2, midLat, box.max.longitude + 100);
        addNode(3, midLat + 50, box.max.longitude - 300);
        addNode(4, midLat + 50, box.max.longitude - 200);
        OSM::Way line;
        line.id = 10;
        line.nodes = {1, 2};
        OSM::setTagValue(line.tags, ds.makeTagKey("highway"), "footway");
        ds.ways.push_back(line);
        OSM::Way inside;
        inside.id = 11;
        inside.nodes = {3, 4};
        ds.ways.push_back(inside);

        std::map<uint32_t, OSM::DataSet> tiles;
        TileGenerator gen;
        QVERIFY(gen.generate(ds, [&tiles](const Tile &tile, const OSM::DataSet &data) {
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
            QCOMPARE(border->coordinate.longitude, box.max.longitude);
            QVERIFY(qAbs(int64_t(border->coordinate.latitude) - int64_t(midLat)) <= 1);
        }
        // nodes outside a tile are not in it
        QCOMPARE(west.nodes.size(), 4); // 1, 3, 4 and the border node
        QCOMPARE(east.nodes.size(), 2);
    }

    void testRoundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("zoom");
        // Areas that leave a tile and come back into it across another border (concave outlines
        // around a tile corner) are clipped into rings that double back along the border, and
        // those do not always join back into the original node order. Everything else must.
        QTest::addColumn<QStringList>("knownBad");
        QTest::newRow("zuerich-hb z17") << QStringLiteral("zuerich-hb") << 17 << QStringList{QStringLiteral("282672813"), QStringLiteral("440453951")};
        QTest::newRow("darmstadt-hbf z17") << QStringLiteral("darmstadt-hbf") << 17 << QStringList{QStringLiteral("108438231")};
        QTest::newRow("berlin-hbf-indoor z19") << QStringLiteral("berlin-hbf-indoor") << 19 << QStringList{};
        QTest::newRow("dresden-apb z19") << QStringLiteral("dresden-apb") << 19 << QStringList{};
    }
    void testRoundTrip()
    {
        QFETCH(QString, file);
        QFETCH(int, zoom);
        QFETCH(QStringList, knownBad);
        OSM::DataSet original;
        QVERIFY(readFile(QStringLiteral(SHARED_DATA_DIR "/%1.o5m").arg(file), original));

        // cut, write and read every tile as the loader does, and join them again
        OSM::DataSet result;
        TolvernGeometryAssembler assembler;
        assembler.setDataSet(&result);
        OSM::DataSetMergeBuffer buffer;
        OSM::BoundingBox loaded;
        TileGenerator gen;
        gen.setZoom(zoom);
        QVERIFY(gen.generate(original, [&](const Tile &tile, const OSM::DataSet &data) {
            const auto o5m = toO5m(data);
            auto reader = OSM::IO::readerForFileName(u".o5m", &result);
            reader->setMergeBuffer(&buffer);
            reader->read(reinterpret_cast<const uint8_t *>(o5m.constData()), o5m.size());
            assembler.merge(&buffer);
            loaded = OSM::unite(loaded, tile.boundingBox());
            return !reader->hasError();
        }));
        assembler.finalize();
        QVERIFY(gen.tileCount() > 4);

        const auto cmp = TileCompare::compare(original, result, loaded);
        qDebug() << file << gen.tileCount() << "tiles," << cmp.ways << "ways and" << cmp.relations << "relations intact";
        QStringList faults = cmp.faults;
        faults.removeIf([&knownBad](const QString &fault) {
            return std::any_of(knownBad.begin(), knownBad.end(), [&fault](const QString &id) {
                return fault.contains(QLatin1Char(' ') + id + QLatin1Char(' ')) || fault.contains(QLatin1Char('/') + id + QLatin1Char(')'));
            });
        });
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QLatin1String(" faults: ") + faults.mid(0, 10).join(QLatin1String("; "))));
        QCOMPARE(cmp.ways + int(knownBad.size()), int(original.ways.size()));
    }
};

QTEST_GUILESS_MAIN(TileGeneratorTest)

#include "tst_tilegenerator.moc"
