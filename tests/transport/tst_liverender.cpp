// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Live feeds end to end: GBFS and facility status fixtures served over HTTP on 127.0.0.1, read by
// our feed models, overlaid on the real map of Berlin Hbf, and found again as icons and colours in
// frames of the map item and of vantrel render.
#include "testdata.h"
#include "tst_feedserver.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/view.h>

#include <ambrel/equipmentstatusmodel.h>
#include <ambrel/gbfslocationmodel.h>
#include <lingra/lingraqml.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace Vantrel;

namespace {
// The models start without a source; mapItem() sets sourceModel and realtimeModel from C++. The
// map data is assigned in a handler rather than bound, because bindings would leave the order of
// the two updates open. The root has the size of ScreenSize, so a position in the map item is also
// a position in the window.
const QByteArray Document = R"(
import QtQuick
import org.pellan.vantrel
import org.pellan.vantrel.ambrel

Item {
    width: 800
    height: 600
    property alias map: indoorMap
    property alias locations: locationModel
    property alias equipment: equipmentModel
    IndoorMap {
        id: indoorMap
        anchors.fill: parent
        overlaySources: [locationModel, equipmentModel]
        // in this order, so that the style compiled for the first model's new keys misses the second's
        onMapDataChanged: {
            locationModel.mapData = indoorMap.mapData;
            equipmentModel.mapData = indoorMap.mapData;
        }
    }
    LocationQueryOverlayProxyModel {
        id: locationModel
    }
    RealtimeEquipmentModel {
        id: equipmentModel
    }
}
)";

const QString BerlinHbf = TestData::sharedFile(QStringLiteral("berlin-hbf-indoor.o5m"));
// Size, centre and zoom are repeated in the QML document and in the tool's arguments. All of them
// have to agree, or the computed positions of the marks miss the icons in the frames.
const QSize ScreenSize(800, 600);
// Longitude is x and latitude is y here, the reverse of OSM::Coordinate and of the --center
// argument, which take the latitude first.
const QPointF Center(13.3692, 52.5252);
constexpr double Zoom = 19.0;

// what the fixtures put where, and the colour the light style gives it
struct Mark {
    // Also the identity of a mark: showsAll() compares this pointer, not the text, which works
    // because copies of a Mark keep the same pointer. The test rows name marks by the text
    // instead.
    const char *what;
    OSM::Coordinate position;
    // Written as 0xRRGGBB with no alpha, which is enough since pixelsLike() compares just red,
    // green and blue.
    QRgb colour;
};
const Mark Dock{"dock with bikes", OSM::Coordinate(52.52545, 13.3692), 0x27ae60};
const Mark Scooter{"scooter short of range", OSM::Coordinate(52.5251, 13.3688), 0xf6c000};
const Mark BrokenElevator{"elevator out of service", OSM::Coordinate(52.525029, 13.36962), 0xda4453};
// Has to stay below the three marks: globals of one source file are initialised from top to
// bottom, and this one copies them.
const std::vector<Mark> AllMarks{Dock, Scooter, BrokenElevator};

// Gives an empty array for a file that cannot be opened, which serveFixtures() takes as a sign
// that the feed version has no such file.
QByteArray feedFixture(const QString &name)
{
    QFile f(QStringLiteral(FEED_DATA_DIR "/") + name);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

/** Serves the GBFS system of @p dir under /@p dir/ and the facility list as /facilities.json. */
void serveFixtures(TestFeedServer &server, const QString &dir)
{
    // The list covers the file names of both GBFS versions, such as free_bike_status in 2.3 and
    // its successor vehicle_status in 3.0. Names without a fixture in the directory are not
    // registered with the server.
    for (const auto name :
         {"gbfs", "system_information", "station_information", "station_status", "vehicle_types", "free_bike_status", "vehicle_status"}) {
        const auto path = dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".json");
        if (const auto body = feedFixture(path); !body.isEmpty()) {
            server.serve(QLatin1Char('/') + path, body);
        }
    }
    server.serve(QStringLiteral("/facilities.json"), feedFixture(QStringLiteral("facilities.json")));
}

