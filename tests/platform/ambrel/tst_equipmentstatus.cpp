// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "locationrows.h"
#include "tst_feedserver.h"

#include <ambrel/equipmentstatusmodel.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Ambrel;

namespace {
// Reads facilities.json as it lies on disk, so refresh() can edit a copy of the same list the
// server first hands out. Text that does not parse as a JSON array gives an empty array.
QJsonArray fixture()
{
    QFile f(QStringLiteral(TEST_SOURCE_DIR "/data/facilities.json"));
    f.open(QFile::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).array();
}

const QString Path = QStringLiteral("/fasta/v2/facilities");
}

// Runs EquipmentStatusModel against a TestFeedServer inside the test, or against the fixture file
// directly. The tests follow one pattern: configure the model, set the URL last because that
// starts the load, then let the QTRY macros spin the event loop until the expected state appears.
// Tests of later refreshes first wait for the three good rows, then swap the server's reply and
// watch what the model makes of it.
class EquipmentStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode has to come first: it redirects writableLocation() to a separate test
        // directory. In the other order the next statement would delete the user's real cache.
        // Clearing it keeps replies cached by an earlier run from answering for the server.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.pellan.osm/facility-status-cache"))
            .removeRecursively();
    }

    void load_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("http") << false;
        QTest::newRow("file") << true;
    }

    void load()
    {
        QFETCH(bool, fromFile);
        TestFeedServer server;
        server.serveFile(Path, QStringLiteral("facilities.json"));
        EquipmentStatusModel model;
        QAbstractItemModelTester tester(&model);
        // Set before the URL, since the check at the end looks at the very first request.
        model.setRequestHeader("DB-Api-Key", "s3cret");
        model.setUrl(fromFile ? QUrl::fromLocalFile(QStringLiteral(TEST_SOURCE_DIR "/data/facilities.json")) : QUrl(server.base() + Path));
        QTRY_COMPARE(model.rowCount(), 3);
        QVERIFY(!model.hasError());
        // unknown state, no position, a position off the globe and no number are left out
        QCOMPARE(identifiers(model), (QStringList{QStringLiteral("10561326"), QStringLiteral("10561327"), QStringLiteral("10561328")}));

        const auto broken = rows(model)[0];
        QCOMPARE(broken.type(), Location::Type::Equipment);
        QCOMPARE(broken.latitude(), 52.525029f);
        QCOMPARE(broken.longitude(), 13.36962f);
        QCOMPARE(broken.name(), QStringLiteral("zu Gleis 11/12"));
        QCOMPARE(broken.equipment().type(), Equipment::Elevator);
        QCOMPARE(broken.equipment().disruptionEffect(), Equipment::NoService);
        QCOMPARE(broken.equipment().stationIdentifier(), QStringLiteral("1071"));
        // The generic data() variant and the typed equipment() accessor have to lead to the same
        // piece of equipment.
        QCOMPARE(broken.data().value<Equipment>().identifier(), QStringLiteral("10561326"));
        QCOMPARE(rows(model)[1].equipment().disruptionEffect(), Equipment::NormalService);
        QCOMPARE(rows(model)[2].equipment().type(), Equipment::Escalator);
        // A local file is read without any request to the server, so there is a header to check
        // only in the http row. The name was set in mixed case but is looked up in lower case.
        if (!fromFile) {
            QCOMPARE(server.requests.value(0).headers.value("db-api-key"), "s3cret");
        }
    }

    // the status says when a load is over, also when it leaves no row in the box
    void status_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rows");
        QTest::newRow("loaded") << Path << QRectF() << int(AbstractLocationModel::Ready) << 3;
        // The rectangle holds longitude in x and latitude in y, here 8.5 to 8.51 and 47.3 to
        // 47.31, far from the fixture's elevator at 13.37, 52.53. The null QRectF of the other
        // rows means no filter.
        QTest::newRow("nothing in the box") << Path << QRectF(8.5, 47.3, 0.01, 0.01) << int(AbstractLocationModel::Ready) << 0;
        QTest::newRow("404") << QStringLiteral("/nothing/here") << QRectF() << int(AbstractLocationModel::Error) << 0;
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/facilities") << QRectF() << int(AbstractLocationModel::Error) << 0;
    }

    void status()
    {
        QFETCH(QString, url);
        QFETCH(QRectF, box);
        QFETCH(int, status);
        QFETCH(int, rows);
        TestFeedServer server;
        server.serveFile(Path, QStringLiteral("facilities.json"));
        EquipmentStatusModel model;
        QCOMPARE(model.status(), AbstractLocationModel::Null);
        // Created before the URL is set, or the change from Null to Loading would be missed and
        // the count at the end would be one short.
        QSignalSpy changed(&model, &AbstractLocationModel::statusChanged);
        model.setBoundingBox(box);
        // A leading slash marks a path on the test server, whose port is known only at run time.
        // Anything else, such as the ftp address, is passed on as it stands.
        model.setUrl(QUrl(url.startsWith(QLatin1Char('/')) ? server.base() + url : url));
        QTRY_COMPARE(int(model.status()), status);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.hasError(), status == AbstractLocationModel::Error);
        // Loading, then how it went
        QCOMPARE(changed.size(), 2);
    }

    void refresh()
    {
        TestFeedServer server;
        server.serveFile(Path, QStringLiteral("facilities.json"));
        EquipmentStatusModel model;
        QAbstractItemModelTester tester(&model);
        // With 50 ms between refreshes, many fit into the five seconds that QTRY_COMPARE waits by
        // default.
        model.setMinimumRefreshInterval(50);
        model.setRefreshInterval(50);
        model.setUrl(QUrl(server.base() + Path));
        QTRY_COMPARE(model.rowCount(), 3);

        // The spies start after the first load, so its insertions are not counted. Refreshes that
        // bring the same list again must not emit anything either, or the exact counts below would
        // not hold.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // the broken elevator is mended, the escalator drops out, the unknown one reports in
        auto list = fixture();
        // toObject() returns a copy, so the edited object has to be written back into the list.
        auto first = list[0].toObject();
        first.insert(QLatin1String("state"), QLatin1String("ACTIVE"));
        list[0] = first;
        list.removeAt(2);
        // The removal above has moved the entry with the unknown state from index 3 to index 2.
        auto unknown = list[2].toObject();
        unknown.insert(QLatin1String("state"), QLatin1String("INACTIVE"));
        list[2] = unknown;
        server.serve(Path, QJsonDocument(list).toJson());

        QTRY_COMPARE(identifiers(model), (QStringList{QStringLiteral("10561326"), QStringLiteral("10561327"), QStringLiteral("10561329")}));
        QCOMPARE(rows(model)[0].equipment().disruptionEffect(), Equipment::NormalService);
        QCOMPARE(rows(model)[2].equipment().disruptionEffect(), Equipment::NoService);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(removed.size(), 1);
        // Argument 1 of rowsRemoved and rowsInserted is the first row affected. The escalator
        // leaves row 2 and the newly reported elevator takes the same row, while the mended one in
        // row 0 gets a dataChanged of its own.
        QCOMPARE(removed[0][1].toInt(), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 2);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        QCOMPARE(changed[0][1].toModelIndex().row(), 0);

        // an empty list is a station without equipment, not an error
        server.serve(Path, "[]");
        QTRY_COMPARE(model.rowCount(), 0);
        QVERIFY(!model.hasError());
    }

    void badFeed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stall");
        QTest::newRow("malformed") << 200 << QByteArray("[{\"equipmentnumber\": 1,") << false;
        QTest::newRow("object") << 200 << QByteArray("{\"errNo\": 401, \"errMsg\": \"unauthorized\"}") << false;
        // No body at all is an error, unlike the valid empty list "[]" in refresh(), which clears
        // the rows.
        QTest::newRow("empty") << 200 << QByteArray() << false;
        // Valid JSON and even an array, but without a single usable entry, so it must not pass for
        // a station without equipment.
        QTest::newRow("wrong types") << 200 << QByteArray("[1, \"two\", {\"equipmentnumber\": [], \"type\": 5}]") << false;
        QTest::newRow("500") << 500 << QByteArray("broken") << false;
        QTest::newRow("401") << 401 << QByteArray("no key") << false;
        // The body does not matter here, as a stalled reply stops after its header. Only the
        // transfer timeout of 300 ms ends the request.
        QTest::newRow("hangs") << 200 << QByteArray("[]") << true;
    }

    void badFeed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stall);

        TestFeedServer server;
        server.serveFile(Path, QStringLiteral("facilities.json"));
        EquipmentStatusModel model;
        QAbstractItemModelTester tester(&model);
        model.setMinimumRefreshInterval(50);
        model.setRefreshInterval(50);
        model.setTransferTimeout(300);
        model.setUrl(QUrl(server.base() + Path));
        QTRY_COMPARE(model.rowCount(), 3);
        // Kept for comparison: a failed refresh must leave the last good rows in place, and the
        // recovery must bring back the same ones.
        const auto before = rows(model);

        const auto good = server.replies.value(Path);
        // Written straight into the table because serve() always sets stall to false.
        server.replies[Path] = TestFeedServer::Reply{status, body, stall};
        QTRY_VERIFY(model.hasError());
        QCOMPARE(model.status(), AbstractLocationModel::Error);
        QCOMPARE(rows(model), before);
        server.replies[Path] = good;
        QTRY_VERIFY(!model.hasError());
        QCOMPARE(model.status(), AbstractLocationModel::Ready);
        QCOMPARE(rows(model), before);
    }
};

// Runs with a QCoreApplication, which gives the event loop that network and timers need without
// requiring a display.
QTEST_GUILESS_MAIN(EquipmentStatusTest)
#include "tst_equipmentstatus.moc"
