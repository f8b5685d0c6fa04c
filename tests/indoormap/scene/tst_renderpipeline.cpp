// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fixture.h"

#include <indoormap/content/overlaysource.h>
#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/renderpipeline.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>
#include <indoormap/style/mapcssstyle.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <deque>

using namespace Vantrel;

namespace {
// The south-western corner of a room with no offset, and also the middle of the map's extent.
constexpr double Lat = 47.0;
constexpr double Lon = 8.0;
// In degrees, along both sides, so a room's centre is 0.0001 north and east of its corner.
constexpr double RoomSize = 0.0002;

// These two have to match the colours in RoomSheet, as the tests compare pixels with them exactly.
const QColor Canvas(255, 255, 255);
const QColor Room(255, 0, 0);

// The last rule matches no element of roomMap(); it is there for the nodes of TestOverlay.
const QByteArray RoomSheet = "canvas { fill-color: #ffffff; }\narea[indoor=room] { fill-color: #ff0000; }\nnode[mx:test] { text: \"X\"; }\n";

// one room at (Lat, Lon + roomLon), the map's extent fixed by two markers whatever the room's place
MapData roomMap(double roomLon, double extentLat = 0.001, double extentLon = 0.001)
{
    TestData::Fixture f;
    f.polygon({QStringLiteral("indoor=room")},
              {{Lat, Lon + roomLon}, {Lat, Lon + roomLon + RoomSize}, {Lat + RoomSize, Lon + roomLon + RoomSize}, {Lat + RoomSize, Lon + roomLon}});
    // The markers sit in opposite corners: by default latitude 46.999 to 47.001 and longitude
    // 7.999 to 8.001. A room stays inside as long as its offset is at least -extentLon and at most
    // extentLon - RoomSize. RoomSheet has no rule for their tag.
    f.node({QStringLiteral("survey_point=yes")}, Lat - extentLat, Lon - extentLon);
    f.node({QStringLiteral("survey_point=yes")}, Lat + extentLat, Lon + extentLon);
    MapData data;
    data.setDataSet(std::move(f.dataSet));
    return data;
}

// Writes @p css to the one file name used in @p dir, replacing an earlier sheet. A failure to
// write is merely logged here, so the tests check the result of loading.
QString writeSheet(const QTemporaryDir &dir, const QByteArray &css)
{
    const auto fileName = dir.filePath(QStringLiteral("test.mapcss"));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(css) != css.size()) {
        qWarning() << "cannot write" << fileName;
    }
    return fileName;
}

// In logical pixels, which is what elementAt() and itemAt() are given; for a pixel of the image
// the result still has to be scaled.
QPointF screenPos(const RenderPipeline &pipeline, double lat, double lon)
{
    return pipeline.view()->mapSceneToScreen(View::mapGeoToScene(OSM::Coordinate(lat, lon)));
}

// the colour in the middle of the room at @p roomLon
QColor roomPixel(const RenderPipeline &pipeline, const QImage &img, double roomLon)
{
    // Images are in device pixels, so the logical position is scaled by the view's own factor: at
    // 2, (100, 75) is read at (200, 150).
    const auto dpr = pipeline.view()->deviceTransform().m11();
    const auto p = screenPos(pipeline, Lat + RoomSize / 2.0, Lon + roomLon + RoomSize / 2.0) * dpr;
    return img.pixelColor(p.toPoint());
}