// Counts the pixels close to a colour in a square of 17 by 17, so 289 at most, around the center.
// The tolerance applies per channel: for the dock's 0x27ae60, which is 39, 174, 96, a pixel
// matches with red 15 to 63, green 150 to 198 and blue 72 to 120. That leaves room for blending
// and for an icon drawn slightly off the computed point.
int pixelsLike(const QImage &img, QPoint center, QRgb colour)
{
    constexpr int Radius = 8;
    constexpr int Tolerance = 24;
    int count = 0;
    for (int y = center.y() - Radius; y <= center.y() + Radius; ++y) {
        for (int x = center.x() - Radius; x <= center.x() + Radius; ++x) {
            // A mark near the edge or outside of the frame has part or all of its square beyond
            // the image, where pixel() must not be called.
            if (!img.valid(x, y)) {
                continue;
            }
            const auto p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= Tolerance && std::abs(qGreen(p) - qGreen(colour)) <= Tolerance
                && std::abs(qBlue(p) - qBlue(colour)) <= Tolerance) {
                ++count;
            }
        }
    }
    return count;
}

/** Whether @p live shows @p mark in its colour at @p pos, where @p plain has nothing of that colour. */
bool shows(const QImage &live, const QImage &plain, const Mark &mark, QPointF pos)
{
    const auto at = pos.toPoint();
    // A single pixel could be a chance blend of other colours, so four are asked for. If the bare
    // map already has a matching pixel there, the mark counts as not shown, since the colour would
    // then prove nothing about the overlay.
    return pixelsLike(plain, at, mark.colour) == 0 && pixelsLike(live, at, mark.colour) >= 4;
}

/** Whether @p live shows exactly @p marks of all marks, at the places @p screenPos gives; on failure
 *  says what is wrong and keeps both frames for a person to look at. */
bool showsAll(const QImage &live, const QImage &plain, const std::function<QPointF(const Mark &)> &screenPos, const std::vector<Mark> &marks)
{
    QStringList wrong;
    for (const auto &mark : AllMarks) {
        // Marks that are not in the list are checked too, so an icon that appears although its
        // feed failed is an error just like a missing one.
        const bool expected = std::any_of(marks.begin(), marks.end(), [&mark](const Mark &m) {
            return m.what == mark.what;
        });
        const auto pos = screenPos(mark);
        if (shows(live, plain, mark, pos) != expected) {
            wrong.push_back(QStringLiteral("%1 %2 at %3,%4")
                                .arg(expected ? QStringLiteral("missing") : QStringLiteral("unexpected"), QLatin1String(mark.what))
                                .arg(pos.x())
                                .arg(pos.y()));
        }
    }
    if (wrong.isEmpty()) {
        return true;
    }
    const auto dir = QStringLiteral(BIN_DIR "/renders/");
    QDir().mkpath(dir);
    // The row's tag keeps the frames of different rows apart, for example
    // mapItem-GBFS_2.3-live.png. Running the same row again overwrites them.
    const auto name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
        + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    live.save(dir + name + QLatin1String("-live.png"));
    plain.save(dir + name + QLatin1String("-plain.png"));
    qWarning().noquote() << wrong.join(QLatin1String("; ")) << "- frames kept in" << dir;
    return false;
}

// The exit code stays -1 unless the process ended normally, so a caller that checks for 0 also
// catches a crash or a timeout, with the reason in err.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

/** Runs the tool with the event loop going, for a server in this process, and its HTTP cache in @p cacheDir. */
Result vantrel(const QStringList &args, const QString &cacheDir)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheDir);
    process.setProcessEnvironment(env);
    // Created before start(), so that the end of a very short run cannot be missed.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(BIN_DIR "/vantrel"), args);
    Result r;
    // A crash also emits finished(), hence the look at the exit status. A tool that cannot be
    // started emits no finished(), so that case ends with the two minute timeout.
    // waitForFinished() would not do for the wait itself: it blocks this thread's event loop, and
    // the server could not answer the tool.
    if (!finished.wait(120'000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        r.err = "did not finish normally";
        return r;
    }
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}
}

