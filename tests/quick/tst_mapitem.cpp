// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fixture.h"
#include "testdata.h"
#include "tst_tileserver.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/loader/maploader.h>
#include <osm/abstractwriter.h>
#include <osm/io.h>
#include <indoormap/scene/view.h>

#include <lingra/lingraqml.h>

#include <QGuiApplication>
#include <QPalette>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QAbstractItemModel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Vantrel;

namespace {
// Runs the map components of the QML module in a real window and drives them as a user or an
// application would: clicks, wheel, touch, property writes and file loads. Document is the scene
// most tests use; its aliases and functions are the handles by which C++ reaches the items.
// create() has to succeed before anything else, as the accessors start from m_root, and
// loadZurich() then fills the map or lets the test skip. Painting settles what picking sees, so
// frame() comes between a change and urlAt(). cleanup() tears the scene down after each test.
const QByteArray Document = R"(
import QtQuick
import org.pellan.vantrel

Item {
    id: root
    width: 800
    height: 600
    property var picked: []
    property alias map: indoorMap
    property alias scale: scaleBar
    property alias attribution: attributionLabel

    IndoorMap {
        id: indoorMap
        anchors.fill: parent
        onElementPicked: function(element) { root.picked = root.picked.concat([element.url]); }
    }
    IndoorMapScale {
        id: scaleBar
        map: indoorMap
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: 200
    }
    IndoorMapAttributionLabel {
        id: attributionLabel
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
    function urlAt(x, y) {
        const e = indoorMap.elementAt(Qt.point(x, y));
        return e.isNull ? "" : e.url;
    }
    function mapItem() { return indoorMap.children[0]; }
}
)";

const QString ZurichFile = QStringLiteral("zuerich-hb.o5m");

OSM::Coordinate elementCenter(OSM::Element e)
{
    return e.center();
}
}

class MapItemTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlEngine> m_engine;
    // Owned by the window through its QObject parent, so this is only valid between create() and
    // cleanup().
    QObject *m_root = nullptr;

    QObject *map() const { return m_root->property("map").value<QObject *>(); }
    // The item inside IndoorMap that has signals such as regionChanged and errorChanged and the
    // error message. Only scenes with a mapItem() function, like Document, can answer this.
    QObject *mapItem() const
    {
        QVariant item;
        QMetaObject::invokeMethod(m_root, "mapItem", Q_RETURN_ARG(QVariant, item));
        return item.value<QObject *>();
    }
    View *view() const { return map()->property("view").value<View *>(); }
    QObject *loader() const { return map()->property("mapLoader").value<QObject *>(); }
    MapData mapData() const { return map()->property("mapData").value<MapData>(); }

    // Empty means that nothing was picked. Untyped QML functions take and return QVariant, so the
    // arguments must be wrapped for the call to be found.
    QString urlAt(QPointF p) const
    {
        QVariant url;
        QMetaObject::invokeMethod(m_root, "urlAt", Q_RETURN_ARG(QVariant, url), Q_ARG(QVariant, p.x()), Q_ARG(QVariant, p.y()));
        return url.toString();
    }

    // Returns false if the QML does not compile, its root is no item or the window does not get
    // exposed. The tests stop on that.
    bool create(const QByteArray &qml = Document)
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral(QML_IMPORT_DIR));
        // Texts are translated while the component is created, so the functions must be in the
        // engine by then.
        Lingra::installQmlFunctions(m_engine.get());
        QQmlComponent component(m_engine.get());
        // No such file exists. The URL is what errors in the inline document are reported under,
        // and it does not match the qrc pattern that init() fails on.
        component.setData(qml, QUrl(QStringLiteral("file:///test.qml")));
        auto item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            qWarning() << component.errors();
            return false;
        }
        m_window = std::make_unique<QQuickWindow>();
        // The scene of 800 by 600 makes (400, 300) the centre of both window and map, which the
        // tests rely on.
        m_window->resize(static_cast<int>(item->width()), static_cast<int>(item->height()));
        // The visual parent puts the item on the screen, the QObject parent set next gives the
        // window ownership. One does not imply the other.
        item->setParentItem(m_window->contentItem());
        item->setParent(m_window.get());
        m_root = item;
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // False means that the extract is missing or that loading left the map empty. The data are
    // read straight after the call, so the load from a file has to be complete when it returns.
    bool loadZurich()
    {
        const auto path = TestData::sharedFile(ZurichFile);
        if (!QFile::exists(path)) {
            return false;
        }
        QMetaObject::invokeMethod(loader(), "loadFromFile", Q_ARG(QString, path));
        return !mapData().isEmpty();
    }

    /** Paints a frame, which also settles the labels that picking looks at. */
    QImage frame() const { return m_window->grabWindow(); }

    QPointF screenPos(OSM::Element e) const { return view()->mapSceneToScreen(View::mapGeoToScene(elementCenter(e))); }

    // Zooms about the middle of the screen first and then moves e there, so the position is set at
    // the final zoom. Longitude is x and latitude is y.
    void centerOn(OSM::Element e, double zoom)
    {
        const auto c = elementCenter(e);
        view()->setZoomLevel(zoom, QPointF(view()->screenWidth() / 2.0, view()->screenHeight() / 2.0));
        view()->centerOnGeoCoordinate(QPointF(c.lonF(), c.latF()));
    }

