// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "locationrows.h"
#include "tst_feedserver.h"

#include <ambrel/gbfslocationmodel.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Ambrel;

namespace {
// Returns a default Location when no row has the identifier, so a missing row shows up as a failed
// comparison in the caller. The result is a copy and outlives the temporary list of rows.
Location find(const QAbstractItemModel &model, const QString &identifier)
{
    const auto all = rows(model);
    const auto it = std::find_if(all.begin(), all.end(), [&identifier](const Location &loc) {
        return loc.identifier() == identifier;
    });
    return it == all.end() ? Location() : *it;
}

// Returns the document with any "{base}" still in it; serve() fills that in when the document is
// put on the server.
QJsonObject fixture(const QString &file)
{
    QFile f(QStringLiteral(TEST_SOURCE_DIR "/data/") + file);
    f.open(QFile::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// replaces data[key] of a feed document
QByteArray withList(QJsonObject doc, const QString &key, const QJsonArray &list)
{
    // Qt's JSON classes work on values: data is a copy, and the change reaches the result only by
    // inserting it back. The caller's document stays as it was, and the other keys of the feed are
    // kept.
    auto data = doc.value(QLatin1String("data")).toObject();
    data.insert(key, list);
    doc.insert(QLatin1String("data"), data);
    return QJsonDocument(doc).toJson();
}

// Longitude in x and latitude in y, so the box spans 13.3675 to 13.371 and 52.5233 to 52.5268.
// Station 101 at 13.3692, 52.52545 lies inside.
const QRectF BerlinHbf(13.3675, 52.5233, 0.0035, 0.0035);

using Statuses = QList<AbstractLocationModel::Status>;

// The using declaration makes refreshDelay() publicly callable, so the refreshDelay() test can
// check the arithmetic without a server or any waiting.
class ProbeModel : public GbfsLocationModel
{
public:
    using AbstractLocationModel::refreshDelay;
};
}

// Drives GbfsLocationModel through whole sets of feeds: the model loads the discovery file,
// follows the URLs in it and merges stations, their status and free vehicles into rows.
// TestFeedServer answers from fixture directories, with single feeds replaced to simulate changes
// and failures. The tests set the URL last, wait with the QTRY macros, and then check rows, status
// and the model signals. Where rows must survive, they are recorded before the change and compared
// afterwards.
class GbfsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode must be on before the path is computed, because it moves the cache location
        // away from the user's own. The cache is then emptied so that feeds stored by an earlier
        // run cannot stand in for the server's replies.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.pellan.osm/gbfs-cache"))
            .removeRecursively();
    }