// Checks the same three marks along two routes. mapItem() drives the QML map item and the feed
// models inside this process, while tool() runs the command line program and reads the images it
// writes. Both make a frame without feeds and one with them, compute where the marks belong from a
// View with the same settings, and leave the comparison to showsAll().
class LiveRenderTest : public QObject
{
    Q_OBJECT
private:
    // Holds the tool's images and its HTTP cache, and is shared by all rows of tool(). It is
    // deleted together with the test object.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // A skip in here skips all test functions, as both of them need the map.
    void initTestCase()
    {
        if (!QFile::exists(BerlinHbf)) {
            QSKIP("Berlin Hbf extract missing");
        }
        // Sends the standard paths of this process to test locations, away from the user's own
        // cache and settings. The tool is a separate process and gets its cache directory from
        // vantrel().
        QStandardPaths::setTestModeEnabled(true);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(qrc|file):")));
    }

    void mapItem_data()
    {
        QTest::addColumn<QString>("gbfs");
        QTest::newRow("GBFS 2.3") << QStringLiteral("gbfs2");
        QTest::newRow("GBFS 3.0") << QStringLiteral("gbfs3");
    }

    // as a QML user interface puts them together
    void mapItem()
    {
        QFETCH(QString, gbfs);
        TestFeedServer server;
        serveFixtures(server, gbfs);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(QML_IMPORT_DIR));
        Lingra::installQmlFunctions(&engine);
        QQmlComponent component(&engine);
        component.setData(Document, QUrl(QStringLiteral("file:///test.qml")));
        auto *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(ScreenSize);
        root->setParentItem(window.contentItem());
        // The parent item just places the root in the scene; the QObject parent is what owns it.
        // The window is declared after the engine, so it deletes the root while the engine still
        // exists.
        root->setParent(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *map = root->property("map").value<QObject *>();
        auto *locations = root->property("locations").value<QObject *>();
        auto *equipment = root->property("equipment").value<QObject *>();
        // the feeds are there before the map, as in an application started with them
        Ambrel::GbfsLocationModel rental;
        Ambrel::EquipmentStatusModel status;
        locations->setProperty("sourceModel", QVariant::fromValue<QObject *>(&rental));
        equipment->setProperty("realtimeModel", QVariant::fromValue<QObject *>(&status));
        QMetaObject::invokeMethod(map->property("mapLoader").value<QObject *>(), "loadFromFile", Q_ARG(QString, BerlinHbf));
        const auto data = map->property("mapData").value<MapData>();
        QVERIFY(!data.isEmpty());
        auto *view = map->property("view").value<View *>();
        // The same calls with the same values as in tool(), so both tests look at the same part of
        // the station.
        view->setZoomLevel(Zoom, QPointF(ScreenSize.width() / 2.0, ScreenSize.height() / 2.0));
        view->centerOnGeoCoordinate(Center);
        // Taken before the feeds have a URL, so this is the bare map that later frames are
        // compared with.
        const auto plain = window.grabWindow();

        const auto bbox = data.boundingBox();
        // Longitude runs along x and latitude along y, so the rectangle's top is the southern edge
        // and its height is positive towards the north.
        const QRectF box(bbox.min.lonF(), bbox.min.latF(), bbox.max.lonF() - bbox.min.lonF(), bbox.max.latF() - bbox.min.latF());
        // The area is set before the URLs, so a feed knows its limits before it has anything to
        // fetch.
        rental.setBoundingBox(box);
        status.setBoundingBox(box);
        rental.setUrl(QUrl(server.base() + QLatin1Char('/') + gbfs + QLatin1String("/gbfs.json")));
        status.setUrl(QUrl(server.base() + QLatin1String("/facilities.json")));
        // These macros keep the event loop running between checks, which the server needs to
        // answer, as it lives in the same thread.
        QTRY_COMPARE_WITH_TIMEOUT(rental.status(), Ambrel::AbstractLocationModel::Ready, 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(status.status(), Ambrel::AbstractLocationModel::Ready, 30'000);
        // the docks and the scooter at Berlin Hbf; Alexanderplatz lies outside the map
        QCOMPARE(rental.rowCount(), 3);

        const auto screenPos = [view](const Mark &mark) {
            return view->mapSceneToScreen(View::mapGeoToScene(mark.position));
        };
        // the equipment states are applied on the turn of the event loop after their rows arrived
        QImage live;
        // The comma expression grabs a new frame on every try and leaves it in live, so showsAll()
        // below judges the very frame in which the elevator was first seen.
        QTRY_VERIFY_WITH_TIMEOUT((live = window.grabWindow(), shows(live, plain, BrokenElevator, screenPos(BrokenElevator))), 30'000);
        QVERIFY(showsAll(live, plain, screenPos, {Dock, Scooter, BrokenElevator}));

        // without sources the overlays draw nothing again
        locations->setProperty("sourceModel", QVariant::fromValue<QObject *>(nullptr));
        equipment->setProperty("realtimeModel", QVariant::fromValue<QObject *>(nullptr));
    }

    // An empty gbfs column means that the tool is run without a rental feed. The shown column
    // lists the texts of the marks expected in the frame, and any other mark must be absent. The
    // warnings are given without the program's prefix; an empty list means that no warning may
    // appear at all.
    void tool_data()
    {
        QTest::addColumn<QString>("gbfs");
        QTest::addColumn<QString>("failing"); // the path the server fails, if any
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("warnings");
        const QStringList all{QLatin1String(Dock.what), QLatin1String(Scooter.what), QLatin1String(BrokenElevator.what)};
        QTest::newRow("GBFS 2.3") << QStringLiteral("gbfs2") << QString() << false << all << QStringList();
        QTest::newRow("GBFS 3.0") << QStringLiteral("gbfs3") << QString() << false << all << QStringList();
        QTest::newRow("rental feed fails") << QStringLiteral("gbfs3") << QStringLiteral("/gbfs3/gbfs.json") << false
                                           << QStringList{QLatin1String(BrokenElevator.what)}
                                           << QStringList{
                                                  QStringLiteral("the rental vehicle feed failed (HTTP status 500); the map is drawn without it")};
        // a scooter of unknown type is still drawn, as a vehicle short of range
        QTest::newRow("vehicle types fail")
            << QStringLiteral("gbfs3") << QStringLiteral("/gbfs3/vehicle_types.json") << false << all
            << QStringList{
                   QStringLiteral("the rental vehicle feed failed (vehicle_types: HTTP status 500); the map is drawn with the 3 locations it gave")};
        QTest::newRow("equipment feed fails") << QStringLiteral("gbfs3") << QStringLiteral("/facilities.json") << false
                                              << QStringList{QLatin1String(Dock.what), QLatin1String(Scooter.what)}
                                              << QStringList{QStringLiteral(
                                                     "the equipment status feed failed (HTTP status 500); the map is drawn without it")};
        // alone, since the wait for it ends with the timeout whatever the other feed does
        QTest::newRow("equipment feed hangs") << QString() << QStringLiteral("/facilities.json") << true << QStringList()
                                              << QStringList{QStringLiteral(
                                                     "no answer from the equipment status feed within 1 s; the map is drawn without it")};
    }

    void tool()
    {
        QFETCH(QString, gbfs);
        QFETCH(QString, failing);
        QFETCH(bool, hangs);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, warnings);
        TestFeedServer server;
        // With an empty gbfs column the 2.3 fixtures are served but the tool is not told about
        // them; the call is still needed for the facility list.
        serveFixtures(server, gbfs.isEmpty() ? QStringLiteral("gbfs2") : gbfs);
        if (!failing.isEmpty()) {
            // Done after serveFixtures(), so that this reply replaces the fixture at the path
            // rather than the other way round.
            server.replies[failing] = TestFeedServer::Reply{500, "broken", hangs};
        }

        // Ends with --out so that each run appends its own file name as the next argument. The
        // rest is shared, so the two images can differ by the feeds but not by the view.
        const QStringList view{QStringLiteral("render"),   BerlinHbf,
                               QStringLiteral("--size"),   QStringLiteral("800x600"),
                               QStringLiteral("--center"), QStringLiteral("52.5252,13.3692"),
                               QStringLiteral("--zoom"),   QStringLiteral("19"),
                               QStringLiteral("-O"),       QStringLiteral("--out")};
        const auto plainFile = m_dir.filePath(QStringLiteral("plain.png"));
        const auto liveFile = m_dir.filePath(QStringLiteral("live.png"));
        // Run without any feed option to get the bare map, on each row anew.
        const auto plainRun = vantrel(view + QStringList{plainFile}, m_dir.path());
        QVERIFY2(plainRun.exitCode == 0, plainRun.err.constData());
        auto args = view + QStringList{liveFile, QStringLiteral("--equipment"), server.base() + QLatin1String("/facilities.json")};
        if (!gbfs.isEmpty()) {
            args += QStringList{QStringLiteral("--gbfs"), server.base() + QLatin1Char('/') + gbfs + QLatin1String("/gbfs.json")};
        }
        // a feed that hangs is waited for no longer than this; the others answer well within the default
        if (hangs) {
            args += QStringList{QStringLiteral("--feed-timeout"), QStringLiteral("1")};
        }
        const auto r = vantrel(args, m_dir.path());
        // A feed that fails or hangs costs its icons and gives a warning, but the tool must still
        // draw the map and exit with 0, so this holds for every row.
        QVERIFY2(r.exitCode == 0, r.err.constData());
        for (const auto &warning : std::as_const(warnings)) {
            QVERIFY2(r.err.contains("vantrel: warning: " + warning.toUtf8()), r.err.constData());
        }
        // Rows without trouble also check the counts the tool prints. The three equipment
        // locations include the elevator that is out of service, the one facility looked for in
        // the image.
        if (warnings.isEmpty()) {
            QVERIFY2(!r.err.contains("warning"), r.err.constData());
            QVERIFY2(r.out.contains("rental vehicle locations: 3\nequipment status locations: 3\n"), r.out.constData());
        }

        // where the tool's view puts them
        OSM::DataSet ds;
        // read() is expected to return an empty string; anything else is printed by the failed
        // comparison.
        QCOMPARE(TestData::read(BerlinHbf, ds), QString());
        MapData data;
        data.setDataSet(std::move(ds));
        View v;
        // The tool's view is not reachable from here, so it is rebuilt from the same map and
        // numbers. The screen size comes first and the centring last, when the zoom is already in
        // place.
        v.setScreenSize(ScreenSize);
        v.setSceneBoundingBox(data.boundingBox());
        v.setZoomLevel(Zoom, QPointF(ScreenSize.width() / 2.0, ScreenSize.height() / 2.0));
        v.centerOnGeoCoordinate(Center);

        const QImage live(liveFile);
        // Also catches an image that is missing or unreadable, since a null QImage has size 0 by
        // 0. The mark positions are pixels of a frame of exactly this size.
        QCOMPARE(live.size(), ScreenSize);
        std::vector<Mark> marks;
        // Turns the texts of the row back into marks. These are copies out of AllMarks and keep
        // its what pointers, which showsAll() relies on.
        std::copy_if(AllMarks.begin(), AllMarks.end(), std::back_inserter(marks), [&shown](const Mark &mark) {
            return shown.contains(QLatin1String(mark.what));
        });
        QVERIFY(showsAll(
            live, QImage(plainFile),
            [&v](const Mark &mark) {
                return v.mapSceneToScreen(View::mapGeoToScene(mark.position));
            },
            marks));
    }
};

QTEST_MAIN(LiveRenderTest)

#include "tst_liverender.moc"
