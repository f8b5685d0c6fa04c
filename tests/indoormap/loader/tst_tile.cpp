// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tst_tileserver.h"

#include <indoormap/loader/settings.h>
#include <indoormap/loader/tile.h>
#include <indoormap/loader/tilecache.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Vantrel;
using TileTestSupport::filesBelow;

namespace {
// the smallest valid o5m stream: reset, header, end of file
const QByteArray EmptyO5m("\xff\xe0\x04o5m2\xfe", 8);
// 20008 bytes: resets between header and end byte, so that half of it is no tile
const QByteArray LongO5m = EmptyO5m.left(7) + QByteArray(20000, '\xff') + '\xfe';

// Creates the parent directories first, so tests can write straight to nested tile paths. QVERIFY
// returns from this helper only: after a failed open the test is recorded as failed, but the
// calling function runs on. The data reaches the disk when f goes out of scope and closes.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QFile::WriteOnly));
    f.write(content);
}

// Sets the time stamp that the cache uses as a tile's expiry. The file must be open for
// setFileTime() to work, and Append keeps its content, where WriteOnly alone would cut it to zero
// bytes.
void setMTime(const QString &path, const QDateTime &dt)
{
    QFile f(path);
    QVERIFY(f.open(QFile::WriteOnly | QFile::Append));
    QVERIFY(f.setFileTime(dt, QFileDevice::FileModificationTime));
}

// Builds a new QFileInfo per call, so a time changed by the cache in between is seen and not a
// remembered one.
QDateTime mtime(const QString &path)
{
    return QFileInfo(path).lastModified().toUTC();
}
}

// Runs TileCache against a local tile server and compares three things after each step: the
// signals received, the requests the server saw and the files left below the cache directory.
// Downloads proceed in the event loop, so tests start them with ensureCached() and then wait on a
// signal spy or on pendingDownloads(). Tile's coordinate arithmetic is tested on its own, without
// the server.
class TileTest : public QObject
{
    Q_OBJECT
private:
    TileTestSupport::Environment m_env;
    // Refers into m_env and therefore has to be declared after it.
    TestTileServer &m_server = m_env.server;

    QString cacheBase() const { return m_env.cacheBase(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Name and version make up the user agent that testDownload() expects, "tst_tile/1.2".
        QCoreApplication::setApplicationName(QStringLiteral("tst_tile"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
        QVERIFY(m_env.start());
        // These three tiles are what the server has to offer; 17/99/99 in testQueue() is left out
        // on purpose to get a 404. Row 21 holds the long tile, for tests that need a transfer to
        // be cut or caught midway; row 20 holds 8 bytes.
        writeFile(m_env.serverRoot() + QLatin1String("17/10/20.o5m"), EmptyO5m);
        writeFile(m_env.serverRoot() + QLatin1String("17/10/21.o5m"), LongO5m);
        writeFile(m_env.serverRoot() + QLatin1String("17/11/20.o5m"), EmptyO5m);
    }

    // Runs before each test function and each data row. Tests change the server mode and set
    // environment variables without restoring them, and compare request lists and cache files from
    // an empty start, so they depend on this reset.
    void init() { m_env.reset(); }

    void testFromCoordinate_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("z");
        QTest::addColumn<uint>("x");
        QTest::addColumn<uint>("y");

        QTest::newRow("origin z1") << 0.0 << 0.0 << 1 << 1u << 1u;
        // The last column is 2^17 - 1 = 131071: 359.9999999 / 360 * 131072 is just below 131072
        // and gets rounded down. The equator is the upper border of row 2^16.
        QTest::newRow("east edge z17") << 0.0 << 179.9999999 << 17 << (1u << 17) - 1 << (1u << 16);
        QTest::newRow("north-west z2") << 80.0 << -179.0 << 2 << 0u << 0u;
        QTest::newRow("zuerich hb z17") << 47.3779 << 8.5403 << 17 << 68645u << 45898u;
        // nonsense from outside: still a tile of the grid
        QTest::newRow("north pole") << 90.0 << 0.0 << 17 << (1u << 16) << 0u;
        // Converting NaN to an integer is undefined in C++, so it has to be caught before the
        // cast; the expected result is tile 0/0.
        QTest::newRow("NaN") << qQNaN() << qQNaN() << 17 << 0u << 0u;
        // Longitudes are clamped, not wrapped: (540 + 180) / 360 * 8 = 16 ends up in the last
        // column, 2^3 - 1 = 7. Latitude -89 is south of the Web Mercator grid and lands in the
        // last row in the same way.
        QTest::newRow("past 180") << -89.0 << 540.0 << 3 << 7u << 7u;
    }
    void testFromCoordinate()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, z);
        QFETCH(uint, x);
        QFETCH(uint, y);
        const auto t = Tile::fromCoordinate(lat, lon, z);
        QCOMPARE(t.x, x);
        QCOMPARE(t.y, y);
        QCOMPARE(t.z, z);
        QVERIFY(!t.ttl.isValid());
        // Clamped input lies outside of the tile it is assigned to, as the Web Mercator grid ends
        // near 85.05 degrees. NaN fails both comparisons and is skipped too.
        if (qAbs(lat) < 85 && qAbs(lon) <= 180) {
            QVERIFY(t.boundingBox().contains(OSM::Coordinate(lat, lon)));
        }
    }

