// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testhttpserver.h"
#include "urlrecorder.h"

#include <editor/editorcontroller.h>
#include <editor/editorurls.h>

#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <memory>

using Gralic::EditorController;
namespace EditorUrls = Gralic::EditorUrls;

namespace {

// Elements as a loaded map holds them; the data set only provides the tag keys.
struct Fixture {
    // The constructor gives each element one property the tests depend on. The way's box spans
    // 52.5 to 52.6 north and 13.3 to 13.5 east, so its centre is 52.55, 13.4. Changing a number
    // here means changing the expected URLs below and, for the box, the four edges in
    // josmRemoteControl.
    Fixture()
    {
        node.id = 42;
        node.coordinate = OSM::Coordinate(52.52, 13.41);
        way.id = 4711;
        way.bbox = OSM::BoundingBox(OSM::Coordinate(52.5, 13.3), OSM::Coordinate(52.6, 13.5));
        relation.id = 9;
        relation.bbox = way.bbox;
        // A piece of way 100 that the tile reassembly could not join.
        piece.id = -7;
        piece.bbox = way.bbox;
        // The id is negative, so the link has to come from this tag: the "reassembly piece" row
        // expects way=100, not way=-7.
        OSM::setTagValue(piece.tags, dataSet.makeTagKey("mx:oid"), QByteArray("100"));
        // Negative like the piece, but without an mx:oid tag, so no database id can be found for
        // it.
        synthetic.id = -3;
        // A valid position makes sure that unusableInput sees the element rejected for its id and
        // not for a missing box.
        synthetic.coordinate = node.coordinate;
        unresolvedWay.id = 815;
    }

    // Declared before the elements, so it is destroyed after them; the tag key in piece comes from
    // here.
    OSM::DataSet dataSet;
    OSM::Node node;
    OSM::Way way;
    OSM::Relation relation;
    OSM::Way piece;
    OSM::Node synthetic;
    OSM::Way unresolvedWay; // no resolvable nodes, so no bounding box
};

// Returns an empty string for a missing key, so a test that must tell missing from empty has to
// look at queryKeys() as well.
QString queryValue(const QUrl &url, const char *key)
{
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(key));
}

// Keeps the order in which the parameters appear in the URL, so comparing against a list pins the
// order as well as the set of keys.
QStringList queryKeys(const QUrl &url)
{
    QStringList keys;
    for (const auto &item : QUrlQuery(url).queryItems()) {
        keys.push_back(item.first);
    }
    return keys;
}

// A stand-in for JOSM's remote control, which answers as JOSM does.
TestHttpServer::Reply josmReply(const TestHttpServer::Request &)
{
    return {200, "OK\n", TestHttpServer::Whole, "text/plain"};
}

// Points the controller at @p server as JOSM's remote control.
bool serveAsJosm(TestHttpServer &server)
{
    if (!server.listen()) {
        return false;
    }
    // The variable outlives the test function and stays set until init() clears it before the next
    // row. Rows use different values in one process, so the tests only pass if the controller
    // reads it at the time of the call.
    qputenv("GRALIC_JOSM_REMOTE_CONTROL", server.url().toUtf8());
    return true;
}

}

// Qt Test runs the private slots in turn, calls init() before every data row and takes the rows
// from the slot of the same name ending in _data. Browser launches end up in a UrlRecorder, JOSM
// requests in a local TestHttpServer and log output in an EditorLogCapture. These have to exist
// before the controller is called, otherwise the effect under test escapes or is missed.
class EditorControllerTest : public QObject
{
    Q_OBJECT
private:
    // A member instead of a local, because the data slots build rows from the addresses of its
    // elements and the test slots use those rows after the data slot has returned.
    Fixture f;

private Q_SLOTS:
    // Qt Test drops failOnWarning patterns at the end of each test function, so the pattern is set
    // again here. Clearing both variables keeps one row's settings, or the developer's own
    // environment, out of the next row.
    void init()
    {
        // Expected warnings go to EditorLogCapture; anything else reaching Qt Test is a fault.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        qunsetenv("GRALIC_OSM_WEBSITE");
        qunsetenv("GRALIC_JOSM_REMOTE_CONTROL");
    }

