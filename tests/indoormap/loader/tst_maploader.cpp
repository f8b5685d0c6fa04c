// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tst_tilecompare.h"
#include "tst_tileserver.h"

#include "fixture.h"
#include "testdata.h"

#include <indoormap/loader/maploader.h>
#include <indoormap/loader/tilegenerator.h>

#include <osm/abstractreader.h>
#include <osm/abstractwriter.h>
#include <osm/datatypes.h>
#include <osm/geometry.h>
#include <osm/io.h>
#include <osm/o5mwriter.h>

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>

using namespace Vantrel;

namespace {
// TestData::read returns an error text, with empty meaning success. The text is lost here, so use
// it directly where the reason for a failure matters.
bool readFile(const QString &path, OSM::DataSet &ds)
{
    return TestData::read(path, ds).isEmpty();
}

// Gives paths relative to the directory, which must be passed with its final slash: "/a/" and
// "/a/17/5/9.o5m" give "17/5/9.o5m". Without it the names would begin with a slash, and cachedArea
// would count four parts and skip them.
QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.push_back(it.next().mid(dir.size()));
    }
    // QDirIterator promises no order, and the tests compare this list with expected ones.
    files.sort();
    return files;
}

// Union of the boxes of the cached tiles "z/x/y.o5m".
OSM::BoundingBox cachedArea(const QString &dir)
{
    OSM::BoundingBox box;
    for (const auto &f : filesBelow(dir)) {
        const auto parts = QString(f).remove(QLatin1String(".o5m")).split(QLatin1Char('/'));
        if (parts.size() == 3) {
            // The path is z/x/y while Tile takes x, y, z, hence the shuffled indices. Names
            // without exactly three parts are passed over; with no tiles at all the box stays as
            // constructed.
            box = OSM::unite(box, Tile(parts[1].toUInt(), parts[2].toUInt(), parts[0].toUInt()).boundingBox());
        }
    }
    return box;
}

// Looks at the name and the first bytes only. That catches leftover partial files, empty files and
// garbage from the start, but not damage further in; testConcurrentLoads compares whole files for
// that. An empty cache counts as valid, so callers check the number of files separately.
bool allCachedFilesValid(const QString &dir)
{
    for (const auto &f : filesBelow(dir)) {
        QFile file(dir + f);
        if (!f.endsWith(QLatin1String(".o5m")) || !file.open(QFile::ReadOnly) || !file.read(8).startsWith("\xff\xe0\x04o5m2")) {
            return false;
        }
    }
    return true;
}

// The type is part of the key because OSM ids are unique only within one type: node 5 and way 5
// are different elements. The ordering is what std::set needs.
struct ElemKey {
    OSM::Type type;
    OSM::Id id;
    bool operator<(const ElemKey &o) const { return std::tie(type, id) < std::tie(o.type, o.id); }
    bool operator==(const ElemKey &o) const = default;
};

// The level map restricted to elements of the original that lie inside @p area, keyed by level number and name.
std::map<std::pair<int, QString>, std::set<ElemKey>> levelMapInside(const MapData &data, const OSM::DataSet &original, OSM::BoundingBox area)
{
    // An id that the original does not have counts as outside. Elements that exist only in the
    // tile data are thereby left out of the comparison and do not make it fail.
    const auto nodeInside = [&](OSM::Id id) {
        const auto n = original.node(id);
        return n && area.contains(n->coordinate);
    };
    // A way counts only when each of its nodes is inside, since one crossing the edge of the
    // loaded area may be incomplete there. Empty ways are excluded by hand, as std::all_of is true
    // for an empty range.
    const auto wayInside = [&](OSM::Id id) {
        const auto w = original.way(id);
        return w && !w->nodes.empty() && std::all_of(w->nodes.begin(), w->nodes.end(), nodeInside);
    };
    // Keyed by name as well as number, so that a floor whose name got lost on the way through the
    // tiles shows up as a difference.
    std::map<std::pair<int, QString>, std::set<ElemKey>> result;
    for (const auto &[level, elements] : data.levelMap()) {
        for (const auto e : elements) {
            bool inside = false;
            switch (e.type()) {
            case OSM::Type::Node:
                inside = nodeInside(e.id());
                break;
            case OSM::Type::Way:
                inside = wayInside(e.id());
                break;
            case OSM::Type::Relation:
                if (const auto r = original.relation(e.id())) {
                    // Node and way members are looked up in the original. A relation that contains
                    // another relation is left out altogether, because such a member matches
                    // neither case.
                    inside = !r->members.empty() && std::all_of(r->members.begin(), r->members.end(), [&](const OSM::Member &m) {
                        return (m.type() == OSM::Type::Node && nodeInside(m.id)) || (m.type() == OSM::Type::Way && wayInside(m.id));
                    });
                }
                break;
            case OSM::Type::Null:
                break;
            }
            if (inside) {
                result[{level.numericLevel(), level.name()}].insert(ElemKey{e.type(), e.id()});
            }
        }
    }
    return result;
}