    void testCorners()
    {
        // The corner shared by the four tiles of zoom level 1 is 0/0 degrees, which is stored as
        // the bare offsets.
        const auto tl = Tile(1, 1, 1).topLeft();
        QCOMPARE(tl.latitude, OSM::Coordinate::LatitudeOffset);
        QCOMPARE(tl.longitude, OSM::Coordinate::LongitudeOffset);

        // neighbours share their borders
        const Tile t(68645, 45898, 17);
        // Compared without tolerance: a gap or overlap of a single unit between neighbours would
        // fail here. Rows count southwards, so the lower edge of row 45898 is the upper edge of
        // row 45899.
        QCOMPARE(t.boundingBox().max.longitude, Tile(68646, 45898, 17).boundingBox().min.longitude);
        QCOMPARE(t.boundingBox().min.latitude, Tile(68645, 45899, 17).boundingBox().max.latitude);
        QVERIFY(t.boundingBox().min.latitude < t.boundingBox().max.latitude);

        // Two levels further in, a tile covers 4 x 4 tiles: x runs from 1 * 4 = 4 to 4 + 3 = 7, y
        // from 2 * 4 = 8 to 8 + 3 = 11.
        Tile src(1, 2, 15);
        src.ttl = QDateTime::currentDateTimeUtc();
        QCOMPARE(src.topLeftAtZ(17), Tile(4, 8, 17));
        QCOMPARE(src.bottomRightAtZ(17), Tile(7, 11, 17));
        // The ttl belongs to the tile it was set on: it is dropped when the zoom level changes and
        // kept when the level stays the same.
        QVERIFY(!src.topLeftAtZ(17).ttl.isValid());
        QCOMPARE(src.topLeftAtZ(15).ttl, src.ttl);
        // Towards lower levels both corners give the one enclosing tile: 1/2 at level 15 is 1 >> 2
        // = 0, 2 >> 2 = 0 at level 13, and 0/1 at level 14.
        QCOMPARE(src.topLeftAtZ(13), Tile(0, 0, 13));
        QCOMPARE(src.bottomRightAtZ(14), Tile(0, 1, 14));
    }

    void testDownload()
    {
        TileCache cache;
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        QSignalSpy failed(&cache, &TileCache::tileError);
        const Tile tile(10, 20, 17);
        QVERIFY(cache.cachedTile(tile).isEmpty());
        cache.ensureCached(tile);
        // The download counts as pending as soon as ensureCached() returns, before the event loop
        // has run.
        QCOMPARE(cache.pendingDownloads(), 1);
        QVERIFY(loaded.wait());
        QCOMPARE(failed.size(), 0);
        QCOMPARE(loaded.at(0).at(0).value<Tile>(), tile);
        QCOMPARE(cache.pendingDownloads(), 0);
        QCOMPARE(m_server.requests, QStringList{QStringLiteral("/tiles/17/10/20.o5m")});
        QCOMPARE(m_server.lastUserAgent, QByteArray("tst_tile/1.2"));

        const auto path = cache.cachedTile(tile);
        QCOMPARE(path, cacheBase() + QLatin1String("17/10/20.o5m"));
        // Lists the whole cache, so a ".part" file left behind after the download would show up
        // here.
        QCOMPARE(filesBelow(cacheBase()), QStringList{QStringLiteral("17/10/20.o5m")});
        QFile f(path);
        QVERIFY(f.open(QFile::ReadOnly));
        QCOMPARE(f.readAll(), EmptyO5m);

        // expiry: 14 days without ttl; later ttls extend it, earlier ones never shorten it
        const auto now = QDateTime::currentDateTimeUtc();
        // The modification time of a tile file is its expiry and thus lies in the future. The two
        // minutes of tolerance cover the time between storing the file and taking now.
        QVERIFY(qAbs(mtime(path).secsTo(now.addDays(14))) < 120);
        Tile withTtl = tile;
        withTtl.ttl = now.addMonths(1);
        cache.ensureCached(withTtl);
        QVERIFY(qAbs(mtime(path).secsTo(withTtl.ttl)) < 2);
        // One day is earlier than the month already recorded, so the file keeps the later date.
        withTtl.ttl = now.addDays(1);
        cache.ensureCached(withTtl);
        QVERIFY(qAbs(mtime(path).secsTo(now.addMonths(1))) < 2);

        // an expired but present tile is used as it is
        setMTime(path, now.addDays(-3));
        cache.ensureCached(tile);
        QCOMPARE(cache.pendingDownloads(), 0);
        QCOMPARE(m_server.requests.size(), 1);
    }

