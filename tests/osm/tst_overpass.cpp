// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tst_overpass_server.h"

#include <osm/datatypes.h>
#include <osm/o5mparser.h>
#include <osm/overpassquery.h>
#include <osm/overpassquerymanager.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace OSM;
using namespace std::chrono_literals;

namespace {
// Converts a shared o5m extract to the XML that a server would send. The result is empty if osmium
// cannot run, which initTestCase() checks once for both places.
QByteArray osmXml(const char *place)
{
    QProcess proc;
    proc.start(
        QStringLiteral("osmium"),
        {QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("osm"), QStringLiteral(SHARED_DATA_DIR "/%1.o5m").arg(QLatin1String(place))});
    proc.waitForFinished(60'000);
    return proc.readAllStandardOutput();
}

// Counts the nodes by reading the o5m file directly, which gives the tests an expected number that
// does not depend on the network or the XML reader. A file that cannot be opened counts as 0.
std::size_t o5mNodeCount(const char *place)
{
    QFile file(QStringLiteral(SHARED_DATA_DIR "/%1.o5m").arg(QLatin1String(place)));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const auto data = file.readAll();
    DataSet dataSet;
    O5mParser(&dataSet).read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
    return dataSet.nodes.size();
}

// The placeholder is replaced for each tile with south, west, north and east.
constexpr char Text[] = "[out:xml];nwr[\"indoor\"]({{bbox}});out;";

// Builds the expected request without using OverpassQuery, so a mistake there cannot cancel itself
// out. "50,8,51,9" stands for latitude 50 to 51 and longitude 8 to 9.
QString textFor(const char *bbox)
{
    return QString::fromLatin1(Text).replace(QLatin1String("{{bbox}}"), QLatin1String(bbox));
}
}

// The two local servers live as long as the test object and record what they are asked. Each test
// chooses their replies, creates its own manager and then compares the recorded queries with the
// expected ones.
class OverpassTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    FakeOverpassServer m_server1;
    FakeOverpassServer m_server2;
    // Both replies are converted once in initTestCase() and reused by the handlers.
    QByteArray m_dresden;
    QByteArray m_berlin;

    // The endpoints are passed through the environment as a comma-separated list, and tests set
    // them before creating their manager.
    void useEndpoints(const QList<FakeOverpassServer *> &servers)
    {
        QStringList urls;
        for (auto *server : servers) {
            urls.push_back(server->url());
        }
        qputenv("GRALIC_OVERPASS_ENDPOINTS", urls.join(u',').toUtf8());
    }

    // Which server gets a tile, and when, is not fixed, so the queries of both are merged and
    // sorted. Expected lists have to be sorted in the same way.
    QStringList allQueries() const
    {
        auto queries = m_server1.queries + m_server2.queries;
        queries.sort();
        return queries;
    }

    // The default tile covers the whole world, so a box stays a single request unless the test
    // passes a smaller size or a timeout splits it.
    std::unique_ptr<OverpassQuery> makeQuery(QRectF box, QSizeF tileSize = {360.0, 180.0})
    {
        auto query = std::make_unique<OverpassQuery>();
        query->setQuery(QString::fromLatin1(Text));
        query->setBoundingBox(box);
        query->setTileSize(tileSize);
        return query;
    }