// A source that hands out its nodes on whichever floor is asked for. Adding a node emits nothing,
// so a test decides by itself when the pipeline hears of it through update() or reset().
class TestOverlay : public AbstractOverlaySource
{
public:
    // a synthetic node tagged with a key the map may not have had when the style was compiled
    void addNode(OSM::DataSet &dataSet, OSM::Id id)
    {
        OSM::Node n;
        n.id = id;
        n.coordinate = OSM::Coordinate(Lat, Lon);
        // The key is made in the map's own data set, which the style is compiled against; @p
        // dataSet must therefore be the one the pipeline shows.
        OSM::setTagValue(n.tags, dataSet.makeTagKey("mx:test"), QByteArray("yes"));
        m_nodes.push_back(std::move(n));
    }
    void forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const override
    {
        for (const auto &n : m_nodes) {
            func(OSM::Element(&n), floorLevel);
        }
    }

private:
    // A deque, because elements handed out point at the nodes, and push_back() on a deque leaves
    // the existing ones where they are. A vector could move them while the scene still refers to
    // them.
    std::deque<OSM::Node> m_nodes;
};

// Compares the id alone and not the element's type, so an overlay node needs an id that no element
// of the map has.
bool hasItemFor(const RenderPipeline &pipeline, OSM::Id id)
{
    const auto &items = pipeline.sceneGraph().items();
    return std::any_of(items.begin(), items.end(), [id](const auto &item) {
        return item.element.id() == id;
    });
}
}