    void testTtlOnDownload()
    {
        TileCache cache;
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        Tile tile(10, 20, 17);
        const auto now = QDateTime::currentDateTimeUtc();
        tile.ttl = now.addSecs(60); // shorter than the minimum of a day
        cache.ensureCached(tile);
        QVERIFY(loaded.wait());
        // Expiry is one day from now, not 60 seconds: the requested ttl is raised to the minimum.
        QVERIFY(qAbs(mtime(cache.cachedTile(tile)).secsTo(now.addDays(1))) < 120);
    }

    void testQueue()
    {
        TileCache cache;
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        QSignalSpy failed(&cache, &TileCache::tileError);
        cache.ensureCached(Tile(10, 20, 17));
        cache.ensureCached(Tile(10, 21, 17));
        cache.ensureCached(Tile(11, 20, 17));
        cache.ensureCached(Tile(99, 99, 17));
        QCOMPARE(cache.pendingDownloads(), 4);
        // Waits for the sum of both signals, as one of the four tiles is going to fail.
        QTRY_COMPARE(loaded.size() + failed.size(), 4);
        QCOMPARE(failed.size(), 1); // 404 does not stop the queue
        QCOMPARE(failed.at(0).at(0).value<Tile>(), Tile(99, 99, 17));
        // Requests arrive in the order of the ensureCached() calls.
        QCOMPARE(m_server.requests,
                 (QStringList{QStringLiteral("/tiles/17/10/20.o5m"), QStringLiteral("/tiles/17/10/21.o5m"), QStringLiteral("/tiles/17/11/20.o5m"),
                              QStringLiteral("/tiles/17/99/99.o5m")}));
        QCOMPARE(filesBelow(cacheBase()),
                 (QStringList{QStringLiteral("17/10/20.o5m"), QStringLiteral("17/10/21.o5m"), QStringLiteral("17/11/20.o5m")}));

        // cancelling keeps the running download
        cache.ensureCached(Tile(10, 20, 16));
        cache.ensureCached(Tile(10, 20, 15));
        cache.cancelPending();
        // Of the two new tiles, 16/10/20 is already being fetched and stays, while 15/10/20 is
        // dropped from the queue. That makes 4 + 1 = 5 requests in total.
        QCOMPARE(cache.pendingDownloads(), 1);
        QTRY_COMPARE(cache.pendingDownloads(), 0);
        QCOMPARE(m_server.requests.size(), 5);
    }