// Suits the first load watched by a spy: if done has already been recorded, the first check passes
// at once. Later loads on the same spy are awaited with done.wait() or by count. On a timeout the
// macros leave only this helper, so the calling test goes on and must check the outcome itself.
void waitForDone(MapLoader &loader, QSignalSpy &done)
{
    QTRY_VERIFY_WITH_TIMEOUT(!done.empty(), 30000);
    QTRY_VERIFY(!loader.isLoading());
    // Delivers what is still queued, so that a second done signal would show up in the callers'
    // check for exactly one.
    QCoreApplication::processEvents();
}
}

// Runs MapLoader, and the vantrel tool built on it, against a tile server living in this same
// process. initTestCase cuts two station extracts and a patch of open land into tiles for that
// server; init then gives each test an empty cache and a server in its normal mode. The tests load
// by place, tile, box or file and check the data, the cached files and the requests the server
// saw. Since the server answers from this event loop, anything that needs it must be awaited
// without blocking.
class MapLoaderTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;
    // Filled once and shared by the tests, including testDeepRelations, which adds tiles of its
    // own at a place that no other test uses.
    QTemporaryDir m_serverDir;
    // Held by pointer so that init() can replace it for each test; the replaced directory is
    // deleted along with its files.
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    TestTileServer m_server;

    // The final slash matters to filesBelow() and to the tests, which append relative tile names
    // directly.
    QString cacheBase() const { return m_cacheDir->path() + QLatin1Char('/'); }

