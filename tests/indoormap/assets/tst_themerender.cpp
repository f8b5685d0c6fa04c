// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Renders real stations with the built-in themes: every icon and texture they ask for must exist,
// and the pictures are kept for a person to look at (VANTREL_RENDER_DIR, else BIN_DIR/renders).
#include "testdata.h"

#include <indoormap/content/overlaysource.h>
#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/renderpipeline.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>

#include <osm/io.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace Vantrel;

namespace {
// Shared with the message handler through a global, because a Qt message handler is a plain
// function without a context argument. noMissingAssets() clears it for each of its rows.
QStringList g_assetWarnings;
QtMessageHandler g_previousHandler = nullptr;

// Recognises missing assets by the text of the log messages. If the wording of those messages
// changes, these strings have to follow, or noMissingAssets() passes without noticing anything.
void collectAssetWarnings(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (msg.contains(QLatin1String("Failed to find icon:")) || msg.contains(QLatin1String("failed to load texture:"))) {
        g_assetWarnings.push_back(msg);
    }
    // Debug output is dropped here and the rest is passed on to the handler that was installed
    // before. The check above comes first, so a matching message is collected whatever its type.
    if (type != QtDebugMsg && g_previousHandler) {
        g_previousHandler(type, context, msg);
    }
}

// On a read error this logs the reason and returns an empty map, which Scene::setup() turns into a
// failure.
MapData loadMap(const QString &fileName)
{
    OSM::DataSet dataSet;
    if (const auto error = TestData::read(fileName, dataSet); !error.isEmpty()) {
        qWarning() << error;
        return {};
    }
    MapData mapData;
    mapData.setDataSet(std::move(dataSet));
    return mapData;
}

// The sample station is taken from the build tree, the other maps from the shared data directory.
QString dataFile(const QString &name)
{
    if (name == QLatin1String("sample-station.o5m")) {
        return QStringLiteral(BIN_DIR "/../data/sample-station.o5m");
    }
    return QStringLiteral(SHARED_DATA_DIR "/") + name;
}

QString themeSheet(const QString &theme)
{
    return QStringLiteral(":/org.pellan.vantrel/assets/css/") + theme + QStringLiteral(".mapcss");
}

/** Platform and section labels like those of the platform model, with one departure and one
 *  arrival platform marked, so that the pictures show the platform overlay too. */
class PlatformLabels : public AbstractOverlaySource
{
public:
    // Makes one label node at the centre of each platform way that has a ref, then one at each
    // node with a platform section. The data set is not const because tag keys and internal ids
    // are obtained from it.
    explicit PlatformLabels(OSM::DataSet &dataSet)
    {
        const auto platformKey = dataSet.makeTagKey("mx:platform", OSM::StringMemory::Transient);
        const auto sectionKey = dataSet.makeTagKey("mx:platform_section", OSM::StringMemory::Transient);
        const auto arrivalKey = dataSet.makeTagKey("mx:arrival", OSM::StringMemory::Transient);
        const auto departureKey = dataSet.makeTagKey("mx:departure", OSM::StringMemory::Transient);
        // Returns a reference into m_nodes so that the caller can add further tags. The name is
        // copied into a QByteArray of its own before it is stored as the tag value.
        const auto label = [&](OSM::Coordinate coord, OSM::TagKey key, const QByteArray &name) -> OSM::Node & {
            auto &node = m_nodes.emplace_back();
            node.id = dataSet.nextInternalId();
            node.coordinate = coord;
            OSM::setTagValue(node.tags, key, QByteArray(name));
            return node;
        };
        // An upper bound, as each way and each node adds at most one label. The vector therefore
        // does not reallocate while it is filled, and the references handed out by label() stay
        // valid.
        m_nodes.reserve(dataSet.ways.size() + dataSet.nodes.size());
        for (const auto &way : dataSet.ways) {
            const OSM::Element e(&way);
            if (e.tagValue("railway") == "platform" && !e.tagValue("ref").isEmpty()) {
                auto &node = label(way.bbox.center(), platformKey, e.tagValue("ref"));
                // The size already includes the node just added, and up to here only platforms
                // have been added. So the first platform is marked as departure, the second as
                // arrival, and later ones get no mark.
                if (m_nodes.size() == 1) {
                    OSM::setTagValue(node.tags, departureKey, "1");
                } else if (m_nodes.size() == 2) {
                    OSM::setTagValue(node.tags, arrivalKey, "1");
                }
            }
        }
        for (const auto &n : dataSet.nodes) {
            const auto section = OSM::Element(&n).tagValue("railway:platform:section");
            if (!section.isEmpty()) {
                auto &node = label(n.coordinate, sectionKey, section);
                // Sections named B are marked as arrival, whichever platform they belong to.
                if (section == "B") {
                    OSM::setTagValue(node.tags, arrivalKey, "1");
                }
            }
        }
    }
    // The labels exist on floor 0 only; for other floors the callback is not called.
    void forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const override
    {
        if (floorLevel == 0) {
            for (const auto &node : m_nodes) {
                func(OSM::Element(&node), 0);
            }
        }
    }

private:
    std::vector<OSM::Node> m_nodes;
};

/** One map in the pipeline the map item uses, its parts at hand. */
struct Scene {
    MapData mapData;
    RenderPipeline pipeline;
    // The two references are bound to parts of the pipeline while the object is constructed, so
    // they have to be declared after it.
    View &view = *pipeline.view();
    SceneGraph &graph = pipeline.sceneGraph();
    std::unique_ptr<PlatformLabels> platformLabels;