    void load_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("stationName");
        QTest::newRow("2.3") << "gbfs2"
                             << "en"
                             << "Spree Bikes"
                             << "Hauptbahnhof / Europaplatz";
        // This fixture has its texts in several languages, so the same directory must give
        // different names in this row and the next.
        QTest::newRow("3.0") << "gbfs3"
                             << "en"
                             << "Spree Bikes"
                             << "Central Station / Europaplatz";
        QTest::newRow("3.0 de") << "gbfs3"
                                << "de"
                                << "Spree-Räder"
                                << "Hauptbahnhof / Europaplatz";
    }

    void load()
    {
        QFETCH(QString, dir);
        QFETCH(QString, language);
        QFETCH(QString, network);
        QFETCH(QString, stationName);

        TestFeedServer server;
        server.serveDirectory(dir);
        GbfsLocationModel model;
        QAbstractItemModelTester tester(&model);
        // Language, user agent and header are all set before the URL, since they have to apply
        // from the first request on.
        model.setLanguage(language);
        model.setUserAgent("AmbrelTest/1.0");
        model.setRequestHeader("X-Api-Key", "s3cret");
        model.setUrl(QUrl(server.base() + QLatin1Char('/') + dir + QLatin1String("/gbfs.json")));
        // The full list is compared as soon as there is any row, so the first load has to show its
        // rows complete and not feed by feed.
        QTRY_VERIFY(model.rowCount() > 0);
        QVERIFY2(!model.hasError(), qPrintable(model.errorMessage()));
        QCOMPARE(model.networkName(), network);

        // invalid positions, reserved vehicles and vehicles in a dock are left out
        QCOMPARE(identifiers(model),
                 (QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("s-17"), QStringLiteral("e-3")}));

        const auto europaplatz = find(model, QStringLiteral("101"));
        QCOMPARE(europaplatz.type(), Location::Type::RentalVehicleStation);
        QCOMPARE(europaplatz.name(), stationName);
        QCOMPARE(europaplatz.streetAddress(), QStringLiteral("Europaplatz 1"));
        QCOMPARE(europaplatz.postalCode(), QStringLiteral("10557"));
        QCOMPARE(europaplatz.latitude(), 52.52545f);
        QCOMPARE(europaplatz.longitude(), 13.3692f);
        const auto station = europaplatz.rentalVehicleStation();
        QCOMPARE(station.capacity(), 10);
        // The total matches the split by type: one bicycle, two pedelecs and no kick scooter.
        QCOMPARE(station.availableVehicles(), 3);
        QCOMPARE(station.availableVehicles(RentalVehicle::Bicycle), 1);
        QCOMPARE(station.availableVehicles(RentalVehicle::Pedelec), 2);
        QCOMPARE(station.availableVehicles(RentalVehicle::ElectricKickScooter), 0);
        QCOMPARE(station.network().name(), network);

        // bikes in the docks of a station that does not rent are not available
        const auto washingtonplatz = find(model, QStringLiteral("102")).rentalVehicleStation();
        QVERIFY(!washingtonplatz.isRenting());
        QCOMPARE(washingtonplatz.availableVehicles(), 0);
        QCOMPARE(washingtonplatz.availableVehicles(RentalVehicle::Bicycle), 0);

        const auto scooter = find(model, QStringLiteral("s-17"));
        QCOMPARE(scooter.type(), Location::Type::RentalVehicle);
        // The vehicle is taken from the generic data() variant here and through rentalVehicle()
        // for e-3 below, so both ways are covered.
        const auto vehicle = scooter.data().value<RentalVehicle>();
        QCOMPARE(vehicle.type(), RentalVehicle::ElectricKickScooter);
        QCOMPARE(vehicle.remainingRange(), 4000);
        QCOMPARE(vehicle.network().name(), network);
        QCOMPARE(find(model, QStringLiteral("e-3")).rentalVehicle().type(), RentalVehicle::Pedelec);

        // Without this check the loop would pass even if nothing had been recorded. It covers the
        // discovery request and the feed requests alike, as each needs the headers.
        QVERIFY(!server.requests.isEmpty());
        for (const auto &request : std::as_const(server.requests)) {
            QCOMPARE(request.headers.value("user-agent"), "AmbrelTest/1.0");
            QCOMPARE(request.headers.value("x-api-key"), "s3cret");
        }
    }

    // the status says when a load is over, also when it leaves no row in the box
    void status_data()
    {
        QTest::addColumn<QString>("badFeed");
        QTest::addColumn<int>("httpStatus"); // of the bad feed; 0 hangs
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<Statuses>("statuses");
        QTest::addColumn<QStringList>("rows");
        using S = AbstractLocationModel::Status;
        const QStringList all{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("s-17"), QStringLiteral("e-3")};
        QTest::newRow("loaded") << QString() << 200 << QRectF() << Statuses{S::Loading, S::Ready} << all;
        // The box lies far from all fixture positions. Loading still has to end in Ready, or a
        // user of the model could not tell an empty area from a load in progress.
        QTest::newRow("nothing in the box") << QString() << 200 << QRectF(8.5, 47.3, 0.01, 0.01) << Statuses{S::Loading, S::Ready} << QStringList();
        // Without the discovery file no feed URL is known, so there is nothing to show.
        QTest::newRow("discovery fails") << "gbfs" << 404 << QRectF() << Statuses{S::Loading, S::Error} << QStringList();
        // the feeds that did answer are shown, though the last one to finish failed
        QTest::newRow("last feed fails") << "vehicle_types" << 0 << QRectF() << Statuses{S::Loading, S::Error} << all;
    }

    void status()
    {
        QFETCH(QString, badFeed);
        QFETCH(int, httpStatus);
        QFETCH(QRectF, box);
        QFETCH(Statuses, statuses);
        QFETCH(QStringList, rows);

        TestFeedServer server;
        server.serveDirectory(QStringLiteral("gbfs2"));
        if (!badFeed.isEmpty()) {
            // Replaces one feed after the directory has been served. A status of 0 makes the last
            // field true, so the reply hangs until the transfer timeout of 300 ms, which makes
            // that feed the last to finish.
            server.replies[QLatin1String("/gbfs2/") + badFeed + QLatin1String(".json")] = TestFeedServer::Reply{httpStatus, "{}", httpStatus == 0};
        }
        GbfsLocationModel model;
        QAbstractItemModelTester tester(&model);
        QCOMPARE(model.status(), AbstractLocationModel::Null);
        Statuses seen;
        // Records the status at the moment of each signal, so the test sees the order of states
        // and not just how many changes there were. It is connected before the URL is set to catch
        // Loading.
        connect(&model, &AbstractLocationModel::statusChanged, &model, [&seen, &model]() {
            seen.push_back(model.status());
        });
        model.setTransferTimeout(300);
        model.setBoundingBox(box);
        model.setUrl(QUrl(server.base() + QLatin1String("/gbfs2/gbfs.json")));
        // Waits for the number of changes first; the next line then compares the sequence, which
        // gives a readable message when a state is wrong.
        QTRY_COMPARE(seen.size(), statuses.size());
        QCOMPARE(seen, statuses);
        QCOMPARE(identifiers(model), rows);
        QCOMPARE(model.hasError(), statuses.back() == AbstractLocationModel::Error);

        // Clearing the URL has to take effect within the call: the status is compared at once,
        // without going back to the event loop.
        model.setUrl({});
        QCOMPARE(model.status(), AbstractLocationModel::Null);
    }

    void boundingBox()
    {
        TestFeedServer server;
        server.serveDirectory(QStringLiteral("gbfs2"));
        GbfsLocationModel model;
        QAbstractItemModelTester tester(&model);
        model.setUrl(QUrl(server.base() + QLatin1String("/gbfs2/gbfs.json")));
        QTRY_COMPARE(model.rowCount(), 5);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // The box is applied to data already loaded, so the rows are compared directly without
        // waiting. Station 103 and vehicle e-3 lie outside and go.
        model.setBoundingBox(BerlinHbf);
        QCOMPARE(identifiers(model), (QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("s-17")}));
        model.setBoundingBox({});
        // Rows that come back are appended behind those that stayed. 103 and e-3 therefore follow
        // s-17, unlike the order after a first load.
        QCOMPARE(identifiers(model),
                 (QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("s-17"), QStringLiteral("103"), QStringLiteral("e-3")}));
        // Both changes must be made by removing and inserting rows, as a reset would cost views
        // their selection and scroll position.
        QCOMPARE(reset.size(), 0);
    }

    void refresh()
    {
        TestFeedServer server;
        server.serveDirectory(QStringLiteral("gbfs2"));
        GbfsLocationModel model;
        QAbstractItemModelTester tester(&model);
        // By default even a ttl of zero means a wait of 30 seconds, as refreshDelay_data()
        // expects, far beyond the five seconds of the QTRY macros.
        model.setMinimumRefreshInterval(50);
        model.setUrl(QUrl(server.base() + QLatin1String("/gbfs2/gbfs.json")));
        QTRY_COMPARE(model.rowCount(), 5);
        const auto before = rows(model);

        // Attached only after the first load, so they record nothing but the effects of the edited
        // feeds.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // station 101 loses two bikes, 103 closes, 106 opens
        auto info = fixture(QStringLiteral("gbfs2/station_information.json"));
        auto infoList = info.value(QLatin1String("data")).toObject().value(QLatin1String("stations")).toArray();
        infoList.removeAt(2);
        // The new station has just an identifier, a name and a position; the optional fields are
        // left out.
        infoList.push_back(QJsonObject{{QStringLiteral("station_id"), QStringLiteral("106")},
                                       {QStringLiteral("name"), QStringLiteral("Invalidenstraße")},
                                       {QStringLiteral("lat"), 52.5262},
                                       {QStringLiteral("lon"), 13.3701}});
        auto status = fixture(QStringLiteral("gbfs2/station_status.json"));
        auto statusList = status.value(QLatin1String("data")).toObject().value(QLatin1String("stations")).toArray();
        auto first = statusList[0].toObject();
        first.insert(QLatin1String("num_bikes_available"), 1);
        // Total and breakdown are changed together to agree on one vehicle. The new list has no
        // pedelec entry, so that count must drop from 2 to 0 and not keep its old value.
        first.insert(QLatin1String("vehicle_types_available"),
                     QJsonArray{QJsonObject{{QStringLiteral("vehicle_type_id"), QStringLiteral("bike")}, {QStringLiteral("count"), 1}}});
        statusList[0] = first;
        // Station 103 has to leave the status feed as well as the information feed, and 106 has to
        // enter both.
        statusList.removeAt(2);
        statusList.push_back(QJsonObject{
            {QStringLiteral("station_id"), QStringLiteral("106")}, {QStringLiteral("num_bikes_available"), 2}, {QStringLiteral("is_renting"), true}});
        server.serve(QStringLiteral("/gbfs2/station_information.json"), withList(info, QStringLiteral("stations"), infoList));
        server.serve(QStringLiteral("/gbfs2/station_status.json"), withList(status, QStringLiteral("stations"), statusList));

        QTRY_COMPARE(
            identifiers(model),
            (QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("s-17"), QStringLiteral("e-3"), QStringLiteral("106")}));
        // Information and status come in separate replies, so the list of rows can be right before
        // the counts are. That is why this waits a second time.
        QTRY_COMPARE(find(model, QStringLiteral("101")).rentalVehicleStation().availableVehicles(), 1);
        QCOMPARE(find(model, QStringLiteral("101")).rentalVehicleStation().availableVehicles(RentalVehicle::Pedelec), 0);
        // The status of 106 gives two vehicles without saying of which type, so they must not be
        // counted as bicycles.
        QCOMPARE(find(model, QStringLiteral("106")).rentalVehicleStation().availableVehicles(RentalVehicle::Bicycle), 0);

        QCOMPARE(reset.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][1].toInt(), 2);
        QCOMPARE(removed[0][2].toInt(), 2);
        QCOMPARE(inserted.size(), 1);
        // Row 4 shows the order of the steps: 103 is removed first, which leaves rows 0 to 3, and
        // 106 is then appended. Inserting first would have reported row 5.
        QCOMPARE(inserted[0][1].toInt(), 4);
        QCOMPARE(inserted[0][2].toInt(), 4);
        // refreshes of unchanged feeds leave the other rows alone
        QVERIFY(!changed.isEmpty());
        // Arguments 0 and 1 of dataChanged are the first and last index of the range. Both must be
        // row 0, station 101, however many refreshes ran in between.
        for (const auto &args : std::as_const(changed)) {
            QCOMPARE(args[0].toModelIndex().row(), 0);
            QCOMPARE(args[1].toModelIndex().row(), 0);
        }
        QCOMPARE(rows(model)[1], before[1]);
    }

    void badFeed_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stall");

        // The intact feed serves as raw material: cut in half it is a broken transfer, and sent
        // with stall set it shows that a good body is of no use if it never arrives.
        const QByteArray good = QJsonDocument(fixture(QStringLiteral("gbfs2/station_status.json"))).toJson();
        QTest::newRow("malformed") << "station_status" << 200 << QByteArray("{\"data\": {\"stations\": [}") << false;
        QTest::newRow("truncated") << "station_status" << 200 << good.left(good.size() / 2) << false;
        QTest::newRow("empty") << "station_status" << 200 << QByteArray() << false;
        QTest::newRow("not an object") << "station_status" << 200 << QByteArray("[1, 2, 3]") << false;
        // A missing list is an error and not an empty one. Otherwise a broken feed would wipe all
        // stations from the map.
        QTest::newRow("no stations") << "station_status" << 200 << QByteArray("{\"ttl\": 0, \"data\": {}}") << false;
        QTest::newRow("stations of wrong type") << "station_status" << 200 << QByteArray("{\"ttl\": 0, \"data\": {\"stations\": 7}}") << false;
        QTest::newRow("vehicles of wrong type") << "free_bike_status" << 200 << QByteArray("{\"ttl\": 0, \"data\": {\"bikes\": {}}}") << false;
        // Even a feed that adds no rows of its own is checked, and its failure must not overwrite
        // the network name already known.
        QTest::newRow("nameless system") << "system_information" << 200 << QByteArray("{\"ttl\": 0, \"data\": {\"name\": 5}}") << false;
        QTest::newRow("500") << "station_information" << 500 << QByteArray("broken") << false;
        QTest::newRow("404") << "vehicle_types" << 404 << QByteArray("gone") << false;
        QTest::newRow("hangs") << "station_status" << 200 << good << true;
    }

    void badFeed()
    {
        QFETCH(QString, feed);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stall);

        TestFeedServer server;
        server.serveDirectory(QStringLiteral("gbfs2"));
        GbfsLocationModel model;
        QAbstractItemModelTester tester(&model);
        model.setMinimumRefreshInterval(50);
        model.setTransferTimeout(300);
        model.setUrl(QUrl(server.base() + QLatin1String("/gbfs2/gbfs.json")));
        QTRY_COMPARE(model.rowCount(), 5);
        // Rows and network name from the good load are the yardstick for both halves of the test:
        // they must survive the failure and be the same after the recovery.
        const auto before = rows(model);
        const auto network = model.networkName();
        QSignalSpy errors(&model, &AbstractLocationModel::errorChanged);

        const auto path = QLatin1String("/gbfs2/") + feed + QLatin1String(".json");
        const auto goodReply = server.replies.value(path);
        // Assigned directly, as serve() cannot mark a reply as stalled.
        server.replies[path] = TestFeedServer::Reply{status, body, stall};
        QTRY_VERIFY(model.hasError());
        // The message has to begin with the name of the failing feed, so that one can tell which
        // of the several requests went wrong.
        QVERIFY2(model.errorMessage().startsWith(feed), qPrintable(model.errorMessage()));
        QCOMPARE(model.status(), AbstractLocationModel::Error);
        QCOMPARE(rows(model), before);
        QCOMPARE(model.networkName(), network);

        server.replies[path] = goodReply;
        QTRY_VERIFY(!model.hasError());
        QCOMPARE(model.status(), AbstractLocationModel::Ready);
        QCOMPARE(rows(model), before);
    }

    void badDiscovery_data()
    {
        QTest::addColumn<QByteArray>("discovery");
        QTest::addColumn<QString>("error");
        // Builds one entry of a discovery file. In the first row only station_status keeps an http
        // URL, and on its own it is not enough: the expected error asks for a station or vehicle
        // feed. "{base}" is filled in later by serve().
        const auto feed = [](const char *name, const QByteArray &url) {
            return QByteArray("{\"name\": \"") + name + "\", \"url\": \"" + url + "\"}";
        };
        // a feed from the network must not make us read local files or speak other protocols
        QTest::newRow("other schemes") << "{\"data\": {\"feeds\": ["
                + feed("station_information", "file://" TEST_SOURCE_DIR "/data/gbfs2/station_information.json") + ", "
                + feed("station_status", "{base}/gbfs2/station_status.json") + ", " + feed("vehicle_status", "ftp://127.0.0.1/vehicles.json") + "]}}"
                                       << "discovery lists no station or vehicle feed";
        // Here the feeds sit below a language key, as in GBFS 2, while the row above lists them
        // directly under data, as in GBFS 3. A number in place of the list counts as no feeds at
        // all.
        QTest::newRow("no feeds") << QByteArray("{\"data\": {\"en\": {\"feeds\": 3}}}") << "discovery lists no station or vehicle feed";
        QTest::newRow("malformed") << QByteArray("{\"data\": {\"en\": ") << "malformed JSON";
        QTest::newRow("not GBFS") << QByteArray("<html></html>") << "malformed JSON";
    }

    void badDiscovery()
    {
        QFETCH(QByteArray, discovery);
        QFETCH(QString, error);
        TestFeedServer server;
        server.serveDirectory(QStringLiteral("gbfs2"));
        // Overrides only the discovery file. The other feeds are still served, so if the model did
        // ask for one, the request would succeed and show up in server.requests below.
        server.serve(QStringLiteral("/gbfs2/gbfs.json"), discovery);
        GbfsLocationModel model;
        model.setMinimumRefreshInterval(50);
        model.setUrl(QUrl(server.base() + QLatin1String("/gbfs2/gbfs.json")));
        QTRY_VERIFY(model.hasError());
        QVERIFY2(model.errorMessage().contains(error), qPrintable(model.errorMessage()));
        QCOMPARE(model.rowCount(), 0);
        // retried later, not in a tight loop, and never anything but the discovery file
        QTRY_VERIFY(server.requests.size() >= 2);
        for (const auto &request : std::as_const(server.requests)) {
            QCOMPARE(request.path, QStringLiteral("/gbfs2/gbfs.json"));
        }
    }

    void keyNeverLogged()
    {
        // Static because qInstallMessageHandler() takes a plain function pointer, and a lambda
        // converts to one only if it captures nothing. It outlives the call, hence the clear().
        static QStringList messages;
        messages.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            messages.push_back(message);
        });
        // Nothing is put on this server, so the discovery request gets a 404, which is meant to
        // make the model report a problem.
        TestFeedServer server;
        GbfsLocationModel model;
        model.setRequestHeader("Authorization", "Bearer s3cret");
        // The secret is in the header and also in the query of the URL, as an error text could
        // easily quote the address.
        model.setUrl(QUrl(server.base() + QLatin1String("/gbfs2/gbfs.json?key=s3cret")));
        QTRY_VERIFY(model.hasError());
        qInstallMessageHandler(previous);
        // Guards the loop below, which would prove nothing without messages. The next line
        // likewise makes sure that the key was really sent.
        QVERIFY(!messages.isEmpty());
        QCOMPARE(server.requests.value(0).headers.value("authorization"), "Bearer s3cret");
        for (const auto &message : std::as_const(messages)) {
            QVERIFY2(!message.contains(QLatin1String("s3cret")), qPrintable(message));
        }
        QVERIFY(!model.errorMessage().contains(QLatin1String("s3cret")));
    }

    void localFeeds_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::newRow("directory") << true;
        QTest::newRow("discovery file") << false;
    }

    void localFeeds()
    {
        QFETCH(bool, directory);
        QTemporaryDir tmp;
        const QDir src(QStringLiteral(TEST_SOURCE_DIR "/data/gbfs3"));
        // Copies the fixture with its links turned into file URLs: "{base}/gbfs3" becomes the URL
        // of the temporary directory, so the file names behind it keep working. Each output file
        // is closed at the end of its round, which flushes it before the model reads it.
        for (const auto &name : src.entryList(QDir::Files)) {
            QFile f(src.filePath(name));
            f.open(QFile::ReadOnly);
            QFile out(tmp.filePath(name));
            out.open(QFile::WriteOnly);
            out.write(f.readAll().replace("{base}/gbfs3", QUrl::fromLocalFile(tmp.path()).toEncoded()));
        }
        GbfsLocationModel model;
        // Given a directory, the model has to find the discovery file in it by itself. File URLs
        // inside the feeds are accepted here because the discovery file is local too, whereas
        // badDiscovery() expects them to be refused when it came over the network.
        model.setUrl(directory ? QUrl::fromLocalFile(tmp.path()) : QUrl::fromLocalFile(tmp.filePath(QStringLiteral("gbfs.json"))));
        QTRY_COMPARE(model.rowCount(), 5);
        QVERIFY(!model.hasError());
        QCOMPARE(find(model, QStringLiteral("101")).rentalVehicleStation().availableVehicles(RentalVehicle::Pedelec), 2);
    }

    void manyVehicles()
    {
        // Makes 10,000 vehicles numbered upwards from the given start, on a grid of 100 by 100
        // positions. The largest offset is 99 * 0.00003 = 0.00297 degrees, giving at most 52.52637
        // and 13.37057, so all of them lie within BerlinHbf. The range equals the number, which
        // lets a single vehicle be recognised.
        const auto vehicles = [](int from) {
            QJsonArray list;
            for (int i = from; i < from + 10'000; ++i) {
                list.push_back(QJsonObject{{QStringLiteral("bike_id"), QString::number(i)},
                                           {QStringLiteral("lat"), 52.5234 + (i % 100) * 0.00003},
                                           {QStringLiteral("lon"), 13.3676 + (i / 100 % 100) * 0.00003},
                                           {QStringLiteral("vehicle_type_id"), QStringLiteral("scooter")},
                                           {QStringLiteral("current_range_meters"), i}});
            }
            return withList(fixture(QStringLiteral("gbfs2/free_bike_status.json")), QStringLiteral("bikes"), list);
        };
        TestFeedServer server;
        server.serveDirectory(QStringLiteral("gbfs2"));
        server.serve(QStringLiteral("/gbfs2/free_bike_status.json"), vehicles(0));
        GbfsLocationModel model;
        model.setMinimumRefreshInterval(50);
        model.setBoundingBox(BerlinHbf);
        model.setUrl(QUrl(server.base() + QLatin1String("/gbfs2/gbfs.json")));
        // The 10,000 vehicles plus stations 101 and 102. Station 103 is outside the box, and the
        // fixture's own vehicles were replaced by the generated list.
        QTRY_COMPARE(model.rowCount(), 10'002);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Vehicles 0 to 4,999 disappear, 5,000 to 9,999 stay and 10,000 to 14,999 are new.
        server.serve(QStringLiteral("/gbfs2/free_bike_status.json"), vehicles(5'000));
        // The row count is the same before and after, so it cannot tell when the refresh is done.
        // The last new vehicle can: until it is there, find() returns an empty Location.
        QTRY_COMPARE(find(model, QStringLiteral("14999")).rentalVehicle().remainingRange(), 14999);
        QCOMPARE(model.rowCount(), 10'002);
        QCOMPARE(reset.size(), 0);
    }

    void refreshDelay_data()
    {
        QTest::addColumn<qint64>("ttl");
        QTest::addColumn<int>("delay");
        // The ttl is in seconds and the delay in milliseconds. Zero and negative values are raised
        // to the lower limit of 30 seconds, which keeps such a feed from being polled without
        // pause.
        QTest::newRow("0") << qint64(0) << 30'000;
        QTest::newRow("negative") << qint64(-5) << 30'000;
        QTest::newRow("a minute") << qint64(60) << 60'000;
        // Capped at one day. A year would be 31,536,000,000 ms, which does not fit the int the
        // delay is compared as.
        QTest::newRow("a year") << qint64(365 * 86400) << 86'400'000;
        // Multiplying this value by 1000 would overflow even 64 bits, so the limit has to be
        // applied before the conversion to milliseconds.
        QTest::newRow("huge") << std::numeric_limits<qint64>::max() << 86'400'000;
    }

    void refreshDelay()
    {
        QFETCH(qint64, ttl);
        QFETCH(int, delay);
        // Left at its defaults, because the expected limits are the default ones. Without a URL
        // nothing is loaded.
        ProbeModel model;
        QCOMPARE(model.refreshDelay(ttl), delay);
    }
};

// A QCoreApplication is enough, since the models need an event loop for network and timers but no
// display.
QTEST_GUILESS_MAIN(GbfsTest)
#include "tst_gbfs.moc"