private Q_SLOTS:
    // The environment is set before any loader is created here or any tool is started, so that
    // none of them uses the real home directory or a real tile server.
    void initTestCase()
    {
        // the cache sweep works on the default location: one of our own, not shared with tests running alongside
        qputenv("HOME", m_home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_server.listen());
        m_server.rootDir = m_serverDir.path();
        // Asked for after listen(), since the server has no address to report until then.
        qputenv("VANTREL_TILESERVER", m_server.baseUrl().toUtf8());
        for (const auto name : {"zuerich-hb", "darmstadt-hbf"}) {
            OSM::DataSet ds;
            QVERIFY(readFile(QStringLiteral(SHARED_DATA_DIR "/%1.o5m").arg(QLatin1String(name)), ds));
            // with empty tiles around the data, as the loader looks up to 2 km beyond the station
            const auto box = OSM::boundingBox(ds);
            // Coordinates are stored in units of 1e-7 degree, so this is 0.03 degree: some 3.3 km
            // in latitude and, at these places, a little over 2 km in longitude. A smaller margin
            // would let the search run off the generated tiles, and the server would have nothing
            // to return.
            const uint32_t margin = 300'000; // 0.03 degree
            TileGenerator gen;
            gen.setBoundingBox(OSM::BoundingBox(OSM::Coordinate(box.min.latitude - margin, box.min.longitude - margin),
                                                OSM::Coordinate(box.max.latitude + margin, box.max.longitude + margin)));
            QVERIFY(gen.writeTiles(ds, m_serverDir.path()));
        }
        // open land: empty tiles only
        TileGenerator gen;
        // Around 0.5, 0.5, the place used by testOpenLand and testLoadAfterFailure. The tiles are
        // written although they are empty, so that the server has a file to send and loading
        // succeeds.
        gen.setBoundingBox(OSM::BoundingBox(OSM::Coordinate(0.49, 0.49), OSM::Coordinate(0.51, 0.51)));
        QVERIFY(gen.writeTiles(OSM::DataSet(), m_serverDir.path()));
    }

    // Qt Test calls this before each test function and again for each data row. Tests may
    // therefore change the server mode, the cache path or the timeout without restoring them.
    void init()
    {
        m_cacheDir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_CACHE_PATH", cacheBase().toUtf8());
        m_server.mode = TestTileServer::Serve;
        m_server.requests.clear();
        qunsetenv("VANTREL_LOAD_TIMEOUT");
    }

    // The positions lie within the stations; several later tests reuse the Zürich one for its
    // tiles.
    void testEndToEnd_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("zuerich-hb") << QStringLiteral("zuerich-hb") << 47.37797 << 8.54030;
        QTest::newRow("darmstadt-hbf") << QStringLiteral("darmstadt-hbf") << 49.87262 << 8.62976;
    }
    // Loads one station directly from the extract and once more through the tiles, and requires
    // the same result inside the area the tiles cover. Then it repeats the tile load to show that
    // the cache is enough.
    void testEndToEnd()
    {
        QFETCH(QString, file);
        QFETCH(double, lat);
        QFETCH(double, lon);
        const auto path = QStringLiteral(SHARED_DATA_DIR "/%1.o5m").arg(file);

        MapLoader fileLoader;
        QSignalSpy fileDone(&fileLoader, &MapLoader::done);
        fileLoader.loadFromFile(path);
        // Loading a file is synchronous: done has been emitted by the time the call returns, with
        // no event loop in between.
        QCOMPARE(fileDone.size(), 1);
        const auto fromFile = fileLoader.takeData();
        QVERIFY(!fromFile.isEmpty());
        // taken once only: then empty, and still usable
        const auto again = fileLoader.takeData();
        QVERIFY(again.isEmpty());
        QVERIFY(again.dataSet().nodes.empty());
        QVERIFY(again.levelMap().empty());

        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForCoordinate(lat, lon);
        // With an empty cache tiles must be downloaded, so the loader is busy as soon as the call
        // returns, before any event is handled.
        QVERIFY(loader.isLoading());
        waitForDone(loader, done);
        QCOMPARE(done.size(), 1);
        QVERIFY2(!loader.hasError(), qPrintable(loader.errorMessage()));
        const auto fromTiles = loader.takeData();
        QVERIFY(!fromTiles.isEmpty());

        const auto tiles = filesBelow(cacheBase());
        // One file per request: no tile was fetched twice, and none was fetched without being
        // stored.
        QCOMPARE(tiles.size(), m_server.requests.size());
        // More tiles than the few around the place itself, so the loader did follow the station
        // outwards.
        QVERIFY(tiles.size() > 4);
        const auto area = cachedArea(cacheBase());

        OSM::DataSet original;
        // Read without the loader, as an independent reference for both of its results.
        QVERIFY(readFile(path, original));
        const auto cmp = TileCompare::compare(original, fromTiles.dataSet(), area);
        qDebug() << file << tiles.size() << "tiles:" << cmp.ways << "ways and" << cmp.relations << "relations identical";
        QVERIFY2(cmp.faults.isEmpty(), qPrintable(cmp.faults.mid(0, 5).join(QLatin1String("; ")).left(1000)));
        // Guards against an empty success: with hardly any ways compared, a lack of faults would
        // mean nothing.
        QVERIFY(cmp.ways > 500);

        const auto levelsFromFile = levelMapInside(fromFile, original, area);
        const auto levelsFromTiles = levelMapInside(fromTiles, original, area);
        QVERIFY(levelsFromFile.size() > 3);
        // Equal sizes, together with the lookups below, rule out extra floors as well as missing
        // ones.
        QCOMPARE(levelsFromTiles.size(), levelsFromFile.size());
        for (const auto &[level, elements] : levelsFromFile) {
            QVERIFY2(levelsFromTiles.count(level), qPrintable(level.second));
            QCOMPARE(levelsFromTiles.at(level).size(), elements.size());
            QVERIFY(levelsFromTiles.at(level) == elements);
        }

        // a second load of the place comes from the cache alone
        m_server.requests.clear();
        MapLoader cached;
        QSignalSpy cachedDone(&cached, &MapLoader::done);
        // Looking at isLoading() only before and after would miss a short change in between, so
        // each change signal is recorded.
        bool everLoading = false;
        connect(&cached, &MapLoader::isLoadingChanged, this, [&]() {
            everLoading |= cached.isLoading();
        });
        cached.loadForCoordinate(lat, lon);
        QVERIFY(!cached.isLoading());
        // Even with nothing to download, done is not emitted inside the call but arrives through
        // the event loop. That gives callers time to connect after starting a load.
        QVERIFY(cachedDone.wait());
        QVERIFY(!everLoading);
        QVERIFY(m_server.requests.isEmpty());
        QCOMPARE(cached.takeData().dataSet().ways.size(), fromTiles.dataSet().ways.size());
    }

    // Two shapes that defeat a simple recursive walk. The chain is 300,000 relations deep, enough
    // to overflow the stack with a call per level. The other has just 28 levels, but each relation
    // holds the next one twice, which makes 2^28, about 268 million, paths to the building unless
    // visited relations are remembered.
    void testDeepRelations_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("width"); // members of each relation that are the next one
        QTest::newRow("chain") << 300'000 << 1;
        QTest::newRow("shared") << 28 << 2;
    }
    void testDeepRelations()
    {
        QFETCH(int, depth);
        QFETCH(int, width);
        // a station of 1 km, known only from a relation nested deeply, in the tile at the place
        const double lat = 10.0005;
        const double lon = 10.0005;
        TestData::Fixture f;
        const auto building = f.area({});
        for (auto &n : f.dataSet.nodes) {
            // Moves the fixture's area from 47, 8 to 10, 10 and stretches it tenfold: 47.001
            // becomes 10.01, a side of about 1.1 km. A zoom 17 tile is about 0.00275 degree wide,
            // so the building reaches over several tiles.
            n.coordinate = OSM::Coordinate(10.0 + (n.coordinate.latF() - 47.0) * 10, 10.0 + (n.coordinate.lonF() - 8.0) * 10);
        }
        const auto buildingKey = f.dataSet.makeTagKey("building");
        const OSM::Id firstRelation = 1'000'000;
        for (int level = 0; level < depth; ++level) {
            OSM::Relation r;
            r.id = firstRelation + level;
            OSM::Member m;
            m.setRole(f.dataSet.makeRole("inner"));
            // Each relation points to the one with the next id and the last one to the way. Only
            // the first is tagged as a station, so its size is known only after following the
            // links to the very end.
            m.setType(level + 1 < depth ? OSM::Type::Relation : OSM::Type::Way);
            m.id = level + 1 < depth ? r.id + 1 : building;
            // With width 2 the same member is entered twice, which is what multiplies the paths in
            // the "shared" row.
            r.members.assign(width, m);
            if (level == 0) {
                OSM::setTagValue(r.tags, buildingKey, "train_station");
            }
            f.dataSet.relations.push_back(std::move(r));
        }

        TileGenerator gen;
        gen.setBoundingBox(OSM::BoundingBox(OSM::Coordinate(lat - 0.01, lon - 0.01), OSM::Coordinate(lat + 0.02, lon + 0.02)));
        // Empty tiles come first, then one of them is overwritten below. In the other order the
        // generator could replace the prepared tile with an empty one.
        QVERIFY(gen.writeTiles(OSM::DataSet(), m_serverDir.path()));
        const auto t = Tile::fromCoordinate(lat, lon, 17);
        QFile tile(m_serverDir.path() + QStringLiteral("/17/%1/%2.o5m").arg(t.x).arg(t.y));
        QVERIFY(tile.open(QFile::WriteOnly | QFile::Truncate));
        OSM::O5mWriter().write(f.dataSet, &tile);
        tile.close();

        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForCoordinate(lat, lon);
        waitForDone(loader, done);
        QVERIFY2(!loader.hasError(), qPrintable(loader.errorMessage()));
        const auto data = loader.takeData();
        // None of the nested relations may get lost, however deep they lie.
        QCOMPARE(data.dataSet().relations.size(), std::size_t(depth));
        // the station was found, and the tiles up to its far corner loaded
        OSM::BoundingBox loaded;
        for (const auto &loadedTile : loader.loadedTiles()) {
            loaded = OSM::unite(loaded, loadedTile.boundingBox());
        }
        // This point is just past the building's corner at 10.01, about a kilometre from the
        // place. The 100 m searched around a place without a station end near 10.0014, so reaching
        // it proves that the station's extent was followed.
        QVERIFY(loaded.contains(OSM::Coordinate(10.0105, 10.0105)));
    }

    void testTileAndBoxLoads()
    {
        // a zoom-15 tile is read as the 16 zoom-17 tiles it covers
        const auto z17 = Tile::fromCoordinate(47.37797, 8.54030, 17);
        // Going from zoom 17 to 15 halves the grid twice, so the tile covers four by four of the
        // smaller ones.
        const auto z15 = z17.topLeftAtZ(15);
        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForTile(z15);
        waitForDone(loader, done);
        QCOMPARE(m_server.requests.size(), 16);
        QVERIFY(m_server.requests.contains(QStringLiteral("/tiles/17/%1/%2.o5m").arg(z17.x).arg(z17.y)));

        // a box inside one tile reads that tile
        m_server.requests.clear();
        const auto box = z17.boundingBox();
        // Drawn in by 100 units, 0.00001 degree, on each side. With edges lying exactly on the
        // tile border the neighbouring tiles could be counted as covered.
        const OSM::BoundingBox inner(OSM::Coordinate(box.min.latitude + 100, box.min.longitude + 100),
                                     OSM::Coordinate(box.max.latitude - 100, box.max.longitude - 100));
        loader.loadForBoundingBox(inner);
        // Waits for a new signal: the spy still holds the first load's, so waitForDone would
        // return at once.
        QVERIFY(done.wait());
        QCOMPARE(done.size(), 2);
        QVERIFY(m_server.requests.isEmpty()); // cached by the first load
        QVERIFY(!loader.takeData().dataSet().ways.empty());

        // the whole world is refused rather than queued
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("area too large")));
        // Zoom 17 has 131072 tiles a side, some 17 billion in all. The refusal must come before
        // any request, and like other results it arrives through the event loop.
        loader.loadForBoundingBox(OSM::BoundingBox(OSM::Coordinate(-85.0, -180.0), OSM::Coordinate(85.0, 179.9)));
        QVERIFY(done.wait());
        QCOMPARE(done.size(), 3);
        QVERIFY(loader.hasError());
        QVERIFY(!loader.isLoading());
        QVERIFY(m_server.requests.isEmpty());
    }

    // Works out the expected tiles by itself and compares them with the cache, which fails both
    // when a tile is missing and when one too many is fetched.
    void testOpenLand()
    {
        // nothing to find: exactly the tiles covering 100 m around the place
        const double lat = 0.5;
        const double lon = 0.5;
        // One degree of latitude is about 111 km, so 100 m is roughly 0.0009 degree. Longitude is
        // measured separately, at the latitude of the place, because its degrees shrink away from
        // the equator.
        const double dLat = 100.0 / OSM::distance(0.0, lon, 1.0, lon);
        const double dLon = 100.0 / OSM::distance(lat, 0.0, lat, 1.0);
        // Tile rows are numbered from north to south, so the top left corner takes the larger
        // latitude and the smaller longitude.
        const auto topLeft = Tile::fromCoordinate(lat + dLat, lon - dLon, 17);
        const auto bottomRight = Tile::fromCoordinate(lat - dLat, lon + dLon, 17);
        QStringList expected;
        for (auto x = topLeft.x; x <= bottomRight.x; ++x) {
            for (auto y = topLeft.y; y <= bottomRight.y; ++y) {
                expected.push_back(QStringLiteral("17/%1/%2.o5m").arg(x).arg(y));
            }
        }
        // Sorted as text, like the result of filesBelow(); in numeric order the lists could differ
        // although they hold the same tiles.
        expected.sort();
        QVERIFY(expected.size() >= 2);

        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForCoordinate(lat, lon);
        waitForDone(loader, done);
        QCOMPARE(done.size(), 1);
        QVERIFY2(!loader.hasError(), qPrintable(loader.errorMessage()));
        QCOMPARE(filesBelow(cacheBase()), expected);
        QCOMPARE(loader.loadedTiles().size(), expected.size());
    }

    // The timeout goes into the environment as text, and an empty one leaves it unset. An empty
    // error text matches any message, for cases where the wording is not fixed.
    void testFaults_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QByteArray>("loadTimeout");
        QTest::addColumn<QString>("error");
        QTest::newRow("404") << int(TestTileServer::NotFound) << false << QByteArray() << QStringLiteral("Not Found");
        QTest::newRow("500") << int(TestTileServer::ServerError) << false << QByteArray() << QStringLiteral("Internal Server Error");
        QTest::newRow("cut halfway") << int(TestTileServer::CutHalfway) << false << QByteArray() << QString();
        QTest::newRow("garbage") << int(TestTileServer::Garbage) << false << QByteArray() << QStringLiteral("invalid tile data");
        // Here the data starts like a real tile, so checking the header alone would accept it and
        // leave a broken file in the cache.
        QTest::newRow("header, then garbage") << int(TestTileServer::HeaderThenGarbage) << false << QByteArray()
                                              << QStringLiteral("invalid tile data");
        QTest::newRow("slow") << int(TestTileServer::Slow) << true << QByteArray() << QString();
        // The deadline covers the load as a whole.
        QTest::newRow("drip, load deadline") << int(TestTileServer::Drip) << false << QByteArray("1")
                                             << QStringLiteral("map load timed out after 1 s");
    }
    void testFaults()
    {
        QFETCH(int, mode);
        QFETCH(bool, succeeds);
        QFETCH(QByteArray, loadTimeout);
        QFETCH(QString, error);
        m_server.mode = static_cast<TestTileServer::Mode>(mode);
        if (!loadTimeout.isEmpty()) {
            // Set before the loader below is created, so that it applies from the start of the
            // load.
            qputenv("VANTREL_LOAD_TIMEOUT", loadTimeout);
        }

        // four tiles, so that a failure leaves queued downloads behind
        const auto t = Tile::fromCoordinate(47.37797, 8.54030, 16);
        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForTile(t);
        waitForDone(loader, done);
        QCOMPARE(done.size(), 1);
        QCOMPARE(loader.hasError(), !succeeds);
        // Holds for failures and successes alike: whatever is in the cache must be a finished
        // tile, as later loads read it without asking the server.
        QVERIFY(allCachedFilesValid(cacheBase())); // no ".part" file, nothing broken
        if (succeeds) {
            QCOMPARE(filesBelow(cacheBase()).size(), 4);
            QVERIFY(!loader.takeData().dataSet().ways.empty());
        } else {
            // Checked separately because the "cut halfway" row expects no particular text, and an
            // empty text is contained in any string.
            QVERIFY(!loader.errorMessage().isEmpty());
            QVERIFY2(loader.errorMessage().contains(error), qPrintable(loader.errorMessage()));
            QVERIFY(m_server.requests.size() < 4); // the queue was cancelled
            QCOMPARE(filesBelow(cacheBase()), QStringList());
        }
    }

    // Checks that a failed load leaves nothing behind in the loader. One loader is used for three
    // loads: one fails after reading some data, one reads empty land, and one loses its tile just
    // before it is read.
    void testLoadAfterFailure()
    {
        // the place's own tile is cached, the tiles around it cannot be had
        const auto t = Tile::fromCoordinate(47.37797, 8.54030, 17);
        const auto tile = QStringLiteral("17/%1/%2.o5m").arg(t.x).arg(t.y);
        // QFile::copy does not create missing directories.
        QVERIFY(QDir().mkpath(QFileInfo(cacheBase() + tile).absolutePath()));
        QVERIFY(QFile::copy(m_serverDir.path() + QLatin1Char('/') + tile, cacheBase() + tile));
        m_server.mode = TestTileServer::ServerError;
        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForCoordinate(47.37797, 8.54030);
        waitForDone(loader, done);
        QVERIFY(loader.hasError());
        // Shows that the load got past the cached tile and failed on the others; only then is
        // there data that could linger.
        QVERIFY(!m_server.requests.isEmpty());

        // the next load has nothing of it
        m_server.mode = TestTileServer::Serve;
        // An empty tile, so any node found in its result would have come from the failed load.
        loader.loadForTile(Tile::fromCoordinate(0.5, 0.5, 17));
        // Waits by count, as the spy already holds the first signal.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
        QVERIFY2(!loader.hasError(), qPrintable(loader.errorMessage()));
        QVERIFY(loader.takeData().dataSet().nodes.empty());

        // a tile gone from the cache before it is read fails the load
        loader.loadForTile(t);
        // Works because a cached tile is read from the event loop and not inside loadForTile().
        // Nothing that handles events may come between these two calls, or the tile would be read
        // before it is removed.
        QVERIFY(QFile::remove(cacheBase() + tile));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read tile")));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 30000);
        QVERIFY2(loader.errorMessage().contains(QStringLiteral("cannot read tile %1/%2/%3").arg(t.z).arg(t.x).arg(t.y)),
                 qPrintable(loader.errorMessage()));
    }

    void testUnwritableCache()
    {
        // A plain file where the cache directory should be makes creating directories fail even
        // for root, who would get past a mere lack of write permission.
        QFile blocker(cacheBase() + QLatin1String("blocker"));
        QVERIFY(blocker.open(QFile::WriteOnly));
        blocker.close();
        qputenv("VANTREL_CACHE_PATH", (cacheBase() + QLatin1String("blocker/")).toUtf8());

        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForCoordinate(47.37797, 8.54030);
        waitForDone(loader, done);
        QCOMPARE(done.size(), 1);
        QVERIFY(loader.hasError());
        QVERIFY(loader.errorMessage().contains(QLatin1String("blocker/17/")));
        // The failure shows before anything is requested, so no download is wasted on a tile that
        // could not be stored.
        QVERIFY(m_server.requests.isEmpty());
    }

    void testSecondLoadWhileDownloading()
    {
        // Slow answers keep the first download under way while the second load is started.
        m_server.mode = TestTileServer::Slow;
        const auto t = Tile::fromCoordinate(47.37797, 8.54030, 17);
        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadForTile(Tile(t.x, t.y, 17));
        QVERIFY(loader.isLoading());
        loader.loadForTile(Tile(t.x + 1, t.y, 17));
        waitForDone(loader, done);
        // One signal for the two calls. Both tiles still end up in the cache, so the first
        // download is not thrown away.
        QCOMPARE(done.size(), 1);
        QVERIFY(!loader.hasError());
        QCOMPARE(filesBelow(cacheBase()).size(), 2);
        QVERIFY(allCachedFilesValid(cacheBase()));
        const auto data = loader.takeData();
        // the second tile was read
        const auto box = Tile(t.x + 1, t.y, 17).boundingBox();
        QVERIFY(std::any_of(data.dataSet().nodes.begin(), data.dataSet().nodes.end(), [box](const auto &n) {
            return n.id > 0 && box.contains(n.coordinate);
        }));
    }

    // Several loaders write the same tiles into one cache at the same time. Each must succeed, and
    // each file must end up whole.
    void testConcurrentLoads()
    {
        // two tool processes and two loaders here, on overlapping areas of one cache
        const QString tool = QStringLiteral(BIN_DIR "/vantrel");
        if (!QFile::exists(tool)) {
            QSKIP("the vantrel tool is not built");
        }
        m_server.mode = TestTileServer::Slow;
        const auto t = Tile::fromCoordinate(47.37797, 8.54030, 17);
        // Gives a box that covers the tiles from one corner to the other. It is drawn in by 10
        // units so as not to touch the neighbours. The smallest latitude comes from the bottom
        // right tile, since rows count southwards.
        const auto box = [](const Tile &topLeft, const Tile &bottomRight) {
            return OSM::BoundingBox(OSM::Coordinate(bottomRight.boundingBox().min.latitude + 10, topLeft.boundingBox().min.longitude + 10),
                                    OSM::Coordinate(topLeft.boundingBox().max.latitude - 10, bottomRight.boundingBox().max.longitude - 10));
        };
        // Seven decimals match the stored unit of 1e-7 degree. With fewer the margin of 10 units
        // could be rounded away, and a further row or column of tiles requested.
        const auto boxArgument = [](const OSM::BoundingBox &b) {
            return QStringLiteral("%1,%2,%3,%4")
                .arg(b.min.latF(), 0, 'f', 7)
                .arg(b.min.lonF(), 0, 'f', 7)
                .arg(b.max.latF(), 0, 'f', 7)
                .arg(b.max.lonF(), 0, 'f', 7);
        };
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QProcess>> tools;
        for (const auto &b : {box(Tile(t.x, t.y, 17), Tile(t.x + 2, t.y + 1, 17)), box(Tile(t.x + 1, t.y, 17), Tile(t.x + 3, t.y + 1, 17))}) {
            tools.push_back(std::make_unique<QProcess>());
            // The child processes inherit the environment, and with it this test's cache path and
            // server address.
            tools.back()->start(tool, {QStringLiteral("load"), QStringLiteral("--bbox"), boxArgument(b)});
        }
        MapLoader loader;
        MapLoader other;
        QSignalSpy done(&loader, &MapLoader::done);
        QSignalSpy otherDone(&other, &MapLoader::done);
        loader.loadForBoundingBox(box(Tile(t.x + 1, t.y, 17), Tile(t.x + 2, t.y + 1, 17)));
        other.loadForBoundingBox(box(Tile(t.x, t.y + 1, 17), Tile(t.x + 3, t.y + 1, 17)));
        waitForDone(loader, done);
        waitForDone(other, otherDone);
        for (auto *l : {&loader, &other}) {
            QVERIFY2(!l->hasError(), qPrintable(l->errorMessage()));
            QVERIFY(!l->takeData().dataSet().ways.empty());
        }
        for (const auto &proc : tools) {
            // The event loop keeps running while waiting. A blocking wait would stop the server in
            // this process, and the tools would never get their tiles.
            QTRY_VERIFY_WITH_TIMEOUT(proc->state() == QProcess::NotRunning, 30000);
            QVERIFY2(proc->exitStatus() == QProcess::NormalExit && proc->exitCode() == 0, proc->readAllStandardError().constData());
        }
        // only complete tiles, each the server's
        const auto files = filesBelow(cacheBase());
        // The tools cover columns 0 to 2 and 1 to 3 in two rows, together four by two tiles. The
        // loaders' boxes lie within that, so no others may appear.
        QCOMPARE(files.size(), 8);
        for (const auto &f : files) {
            QFile cached(cacheBase() + f);
            QFile served(m_serverDir.path() + QLatin1Char('/') + f);
            QVERIFY(cached.open(QFile::ReadOnly) && served.open(QFile::ReadOnly));
            QVERIFY2(cached.readAll() == served.readAll(), qPrintable(f));
        }
    }

    // The output column is a regular expression searched for anywhere in the combined output. The
    // exit codes expected are 0 for success, 1 for a load or drawing that fails and 2 for an
    // argument that can't be parsed.
    void testTool_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        const auto t = Tile::fromCoordinate(47.37797, 8.54030, 17);
        const auto tile = QStringLiteral("17/%1/%2").arg(t.x).arg(t.y);
        QTest::newRow("tile") << int(TestTileServer::Serve) << QStringList{QStringLiteral("--tile"), tile} << 0
                              << QStringLiteral("tile: %1\nnodes: \\d+\nways: \\d+\nrelations: \\d+\nlevel: 0\t").arg(tile);
        // A box within the same tile as the first row uses, so the same tile must be reported.
        QTest::newRow("bbox") << int(TestTileServer::Serve) << QStringList{QStringLiteral("--bbox"), QStringLiteral("47.3775,8.5400,47.3780,8.5405")}
                              << 0 << QStringLiteral("tile: %1\n").arg(tile);
        // Exactly four digits, so thousands of ways: the single tile at the place is not enough,
        // the station has to be loaded.
        QTest::newRow("at") << int(TestTileServer::Serve)
                            << QStringList{QStringLiteral("--at"), QStringLiteral("47.37797,8.54030"), QStringLiteral("--ttl"), QStringLiteral("30")}
                            << 0 << QStringLiteral("ways: \\d{4}\n");
        // @PNG@ stands in for a path not known yet, as testTool creates its output directory for
        // each row. The level is given as floor -1 and reported as -10, in tenths.
        QTest::newRow("render") << int(TestTileServer::Serve) << QStringList{QStringLiteral("--tile"),   tile,
                                                                             QStringLiteral("--render"), QStringLiteral("@PNG@"),
                                                                             QStringLiteral("--level"),  QStringLiteral("-1")}
                                << 0 << QStringLiteral("level: -10\t");
        QTest::newRow("render missing level") << int(TestTileServer::Serve) << QStringList{QStringLiteral("--tile"),   tile,
                                                                                           QStringLiteral("--render"), QStringLiteral("@PNG@"),
                                                                                           QStringLiteral("--level"),  QStringLiteral("42")}
                                              << 1 << QStringLiteral("no floor level 42");
        QTest::newRow("server error") << int(TestTileServer::ServerError) << QStringList{QStringLiteral("--tile"), tile} << 1
                                      << QStringLiteral("Internal Server Error");
        QTest::newRow("bad tile") << int(TestTileServer::Serve) << QStringList{QStringLiteral("--tile"), QStringLiteral("17/x/1")} << 2
                                  << QStringLiteral("invalid tile");
    }
    void testTool()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        m_server.mode = static_cast<TestTileServer::Mode>(mode);
        const QString tool = QStringLiteral(BIN_DIR "/vantrel");
        if (!QFile::exists(tool)) {
            QSKIP("the vantrel tool is not built");
        }

        // the server answers from this event loop, so the tool must not be waited for blockingly
        QTemporaryDir outDir;
        const auto png = outDir.path() + QLatin1String("/floor.png");
        // Replaces the placeholder inside each argument; rows without it are unchanged, which is
        // how the check of the image further down knows whether to run.
        args.replaceInStrings(QStringLiteral("@PNG@"), png);

        QProcess proc;
        QSignalSpy finished(&proc, &QProcess::finished);
        proc.start(tool, QStringList{QStringLiteral("load")} + args);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        // Both streams are joined, because successful rows match the report and failing ones an
        // error message.
        const auto out = QString::fromUtf8(proc.readAllStandardOutput() + proc.readAllStandardError());
        QVERIFY2(out.contains(QRegularExpression(output)), qPrintable(out.left(500)));
        QCOMPARE(proc.exitCode(), exitCode);
        QVERIFY(allCachedFilesValid(cacheBase()));
        if (args.contains(png)) {
            // a drawn floor: an image of the default size that is not all one colour
            const QImage img(png);
            // A failed drawing must not leave an image behind that could be taken for a result.
            QCOMPARE(img.isNull(), exitCode != 0);
            if (!img.isNull()) {
                QCOMPARE(img.size(), QSize(1024, 768));
                std::set<QRgb> colours;
                // Every eighth pixel in both directions gives 12288 samples of the 1024 by 768
                // image, enough to tell a drawn floor from a blank one.
                for (int y = 0; y < img.height(); y += 8) {
                    for (int x = 0; x < img.width(); x += 8) {
                        colours.insert(img.pixel(x, y));
                    }
                }
                QVERIFY(colours.size() > 4);
            }
        }
    }

    // One loader goes through five loads, and done is counted after each: file loads are
    // synchronous and must end with exactly one signal whether they work or not. Using the same
    // loader also shows that an earlier error does not stick.
    void testLoadFromFileFailures()
    {
        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        QTemporaryDir dir;
        const auto txt = dir.path() + QLatin1String("/x.txt");
        QFile f(txt);
        QVERIFY(f.open(QFile::WriteOnly));
        // The file exists and can be opened, so the failure can only come from its name, for which
        // there is no reader.
        f.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no file reader for")));
        loader.loadFromFile(txt);
        QCOMPARE(done.size(), 1);
        QVERIFY(loader.errorMessage().contains(txt));

        // what cannot be read ends the load all the same, saying which file and why
        const auto missing = dir.path() + QLatin1String("/missing.o5m");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("missing.o5m")));
        loader.loadFromFile(missing);
        QCOMPARE(done.size(), 2);
        QVERIFY(loader.hasError());
        QVERIFY2(loader.errorMessage().contains(missing) && loader.errorMessage().contains(QLatin1String("No such file")),
                 qPrintable(loader.errorMessage()));
        QVERIFY(loader.takeData().isEmpty());

        // The name suits a reader, unlike the .txt file, so this failure comes from opening or
        // reading the directory. The message has to say so and not just that loading failed.
        const auto directory = dir.path() + QLatin1String("/dir.o5m");
        QVERIFY(QDir().mkpath(directory));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dir.o5m")));
        loader.loadFromFile(directory);
        QCOMPARE(done.size(), 3);
        QVERIFY2(loader.errorMessage().contains(directory) && loader.errorMessage().contains(QLatin1String("directory")),
                 qPrintable(loader.errorMessage()));

        // a file that cannot be memory-mapped is read as a stream
        const auto link = dir.path() + QLatin1String("/proc.o5m");
        // A file under /proc reports a size of zero, which rules out mapping it. The link gives it
        // a name that selects the o5m reader. What matters is that the load finishes without an
        // error, not what it yields.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/stat"), link));
        loader.loadFromFile(link);
        QCOMPARE(done.size(), 4);
        QVERIFY(!loader.hasError());

        // and a file URL works like a path
        loader.loadFromFile(QUrl::fromLocalFile(QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m")).toString());
        QCOMPARE(done.size(), 5);
        QVERIFY(!loader.takeData().isEmpty());
    }

    // Converts an extract to PBF and requires that both formats load to the same map. This
    // compares counts, floors and extent, not the single elements.
    void testLoadPbfFile()
    {
        const auto o5m = QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m");
        QTemporaryDir dir;
        const auto pbf = dir.filePath(QStringLiteral("dresden.osm.pbf"));
        {
            OSM::DataSet ds;
            // The reader keeps filling the data set passed to it here, so the data set is declared
            // first and outlives it.
            auto reader = OSM::IO::readerForFileName(o5m, &ds);
            QFile in(o5m);
            QVERIFY(reader && in.open(QIODevice::ReadOnly));
            reader->read(&in);
            auto writer = OSM::IO::writerForFileName(pbf);
            QFile out(pbf);
            QVERIFY(writer && out.open(QIODevice::WriteOnly));
            // The block ends right after this so that the file is closed and its buffer flushed
            // before the loader opens it; otherwise the end of the file could be missing.
            QVERIFY(writer->write(ds, &out));
        }

        MapLoader loader;
        QSignalSpy done(&loader, &MapLoader::done);
        loader.loadFromFile(o5m);
        // Taken before the next load, because the loader holds one result at a time.
        const auto fromO5m = loader.takeData();
        loader.loadFromFile(pbf);
        QCOMPARE(done.size(), 2);
        const auto fromPbf = loader.takeData();
        QVERIFY(!fromPbf.isEmpty());
        QCOMPARE(fromPbf.dataSet().nodes.size(), fromO5m.dataSet().nodes.size());
        QCOMPARE(fromPbf.dataSet().ways.size(), fromO5m.dataSet().ways.size());
        QCOMPARE(fromPbf.levelMap().size(), fromO5m.levelMap().size());
        QCOMPARE(fromPbf.boundingBox(), fromO5m.boundingBox());
    }
};

// Runs with a QCoreApplication and no GUI, so no display is needed; the rendering is checked
// through the separate tool process.
QTEST_GUILESS_MAIN(MapLoaderTest)

#include "tst_maploader.moc"