    void testFaults_data()
    {
        QTest::addColumn<int>("mode");
        // Selects the tile: 20 is the 8 byte one, 21 the one of 20008 bytes.
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArrayList>("settings"); // NAME=VALUE
        QTest::addColumn<QString>("error"); // part of the message, empty if the tile is stored
        const QByteArrayList none;
        const QByteArrayList shortDeadline{"VANTREL_TILE_TIMEOUT=0.3"};
        QTest::newRow("404") << int(TestTileServer::NotFound) << 20 << none << QStringLiteral("Not Found");
        QTest::newRow("500") << int(TestTileServer::ServerError) << 20 << none << QStringLiteral("Internal Server Error");
        QTest::newRow("cut halfway") << int(TestTileServer::CutHalfway) << 21 << none << QStringLiteral("closed");
        // Without a length, a closed connection looks like the regular end of the reply, so the
        // loss can only be noticed by checking the tile data itself.
        QTest::newRow("no length, closed") << int(TestTileServer::CloseWithoutLength) << 21 << none << QStringLiteral("truncated");
        // The error column is used as a regular expression. Which of these messages appears here
        // may vary, so alternatives are accepted.
        QTest::newRow("no length, reset") << int(TestTileServer::ResetWithoutLength) << 21 << none << QString(QStringLiteral("trunca|reset|closed"));
        QTest::newRow("short length") << int(TestTileServer::ShortLength) << 21 << none << QStringLiteral("truncated");
        QTest::newRow("206 partial") << int(TestTileServer::Partial) << 21 << none << QStringLiteral("206");
        QTest::newRow("garbage") << int(TestTileServer::Garbage) << 20 << none << QStringLiteral("no o5m header");
        QTest::newRow("header, then garbage") << int(TestTileServer::HeaderThenGarbage) << 20 << none << QStringLiteral("invalid tile data");
        // 67108864 is 64 * 1024 * 1024, the bound that applies when none is set.
        QTest::newRow("endless") << int(TestTileServer::Endless) << 20 << none << QStringLiteral("larger than 67108864 bytes");
        QTest::newRow("endless, bound set") << int(TestTileServer::Endless) << 20 << QByteArrayList{"VANTREL_MAX_TILE_SIZE=100000"}
                                            << QStringLiteral("larger than 100000 bytes");
        QTest::newRow("drip") << int(TestTileServer::Drip) << 21 << shortDeadline << QStringLiteral("timed out");
        QTest::newRow("stall") << int(TestTileServer::Stall) << 21 << shortDeadline << QStringLiteral("timed out");
        QTest::newRow("silent") << int(TestTileServer::Silent) << 21 << shortDeadline << QStringLiteral("timed out");
        QTest::newRow("slow") << int(TestTileServer::Slow) << 21 << none << QString();
        // A value that is no number does not switch the bound off, the default remains in force.
        QTest::newRow("endless, bound not a number")
            << int(TestTileServer::Endless) << 20 << QByteArrayList{"VANTREL_MAX_TILE_SIZE=nan"} << QStringLiteral("larger than 67108864 bytes");
    }
    void testFaults()
    {
        QFETCH(int, mode);
        QFETCH(int, row);
        QFETCH(QByteArrayList, settings);
        QFETCH(QString, error);
        for (const auto &setting : settings) {
            // Splits at the first '=': "VANTREL_TILE_TIMEOUT=0.3" sets VANTREL_TILE_TIMEOUT to
            // "0.3". This has to come before the TileCache is created and used below.
            qputenv(setting.left(setting.indexOf('=')).constData(), setting.mid(setting.indexOf('=') + 1));
        }
        m_server.mode = static_cast<TestTileServer::Mode>(mode);
        const Tile tile(10, row, 17);
        {
            TileCache cache;
            QSignalSpy loaded(&cache, &TileCache::tileLoaded);
            QSignalSpy failed(&cache, &TileCache::tileError);
            cache.ensureCached(tile);
            // Exactly one signal, either loaded or failed, is expected per tile. The limit is 20
            // seconds instead of the default 5, as sending more than 64 MiB can take a while.
            QTRY_COMPARE_WITH_TIMEOUT(loaded.size() + failed.size(), 1, 20000);
            QCOMPARE(cache.pendingDownloads(), 0);
            QCOMPARE(loaded.size(), error.isEmpty() ? 1 : 0);
            if (error.isEmpty()) {
                // The path is fixed to row 21, so a data row with an empty error has to use that
                // row.
                QCOMPARE(filesBelow(cacheBase()), QStringList{QStringLiteral("17/10/21.o5m")});
            } else {
                // The arguments of tileError are the tile and then the message.
                const auto message = failed.at(0).at(1).toString();
                QVERIFY2(message.contains(QRegularExpression(error)), qPrintable(message));
                QCOMPARE(filesBelow(cacheBase()), QStringList());
                QVERIFY(cache.cachedTile(tile).isEmpty());
            }
            // the transfer is stopped, not read to its end
            QVERIFY(m_server.endlessBytesSent() < TestTileServer::EndlessLimit);
        }
        QVERIFY2(m_env.cacheMismatch().isEmpty(), qPrintable(m_env.cacheMismatch()));

        // a later load against a correct server gets the good tile
        m_server.mode = TestTileServer::Serve;
        TileCache cache;
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        cache.ensureCached(tile);
        // Waits for the queue to drain rather than for tileLoaded: after the "slow" row the tile
        // is already in the cache, so nothing is downloaded and no signal can be relied on. The
        // row's settings still apply here, and 20008 bytes stay within the bound of 100000.
        QTRY_COMPARE_WITH_TIMEOUT(cache.pendingDownloads(), 0, 10000);
        QVERIFY(!cache.cachedTile(tile).isEmpty());
        QVERIFY2(m_env.cacheMismatch().isEmpty(), qPrintable(m_env.cacheMismatch()));
    }