    void hasEditor_data()
    {
        QTest::addColumn<int>("editor");
        QTest::addColumn<bool>("available");
        QTest::newRow("iD") << int(EditorController::ID) << true;
        QTest::newRow("JOSM") << int(EditorController::JOSM) << true;
        QTest::newRow("Vespucci") << int(EditorController::Vespucci) << false;
        // The enumerators are 0, 1 and 2, so 7 matches none of them. The column is an int so that
        // such a value can share it with the real ones.
        QTest::newRow("unknown") << 7 << false;
    }
    void hasEditor()
    {
        QFETCH(int, editor);
        QFETCH(bool, available);
        QCOMPARE(EditorController::hasEditor(static_cast<EditorController::Editor>(editor)), available);
    }

    void editElementInId_data()
    {
        QTest::addColumn<OSM::Element>("element");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("elementUrl");
        QTest::newRow("way") << OSM::Element(&f.way) << "https://www.openstreetmap.org/edit?editor=id&way=4711"
                             << "https://www.openstreetmap.org/way/4711";
        QTest::newRow("node") << OSM::Element(&f.node) << "https://www.openstreetmap.org/edit?editor=id&node=42"
                              << "https://www.openstreetmap.org/node/42";
        QTest::newRow("relation") << OSM::Element(&f.relation) << "https://www.openstreetmap.org/edit?editor=id&relation=9"
                                  << "https://www.openstreetmap.org/relation/9";
        QTest::newRow("reassembly piece") << OSM::Element(&f.piece) << "https://www.openstreetmap.org/edit?editor=id&way=100"
                                          << "https://www.openstreetmap.org/way/100";
    }
    void editElementInId()
    {
        QFETCH(OSM::Element, element);
        QFETCH(QString, url);
        QFETCH(QString, elementUrl);

        // Both helpers are in place before the call, so that the URL and the log message are
        // caught from the start.
        UrlRecorder recorder;
        EditorLogCapture log;
        EditorController::editElement(element, EditorController::ID);
        // QCOMPARE returns from the slot on failure, so front() below is not reached with an empty
        // list.
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(recorder.urls.front().toString(), url);

        // Debug messages show up because EditorLogCapture enables them for the category. The first
        // one has to name both the element's page and the editor, which is what makes a log useful
        // when a launch goes wrong.
        const auto debug = EditorLogCapture::texts(QtDebugMsg);
        QVERIFY(!debug.isEmpty());
        QVERIFY2(debug.front().contains(elementUrl) && debug.front().contains(QLatin1String("ID")), qPrintable(debug.front()));
        QVERIFY(EditorLogCapture::texts(QtWarningMsg).isEmpty());
    }

    // A box has no id to link to, so iD gets the centre instead: (52.5 + 52.6) / 2 = 52.55 and
    // (13.3 + 13.5) / 2 = 13.4.
    void editBoundingBoxInId()
    {
        UrlRecorder recorder;
        EditorController::editBoundingBox(f.way.bbox, EditorController::ID);
        QCOMPARE(recorder.urls.size(), 1);
        const auto url = recorder.urls.front();
        QCOMPARE(url.scheme(), QLatin1String("https"));
        QCOMPARE(url.host(), QLatin1String("www.openstreetmap.org"));
        QCOMPARE(url.path(), QLatin1String("/edit"));
        QCOMPARE(url.query(), QLatin1String("editor=id&lat=52.55&lon=13.4&zoom=17"));
    }

    // Users with their own OSM instance point the iD links at it.
    void webSiteSetting()
    {
        qputenv("GRALIC_OSM_WEBSITE", "http://localhost:3000/");
        UrlRecorder recorder;
        EditorController::editElement(&f.node, EditorController::ID);
        EditorController::editBoundingBox(f.way.bbox, EditorController::ID);
        QCOMPARE(recorder.urls.size(), 2);
        QCOMPARE(recorder.urls[0].toString(), QLatin1String("http://localhost:3000/edit?editor=id&node=42"));
        QCOMPARE(recorder.urls[1].toString(), QLatin1String("http://localhost:3000/edit?editor=id&lat=52.55&lon=13.4&zoom=17"));
    }