// Each test builds its own pipeline and drives it through its public calls: view size, map data
// and style sheet first, then a frame or updateScene(), then a look at pixels or scene items.
class RenderPipelineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testFrameAndPick_data()
    {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QSize>("deviceSize");
        QTest::newRow("1") << 1.0 << QSize(200, 150);
        QTest::newRow("2") << 2.0 << QSize(400, 300);
        QTest::newRow("fractional") << 1.3 << QSize(260, 195);
        // A part of a pixel is rounded up: 150 * 1.01 is 151.5 and gives 152 rows.
        QTest::newRow("fractional, rounded up") << 1.01 << QSize(202, 152);
    }
    void testFrameAndPick()
    {
        QFETCH(double, dpr);
        QFETCH(QSize, deviceSize);
        const QTemporaryDir dir;
        RenderPipeline pipeline;
        pipeline.setViewSize(QSize(200, 150), dpr);
        pipeline.setMapData(roomMap(0.0));
        QVERIFY(pipeline.loadStyleSheet(writeSheet(dir, RoomSheet)));
        // Brings the extent's middle to the middle of the screen, and with it the room's corner.
        pipeline.showWholeMap();

        const auto img = pipeline.renderImage();
        QCOMPARE(img.size(), deviceSize);
        QCOMPARE(roomPixel(pipeline, img, 0.0), Room);
        // The room takes a tenth of the map's height and begins at the middle going up, so the top
        // of the image is far from it.
        QCOMPARE(img.pixelColor(deviceSize.width() / 2, 2), Canvas);

        const auto room = pipeline.elementAt(screenPos(pipeline, Lat + RoomSize / 2.0, Lon + RoomSize / 2.0));
        QCOMPARE(room.type(), OSM::Type::Way);
        // Halfway between the room's corner and the south-western marker, where there is just
        // canvas.
        QVERIFY(pipeline.elementAt(screenPos(pipeline, Lat - 0.0005, Lon - 0.0005)).isNull());
        QVERIFY(!pipeline.itemAt(QPointF(-10.0, -10.0)));
    }

    void testAttribution()
    {
        // in the bottom right corner, in device pixels, and nowhere else
        for (const double dpr : {1.0, 2.0}) {
            RenderPipeline pipeline;
            pipeline.setViewSize(QSize(400, 100), dpr);
            // Neither the image nor the painter is given the pixel ratio, so paintAttribution()
            // has to do the scaling itself.
            QImage img(QSize(400, 100) * dpr, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::white);
            QPainter p(&img);
            pipeline.paintAttribution(&p);
            p.end();
            // Counts dark pixels; on the white image these can come just from the attribution.
            const auto inked = [&img](QRect area) {
                int count = 0;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        count += qGray(img.pixel(x, y)) < 128;
                    }
                }
                return count;
            };
            const auto w = img.width();
            const auto h = img.height();
            // The strip is 20 logical pixels high, so at a ratio of 2 the right half of the lowest
            // 40 rows is searched. The minimum of 50 pixels tells a text from a few stray dots.
            QVERIFY2(inked(QRect(w / 2, h - int(20 * dpr), w / 2, int(20 * dpr))) > 50, qPrintable(QString::number(dpr)));
            QCOMPARE(inked(QRect(0, 0, w, h - int(20 * dpr))), 0);
            // The text may reach past the middle to the left, but not into the first quarter.
            QCOMPARE(inked(QRect(0, 0, w / 4, h)), 0);
        }
    }

    void testNothingToShow()
    {
        RenderPipeline pipeline;
        // no screen yet
        QVERIFY(pipeline.renderImage().isNull());
        pipeline.setViewSize(QSize(20, 10));
        // no data and no style: the frame is all there is, and nothing is hit
        const auto img = pipeline.renderImage();
        QCOMPARE(img.size(), QSize(20, 10));
        QVERIFY(pipeline.sceneGraph().items().empty());
        QVERIFY(!pipeline.itemAt(QPointF(10.0, 5.0)));
    }

    void testNewMapStartsAfresh()
    {
        // two maps of one extent whose rooms have the same ids but lie apart: the second map's
        // room is drawn where it lies, not where the first map's payload put it; someone else
        // still holds the first map, as content models do
        const QTemporaryDir dir;
        RenderPipeline pipeline;
        pipeline.setViewSize(QSize(200, 200));
        QVERIFY(pipeline.loadStyleSheet(writeSheet(dir, RoomSheet)));
        // Kept in a variable so that the first map outlives its replacement. Otherwise its release
        // could hide that the pipeline still held on to something of it.
        const auto first = roomMap(-0.0006);
        pipeline.setMapData(first);
        pipeline.showWholeMap();
        auto img = pipeline.renderImage();
        QCOMPARE(roomPixel(pipeline, img, -0.0006), Room);
        // Both places lie inside the extent the two maps share, so the view is the same for each
        // and one image can be checked at either.
        QCOMPARE(roomPixel(pipeline, img, 0.0004), Canvas);

        pipeline.setMapData(roomMap(0.0004));
        pipeline.showWholeMap();
        img = pipeline.renderImage();
        QCOMPARE(roomPixel(pipeline, img, -0.0006), Canvas);
        QCOMPARE(roomPixel(pipeline, img, 0.0004), Room);

        pipeline.clearMapData();
        img = pipeline.renderImage();
        QVERIFY(pipeline.sceneGraph().items().empty());
        // The style sheet is still loaded without a map, so the canvas colour is still painted.
        QCOMPARE(roomPixel(pipeline, img, 0.0004), Canvas);
    }

    void testStyleSheetErrors()
    {
        const QTemporaryDir dir;
        RenderPipeline pipeline;
        pipeline.setViewSize(QSize(200, 200));
        pipeline.setMapData(roomMap(0.0));
        pipeline.showWholeMap();
        QVERIFY(pipeline.loadStyleSheet(writeSheet(dir, RoomSheet)));
        QVERIFY(!pipeline.hasError());
        QCOMPARE(roomPixel(pipeline, pipeline.renderImage(), 0.0), Room);

        // what the broken sheet replaced is gone, and the frame shows so
        QVERIFY(!pipeline.loadStyleSheet(writeSheet(dir, "area[indoor=room] { fill-color: #00ff00; ")));
        QVERIFY(pipeline.hasError());
        QVERIFY(!pipeline.errorMessage().isEmpty());
        // A failed load leaves an empty style and does not fall back to the one loaded before.
        QVERIFY(pipeline.style().isEmpty());
        pipeline.updateScene();
        QVERIFY(pipeline.sceneGraph().items().empty());

        QVERIFY(!pipeline.loadStyleSheet(dir.filePath(QStringLiteral("no-such-sheet.mapcss"))));
        QVERIFY(pipeline.hasError());

        // Also shows that an error is not kept: a good sheet after two failures clears the flag
        // and the message.
        QVERIFY(pipeline.loadStyleSheet(writeSheet(dir, RoomSheet)));
        QVERIFY(!pipeline.hasError());
        QVERIFY(pipeline.errorMessage().isEmpty());
        QCOMPARE(roomPixel(pipeline, pipeline.renderImage(), 0.0), Room);
    }

    void testShowWholeMap_data()
    {
        // Extents are measured from the middle, so 0.0005 stands for a map 0.001 degrees high.
        QTest::addColumn<double>("extentLat");
        QTest::addColumn<double>("extentLon");
        QTest::addColumn<QSize>("screen");
        QTest::newRow("wide map, wide screen") << 0.0005 << 0.003 << QSize(400, 300);
        QTest::newRow("tall map, wide screen") << 0.003 << 0.0005 << QSize(400, 300);
        QTest::newRow("tall map, tall screen") << 0.003 << 0.001 << QSize(300, 400);
        // At 47 degrees north a degree of longitude is about 0.68 times as long as one of
        // latitude, so 0.0015 corresponds to about 0.00102 and the map is nearly square.
        QTest::newRow("square map, tall screen") << 0.001 << 0.0015 << QSize(100, 400);
    }
    void testShowWholeMap()
    {
        QFETCH(double, extentLat);
        QFETCH(double, extentLon);
        QFETCH(QSize, screen);
        RenderPipeline pipeline;
        pipeline.setViewSize(screen);
        pipeline.setMapData(roomMap(0.0, extentLat, extentLon));
        pipeline.showWholeMap();
        const auto box = pipeline.view()->sceneBoundingBox();
        const auto viewport = pipeline.view()->viewport();
        // Room for rounding, relative to the map's width because scene coordinates have their own
        // scale.
        const auto slack = box.width() * 1e-9;
        QVERIFY(viewport.adjusted(-slack, -slack, slack, slack).contains(box));
        // fitted: it touches the map on two opposite sides
        QVERIFY(std::abs(viewport.width() - box.width()) <= slack || std::abs(viewport.height() - box.height()) <= slack);
        QCOMPARE(viewport.center(), box.center());
        // The viewport keeps the screen's proportions, so a map of another shape gets a margin on
        // two sides and is not stretched.
        QCOMPARE(viewport.width() / viewport.height(), double(screen.width()) / screen.height());

        // zooming and centring keep working around the screen's middle
        pipeline.setZoomLevel(20.0);
        QCOMPARE(pipeline.view()->zoomLevel(), 20.0);
        // Takes longitude first as x, whereas OSM::Coordinate takes latitude first.
        pipeline.setCenter(QPointF(Lon, Lat));
        QCOMPARE(pipeline.view()->viewport().center(), View::mapGeoToScene(OSM::Coordinate(Lat, Lon)));
    }

    void testOverlaySources()
    {
        const QTemporaryDir dir;
        RenderPipeline pipeline;
        pipeline.setViewSize(QSize(200, 200));
        // Kept at hand because the overlays make their tag keys in this map's data set.
        auto data = roomMap(0.0);
        pipeline.setMapData(data);
        QVERIFY(pipeline.loadStyleSheet(writeSheet(dir, RoomSheet)));
        pipeline.showWholeMap();

        TestOverlay overlay;
        overlay.addNode(data.dataSet(), -1);
        pipeline.addOverlaySource(&overlay);
        QCOMPARE(pipeline.overlaySources().size(), 1u);
        pipeline.updateScene();
        // the style was compiled before the key existed
        QVERIFY(!hasItemFor(pipeline, -1));
        // After reset() the rule for the new key applies, which updateScene() alone did not
        // achieve above.
        Q_EMIT overlay.reset();
        pipeline.updateScene();
        QVERIFY(hasItemFor(pipeline, -1));

        overlay.addNode(data.dataSet(), -2);
        pipeline.updateScene();
        // The key is known by now, so what is lacking is the signal: without it the scene is not
        // rebuilt for a new node.
        QVERIFY(!hasItemFor(pipeline, -2));
        Q_EMIT overlay.update();
        pipeline.updateScene();
        QVERIFY(hasItemFor(pipeline, -2));

        pipeline.removeOverlaySource(&overlay);
        QVERIFY(pipeline.overlaySources().empty());
        // nothing of a removed source stays in the scene, as it may go before the next rebuild
        QVERIFY(pipeline.sceneGraph().items().empty());
        pipeline.updateScene();
        QVERIFY(!hasItemFor(pipeline, -1));
        // a removed source is no longer listened to: its signals rebuild nothing
        pipeline.sceneGraph().addItem(SceneGraphItem(OSM::Element(), 0, {}, std::make_unique<PolygonItem>()));
        // The item just added belongs to no element, so a rebuild would drop it. An unchanged
        // count therefore shows that no rebuild took place.
        const auto items = pipeline.sceneGraph().items().size();
        Q_EMIT overlay.update();
        Q_EMIT overlay.reset();
        pipeline.updateScene();
        QCOMPARE(pipeline.sceneGraph().items().size(), items);

        // a source that goes away while in use is skipped
        auto gone = std::make_unique<TestOverlay>();
        gone->addNode(data.dataSet(), -3);
        pipeline.setOverlaySources({QPointer<AbstractOverlaySource>(&overlay), QPointer<AbstractOverlaySource>(gone.get())});
        pipeline.updateScene();
        QVERIFY(hasItemFor(pipeline, -3));
        // The scene has to be emptied at once and not at the next update, as its items may refer
        // to nodes the source owned.
        gone.reset();
        QVERIFY(pipeline.sceneGraph().items().empty());
        pipeline.updateScene();
        QVERIFY(!hasItemFor(pipeline, -3));
        QVERIFY(hasItemFor(pipeline, -1));
        // replacing it with another drops it likewise, keeping it does not
        pipeline.setOverlaySources({QPointer<AbstractOverlaySource>(&overlay)});
        // The list now lacks the source already gone, but the remaining one was in use before, so
        // its items can stay.
        QVERIFY(!pipeline.sceneGraph().items().empty());
        auto other = std::make_unique<TestOverlay>();
        // Here the source in use is dropped, so the scene is emptied even though another takes its
        // place.
        pipeline.setOverlaySources({QPointer<AbstractOverlaySource>(other.get())});
        QVERIFY(pipeline.sceneGraph().items().empty());
        pipeline.setOverlaySources({QPointer<AbstractOverlaySource>(&overlay)});

        // and a pipeline that goes away first leaves its sources' signals unconnected
        {
            RenderPipeline shortLived;
            shortLived.addOverlaySource(&overlay);
        }
        // A connection left over from the inner pipeline would be called on an object that no
        // longer exists.
        Q_EMIT overlay.update();
        Q_EMIT overlay.reset();
    }

    void testViewParent()
    {
        QObject parent;
        {
            // The view becomes a child of the object given to the pipeline, so both have a claim
            // to delete it. The two halves of this test let each of them go first.
            RenderPipeline pipeline(&parent);
            QCOMPARE(pipeline.view()->parent(), &parent);
        }
        // the pipeline took its view along
        QVERIFY(parent.children().isEmpty());

        // and one whose view went with its parent first does not delete it again
        auto early = std::make_unique<QObject>();
        RenderPipeline pipeline(early.get());
        // Deletes the view as a child while the pipeline is still alive. The check is the
        // pipeline's destructor at the end of the function, which must notice that the view is
        // gone.
        early.reset();
    }
};

// The attribution test draws text, so an application object is needed here as well.
QTEST_MAIN(RenderPipelineTest)
#include "tst_renderpipeline.moc"