    // Loads the map, adds the overlay, loads the theme and then hands the map to the pipeline. It
    // returns false if the map is empty or the style sheet does not load, and callers must not go
    // on to use the scene then.
    bool setup(const QString &file, const QString &theme)
    {
        mapData = loadMap(dataFile(file));
        if (mapData.isEmpty()) {
            return false;
        }
        if (file == QLatin1String("sample-station.o5m")) {
            // The labels are built from the data set of the very map that is shown. The pipeline
            // gets a plain pointer, while the scene keeps ownership.
            platformLabels = std::make_unique<PlatformLabels>(mapData.dataSet());
            pipeline.addOverlaySource(platformLabels.get());
        }
        if (!pipeline.loadStyleSheet(themeSheet(theme))) {
            qWarning() << pipeline.errorMessage();
            return false;
        }
        pipeline.setMapData(mapData);
        // a weekday noon, so that the pictures do not depend on when they were made
        pipeline.setTimeRange(QDateTime(QDate(2026, 3, 4), QTime(12, 0)), QDateTime(QDate(2026, 3, 4), QTime(13, 0)));
        return true;
    }

    /** Shows the whole map at @p zoom on a screen as large as that needs. */
    void showAll(double zoom)
    {
        const auto box = view.sceneBoundingBox();
        // At zoom z the full 360 degrees are 256 * 2^z pixels wide, and the map takes its share of
        // that. A box 0.01 wide at zoom 18.5 needs about 2636.3 pixels, which is rounded up to
        // 2637. The height follows from the aspect ratio of the box.
        const auto width = std::exp2(zoom) * 256.0 * box.width() / 360.0;
        view.setScreenSize(QSize(std::ceil(width), std::ceil(width * box.height() / box.width())));
        view.setViewport(box);
    }

    /** @p center: longitude and latitude, or null for the middle of the map. */
    QImage render(int level, QSize size, double zoom, QPointF center)
    {
        // The screen size comes first because the zoom below is anchored at the middle of a screen
        // of that size. Starting from the whole map gives each call the same initial viewport,
        // whatever was shown before.
        view.setScreenSize(size);
        view.setLevel(level);
        view.setViewport(view.sceneBoundingBox());
        view.setZoomLevel(zoom, QPointF(size.width() / 2.0, size.height() / 2.0));
        // A null QPointF is (0, 0), so that coordinate itself cannot be requested. The point holds
        // longitude as x and latitude as y.
        if (center.isNull()) {
            const auto c = mapData.boundingBox().center();
            center = QPointF(c.lonF(), c.latF());
        }
        view.centerOnGeoCoordinate(center);
        // Has to follow the changes to level, zoom and centre, so that the scene painted below
        // matches the view.
        pipeline.updateScene();
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        // Pixels that the pipeline does not paint stay magenta. They differ from the theme
        // backgrounds, so the test does not count them as canvas.
        img.fill(Qt::magenta);
        QPainter p(&img);
        pipeline.render(&p);
        p.end();
        return img;
    }
};

// The environment variable wins when it is set. The directory is created with its parents if
// needed, as saving an image does not create it.
QString renderDir()
{
    const auto dir = qEnvironmentVariableIsSet("VANTREL_RENDER_DIR") ? qEnvironmentVariable("VANTREL_RENDER_DIR")
                                                                     : QStringLiteral(BIN_DIR "/renders");
    QDir().mkpath(dir);
    return dir;
}
}

class ThemeRenderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test function. The returned handler is kept both for forwarding
    // messages and for restoring it in cleanupTestCase().
    void initTestCase() { g_previousHandler = qInstallMessageHandler(collectAssetWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    // Combines five maps with two themes, which makes ten rows.
    void noMissingAssets_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("theme");
        for (const auto file : {"zuerich-hb.o5m", "berlin-hbf-indoor.o5m", "darmstadt-hbf.o5m", "dresden-apb.o5m", "sample-station.o5m"}) {
            for (const auto theme : {"veyla-light", "veyla-dark"}) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(file), QLatin1String(theme))))
                    << QString::fromLatin1(file) << QString::fromLatin1(theme);
            }
        }
    }
    // every floor at every zoom band of the sheets, without painting
    void noMissingAssets()
    {
        QFETCH(QString, file);
        QFETCH(QString, theme);
        Scene scene;
        QVERIFY(scene.setup(file, theme));
        // Cleared after setup(), so what counts is what is logged while the scenes are updated. It
        // also removes the messages of the row before, which would otherwise fail this one.
        g_assetWarnings.clear();
        int items = 0;
        for (const auto &[level, elements] : scene.mapData.levelMap()) {
            scene.view.setLevel(level.numericLevel());
            for (const auto zoom : {18.5, 21.5}) {
                // The whole map has to fit the view, so that elements anywhere on the floor can
                // take part in the scene and ask for their assets.
                scene.showAll(zoom);
                scene.pipeline.updateScene();
                items += static_cast<int>(scene.graph.items().size());
            }
        }
        // Guards against an empty success: a scene without items would ask for no assets and so
        // give no warnings.
        QVERIFY(items > 0);
        QVERIFY2(g_assetWarnings.isEmpty(), qPrintable(g_assetWarnings.join(QLatin1Char('\n'))));
    }

    // The name column doubles as the file name of the picture and as the carrier of the theme,
    // since render() reads the theme from its ending. Levels are given in tenths of a floor step:
    // the rows for floor -1 use -10. A null centre selects the middle of the map.
    void render_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<QString>("name");
        const QPointF zuerich(8.5402, 47.3781); // the station hall
        for (const auto theme : {"light", "dark"}) {
            const auto t = QLatin1String(theme);
            // Returns the row so that the values can be streamed into it. Qt Test converts the
            // string literals to QString, which matches the type of the file column.
            const auto row = [t](const QString &name) -> QTestData & {
                return QTest::newRow(qPrintable(name + QLatin1Char('-') + t));
            };
            row(QStringLiteral("zuerich-hb-0")) << "zuerich-hb.o5m" << 0 << 17.0 << zuerich << QStringLiteral("zuerich-hb-0-") + t;
            row(QStringLiteral("zuerich-hb-0-z20")) << "zuerich-hb.o5m" << 0 << 20.0 << zuerich << QStringLiteral("zuerich-hb-0-z20-") + t;
            row(QStringLiteral("zuerich-hb--1")) << "zuerich-hb.o5m" << -10 << 18.0 << zuerich << QStringLiteral("zuerich-hb-m1-") + t;
            row(QStringLiteral("zuerich-hb--1-z20")) << "zuerich-hb.o5m" << -10 << 20.0 << zuerich << QStringLiteral("zuerich-hb-m1-z20-") + t;
            row(QStringLiteral("berlin-hbf-indoor-0")) << "berlin-hbf-indoor.o5m" << 0 << 19.0 << QPointF() << QStringLiteral("berlin-hbf-0-") + t;
            row(QStringLiteral("sample-station-0")) << "sample-station.o5m" << 0 << 20.0 << QPointF() << QStringLiteral("sample-station-0-") + t;
        }
    }
    void render()
    {
        QFETCH(QString, file);
        QFETCH(int, level);
        QFETCH(double, zoom);
        QFETCH(QPointF, center);
        QFETCH(QString, name);
        Scene scene;
        // Names that do not end in "-light" select the dark theme, so new rows have to keep one of
        // the two endings.
        const auto theme = name.endsWith(QLatin1String("-light")) ? QStringLiteral("veyla-light") : QStringLiteral("veyla-dark");
        QVERIFY(scene.setup(file, theme));
        const auto img = scene.render(level, QSize(1200, 900), zoom, center);
        const auto path = renderDir() + QLatin1Char('/') + name + QLatin1String(".png");
        // The attribution is painted on a copy, which detaches from the original when the painter
        // starts. The pixel checks below thus see the map alone.
        auto shown = img;
        {
            QPainter p(&shown);
            scene.pipeline.paintAttribution(&p);
        }
        // Saved before the checks on the colours, so the picture is there to look at when one of
        // them fails. The painter above has ended with its block by then.
        QVERIFY(shown.save(path));

        // the theme's canvas of that floor, and the map drawn over part of it
        const auto background = scene.graph.backgroundColor();
        // Floors below zero have a canvas colour of their own in each theme. The values are
        // repeated from the themes and have to be changed along with them.
        QCOMPARE(background,
                 level < 0 ? (theme.endsWith(QLatin1String("light")) ? QColor(0xfffaef) : QColor(0x37352f))
                           : (theme.endsWith(QLatin1String("light")) ? QColor(0xfcfcfc) : QColor(0x31363b)));
        // Looks at every fourth pixel in both directions, 300 by 225 = 67500 samples for this
        // image size. Fewer than 66825 may be plain canvas, so something was drawn, and at least
        // one must be, so the canvas was painted and is not covered completely.
        int backgroundPixels = 0;
        for (int y = 0; y < img.height(); y += 4) {
            for (int x = 0; x < img.width(); x += 4) {
                // An exact comparison of the colours; the result is added as 0 or 1. Blended edge
                // pixels therefore do not count as background.
                backgroundPixels += img.pixelColor(x, y).rgb() == background.rgb();
            }
        }
        const auto samples = (img.width() / 4) * (img.height() / 4);
        QVERIFY2(backgroundPixels < samples * 0.99, qPrintable(path));
        QVERIFY2(backgroundPixels > 0, qPrintable(path));
    }
};

QTEST_MAIN(ThemeRenderTest)

#include "tst_themerender.moc"