    // The URL Vespucci receives on Android; its form is platform independent.
    void vespucciUrl()
    {
        // Built directly through EditorUrls, as the controller does not offer Vespucci on the
        // platforms this test expects. The box of a node is a single point, so the size of the
        // resulting area comes entirely from the margin.
        const auto url = EditorUrls::remoteControlUrl(EditorUrls::vespucciBaseUrl(), OSM::Element(&f.node).boundingBox(), &f.node);
        QCOMPARE(url.scheme(), QLatin1String("josm"));
        QVERIFY(url.host().isEmpty());
        QCOMPARE(url.path(), QLatin1String("/load_and_zoom"));
        QVERIFY2(url.toString().startsWith(QLatin1String("josm:/load_and_zoom?")), qPrintable(url.toString()));
        QCOMPARE(queryKeys(url), (QStringList{u"left"_qs, u"bottom"_qs, u"right"_qs, u"top"_qs, u"select"_qs}));
        QVERIFY(url.query().endsWith(QLatin1String("select=node42")));
        const auto c = f.node.coordinate;
        // Each side moves out by 0.0001 degrees: longitude 13.41 gives 13.4099 and 13.4101,
        // latitude 52.52 gives 52.5199 and 52.5201. The tolerance is a thousandth of that margin.
        QVERIFY(qAbs(c.lonF() - 0.0001 - queryValue(url, "left").toDouble()) < 1e-7);
        QVERIFY(qAbs(c.latF() - 0.0001 - queryValue(url, "bottom").toDouble()) < 1e-7);
        QVERIFY(qAbs(c.lonF() + 0.0001 - queryValue(url, "right").toDouble()) < 1e-7);
        QVERIFY(qAbs(c.latF() + 0.0001 - queryValue(url, "top").toDouble()) < 1e-7);

        // Without an element there must be no select parameter at all, not even an empty one.
        const auto area = EditorUrls::remoteControlUrl(EditorUrls::vespucciBaseUrl(), f.way.bbox);
        QCOMPARE(queryKeys(area), (QStringList{u"left"_qs, u"bottom"_qs, u"right"_qs, u"top"_qs}));
    }

