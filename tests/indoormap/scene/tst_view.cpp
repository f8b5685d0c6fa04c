// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/view.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace Vantrel;

// Checks the coordinate conversions and viewport rules of a map view. Geographic positions are
// projected to a square scene of 256 x 256 units, and the viewport, a part of that scene, is
// mapped to screen pixels. Most tests start with setupView() and then change zoom, position or
// size and compare the resulting viewport. Several also count signals, because a call that changes
// nothing must not notify anyone.
class ViewTest : public QObject
{
    Q_OBJECT
private:
    // a view of a roughly 1 km wide scene around Zurich main station, 800 x 600 pixels
    static void setupView(View &view)
    {
        // The screen size comes first: setting the scene box fits the viewport to the screen's
        // aspect ratio, whereas a later resize keeps the scale and would not fit it again.
        view.setScreenSize(QSize(800, 600));
        view.setSceneBoundingBox(OSM::BoundingBox(OSM::Coordinate(47.372, 8.532), OSM::Coordinate(47.382, 8.548)));
    }

private Q_SLOTS:
    void testGeoToScene_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QPointF>("scene");
        // Latitude and longitude 0 are in the middle of the scene. x grows to the east and y to
        // the south, so north is at y = 0.
        QTest::newRow("origin") << 0.0 << 0.0 << QPointF(128.0, 128.0);
        QTest::newRow("west limit") << 0.0 << -180.0 << QPointF(0.0, 128.0);
        // The Mercator projection is cut off at this latitude, which makes the projected world a
        // square. The two rows after it check that latitudes beyond it are clamped to the edge.
        QTest::newRow("mercator north") << 85.05112879806592 << 90.0 << QPointF(192.0, 0.0);
        QTest::newRow("beyond north") << 89.9 << 0.0 << QPointF(128.0, 0.0);
        QTest::newRow("beyond south") << -89.9 << 0.0 << QPointF(128.0, 256.0);
        // ln(tan(67.5 deg)) = asinh(1)
        QTest::newRow("45 north") << 45.0 << 90.0 << QPointF(192.0, (M_PI - std::asinh(1.0)) * 128.0 / M_PI);
    }
    void testGeoToScene()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QPointF, scene);
        const auto p = View::mapGeoToScene(OSM::Coordinate(lat, lon));
        QVERIFY2(std::abs(p.x() - scene.x()) < 1e-3 && std::abs(p.y() - scene.y()) < 1e-3,
                 qPrintable(QStringLiteral("%1 %2").arg(p.x(), 0, 'f', 6).arg(p.y(), 0, 'f', 6)));

        // Clamped latitudes all end up on the same edge and cannot be mapped back, so the way back
        // is checked only below 85 degrees.
        if (std::abs(lat) < 85.0) {
            const auto back = View::mapSceneToGeo(p);
            QCOMPARE_LE(std::abs(back.latF() - lat), 1e-6);
            QCOMPARE_LE(std::abs(back.lonF() - lon), 1e-6);
        }
    }

    void testBoxes()
    {
        const OSM::BoundingBox box(OSM::Coordinate(47.372, 8.532), OSM::Coordinate(47.382, 8.548));
        const auto rect = View::mapGeoToScene(box);
        QVERIFY(rect.width() > 0.0 && rect.height() > 0.0);
        // Because y points south, the top edge comes from the largest latitude and the left edge
        // from the smallest longitude.
        QCOMPARE(rect.topLeft(), QPointF(View::mapGeoToScene(box.min).x(), View::mapGeoToScene(box.max).y()));
        View view;
        const auto back = view.mapSceneToGeo(rect);
        QCOMPARE_LE(std::abs(back.min.latF() - 47.372), 1e-6);
        QCOMPARE_LE(std::abs(back.max.lonF() - 8.548), 1e-6);
    }

    void testSceneBoundingBox()
    {
        View view;
        // Connected before the setup, so that the signals it causes are counted.
        QSignalSpy spy(&view, &View::transformationChanged);
        setupView(view);
        const auto scene = view.sceneBoundingBox();
        // the scene box is wider than the screen's aspect ratio: full width, height from the aspect ratio
        QCOMPARE(view.viewport().topLeft(), scene.topLeft());
        QCOMPARE(view.viewport().width(), scene.width());
        // Three quarters of the width is less than the height of the box, so the full width can be
        // shown.
        QCOMPARE(view.viewport().height(), scene.width() * 600.0 / 800.0);
        QVERIFY(spy.count() >= 1);

        // a tall scene: the height fits, the width shrinks
        const QRectF tall(10.0, 10.0, 1.0, 0.5);
        view.setSceneBoundingBox(tall);
        // The full width of 1.0 would need a height of 0.75, but the scene has only 0.5. The
        // height is therefore the limit, and the width becomes 0.5 / 0.75, about 0.667.
        QCOMPARE(view.viewport(), QRectF(10.0, 10.0, 0.5 / 0.75, 0.5));

        // the same box again changes nothing
        spy.clear();
        view.setSceneBoundingBox(tall);
        QCOMPARE(spy.count(), 0);

        QCOMPARE(view.mapSceneToScreen(view.viewport().topLeft()), QPointF(0.0, 0.0));
        QCOMPARE(view.mapSceneToScreen(view.viewport().bottomRight()), QPointF(800.0, 600.0));
        QCOMPARE(view.mapScreenToScene(QPointF(400.0, 300.0)), view.viewport().center());
    }

    void testZoom()
    {
        View view;
        setupView(view);
        const QPointF center(400.0, 300.0);
        // The second argument is the anchor in screen pixels around which the zoom happens.
        view.setZoomLevel(18.0, center);
        QCOMPARE(view.zoomLevel(), 18.0);
        QCOMPARE(view.mapScreenToScene(center).x(), view.viewport().center().x());

        view.zoomIn(QPointF(100.0, 100.0));
        // One zoomIn() step is exactly one level.
        QCOMPARE(view.zoomLevel(), 19.0);

        // zoom is capped at 21
        view.setZoomLevel(21.0, center);
        const auto at21 = view.viewport();
        view.setZoomLevel(25.0, center);
        // Comparing viewports instead of levels shows that asking for 25 changes neither scale nor
        // position.
        QCOMPARE(view.viewport(), at21);

        // an anchor outside the viewport changes nothing
        view.setZoomLevel(18.0, center);
        const auto before = view.viewport();
        QSignalSpy spy(&view, &View::transformationChanged);
        // The point (-100, -100) is not on the 800 x 600 screen, so the request is dropped as a
        // whole and no signal is sent.
        view.setZoomLevel(20.0, QPointF(-100.0, -100.0));
        QCOMPARE(view.viewport(), before);
        QCOMPARE(spy.count(), 0);

        // zooming out far is bounded by the scene: it fits exactly in one direction
        for (int i = 0; i < 10; ++i) {
            view.zoomOut(center);
        }
        const auto scene = view.sceneBoundingBox();
        // Either direction may be the one that fits, as this depends on how the shapes of scene
        // and screen compare.
        QVERIFY(qFuzzyCompare(view.viewport().width(), scene.width()) || qFuzzyCompare(view.viewport().height(), scene.height()));
        QVERIFY(view.viewport().width() < scene.width() * 1.01 || view.viewport().height() < scene.height() * 1.01);
    }

    void testConstrain()
    {
        View view;
        setupView(view);
        const auto scene = view.sceneBoundingBox();

        // larger than the scene in both directions: shrunk until it matches one of them
        view.setViewport(QRectF(scene.x() - 1.0, scene.y() - 1.0, scene.width() * 4.0, scene.height() * 3.0));
        QCOMPARE(view.viewport().height(), scene.height());
        // Four times the width and three times the height are both divided by 3, so the height
        // matches and the width remains at 4/3 of the scene. The aspect ratio is kept.
        QCOMPARE(view.viewport().width(), scene.width() * 4.0 / 3.0);

        // sticking out on the right is moved back in
        const auto w = scene.width() / 4.0;
        const auto h = scene.height() / 4.0;
        // Half of the viewport lies beyond the right edge. It is smaller than the scene, so it is
        // moved without being resized.
        view.setViewport(QRectF(scene.right() - w / 2.0, scene.top(), w, h));
        QCOMPARE(view.viewport().right(), scene.right());
        // and on the top
        view.setViewport(QRectF(scene.left(), scene.top() - h / 2.0, w, h));
        QCOMPARE(view.viewport().top(), scene.top());
        // Moving it down to the top edge must not shift it sideways.
        QCOMPARE(view.viewport().left(), scene.left());
    }

    void testScreenSize()
    {
        View view;
        setupView(view);
        const auto v = view.viewport();
        const auto zoom = view.zoomLevel();
        QSignalSpy spy(&view, &View::transformationChanged);
        // Empty and negative sizes are ignored, and so is the size already set. The first two
        // would otherwise end up as divisors in the scale.
        view.setScreenSize(QSize(0, 600));
        view.setScreenSize(QSize(400, -1));
        view.setScreenSize(QSize(800, 600));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(view.viewport(), v);

        // the scale stays, less of the map is visible
        view.setScreenSize(QSize(400, 300));
        QCOMPARE(view.zoomLevel(), zoom);
        // Half the pixels at the same zoom level show half the width.
        QCOMPARE(view.viewport().width(), v.width() / 2.0);
        QCOMPARE(view.screenWidth(), 400);
        QCOMPARE(view.screenHeight(), 300);
    }

    void testMeters()
    {
        View view;
        setupView(view);
        // the scene is 0.016 degrees of longitude wide at 47.37 N: about 1205 m
        const auto widthMeters = view.mapScreenToMeters(800);
        QVERIFY2(widthMeters > 1195.0 && widthMeters < 1215.0, qPrintable(QString::number(widthMeters)));
        // The conversion back has to give the full 800 pixels again.
        QCOMPARE(view.mapMetersToScreen(widthMeters), 800.0);
        QCOMPARE(view.mapMetersToScene(widthMeters), view.viewport().width());
        // The viewport is only about 0.01 units wide, so the difference is taken relative to it.
        // An absolute limit would say little.
        QCOMPARE_LE(std::abs(view.mapScreenDistanceToSceneDistance(800.0) - view.viewport().width()) / view.viewport().width(), 1e-6);

        // zero geographic width: one metre per viewport width
        View flat;
        flat.setScreenSize(QSize(100, 100));
        flat.setSceneBoundingBox(QRectF(10.0, 10.0, 0.0, 0.0));
        // The 100 pixels are the whole viewport width and so count as one metre. The opposite
        // direction gives 100 pixels again.
        QCOMPARE(flat.mapScreenToMeters(100), 1.0);
        QCOMPARE(flat.mapMetersToScreen(1.0), 100.0);
    }

    void testPan()
    {
        View view;
        setupView(view);
        // Zoomed in far enough that the viewport is much smaller than the scene. Otherwise the
        // limits of the scene would hold it back while panning.
        view.setZoomLevel(19.0, QPointF(400.0, 300.0));
        const auto scene = view.sceneBoundingBox();
        // The pan values are in pixels: the width of the whole scene at the current scale.
        QCOMPARE(view.panWidth(), scene.width() / view.viewport().width() * 800.0);

        const auto v = view.viewport();
        view.panScreenSpace(QPoint(80, -60));
        // 80 of 800 pixels are a tenth of the viewport width. Likewise -60 of 600 pixels moves it
        // up by a tenth of its height.
        QCOMPARE(view.viewport().x(), v.x() + v.width() / 10.0);
        QCOMPARE(view.viewport().y(), v.y() - v.height() / 10.0);

        const auto x = view.panX();
        const auto y = view.panY();
        view.panScreenSpace(QPoint(-200, 100));
        // Takes the same pixel offsets that panX() and panY() return, so a stored position can be
        // restored.
        view.panTopLeft(x, y);
        QCOMPARE(view.panX(), x);
        QCOMPARE(view.panY(), y);

        // The point holds the longitude in x and the latitude in y, the reverse of the argument
        // order of a coordinate.
        view.centerOnGeoCoordinate(QPointF(8.5403, 47.3781));
        const auto c = View::mapGeoToScene(OSM::Coordinate(47.3781, 8.5403));
        QCOMPARE(view.viewport().center().x(), c.x());
        QCOMPARE(view.viewport().center().y(), c.y());
    }

    void testLevel()
    {
        View view;
        QSignalSpy spy(&view, &View::floorLevelChanged);
        // The level starts at 0, so setting 0 is no change.
        view.setLevel(0);
        QCOMPARE(spy.count(), 0);
        // The property and the setter change the same value: the first sends the signal and the
        // second finds nothing to do.
        view.setProperty("floorLevel", 10);
        view.setLevel(10);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(view.level(), 10);
    }

    void testTime()
    {
        View view;
        // A new view has a begin time but no end time.
        QVERIFY(view.beginTime().isValid());
        QVERIFY(!view.endTime().isValid());
        QSignalSpy spy(&view, &View::timeChanged);

        const QDateTime t(QDate(2026, 5, 3), QTime(14, 30, 12, 500));
        view.setBeginTime(t);
        view.setBeginTime(t);
        // 20 seconds after 14:30:12.5 is still within 14:30. Times are cut to whole minutes before
        // they are compared, so this sends no signal.
        view.setBeginTime(t.addSecs(20)); // same minute
        QCOMPARE(spy.count(), 1);
        QCOMPARE(view.beginTime(), QDateTime(QDate(2026, 5, 3), QTime(14, 30)));

        view.setEndTime(t.addDays(1));
        view.setEndTime(t.addDays(1).addMSecs(100));
        // One signal for the begin time and one for the end time; the additional 100 ms did not
        // count.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(view.endTime().time(), QTime(14, 30));
    }
};

// The view needs no windows or fonts, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(ViewTest)
#include "tst_view.moc"