    /** Runs @p query to its end; false if finished() did not come exactly once. */
    bool run(OverpassQueryManager &manager, OverpassQuery &query)
    {
        // The spy has to be connected before execute(), or an early signal would be missed.
        QSignalSpy finished(&query, &OverpassQuery::finished);
        manager.execute(&query);
        if (!finished.wait(20'000)) {
            return false;
        }
        QTest::qWait(50); // late replies, if any, must not emit again
        return finished.size() == 1;
    }

private Q_SLOTS:
    // Qt Test runs this once before all tests. A failure here stops the run, so later tests can
    // rely on the servers and on both replies.
    void initTestCase()
    {
        QVERIFY(m_server1.isListening());
        QVERIFY(m_server2.isListening());
        m_dresden = osmXml("dresden-apb");
        m_berlin = osmXml("berlin-hbf-indoor");
        QVERIFY(!m_dresden.isEmpty());
        QVERIFY(!m_berlin.isEmpty());
    }

    // Runs before every test function and also before each data row.
    void init()
    {
        // a fresh disk cache for every test
        m_cacheDir = std::make_unique<QTemporaryDir>();
        // Qt takes its cache location from this variable on Linux. A reply cached by an earlier
        // test would otherwise answer a request, and the recorded queries would be too few.
        qputenv("XDG_CACHE_HOME", m_cacheDir->path().toUtf8());
        for (auto *server : {&m_server1, &m_server2}) {
            server->queries.clear();
            // Some handlers capture local variables of their test by reference. Replacing them
            // here keeps a later request from using variables that no longer exist.
            server->handler = [](const QString &) {
                return FakeOverpassServer::Reply{200, "<osm version=\"0.6\"/>"};
            };
        }
        useEndpoints({&m_server1, &m_server2});
    }

    void testQueryText()
    {
        OverpassQuery query;
        query.setQuery(QStringLiteral("way({{bbox}});(._;>;);node({{bbox}});out;"));
        // QRectF holds longitude, latitude, width and height, so 8.5, 50, 0.25, 0.1 becomes south
        // 50, west 8.5, north 50.1, east 8.75. Both placeholders have to be replaced.
        QCOMPARE(query.query(QRectF(8.5, 50.0, 0.25, 0.1)), QStringLiteral("way(50,8.5,50.1,8.75);(._;>;);node(50,8.5,50.1,8.75);out;"));
        // Numbers are written with six significant digits: -33.3333333 becomes -33.3333, and the
        // east side, -0.1234567 + 1, becomes 0.876543.
        QCOMPARE(query.query(QRectF(-0.1234567, -33.3333333, 1.0, 0.5)),
                 QStringLiteral("way(-33.3333,-0.123457,-32.8333,0.876543);(._;>;);node(-33.3333,-0.123457,-32.8333,0.876543);out;"));
    }

    void testTiling_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QSizeF>("tileSize");
        QTest::addColumn<QStringList>("boxes");
        // Width 2 / 0.5 gives four columns and height 1 / 0.5 gives two rows, so eight tiles are
        // requested.
        QTest::newRow("2x1 by 0.5") << QRectF(8.0, 50.0, 2.0, 1.0) << QSizeF(0.5, 0.5)
                                    << QStringList{QStringLiteral("50,8,50.5,8.5"),  QStringLiteral("50,8.5,50.5,9"), QStringLiteral("50,9,50.5,9.5"),
                                                   QStringLiteral("50,9.5,50.5,10"), QStringLiteral("50.5,8,51,8.5"), QStringLiteral("50.5,8.5,51,9"),
                                                   QStringLiteral("50.5,9,51,9.5"),  QStringLiteral("50.5,9.5,51,10")};
        QTest::newRow("smaller than a tile") << QRectF(8.5, 50.0, 0.25, 0.1) << QSizeF(1.0, 1.0) << QStringList{QStringLiteral("50,8.5,50.1,8.75")};
        // Width 1.5 holds one whole tile of 1.0, and the rest widens that tile instead of adding
        // another. A tile can therefore be larger than the size asked for.
        QTest::newRow("remainder spread over the tiles")
            << QRectF(8.0, 50.0, 1.5, 0.5) << QSizeF(1.0, 1.0) << QStringList{QStringLiteral("50,8,50.5,9.5")};
        QTest::newRow("default tile size") << QRectF(8.0, 50.0, 1.0, 1.0) << QSizeF(360.0, 180.0) << QStringList{QStringLiteral("50,8,51,9")};
    }
    void testTiling()
    {
        QFETCH(QRectF, box);
        QFETCH(QSizeF, tileSize);
        QFETCH(QStringList, boxes);

        OverpassQueryManager manager;
        // A short cooldown keeps the waiting time between requests from slowing down the test.
        manager.setCooldown(1ms);
        auto query = makeQuery(box, tileSize);
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::NoError);
        QStringList expected;
        for (const auto &b : boxes) {
            expected.push_back(textFor(qPrintable(b)));
        }
        expected.sort();
        // Comparing the complete lists finds missing and repeated tiles as well as wrong borders.
        QCOMPARE(allQueries(), expected);
        // both endpoints share the work
        if (boxes.size() > 2) {
            QVERIFY(!m_server1.queries.isEmpty());
            QVERIFY(!m_server2.queries.isEmpty());
        }
    }

    // invalid queries end with a query error from the event loop, without any request
    void testInvalid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QSizeF>("tileSize");
        QTest::newRow("empty text") << QString() << QRectF(8.0, 50.0, 1.0, 1.0) << QSizeF(1.0, 1.0);
        QTest::newRow("empty box") << QString::fromLatin1(Text) << QRectF(8.0, 50.0, 0.0, 1.0) << QSizeF(1.0, 1.0);
        QTest::newRow("negative box") << QString::fromLatin1(Text) << QRectF(8.0, 50.0, 1.0, -1.0) << QSizeF(1.0, 1.0);
        QTest::newRow("zero tile size") << QString::fromLatin1(Text) << QRectF(8.0, 50.0, 1.0, 1.0) << QSizeF(0.0, 0.0);
        // Each dimension is zero on its own in one of these two rows, so checking just one of
        // them, or their product with a sign, is not enough to cover the table.
        QTest::newRow("zero tile width") << QString::fromLatin1(Text) << QRectF(8.0, 50.0, 1.0, 1.0) << QSizeF(0.0, 1.0);
        QTest::newRow("zero tile height") << QString::fromLatin1(Text) << QRectF(8.0, 50.0, 1.0, 1.0) << QSizeF(1.0, 0.0);
        QTest::newRow("negative tile size") << QString::fromLatin1(Text) << QRectF(8.0, 50.0, 1.0, 1.0) << QSizeF(-1.0, 1.0);
        QTest::newRow("infinite box") << QString::fromLatin1(Text) << QRectF(8.0, 50.0, qInf(), 1.0) << QSizeF(1.0, 1.0);
        // 360 / 1e-6 by 180 / 1e-6 is about 6.5e16 tiles, far beyond 32 bits, so the size has to
        // be rejected before any tile is created.
        QTest::newRow("absurd tile count") << QString::fromLatin1(Text) << QRectF(-180.0, -90.0, 360.0, 180.0) << QSizeF(1e-6, 1e-6);
    }
    void testInvalid()
    {
        QFETCH(QString, text);
        QFETCH(QRectF, box);
        QFETCH(QSizeF, tileSize);

        OverpassQueryManager manager;
        OverpassQuery query;
        query.setQuery(text);
        query.setBoundingBox(box);
        query.setTileSize(tileSize);
        QSignalSpy finished(&query, &OverpassQuery::finished);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid Overpass query")));
        manager.execute(&query);
        // The signal must not come from within execute(). A caller may still be setting up when
        // that call returns, so the error is delivered later by the event loop.
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait());
        QCOMPARE(query.error(), OverpassQuery::QueryError);
        // Leaves time for a second signal, which the next line rules out.
        QTest::qWait(20);
        QCOMPARE(finished.size(), 1);
        QVERIFY(allQueries().isEmpty());
    }

    void testData()
    {
        // The text ",8," is in the west query "50,8,51,9" but not in the east one "50,9,51,10", so
        // each tile gets its own data whichever server is asked.
        m_server1.handler = m_server2.handler = [this](const QString &query) {
            // west tile: Dresden, east tile: Berlin
            return FakeOverpassServer::Reply{200, query.contains(QLatin1String(",8,")) ? m_dresden : m_berlin};
        };
        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 2.0, 1.0), QSizeF(1.0, 1.0));
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::NoError);
        QCOMPARE(allQueries().size(), 2);
        // The sum shows that the nodes of both tiles are merged into one result and that neither
        // reply replaces the other.
        QCOMPARE(query->result().nodes.size(), o5mNodeCount("dresden-apb") + o5mNodeCount("berlin-hbf-indoor"));
        QVERIFY(!query->result().ways.empty());
        QVERIFY(!query->result().relations.empty());

        const auto result = query->takeResult();
        // Taking the result moves it out of the query, which is left empty.
        QVERIFY(query->result().nodes.empty());
        QCOMPARE(result.nodes.size(), o5mNodeCount("dresden-apb") + o5mNodeCount("berlin-hbf-indoor"));
    }

    void testCacheHit()
    {
        m_server1.handler = m_server2.handler = [this](const QString &) {
            return FakeOverpassServer::Reply{200, m_dresden};
        };
        const QRectF box(13.0, 51.0, 1.0, 1.0);
        {
            // This manager is destroyed at the end of the block, so the second one cannot answer
            // from anything held in memory.
            OverpassQueryManager manager;
            manager.setCooldown(1ms);
            auto query = makeQuery(box);
            QVERIFY(run(manager, *query));
            QCOMPARE(query->error(), OverpassQuery::NoError);
        }
        // The cache starts out empty, so the first run has to reach a server. The unchanged count
        // after the second run then proves that no further request was made.
        QCOMPARE(allQueries().size(), 1);

        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(box);
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::NoError);
        QCOMPARE(allQueries().size(), 1); // answered from the disk cache
        QCOMPARE(query->result().nodes.size(), o5mNodeCount("dresden-apb"));
    }

    void testRateLimit()
    {
        // With a single endpoint all retries go to the same server, so the cooldown grows in a
        // fixed sequence.
        useEndpoints({&m_server1});
        int calls = 0;
        m_server1.handler = [this, &calls](const QString &) {
            // The first two calls are refused and the third one succeeds.
            return ++calls <= 2 ? FakeOverpassServer::Reply{429, "Too many requests"} : FakeOverpassServer::Reply{200, m_dresden};
        };
        OverpassQueryManager manager;
        manager.setCooldown(10ms);
        auto query = makeQuery(QRectF(13.0, 51.0, 1.0, 1.0));
        // The cooldown doubles with each refusal, from 10 ms to 20 ms and then 40 ms. The test
        // fails if either message is missing.
        QTest::ignoreMessage(QtDebugMsg, "rate limit error, increasing cooldown time to 0.02 seconds");
        QTest::ignoreMessage(QtDebugMsg, "rate limit error, increasing cooldown time to 0.04 seconds");
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::NoError);
        // The same tile is asked for three times: a rate limit leads to a repeat, not to a split
        // or an error.
        QCOMPARE(m_server1.queries, QStringList(3, textFor("51,13,52,14")));
        QCOMPARE(query->result().nodes.size(), o5mNodeCount("dresden-apb"));
    }

    void testTimeoutSplitting()
    {
        // The server reports a timeout with status 200 and a remark in the document, here after
        // one node that was already sent.
        const auto timedOut = QByteArray("<osm version=\"0.6\"><node id=\"1\" lat=\"51.5\" lon=\"13.5\"/>"
                                         "<remark> runtime error: Query timed out in \"query\" at line 1 after 25 seconds. </remark></osm>");
        // Only the full box times out. Of its quarters, the south-west one returns Dresden and the
        // other three are empty.
        m_server1.handler = m_server2.handler = [&](const QString &query) {
            if (query == textFor("50,8,52,10")) {
                return FakeOverpassServer::Reply{200, timedOut};
            }
            return FakeOverpassServer::Reply{200, query == textFor("50,8,51,9") ? m_dresden : QByteArray("<osm/>")};
        };
        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 2.0, 2.0));
        QTest::ignoreMessage(QtDebugMsg, "Splitting task due to query timeout: QRectF(8,50 2x2)");
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::NoError);
        // The 2x2 box is cut at its centre, latitude 51 and longitude 9, which gives four 1x1
        // quarters besides the original request.
        QStringList expected{textFor("50,8,52,10"), textFor("50,8,51,9"), textFor("50,9,51,10"), textFor("51,8,52,9"), textFor("51,9,52,10")};
        expected.sort();
        QCOMPARE(allQueries(), expected);
        // The extra node is the one sent before the timeout, so the partial reply is kept in the
        // result.
        QCOMPARE(query->result().nodes.size(), o5mNodeCount("dresden-apb") + 1);
    }

    void testTimeoutAtMinimumSize()
    {
        m_server1.handler = m_server2.handler = [](const QString &) {
            return FakeOverpassServer::Reply{200, "<osm><remark>runtime error: Query timed out after 25 seconds.</remark></osm>"};
        };
        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 2.0, 2.0));
        // The 2x2 box can be split once into 1x1 quarters, which are already at the minimum and
        // cannot be split again.
        query->setMinimumTileSize(QSizeF(1.0, 1.0));
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::QueryTimeout);
        // split once, then given up at the first quarter that timed out again
        const auto queries = allQueries();
        QVERIFY(queries.contains(textFor("50,8,52,10")));
        QVERIFY(queries.size() > 1);
        // At most the full box and its four quarters are requested. The exact number is left open,
        // because it depends on how many requests were already under way at the first failure.
        QVERIFY(queries.size() <= 5);
    }

    void testQueryError()
    {
        m_server1.handler = m_server2.handler = [](const QString &) {
            // The status is fine but the document is cut off, so the failure comes from reading
            // the data and is reported as a query error, not a network error.
            return FakeOverpassServer::Reply{200, "<osm><node id=\"1\" lat=\"1\" lon=\"2\">"};
        };
        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 1.0, 1.0));
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::QueryError);
    }

    void testNetworkError_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("bad request") << 400;
        QTest::newRow("not found") << 404;
    }
    void testNetworkError()
    {
        QFETCH(int, status);
        // Only the second of four tiles fails, and the status is captured by value because the
        // handler outlives this function.
        m_server1.handler = m_server2.handler = [status](const QString &query) {
            return query == textFor("50,9,51,10") ? FakeOverpassServer::Reply{status, "oops"} : FakeOverpassServer::Reply{200, "<osm/>"};
        };
        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 4.0, 1.0), QSizeF(1.0, 1.0));
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::NetworkError);
        // the remaining tiles were dropped
        QVERIFY(allQueries().size() < 4);
    }

    void testConnectionRefused()
    {
        // Finds a port that nobody listens on: the system picks a free one, and the server closes
        // it again at the end of the block.
        quint16 port = 0;
        {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            port = closed.serverPort();
        }
        // Set directly, as useEndpoints() needs a running server object to take the address from.
        qputenv("GRALIC_OVERPASS_ENDPOINTS", QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/api/interpreter");
        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 1.0, 1.0));
        QVERIFY(run(manager, *query));
        QCOMPARE(query->error(), OverpassQuery::NetworkError);
    }

    void testDestroyWhileRunning()
    {
        // Held by a pointer so that the test can destroy it at a chosen moment while the query
        // continues to exist.
        auto manager = std::make_unique<OverpassQueryManager>();
        manager->setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 4.0, 1.0), QSizeF(1.0, 1.0));
        manager->execute(query.get());
        // Waits until a request has reached a server. Destroying the manager earlier would not
        // test a reply that is still under way.
        QTRY_VERIFY(!allQueries().isEmpty());
        manager.reset();
        QTest::qWait(50); // replies in flight must not reach the destroyed manager
    }

    // the query text reaches the server as written, whatever characters it holds
    void testEncoding()
    {
        OverpassQueryManager manager;
        manager.setCooldown(1ms);
        auto query = makeQuery(QRectF(8.0, 50.0, 1.0, 1.0));
        // Replaces the default text with characters that have a meaning in URLs and form data: an
        // unescaped plus would arrive as a space, and an ampersand would end the value. The last
        // letter needs UTF-8.
        query->setQuery(QStringLiteral("nwr[\"name\"~\"a+b &c=d #1 ü\"]({{bbox}});out;"));
        QVERIFY(run(manager, *query));
        QCOMPARE(allQueries(), QStringList{QStringLiteral("nwr[\"name\"~\"a+b &c=d #1 ü\"](50,8,51,9);out;")});
    }
};

// A core application without a GUI is enough, as the network code and the signal spies need just
// an event loop.
QTEST_GUILESS_MAIN(OverpassTest)
#include "tst_overpass.moc"