    // Three-digit longitudes must not lose the precision that keeps the element inside the box.
    void remoteControlBoxContainsElement_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        // With six significant digits both 139.76557 and 139.76577 would be written as 139.766,
        // and the box would have no width and miss the element.
        QTest::newRow("Tokyo") << 35.68123 << 139.76567;
        QTest::newRow("Los Angeles") << 34.05561 << -118.23455;
        // The right edge becomes 180.00005. The width check below requires it to stay there,
        // neither clamped to 180 nor wrapped to the negative side.
        QTest::newRow("antimeridian") << -16.5 << 179.99995;
        QTest::newRow("Zurich") << 47.37817 << 8.54021;
    }
    void remoteControlBoxContainsElement()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        const OSM::Coordinate c(lat, lon);
        // The same point as both corners is the smallest valid box, so any rounding error shows
        // directly in the result.
        const auto url = EditorUrls::remoteControlUrl(EditorUrls::vespucciBaseUrl(), OSM::BoundingBox(c, c));
        const auto left = queryValue(url, "left").toDouble();
        const auto right = queryValue(url, "right").toDouble();
        const auto bottom = queryValue(url, "bottom").toDouble();
        const auto top = queryValue(url, "top").toDouble();
        // The comparison is strict: an element on the edge of the box counts as lost.
        QVERIFY2(left < c.lonF() && c.lonF() < right && bottom < c.latF() && c.latF() < top, qPrintable(url.toString()));
        QVERIFY(qAbs(right - left - 0.0002) < 1e-7);
        QVERIFY(qAbs(top - bottom - 0.0002) < 1e-7);
    }

    void josmRemoteControl_data()
    {
        QTest::addColumn<bool>("element");
        QTest::addColumn<bool>("workerThread");
        QTest::addColumn<QString>("select");
        QTest::newRow("element") << true << false << "way4711";
        QTest::newRow("bounding box") << false << false << QString();
        QTest::newRow("from a worker thread") << true << true << "way4711";
    }
    void josmRemoteControl()
    {
        QFETCH(bool, element);
        QFETCH(bool, workerThread);
        QFETCH(QString, select);

        TestHttpServer server(josmReply);
        QVERIFY(serveAsJosm(server));
        UrlRecorder recorder;
        EditorLogCapture log;

        // Shared by the direct and the threaded rows, so that both make exactly the same call.
        const auto edit = [this, element]() {
            if (element) {
                EditorController::editElement(&f.way, EditorController::JOSM);
            } else {
                EditorController::editBoundingBox(f.way.bbox, EditorController::JOSM);
            }
        };
        if (workerThread) {
            // QThread::create() runs the function without an event loop, so a network request tied
            // to that thread could not finish. The request has to be handed to the main thread.
            std::unique_ptr<QThread> thread(QThread::create(edit));
            thread->start();
            // The main thread is blocked here, so a call that waited for the main thread would
            // deadlock. Waiting also ensures that the worker is done with the log before it is
            // read below.
            QVERIFY(thread->wait());
        } else {
            edit();
        }
        // The request is asynchronous; QTRY_COMPARE runs the event loop until it arrives or the
        // time is up.
        QTRY_COMPARE(server.requests.size(), 1);
        QVERIFY(recorder.urls.isEmpty()); // a request to JOSM, not a browser window

        // The request line consists of method, target and protocol version, separated by single
        // spaces.
        const auto parts = server.requests.front().line.split(' ');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0], "GET");
        // The target holds just path and query, so this is a relative URL and the host cannot be
        // checked from it.
        const auto url = QUrl(QString::fromUtf8(parts[1]));
        QCOMPARE(url.path(), QLatin1String("/load_and_zoom"));
        // The way's box grown by 0.0001 on each side, for example 13.3 - 0.0001 = 13.2999.
        // QCOMPARE compares doubles with a small relative tolerance.
        QCOMPARE(queryValue(url, "left").toDouble(), 13.2999);
        QCOMPARE(queryValue(url, "bottom").toDouble(), 52.4999);
        QCOMPARE(queryValue(url, "right").toDouble(), 13.5001);
        QCOMPARE(queryValue(url, "top").toDouble(), 52.6001);
        QCOMPARE(queryValue(url, "select"), select);

        // Once the reply is gone, a spurious failure would have shown up as a warning.
        QTRY_VERIFY(QCoreApplication::instance()->findChildren<QNetworkReply *>().isEmpty());
        QVERIFY2(EditorLogCapture::texts(QtWarningMsg).isEmpty(), qPrintable(EditorLogCapture::texts(QtWarningMsg).join(u'\n')));
    }

    // Three ways to fail, one before a connection exists, one at the connection and one in the
    // reply, all of which must end in the same kind of warning.
    void josmUnreachable_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QByteArray>("address"); // instead of the test server's
        QTest::newRow("not running") << 0 << QByteArray();
        QTest::newRow("server error") << 500 << QByteArray();
        QTest::newRow("malformed address") << 200 << QByteArray("127.0.0.1 8111");
    }
    void josmUnreachable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, address);
        TestHttpServer server([status](const TestHttpServer::Request &request) {
            // Status 200 gets a proper reply, so in the malformed address row the failure cannot
            // be blamed on the server.
            return status == 200 ? josmReply(request) : TestHttpServer::Reply{status};
        });
        QVERIFY(serveAsJosm(server));
        if (!address.isEmpty()) {
            // Has to follow serveAsJosm(), which writes the same variable.
            qputenv("GRALIC_JOSM_REMOTE_CONTROL", address);
        }
        if (status == 0) {
            // Closing a port that was just in use leaves the variable pointing at an address where
            // the connection fails.
            server.close(); // nothing listens on the port any more
        }
        EditorLogCapture log;
        EditorController::editElement(&f.node, EditorController::JOSM);
        // The warning may come at once or only after the network reply has finished, hence the
        // wait.
        QTRY_VERIFY(!EditorLogCapture::texts(QtWarningMsg).isEmpty());
        QVERIFY(EditorLogCapture::texts(QtWarningMsg).front().startsWith(QLatin1String("JOSM remote control request failed:")));
    }

    void nullElementDoesNothing_data()
    {
        QTest::addColumn<int>("editor");
        QTest::newRow("iD") << int(EditorController::ID);
        QTest::newRow("JOSM") << int(EditorController::JOSM);
        QTest::newRow("Vespucci") << int(EditorController::Vespucci);
    }
    void nullElementDoesNothing()
    {
        QFETCH(int, editor);
        TestHttpServer server(josmReply);
        QVERIFY(serveAsJosm(server));
        UrlRecorder recorder;
        EditorLogCapture log;
        EditorController::editElement(OSM::Element(), static_cast<EditorController::Editor>(editor));
        // Gives queued calls a chance to run, so that the checks below do not pass merely because
        // nothing has been delivered yet.
        QCoreApplication::processEvents();
        QVERIFY(recorder.urls.isEmpty());
        QVERIFY(server.requests.isEmpty());
        // Counts messages of every type, debug output included: a null element must be dropped
        // before anything is logged.
        QCOMPARE(EditorLogCapture::messages().size(), 0);
    }

    // Nothing an editor could show: a clear warning and nothing opened.
    void unusableInput_data()
    {
        QTest::addColumn<OSM::Element>("element");
        QTest::addColumn<int>("editor");
        QTest::addColumn<QString>("warning");
        QTest::newRow("synthetic element, iD") << OSM::Element(&f.synthetic) << int(EditorController::ID)
                                               << "Element is not part of the OSM database:";
        QTest::newRow("synthetic element, JOSM") << OSM::Element(&f.synthetic) << int(EditorController::JOSM)
                                                 << "Element is not part of the OSM database:";
        // Only JOSM needs an area to load. An iD link is made from the id alone, so there is no
        // matching iD row.
        QTest::newRow("way without box, JOSM") << OSM::Element(&f.unresolvedWay) << int(EditorController::JOSM) << "Element has no bounding box:";
        // A null element marks the rows that test editBoundingBox() with a default-constructed
        // box.
        QTest::newRow("invalid box, iD") << OSM::Element() << int(EditorController::ID) << "Invalid bounding box:";
        QTest::newRow("invalid box, JOSM") << OSM::Element() << int(EditorController::JOSM) << "Invalid bounding box:";
    }
    void unusableInput()
    {
        QFETCH(OSM::Element, element);
        QFETCH(int, editor);
        QFETCH(QString, warning);
        TestHttpServer server(josmReply);
        QVERIFY(serveAsJosm(server));
        UrlRecorder recorder;
        EditorLogCapture log;
        // Selects the call by row: a real element goes to editElement(), a null one stands for the
        // invalid box.
        if (element) {
            EditorController::editElement(element, static_cast<EditorController::Editor>(editor));
        } else {
            EditorController::editBoundingBox(OSM::BoundingBox(), static_cast<EditorController::Editor>(editor));
        }
        QCoreApplication::processEvents();
        QVERIFY(recorder.urls.isEmpty());
        QVERIFY(server.requests.isEmpty());
        const auto warnings = EditorLogCapture::texts(QtWarningMsg);
        // Exactly one warning, so a rejected element must not also trigger a second complaint
        // further down the call chain.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.front().startsWith(warning), qPrintable(warnings.front()));
    }

    // Vespucci is Android only, and unknown editor values are ignored.
    void unavailableEditorDoesNothing_data()
    {
        QTest::addColumn<int>("editor");
        QTest::newRow("Vespucci") << int(EditorController::Vespucci);
        QTest::newRow("unknown") << 7;
    }
    void unavailableEditorDoesNothing()
    {
        QFETCH(int, editor);
        UrlRecorder recorder;
        EditorLogCapture log;
        // Node and box are both valid, so the editor value is the sole reason for nothing to
        // happen. Debug messages are tolerated here, warnings are not.
        EditorController::editElement(&f.node, static_cast<EditorController::Editor>(editor));
        EditorController::editBoundingBox(f.way.bbox, static_cast<EditorController::Editor>(editor));
        QVERIFY(recorder.urls.isEmpty());
        QVERIFY(EditorLogCapture::texts(QtWarningMsg).isEmpty());
    }
};

// QDesktopServices belongs to Qt Gui, so the guiless variant would not do. The moc file is
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(EditorControllerTest)
#include "tst_editorcontroller.moc"