private Q_SLOTS:
    // Runs before every test and data row. QtTest drops a failOnWarning() pattern when the test
    // function ends, so it has to be set again each time.
    void init()
    {
        // binding and script errors of the components
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/qt/qml/")));
        // Fixes the default style to the light one whatever the desktop uses, as it is chosen from
        // the palette.
        QGuiApplication::setPalette(QPalette(Qt::white));
    }
    void cleanup()
    {
        // The window goes first, since it owns the items and these must not outlive the engine
        // that created them.
        m_window.reset();
        m_engine.reset();
        m_root = nullptr;
    }

    void testUnversionedImport()
    {
        QVERIFY(create(R"(
import QtQuick
import org.pellan.vantrel
Item {
    width: 100; height: 100
    MapItemImpl { id: item; anchors.fill: parent }
    property var copiedData
    Component.onCompleted: copiedData = item.mapData
    property alias map: item
})"));
        // A var property has to keep the C++ value type, and the import without a version has to
        // offer MapItemImpl for this scene to compile at all.
        QCOMPARE(m_root->property("copiedData").metaType().name(), "Vantrel::MapData");
    }

    void testTapPicksElement()
    {
        QVERIFY(create());
        if (!loadZurich()) {
            QSKIP("Zürich HB extract not available");
        }
        QCOMPARE(view()->level(), 0);
        // A named copy, so that the references into it below stay valid.
        const auto data = mapData();
        const auto &levels = data.levelMap();
        const auto it = levels.find(MapLevel(0));
        QVERIFY(it != levels.end());

        // a shop that is drawn on top at its centre
        const QPointF center(400.0, 300.0);
        OSM::Element shop;
        for (const auto e : it->second) {
            if (e.tagValue("shop").isEmpty() || e.tagValue("name").isEmpty()) {
                continue;
            }
            centerOn(e, 20.0);
            // Without a frame at the new position urlAt() would look at labels from the previous
            // one.
            frame();
            // Another element may cover the shop's centre, so the first shop that picking itself
            // returns is used for the click.
            if (urlAt(center) == e.url()) {
                shop = e;
                break;
            }
        }
        QVERIFY(!shop.isNull());

        QSignalSpy pickedSpy(map(), SIGNAL(elementPicked(QVariant)));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, center.toPoint());
        QCOMPARE(pickedSpy.size(), 1);
        QCOMPARE(m_root->property("picked").toStringList(), QStringList{shop.url()});

        // empty space: zoomed out, somewhere away from the building
        view()->setZoomLevel(0.0, center);
        frame();
        QPoint empty(-1, -1);
        // Tries a grid of points 20 pixels apart, and the outer loop ends as soon as empty has
        // been set. An x of -1 after the loops means that no free spot was found.
        for (int y = 10; y < 590 && empty.x() < 0; y += 20) {
            for (int x = 10; x < 790; x += 20) {
                if (urlAt(QPointF(x, y)).isEmpty()) {
                    empty = QPoint(x, y);
                    break;
                }
            }
        }
        QVERIFY(empty.x() >= 0);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, empty);
        // Still one: a click on nothing must not emit the signal with a null element.
        QCOMPARE(pickedSpy.size(), 1);

        // outside the item and the map
        QVERIFY(urlAt(QPointF(-50.0, -50.0)).isEmpty());
        QVERIFY(urlAt(QPointF(5000.0, 5000.0)).isEmpty());
    }

    void testRegionAndTimeZoneAcrossLoads()
    {
        // two floors, and no address that would give the data a region of its own
        QTemporaryDir dir;
        const auto file = dir.filePath(QStringLiteral("rooms.o5m"));
        TestData::Fixture rooms;
        rooms.area({QStringLiteral("indoor=room"), QStringLiteral("level=0")});
        rooms.area({QStringLiteral("indoor=room"), QStringLiteral("level=1")});
        QFile f(file);
        QVERIFY(f.open(QFile::WriteOnly));
        QVERIFY(OSM::IO::writerForFileName(file)->write(rooms.dataSet, &f));
        f.close();

        QVERIFY(create());
        auto item = mapItem();
        QSignalSpy regionSpy(item, SIGNAL(regionChanged()));
        QSignalSpy timeZoneSpy(item, SIGNAL(timeZoneChanged()));
        map()->setProperty("region", QStringLiteral("CH-ZH"));
        map()->setProperty("region", QStringLiteral("CH-ZH"));
        map()->setProperty("timeZone", QStringLiteral("Europe/Zurich"));
        map()->setProperty("timeZone", QStringLiteral("Europe/Zurich"));
        QCOMPARE(regionSpy.size(), 1);
        QCOMPARE(timeZoneSpy.size(), 1);

        QMetaObject::invokeMethod(loader(), "loadFromFile", Q_ARG(QString, file));
        QVERIFY(!map()->property("hasError").toBool());
        // The rooms carry no region, so the one set by hand survives the load, and the time zone
        // is passed on to the new data.
        QCOMPARE(map()->property("region").toString(), QStringLiteral("CH-ZH"));
        QCOMPARE(mapData().timeZone().id(), QByteArray("Europe/Zurich"));
        QCOMPARE(view()->level(), 0);
        QCOMPARE(map()->property("floorLevels").value<QAbstractItemModel *>()->rowCount(), 2);

        // a file load over a displayed map: the data's own region wins, the time zone stays
        if (!QFile::exists(TestData::sharedFile(ZurichFile))) {
            QSKIP("Zürich HB extract not available");
        }
        // Leaves the ground floor, so that the return to 0 shows that loading resets it.
        view()->setLevel(10);
        frame();
        QVERIFY(loadZurich());
        QCOMPARE(view()->level(), 0);
        QCOMPARE(map()->property("region").toString(), QStringLiteral("CH"));
        QCOMPARE(map()->property("timeZone").toString(), QStringLiteral("Europe/Zurich"));
    }

    // the module carries its catalogues; the application only provides the functions
    void testTranslatedTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("contributors");
        QTest::newRow("English") << QStringLiteral("en_US") << QStringLiteral(">OpenStreetMap contributors<");
        QTest::newRow("German") << QStringLiteral("de_DE") << QStringLiteral(">OpenStreetMap-Mitwirkende<");
        // There is no Icelandic catalogue, so the source text in English must appear.
        QTest::newRow("no catalogue") << QStringLiteral("is_IS") << QStringLiteral(">OpenStreetMap contributors<");
    }
    void testTranslatedTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, contributors);
        QLocale::setDefault(QLocale(locale));
        const bool created = create();
        // Restored before the first check, as a failing QVERIFY returns from the function at once.
        QLocale::setDefault(QLocale::c());
        QVERIFY(created);
        const auto labels = m_root->property("attribution").value<QQuickItem *>()->findChildren<QQuickItem *>();
        // The class is private to Qt Quick, so the text item is recognised by its class name.
        const auto label = std::find_if(labels.begin(), labels.end(), [](QQuickItem *i) {
            return i->inherits("QQuickText");
        });
        QVERIFY(label != labels.end());
        const auto text = (*label)->property("text").toString();
        QVERIFY2(text.startsWith(QStringLiteral("© <a href=\"https://www.openstreetmap.org/copyright\">")), qPrintable(text));
        QVERIFY2(text.contains(contributors), qPrintable(text));
    }

    void testWheelZoom_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<int>("events");
        // 120 units of angle delta are 15 degrees
        QTest::newRow("one turn of 120 degrees") << 120 << 1;
        // Eight events of 120 units each add up to the same 120 degrees, so both rows must zoom
        // equally far.
        QTest::newRow("eight notches") << 120 << 8;
    }
    void testWheelZoom()
    {
        QFETCH(int, degrees);
        QFETCH(int, events);
        QVERIFY(create());
        if (!loadZurich()) {
            QSKIP("Zürich HB extract not available");
        }
        // room for six levels below the largest zoom
        view()->setZoomLevel(14.0, QPointF(400.0, 300.0));
        const auto zoom = view()->zoomLevel();
        QVERIFY(zoom < 15.0);
        const QPointF pos(400.0, 300.0);
        // Angle deltas are eighths of a degree: 120 * 8 is 960 for the single event or 120 for
        // each of eight. The 6 levels expected make 20 degrees a level, or 0.75 levels for a
        // notch.
        const int delta = degrees * 8 / events;
        for (int i = 0; i < events; ++i) {
            QWheelEvent event(pos, m_window->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(m_window.get(), &event);
        }
        QCOMPARE(view()->zoomLevel(), zoom + 6.0);
        QVERIFY(!frame().isNull());
    }

    void testPinchZoom()
    {
        QVERIFY(create());
        if (!loadZurich()) {
            QSKIP("Zürich HB extract not available");
        }
        view()->setZoomLevel(17.0, QPointF(400.0, 300.0));
        const auto zoom = view()->zoomLevel();
        const auto handlers = m_root->findChildren<QObject *>();
        const auto handler = std::find_if(handlers.begin(), handlers.end(), [](QObject *o) {
            return o->inherits("QQuickPinchHandler");
        });
        QVERIFY(handler != handlers.end());
        auto pinch = *handler;

        auto device = QTest::createTouchDevice();
        const QPointF c(400.0, 300.0);
        double half = 40.0;
        // Each statement is one touch event with both fingers, sent when the temporary sequence
        // object is destroyed. They stay the same distance from the middle, so the pinch zooms
        // without moving its centre.
        QTest::touchEvent(m_window.get(), device).press(0, (c - QPointF(half, 0)).toPoint()).press(1, (c + QPointF(half, 0)).toPoint());
        // spread until the handler takes over; it measures its scale from there
        while (!pinch->property("active").toBool() && half < 200.0) {
            half += 5.0;
            QTest::touchEvent(m_window.get(), device).move(0, (c - QPointF(half, 0)).toPoint()).move(1, (c + QPointF(half, 0)).toPoint());
        }
        QVERIFY(pinch->property("active").toBool());
        const auto startZoom = view()->zoomLevel();
        const double startHalf = half;
        for (int i = 1; i <= 8; ++i) {
            // Grows in eighths to twice the starting distance. startHalf is a multiple of 5, so
            // the last position is on whole pixels and rounding by toPoint() does not spoil the
            // final scale of exactly 2.
            half = startHalf * (1.0 + i / 8.0);
            QTest::touchEvent(m_window.get(), device).move(0, (c - QPointF(half, 0)).toPoint()).move(1, (c + QPointF(half, 0)).toPoint());
        }
        QTest::touchEvent(m_window.get(), device).release(0, (c - QPointF(half, 0)).toPoint()).release(1, (c + QPointF(half, 0)).toPoint());
        QCOMPARE(startZoom, zoom);
        // Twice the distance is one zoom level, as the scale doubles with each level.
        QVERIFY2(std::abs(view()->zoomLevel() - (zoom + 1.0)) < 1e-9, qPrintable(QString::number(view()->zoomLevel() - zoom, 'g', 12)));
    }

    void testScale_data()
    {
        QTest::addColumn<double>("meters");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("shown");
        // The width offered is rarely a round length, so the scale shows a smaller one that fits:
        // of 37 m it uses 30 m.
        QTest::newRow("37 m") << 37.0 << QStringLiteral("30 m") << 30.0;
        QTest::newRow("4.6 m") << 4.6 << QStringLiteral("4 m") << 4.0;
        QTest::newRow("19 m") << 19.0 << QStringLiteral("15 m") << 15.0;
        QTest::newRow("157 m") << 157.0 << QStringLiteral("140 m") << 140.0;
    }
    void testScale()
    {
        QFETCH(double, meters);
        QFETCH(QString, text);
        QFETCH(double, shown);
        QVERIFY(create());
        if (!loadZurich()) {
            QSKIP("Zürich HB extract not available");
        }
        // 4.6 m would be few pixels at zoom 18, and rounding the width to whole pixels would
        // matter too much.
        view()->setZoomLevel(meters < 10.0 ? 21.0 : 18.0, QPointF(400.0, 300.0));
        auto scale = m_root->property("scale").value<QQuickItem *>();
        QVERIFY(scale->isVisible());
        // the bar measures the width inside the margins of 2 pixels
        scale->setWidth(std::round(view()->mapMetersToScreen(meters)) + 4.0);
        const auto labels = scale->findChildren<QQuickItem *>();
        const auto label = std::find_if(labels.begin(), labels.end(), [](QQuickItem *i) {
            return i->inherits("QQuickText");
        });
        QVERIFY(label != labels.end());
        QCOMPARE((*label)->property("text").toString(), text);
        const auto bar = std::find_if(labels.begin(), labels.end(), [](QQuickItem *i) {
            return i->height() == 4.0;
        });
        QVERIFY(bar != labels.end());
        // The bar is as long as the length in the label, not as the width on offer.
        QCOMPARE((*bar)->width(), view()->mapMetersToScreen(shown));
    }

    void testBusyWhileLoading()
    {
        // A fresh cache holds no tiles from earlier runs that could be used instead of asking the
        // server.
        QTemporaryDir cache;
        TestTileServer server;
        QVERIFY(server.listen());
        server.mode = TestTileServer::ServerError;
        // Set before create(), so that the loader finds both from the start.
        qputenv("VANTREL_TILESERVER", server.baseUrl().toUtf8());
        qputenv("VANTREL_CACHE_PATH", cache.path().toUtf8());
        QVERIFY(create());
        auto busy = m_root->findChildren<QQuickItem *>();
        const auto indicator = std::find_if(busy.begin(), busy.end(), [](QQuickItem *i) {
            return i->inherits("QQuickBusyIndicator");
        });
        QVERIFY(indicator != busy.end());
        auto scale = m_root->property("scale").value<QQuickItem *>();
        QVERIFY(!(*indicator)->property("running").toBool());

        // Unlike a file load this returns while the tiles are still being fetched, so the busy
        // state can be seen.
        QMetaObject::invokeMethod(loader(), "loadForCoordinate", Q_ARG(double, 47.3778), Q_ARG(double, 8.5403));
        QVERIFY(loader()->property("isLoading").toBool());
        QVERIFY((*indicator)->property("running").toBool());
        QVERIFY(!scale->isVisible());

        // the server fails every tile: an error, and a map that still paints
        QTRY_VERIFY_WITH_TIMEOUT(!loader()->property("isLoading").toBool(), 20000);
        QVERIFY(!(*indicator)->property("running").toBool());
        QVERIFY(map()->property("hasError").toBool());
        QVERIFY(!mapItem()->property("errorMessage").toString().isEmpty());
        QVERIFY(!scale->isVisible());
        QVERIFY(!frame().isNull());
        // The environment belongs to the whole process, so later tests would keep using this
        // server and cache.
        qunsetenv("VANTREL_TILESERVER");
        qunsetenv("VANTREL_CACHE_PATH");
    }

    void testDefaultStyleFollowsPalette_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("black") << 0 << QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-dark.mapcss");
        // 128 and 129 are the two sides of the limit: up to 128 is dark, from 129 on light.
        QTest::newRow("128") << 128 << QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-dark.mapcss");
        QTest::newRow("129") << 129 << QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-light.mapcss");
        QTest::newRow("white") << 255 << QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-light.mapcss");
    }
    void testDefaultStyleFollowsPalette()
    {
        QFETCH(int, value);
        QFETCH(QString, styleSheet);
        // Replaces the white palette of init() and has to come before create(), which is when the
        // default style is resolved.
        QGuiApplication::setPalette(QPalette(QColor::fromHsv(200, 40, value)));
        QVERIFY(create());
        QCOMPARE(map()->property("styleSheet").toString(), styleSheet);
        QVERIFY(!map()->property("hasError").toBool());

        // "default" resolves again from the palette at the time it is written
        QGuiApplication::setPalette(QPalette(QColor::fromHsv(200, 40, value < 129 ? 255 : 0)));
        QSignalSpy styleSpy(mapItem(), SIGNAL(styleSheetChanged()));
        map()->setProperty("styleSheet", QStringLiteral("default"));
        QCOMPARE(styleSpy.size(), 1);
        QVERIFY(map()->property("styleSheet").toString() != styleSheet);
        map()->setProperty("styleSheet", QStringLiteral("default"));
        QCOMPARE(styleSpy.size(), 1);
    }

    void testBrokenStyleSheet()
    {
        QTemporaryDir dir;
        const auto broken = dir.filePath(QStringLiteral("broken.mapcss"));
        QFile f(broken);
        QVERIFY(f.open(QFile::WriteOnly));
        f.write("node[shop] { color: ; { fill-color: #ff0000 \n");
        f.close();

        QVERIFY(create());
        // Only the picking check needs the map, so a missing extract does not skip the test.
        const bool loaded = loadZurich();
        QSignalSpy errorSpy(mapItem(), SIGNAL(errorChanged()));
        QSignalSpy styleSpy(mapItem(), SIGNAL(styleSheetChanged()));
        map()->setProperty("styleSheet", broken);
        QVERIFY(!errorSpy.empty());
        // The failed style sheet is reported through errorChanged, and the property does not
        // announce a new value.
        QCOMPARE(styleSpy.size(), 0);
        QVERIFY(map()->property("hasError").toBool());
        const auto message = mapItem()->property("errorMessage").toString();
        QVERIFY2(message.contains(QLatin1String("broken.mapcss")), qPrintable(message));
        QVERIFY(!frame().isNull());
        if (loaded) {
            QVERIFY(urlAt(QPointF(400.0, 300.0)).isEmpty());
        }

        // a file that does not exist fails to parse the same way
        map()->setProperty("styleSheet", dir.filePath(QStringLiteral("missing")));
        QVERIFY(map()->property("hasError").toBool());
        QVERIFY(!frame().isNull());

        map()->setProperty("styleSheet", QStringLiteral("veyla-dark"));
        QCOMPARE(styleSpy.size(), 1);
        QVERIFY(!map()->property("hasError").toBool());
        QVERIFY(mapItem()->property("errorMessage").toString().isEmpty());
        QVERIFY(!frame().isNull());
    }

    void testBadFiles()
    {
        QTemporaryDir dir;
        QVERIFY(create());
        // a file that does not exist ends the load with an error naming it
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does-not-exist.o5m")));
        QMetaObject::invokeMethod(loader(), "loadFromFile", Q_ARG(QString, dir.filePath(QStringLiteral("does-not-exist.o5m"))));
        QTRY_VERIFY(qobject_cast<MapLoader *>(loader())->errorMessage().contains(QLatin1String("does-not-exist.o5m")));
        // no map yet: the light background of the light palette, not an image never painted
        const auto empty = frame();
        QVERIFY(!empty.isNull());
        // Any light colour will do, so the check is not tied to one style. (100, 100) is clear of
        // the scale bar and label at the bottom.
        QVERIFY2(empty.pixelColor(100, 100).value() > 200, qPrintable(empty.pixelColor(100, 100).name()));
        // and no scale to show
        const auto scaleItems = m_root->property("scale").value<QQuickItem *>()->findChildren<QQuickItem *>();
        const auto scaleLabel = std::find_if(scaleItems.begin(), scaleItems.end(), [](QQuickItem *i) {
            return i->inherits("QQuickText");
        });
        QVERIFY(scaleLabel != scaleItems.end());
        QCOMPARE((*scaleLabel)->property("text").toString(), QString());

        const auto garbage = dir.filePath(QStringLiteral("garbage.o5m"));
        QFile f(garbage);
        QVERIFY(f.open(QFile::WriteOnly));
        f.write(QByteArray(4096, '\xff'));
        f.close();
        QSignalSpy dataSpy(mapItem(), SIGNAL(mapDataChanged()));
        QMetaObject::invokeMethod(loader(), "loadFromFile", Q_ARG(QString, garbage));
        QVERIFY(!frame().isNull());
        QVERIFY(urlAt(QPointF(400.0, 300.0)).isEmpty());
    }

    void testFloorNotInData()
    {
        QVERIFY(create());
        if (!loadZurich()) {
            QSKIP("Zürich HB extract not available");
        }
        const auto before = frame();
        // This is floor 70, which the station does not have. The picture must change, or the old
        // floor would have stayed on screen, and nothing can be picked.
        view()->setLevel(700);
        const auto after = frame();
        QVERIFY(!after.isNull());
        QVERIFY(after != before);
        QVERIFY(urlAt(QPointF(400.0, 300.0)).isEmpty());
        view()->setLevel(0);
        // Exact equality works because the same view paints the same pixels again.
        QCOMPARE(frame(), before);
    }

    void testOverlaySources()
    {
        QVERIFY(create());
        if (!loadZurich()) {
            QSKIP("Zürich HB extract not available");
        }
        view()->setZoomLevel(20.0, QPointF(400.0, 300.0));
        // Converted back from the screen, so the toilet ends up under (400, 300).
        const auto center = View::mapSceneToGeo(view()->mapScreenToScene(QPointF(400.0, 300.0)));

        // a synthetic toilet at the centre of the screen, from a plain item model
        OSM::UniqueElement toilet(new OSM::Node);
        // Ids of real OSM elements are positive, so this one cannot clash with an element of the
        // map.
        toilet.node()->id = -42;
        toilet.node()->coordinate = center;
        auto data = mapData();
        // Tag keys are made by the data set of the map, so that the new node uses the same keys as
        // its elements.
        auto &dataSet = data.dataSet();
        toilet.setTagValue(dataSet.makeTagKey("amenity"), "toilets");
        toilet.setTagValue(dataSet.makeTagKey("name"), "Overlay WC");
        QStandardItemModel model;
        model.setItemRoleNames({{Qt::UserRole, "osmElement"}, {Qt::UserRole + 1, "level"}});
        auto row = new QStandardItem;
        row->setData(QVariant::fromValue(toilet.element()), Qt::UserRole);
        // Floor 0 is the one on display; on another floor the toilet would not be there to pick.
        row->setData(0, Qt::UserRole + 1);
        model.appendRow(row);

        m_engine->rootContext()->setContextProperty(QStringLiteral("overlayModel"), &model);
        QObject other;
        m_engine->rootContext()->setContextProperty(QStringLiteral("notASource"), &other);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unsupported overlay source:")));
        QQmlComponent setter(m_engine.get());
        // Assigned from QML, so the sources arrive as a script array, one usable and one that must
        // only cause a warning.
        setter.setData("import QtQml\nQtObject { property var target; Component.onCompleted: target.overlaySources = [overlayModel, notASource] }",
                       QUrl(QStringLiteral("file:///setter.qml")));
        QSignalSpy overlaySpy(mapItem(), SIGNAL(overlaySourcesChanged()));
        // target has to be an initial property, as onCompleted already uses it during creation.
        std::unique_ptr<QObject> obj(setter.createWithInitialProperties({{QStringLiteral("target"), QVariant::fromValue(map())}}));
        QVERIFY(obj);
        QCOMPARE(overlaySpy.size(), 1);
        frame();
        QCOMPARE(urlAt(QPointF(400.0, 300.0)), toilet.element().url());

        // the map follows changes of the model
        auto taken = model.takeRow(0);
        frame();
        QVERIFY(urlAt(QPointF(400.0, 300.0)) != toilet.element().url());
        // takeRow() handed the items to the caller, and appending them gives them back to the
        // model.
        model.appendRow(taken);
        frame();
        QCOMPARE(urlAt(QPointF(400.0, 300.0)), toilet.element().url());

        // taking the model away takes the toilet off the map; no value is no source, not a wrong one
        QTest::failOnWarning(QRegularExpression(QStringLiteral("unsupported overlay source")));
        map()->setProperty("overlaySources", QVariant());
        frame();
        QVERIFY(urlAt(QPointF(400.0, 300.0)) != toilet.element().url());
    }

    void testPanMovesKeptFrame()
    {
        QVERIFY(create());
        if (!loadZurich()) {
            QSKIP("Zürich HB extract not available");
        }
        // only the map: the scale bar and the attribution stay where they are
        m_root->property("scale").value<QQuickItem *>()->setVisible(false);
        m_root->property("attribution").value<QQuickItem *>()->setVisible(false);
        view()->setZoomLevel(19.0, QPointF(400.0, 300.0));
        frame();
        // the first move makes a frame with a margin, which the next ones move
        view()->panScreenSpace(QPoint(-1, -1));
        const auto start = frame();
        // a pan within the margin shows the same pixels, moved
        view()->panScreenSpace(QPoint(30, 20));
        const auto moved = frame();
        // Content moves left by 30 and up by 20: pixel (0, 0) now was (30, 20) before. 770 by 580
        // is the part that both frames have, 800 - 30 by 600 - 20.
        QCOMPARE(moved.copy(0, 0, 770, 580), start.copy(30, 20, 770, 580));
        // back where it was, the frame is the first one again
        view()->panScreenSpace(QPoint(-30, -20));
        QCOMPARE(frame(), start);
    }
};

// Windows, palettes and input need a GUI application, so the guiless main is not enough here.
QTEST_MAIN(MapItemTest)
#include "tst_mapitem.moc"