    void testBrokenEntries_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("directory");
        QTest::newRow("empty file") << QByteArray() << false;
        // The first 7 bytes are reset and header; only the end byte 0xfe is missing.
        QTest::newRow("header only") << EmptyO5m.left(7) << false;
        QTest::newRow("half a tile") << LongO5m.left(10000) << false;
        // Complete up to its end byte, with 4 further bytes behind it. A check for the start of
        // the file alone would accept this.
        QTest::newRow("junk after the end") << EmptyO5m + "junk" << false;
        QTest::newRow("directory") << QByteArray() << true;
    }
    void testBrokenEntries()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, directory);
        const auto path = cacheBase() + QLatin1String("17/10/21.o5m");
        if (directory) {
            // Turns the tile path itself into a directory. The file in it matters: a directory
            // that is not empty has to be removed recursively before the tile can take its place.
            writeFile(path + QLatin1String("/x"), EmptyO5m);
        } else {
            writeFile(path, content);
        }

        TileCache cache;
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        // Has to be registered before the call that warns. The test fails if the warning does not
        // come, so this also checks that the entry was recognised as broken.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("removing broken tile")));
        cache.ensureCached(Tile(10, 21, 17));
        // The broken entry is removed and its replacement queued within the same ensureCached()
        // call.
        QCOMPARE(cache.pendingDownloads(), 1);
        QVERIFY(loaded.wait());
        QCOMPARE(m_server.requests.size(), 1);
        QCOMPARE(filesBelow(cacheBase()), QStringList{QStringLiteral("17/10/21.o5m")});
        QVERIFY2(m_env.cacheMismatch().isEmpty(), qPrintable(m_env.cacheMismatch()));
    }

    void testConcurrentCaches()
    {
        // overlapping downloads of the same tiles into one cache, interleaved
        m_server.mode = TestTileServer::Slow;
        const std::vector<Tile> tiles{Tile(10, 21, 17), Tile(10, 20, 17), Tile(11, 20, 17)};
        TileCache a;
        TileCache b;
        QSignalSpy loadedA(&a, &TileCache::tileLoaded);
        QSignalSpy loadedB(&b, &TileCache::tileLoaded);
        QSignalSpy failedA(&a, &TileCache::tileError);
        QSignalSpy failedB(&b, &TileCache::tileError);
        for (const auto &tile : tiles) {
            a.ensureCached(tile);
        }
        // The second cache takes the tiles in reverse, so the two meet on the same tile at
        // different stages of their queues.
        for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
            b.ensureCached(*it);
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.pendingDownloads() + b.pendingDownloads(), 0, 20000);
        QCOMPARE(failedA.size() + failedB.size(), 0);
        // 3 tiles in 2 caches: each cache reports its own download, even if the other one has
        // stored the same tile in the meantime.
        QCOMPARE(loadedA.size() + loadedB.size(), 6);
        QCOMPARE(filesBelow(cacheBase()),
                 (QStringList{QStringLiteral("17/10/20.o5m"), QStringLiteral("17/10/21.o5m"), QStringLiteral("17/11/20.o5m")}));
        QVERIFY2(m_env.cacheMismatch().isEmpty(), qPrintable(m_env.cacheMismatch()));
    }

    void testDestroyedWhileDownloading()
    {
        m_server.mode = TestTileServer::Slow;
        {
            TileCache cache;
            cache.ensureCached(Tile(10, 21, 17));
            // part of the tile has arrived in the ".part" file
            QTRY_COMPARE(m_server.requests.size(), 1);
            // Only the ending of the name is checked, as the part before it varies. The size check
            // comes first, so front() is not called on an empty list. Waiting for more than 0
            // bytes makes sure that the cache is destroyed in the middle of a transfer.
            QTRY_VERIFY(filesBelow(cacheBase()).size() == 1 && filesBelow(cacheBase()).front().endsWith(QLatin1String(".part"))
                        && QFileInfo(cacheBase() + filesBelow(cacheBase()).front()).size() > 0);
        }
        // No event loop runs between the end of the block and this line, so the destructor itself
        // has to remove the partial file.
        QCOMPARE(filesBelow(cacheBase()), QStringList());
    }

    void testUnwritableCache()
    {
        // a plain file where a directory must be: fails for every user, root included
        writeFile(cacheBase() + QLatin1String("blocker"), "x");
        // Tile paths now lead through a plain file, "blocker/17/10/20.o5m", so their directories
        // can't be created.
        qputenv("VANTREL_CACHE_PATH", (cacheBase() + QLatin1String("blocker/")).toUtf8());

        TileCache cache;
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        QSignalSpy failed(&cache, &TileCache::tileError);
        cache.ensureCached(Tile(10, 20, 17));
        cache.ensureCached(Tile(11, 20, 17));
        // the failure arrives through the event loop and counts as pending until then
        QCOMPARE(failed.size(), 0);
        QVERIFY(cache.pendingDownloads() > 0);
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(cache.pendingDownloads(), 0);
        // The path in the message continues after ".o5m" with a dot: what fails is opening the
        // partial file, not the tile itself.
        QVERIFY(failed.at(0).at(1).toString().contains(QLatin1String("blocker/17/10/20.o5m.")));
        // The local file is opened before the request is sent, so a cache that can't store
        // anything causes no traffic.
        QCOMPARE(m_server.requests.size(), 0);
        QCOMPARE(filesBelow(cacheBase()), QStringList{QStringLiteral("blocker")});
    }

    void testExpire()
    {
        const auto base = Settings::defaultTileCacheBasePath();
        // Guards the next step: base is the default location and not the one of the test
        // environment, and it is about to be deleted with all its content. If the path is not the
        // expected one, QVERIFY leaves the test first.
        QVERIFY(base.contains(QLatin1String("/org.pellan.osm/vectorosm/")));
        QDir(base).removeRecursively();
        const auto now = QDateTime::currentDateTimeUtc();
        writeFile(base + QLatin1String("17/1/1.o5m"), EmptyO5m);
        setMTime(base + QLatin1String("17/1/1.o5m"), now.addDays(-1));
        writeFile(base + QLatin1String("17/1/2.o5m"), EmptyO5m);
        setMTime(base + QLatin1String("17/1/2.o5m"), now.addDays(1));
        writeFile(base + QLatin1String("17/2/1.o5m"), EmptyO5m);
        // Ten seconds past its expiry is enough to be removed. As this is the only tile in 17/2,
        // the directory has to go with it.
        setMTime(base + QLatin1String("17/2/1.o5m"), now.addSecs(-10));
        // Directories that were empty from the start are removed as well, including the parent 16
        // that becomes empty by this.
        QDir().mkpath(base + QLatin1String("16/5"));
        // abandoned partial downloads go, a running one stays
        writeFile(base + QLatin1String("17/1/2.o5m.1-a.part"), "x");
        // The tile this partial file belongs to is still valid, so only the ".part" file may go.
        setMTime(base + QLatin1String("17/1/2.o5m.1-a.part"), now.addDays(-1));
        // the environment override is not swept, except for abandoned partial downloads
        writeFile(cacheBase() + QLatin1String("17/1/1.o5m"), EmptyO5m);
        setMTime(cacheBase() + QLatin1String("17/1/1.o5m"), now.addDays(-1));
        writeFile(cacheBase() + QLatin1String("17/1/1.o5m.1-a.part"), "x");
        // Three hours without a write count as abandoned. The next file has just been written and
        // could belong to a running download of another process, so it has to stay.
        setMTime(cacheBase() + QLatin1String("17/1/1.o5m.1-a.part"), now.addSecs(-3 * 3600));
        writeFile(cacheBase() + QLatin1String("17/1/1.o5m.1-b.part"), "x");

        TileCache cache;
        cache.expire();
        QCOMPARE(filesBelow(base), QStringList{QStringLiteral("17/1/2.o5m")});
        QVERIFY(!QDir(base + QLatin1String("17/2")).exists());
        QVERIFY(!QDir(base + QLatin1String("16")).exists());
        QVERIFY(QDir(base).exists());
        // The tile that expired a day ago is still here: in an overridden location tiles are not
        // removed by age.
        QCOMPARE(filesBelow(cacheBase()), (QStringList{QStringLiteral("17/1/1.o5m"), QStringLiteral("17/1/1.o5m.1-b.part")}));
        QDir(base).removeRecursively();
    }
};

// Provides a QCoreApplication, whose event loop the network transfers and signal spies need,
// without requiring a display.
QTEST_GUILESS_MAIN(TileTest)

#include "tst_tile.moc"
