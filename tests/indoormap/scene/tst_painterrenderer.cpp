// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tst_painterrenderer_fixture.h"

#include <QIconEngine>

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/renderpipeline.h>
#include <indoormap/scene/stackblur.h>

#include <osm/io.h>

#include <QFile>

#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <QTest>
#include <QTextOption>

using namespace Vantrel;
using namespace Fixture;

namespace {
// Checks a map renderer by what it paints. Scenes are put together from the fixture's helpers,
// mostly in screen coordinates, rendered into an image and judged by single pixels, by pixel
// counts, or by the iconHidden and textHidden flags that rendering leaves on the labels. Tests
// with several cases take their inputs and expected values from the _data slot beside them. Label
// collisions are also computed a second time with a plain pairwise search, so that the renderer's
// result can be compared label by label. The last tests run the whole pipeline on real map data
// and feed the renderer malformed items.
const QColor Red(220, 0, 0);
const QColor Green(0, 180, 0);
const QColor Blue(0, 0, 220);

// Hands the image to saveOnFailure() when the test function is left. The Qt Test macros return
// from the function on a failed check, so the object has to exist before the first check whose
// image is wanted.
struct FailureImage {
    QImage img;
    ~FailureImage() { saveOnFailure(img); }
};

// A payload type outside the ones the renderer draws. It claims the fill phase and the whole
// viewport as its box, so it counts as visible and reaches the point where the renderer has to
// choose how to draw it.
class UnknownItem : public SceneGraphItemPayload
{
public:
    [[nodiscard]] uint8_t renderPhases() const override { return FillPhase; }
    [[nodiscard]] QRectF boundingRect(const View *view) const override { return view->viewport(); }
};

// The collision rules pair by pair, to check the renderer's faster search against.
void referenceCollisions(const std::vector<LabelItem *> &batch, const View *view)
{
    // Phases are bits of a mask, so a label can take part in the icon phase, the label phase or
    // both. One with a shield reports the icon phase alone, see testShield(), and is therefore
    // skipped by the text pass below.
    const auto has = [](const LabelItem *l, uint8_t phase) {
        return (l->renderPhases() & phase) != 0;
    };
    // A shield stands in for the icon as the area to keep free.
    const auto iconOrShield = [view](const LabelItem *l) {
        return l->hasShield() ? l->shieldOutputRect(view) : l->iconOutputRect(view);
    };
    // Counts from size() - 1 down to 0. The test comes before the decrement, so the unsigned index
    // does not wrap inside the body and an empty batch is skipped.
    for (auto i = batch.size(); i-- > 0;) {
        const auto l = batch[i];
        if (!has(l, SceneGraphItemPayload::IconPhase)) {
            continue;
        }
        l->iconHidden = false;
        // Such a label is shown regardless, and the search below passes over it too, so it does
        // not push away the icons of others.
        if (l->allowIconOverlap) {
            continue;
        }
        // Later labels win. Whether the later icon is itself hidden is not asked: with A, B, C in
        // this order, A touching B and B touching C, C hides B, and B still hides A although B is
        // not drawn.
        for (auto j = i + 1; j < batch.size(); ++j) {
            if (has(batch[j], SceneGraphItemPayload::IconPhase) && !batch[j]->allowIconOverlap
                && iconOrShield(l).intersects(iconOrShield(batch[j]))) {
                l->iconHidden = true;
                break;
            }
        }
    }
    // The text pass needs the icon flags of the whole batch, so it cannot be merged into the loop
    // above. It has to run from the back because a text yields to later texts that stayed visible,
    // and their textHidden must be final by then.
    for (auto i = batch.size(); i-- > 0;) {
        const auto l = batch[i];
        if (!has(l, SceneGraphItemPayload::LabelPhase)) {
            continue;
        }
        l->textHidden = false;
        // Tested before the icon's state, so a text that may overlap stays visible even when its
        // own icon was hidden.
        if (l->allowTextOverlap) {
            continue;
        }
        // A text does not stand alone once its icon has lost its place.
        if (l->iconHidden) {
            l->textHidden = true;
            continue;
        }
        const auto text = l->textOutputRect(view);
        for (std::size_t j = 0; j < batch.size() && !l->textHidden; ++j) {
            const auto o = batch[j];
            // Icons block from anywhere in the batch, texts only from behind: an earlier label
            // without the icon phase is no candidate at all, since its text is decided after this
            // one and yields to it.
            if (j == i || !(has(o, SceneGraphItemPayload::IconPhase) || (j > i && has(o, SceneGraphItemPayload::LabelPhase)))) {
                continue;
            }
            // A label that allows text overlap blocks nothing here, not even with its icon. One
            // whose icon is hidden blocks nothing either.
            if (o->allowTextOverlap || o->iconHidden) {
                continue;
            }
            if (o->hasShield()) {
                // Plain assignment cannot undo an earlier hit, because the loop goes on only while
                // textHidden is false.
                l->textHidden = text.intersects(o->shieldOutputRect(view));
                continue;
            }
            // The index is tested again because an earlier label gets this far through its icon,
            // and its text must not count.
            if (j > i && o->hasText && !o->textHidden && text.intersects(o->textOutputRect(view))) {
                l->textHidden = true;
            }
            if (o->hasIcon() && text.intersects(o->iconOutputRect(view))) {
                l->textHidden = true;
            }
        }
    }
}

// Counts the pixels near the colour. QRect's right() and bottom() are the last column and row
// inside, hence <=: QRect(40, 80, 120, 40) covers x 40 to 159 and y 80 to 119. The rectangle has
// to lie within the image, as QImage::pixel() gives no usable value outside it.
int countPixels(const QImage &img, const QRect &rect, const QColor &color, int tolerance = 40)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            n += near(img.pixel(x, y), color, tolerance) ? 1 : 0;
        }
    }
    return n;
}
}

// Qt Test runs the private slots as tests and calls a slot with the suffix _data first to fill the
// table of rows for the test of that name. QFETCH reads a column by name and type, so both have to
// match the addColumn() call.
class PainterRendererTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testZOrderAndLayerRanges()
    {
        auto view = makeView();
        SceneGraph sg;
        // z sorts within a range; a higher layer is drawn after all phases of the lower one,
        // so its area covers the icon of the lower layer; a higher level covers a higher layer
        auto big = polygon(*view, screenRect(20, 20, 100, 100), Red);
        // Added first but given the higher z, so the order of adding alone would put the green
        // area on top at (60, 60) and fail the check.
        big->z = 5;
        add(sg, std::move(big));
        add(sg, polygon(*view, screenRect(40, 40, 100, 100), Green));
        add(sg, label(*view, QPointF(130, 130), {}, Blue));
        add(sg, polygon(*view, screenRect(125, 125, 40, 40), QColor(200, 200, 0)), 0, 1);
        // The two last arguments are level and layer. This item is on level 10 with a layer below
        // all others, to show that the level decides before the layer does.
        add(sg, polygon(*view, screenRect(150, 30, 30, 30), Blue), 10, -1);
        add(sg, polygon(*view, screenRect(140, 20, 30, 30), Red), 0, 3);

        FailureImage f{render(sg, *view)};
        // One range for each pair of level and layer in use: 0/0, 0/1, 0/3 and 10/-1. The first
        // three items share the range 0/0.
        QCOMPARE(sg.layerOffsets().size(), 4u);
        QVERIFY(near(f.img.pixel(30, 30), Red));
        QVERIFY(near(f.img.pixel(60, 60), Red)); // z 5 above z 0
        // Outside the red area, which ends at x = 120, but inside the green one, which reaches
        // 140.
        QVERIFY(near(f.img.pixel(130, 60), Green));
        // Left of and above the layer 1 area, which begins at 125, so the icon is uncovered here.
        // The green area lies below it.
        QVERIFY(near(f.img.pixel(122, 122), Blue)); // icon above the areas of its range
        QVERIFY(near(f.img.pixel(130, 130), QColor(200, 200, 0))); // layer 1 above the layer 0 icon
        // Inside both small areas. The pixel (145, 25) below is in the red one alone and shows
        // that it was drawn at all.
        QVERIFY(near(f.img.pixel(160, 40), Blue)); // level 10 above layer 3 of level 0
        QVERIFY(near(f.img.pixel(145, 25), Red));
    }

    void testCasingAndFill_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("casing");
        QTest::addColumn<bool>("outline");
        QTest::addColumn<QColor>("inside");
        QTest::addColumn<QColor>("edgeInside");
        QTest::addColumn<QColor>("edgeOutside");

        // a 12 px casing reaches 6 px beyond the edge; the fill covers its inner half
        QTest::newRow("fill and casing") << true << true << false << Green << Green << Blue;
        // Next to a visible casing the outline does not show: neither edge probe expects red.
        QTest::newRow("fill, casing and outline") << true << true << true << Green << Green << Blue;
        // The casing belongs to the fill, and without one nothing is drawn.
        QTest::newRow("casing without fill") << false << true << false << Background << Background << Background;
        // The casing is again left out for want of a fill, and the outline is drawn in its place,
        // on both sides of the edge.
        QTest::newRow("casing and outline without fill") << false << true << true << Background << Red << Red;
        QTest::newRow("fill and outline") << true << false << true << Green << Red << Red;
        QTest::newRow("fill only") << true << false << false << Green << Green << Background;
    }
    void testCasingAndFill()
    {
        QFETCH(bool, fill);
        QFETCH(bool, casing);
        QFETCH(bool, outline);
        QFETCH(QColor, inside);
        QFETCH(QColor, edgeInside);
        QFETCH(QColor, edgeOutside);

        auto view = makeView();
        SceneGraph sg;
        auto item = polygon(*view, screenRect(50, 50, 100, 100), Green);
        if (!fill) {
            item->brush = Qt::NoBrush;
        }
        // Qt::NoPen switches a stroke off, while a pen of 12 px is centred on the edge.
        item->pen = outline ? QPen(Red, 12.0) : QPen(Qt::NoPen);
        item->casingPen = casing ? QPen(Blue, 12.0) : QPen(Qt::NoPen);
        add(sg, std::move(item));

        FailureImage f{render(sg, *view)};
        QVERIFY(near(f.img.pixel(100, 100), inside));
        // The left edge is at x = 50 and a 12 px stroke on it spans 44 to 56. The probes at 52 and
        // 47 lie in its inner and outer half, the one at 40 beyond it.
        QVERIFY(near(f.img.pixel(52, 100), edgeInside));
        QVERIFY(near(f.img.pixel(47, 100), edgeOutside));
        QVERIFY(near(f.img.pixel(40, 100), Background));
    }

    void testLineCasing_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("casingWidth");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("zoom");

        // The same pixel widths at two zoom levels must look the same, while the widths in metres
        // grow with the zoom.
        QTest::newRow("pixels") << 10.0 << 6.0 << int(Unit::Pixel) << 19.0;
        QTest::newRow("pixels, zoomed in") << 10.0 << 6.0 << int(Unit::Pixel) << 20.5;
        QTest::newRow("metres") << 1.0 << 0.5 << int(Unit::Meter) << 21.0;
        QTest::newRow("metres, zoomed out") << 4.0 << 2.0 << int(Unit::Meter) << 19.0;
    }
    void testLineCasing()
    {
        QFETCH(double, width);
        QFETCH(double, casingWidth);
        QFETCH(int, unit);
        QFETCH(double, zoom);

        auto view = makeView(zoom);
        // Expected widths go through the view's own scale when they are in metres and stay as they
        // are in pixels.
        const auto toPixels = [&](double w) {
            return unit == int(Unit::Meter) ? view->mapMetersToScreen(w) : w;
        };
        const auto halfLine = toPixels(width) / 2.0;
        // The casing width is the sum of both borders, not that of one. A line of 10 px with a
        // casing of 6 px makes a band of 16 px: 5 px of line and 3 px of casing on either side of
        // the centre.
        const auto halfCasing = toPixels(width + casingWidth) / 2.0;
        // The visible border must be at least 2 px wide, or the probes below, which keep about a
        // pixel away from the edges, could land on the wrong colour.
        QVERIFY(halfCasing - halfLine >= 2.0);

        SceneGraph sg;
        auto line = polyline(*view, QPolygonF({QPointF(10, 100), QPointF(190, 100)}), Red, width, Unit(unit));
        line->casingPen = QPen(Blue, casingWidth, Qt::SolidLine, Qt::FlatCap);
        line->casingPenWidthUnit = Unit(unit);
        add(sg, std::move(line));

        // the casing is as wide as line and casing together, centred under the line
        FailureImage f{render(sg, *view)};
        // Reads the pixel row that contains the given distance from the centre line at y = 100.
        // For 10 and 6 px the probes are rows 100, 104 and 95 for the line, 106 and 92 for the
        // casing, and 109 for the background.
        const auto at = [&](double dy) {
            return f.img.pixel(100, qFloor(100.0 + dy));
        };
        QVERIFY(near(at(0.0), Red));
        QVERIFY(near(at(halfLine - 1.0), Red));
        QVERIFY(near(at(-halfLine + 0.5), Red));
        QVERIFY(near(at((halfLine + halfCasing) / 2.0), Blue));
        QVERIFY(near(at(-(halfLine + halfCasing) / 2.0 - 1.0), Blue));
        QVERIFY(near(at(halfCasing + 1.0), Background));
    }

    void testLineShape_data()
    {
        QTest::addColumn<QPolygonF>("path");
        QTest::addColumn<QPointF>("probe");
        QTest::addColumn<bool>("onLine");

        // points a fraction of a pixel off the line add nothing to it
        QPolygonF dense;
        for (int x = 10; x <= 190; ++x) {
            // 181 points, swinging 0.1 px to either side of y = 100.
            dense.push_back(QPointF(x, 100.0 + ((x % 2) ? 0.1 : -0.1)));
        }
        QTest::newRow("dense straight line") << dense << QPointF(100, 100) << true;
        // a detour of a few pixels, even over a tiny distance, stays
        const QPolygonF spike({QPointF(10, 100), QPointF(99.8, 100), QPointF(100, 70), QPointF(100.2, 100), QPointF(190, 100)});
        // The path goes up 30 px and back within 0.4 px of width. Dropping points because they are
        // close together sideways would lose the tip, so the probe sits near it at y = 75.
        QTest::newRow("spike") << spike << QPointF(100, 75) << true;
        const QPolygonF step({QPointF(10, 100), QPointF(100, 100), QPointF(100, 103), QPointF(190, 103)});
        QTest::newRow("step") << step << QPointF(150, 103) << true;
        // The first half of the step runs at y = 100 and is 2 px wide. At y = 104 the pixel is
        // free unless the line was drawn towards the second half too early.
        QTest::newRow("beside step") << step << QPointF(50, 104) << false;
    }
    void testLineShape()
    {
        QFETCH(QPolygonF, path);
        QFETCH(QPointF, probe);
        QFETCH(bool, onLine);

        auto view = makeView();
        SceneGraph sg;
        add(sg, polyline(*view, path, Red, 2.0));
        FailureImage f{render(sg, *view)};
        QCOMPARE(near(f.img.pixel(probe.toPoint()), Red, 40), onLine);
        // Asked in both directions, so a half-covered pixel that resembles neither colour fails as
        // well.
        QCOMPARE(near(f.img.pixel(probe.toPoint()), Background, 40), !onLine);

        // Holds for the dense line alone, the other paths having four or five points.
        if (path.size() > 50) {
            // as the plain two-point line, up to anti-aliasing
            SceneGraph plain;
            add(plain, polyline(*view, QPolygonF({path.front(), path.back()}), Red, 2.0));
            const auto ref = render(plain, *view);
            int differing = 0;
            for (int y = 90; y <= 110; ++y) {
                for (int x = 0; x < ScreenSize; ++x) {
                    // The limit of 64 for each pixel absorbs the slightly different edge blending
                    // of a line that wavers by 0.1 px.
                    differing += near(f.img.pixel(x, y), QColor(ref.pixel(x, y)), 64) ? 0 : 1;
                }
            }
            QCOMPARE(differing, 0);
        }
    }

    void testSkewedDeviceTransform()
    {
        // a device transform that scales unevenly cannot stroke in pixels; the line is still drawn
        auto view = makeView();
        // Halves the heights alone: the line at y = 100 lands in row 50, and a view 200 px high
        // ends at row 100. That row is expected to be magenta still, so neither the line nor the
        // background may be painted there.
        view->setDeviceTransform(QTransform::fromScale(1.0, 0.5));
        SceneGraph sg;
        add(sg, polyline(*view, QPolygonF({QPointF(10, 100), QPointF(190, 100)}), Red, 4.0));
        FailureImage f{render(sg, *view)};
        QVERIFY(near(f.img.pixel(100, 50), Red, 40));
        QVERIFY(near(f.img.pixel(100, 100), Qt::magenta, 8));
    }

    void testDashesInMeters()
    {
        // "dashes: 2,2" with "width: 1.5m": the pattern is in multiples of the width
        auto view = makeView(21.0);
        const auto pxPerMeter = view->mapMetersToScreen(1.0);
        // A dash is 2 m long, so this makes it more than 20 px and leaves the probe in its middle
        // over 10 px away from both ends.
        QVERIFY(pxPerMeter > 10.0);

        SceneGraph sg;
        auto line = polyline(*view, QPolygonF({QPointF(10, 100), QPointF(190, 100)}), Red, 1.5, Unit::Meter);
        // QPen counts dash lengths in pen widths: 2 / 1.5 widths of 1.5 m are 2 m of dash,
        // followed by 2 m of gap.
        line->pen.setDashPattern({2.0 / 1.5, 2.0 / 1.5});
        add(sg, std::move(line));

        FailureImage f{render(sg, *view)};
        // The pattern repeats after 4 m. Dash i has its middle at 4 i + 1 metres from the start of
        // the line at x = 10, the gap at 4 i + 3. The loop stops before a gap would be probed at
        // the end of the line.
        for (int i = 0; 10 + (4 * i + 3.5) * pxPerMeter < 190; ++i) {
            const auto dash = 10 + (4 * i + 1.0) * pxPerMeter;
            const auto gap = 10 + (4 * i + 3.0) * pxPerMeter;
            QVERIFY2(near(f.img.pixel(qFloor(dash), 100), Red), qPrintable(QString::number(dash)));
            QVERIFY2(near(f.img.pixel(qFloor(gap), 100), Background), qPrintable(QString::number(gap)));
        }
    }

    void testDashPhaseOffScreen_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("line") << false;
        QTest::newRow("area outline") << true;
    }
    void testDashPhaseOffScreen()
    {
        // lines reaching far beyond the screen are cut for speed; the dashes stay where they were
        QFETCH(bool, closed);
        auto view = makeView();
        SceneGraph sg;
        // Deliberately no multiple of the 20 px period. At x = 0 the pattern is 4013 px along,
        // that is 13 px into a period and in a gap. Starting it anew at the screen's edge would
        // put a dash there and swap the colours at the probes.
        const double x0 = -4013.0;
        // Of this path only the first segment crosses the screen. It begins at the first point, so
        // distances along the path are simply x - x0, for the closed outline too.
        const QPolygonF path({QPointF(x0, 100), QPointF(3000, 100), QPointF(3000, 4000), QPointF(x0, 4000)});
        if (closed) {
            auto area = polygon(*view, path, Green);
            area->brush = Qt::NoBrush;
            area->pen = QPen(Red, 2.0, Qt::SolidLine, Qt::FlatCap);
            area->pen.setDashPattern({5.0, 5.0});
            add(sg, std::move(area));
        } else {
            auto line = polyline(*view, path, Red, 2.0);
            line->pen.setDashPattern({5.0, 5.0});
            add(sg, std::move(line));
        }
        FailureImage f{render(sg, *view)};
        for (int k = 0; k < 8; ++k) {
            // With a width of 2 px, the pattern of 5 and 5 means 10 px of dash and 10 px of gap.
            // For k = 0 this is 4020 + 5 - 4013 = 12, which is 4025 px from the start and in the
            // middle of a dash. The gap's middle follows 10 px later, at 22.
            const int dash = 20 * (201 + k) + 5 + int(x0);
            QVERIFY2(near(f.img.pixel(dash, 100), Red), qPrintable(QString::number(dash)));
            QVERIFY2(near(f.img.pixel(dash + 10, 100), Background), qPrintable(QString::number(dash + 10)));
        }
    }

    void testTexture()
    {
        // an 8 px checker keeps its on-screen size at any zoom; the brush colour's alpha is the opacity
        QImage checker(16, 16, QImage::Format_ARGB32);
        checker.fill(Qt::black);
        QPainter p(&checker);
        p.fillRect(0, 0, 8, 8, Qt::white);
        p.fillRect(8, 8, 8, 8, Qt::white);
        // Painting has to be over before the image is made into a brush.
        p.end();

        for (const double zoom : {18.0, 19.4, 21.0}) {
            auto view = makeView(zoom);
            SceneGraph sg;
            auto item = polygon(*view, screenRect(0, 0, 200, 200), Red);
            // The plain fill is taken away so that the texture alone covers the white background.
            item->brush = Qt::NoBrush;
            item->textureBrush = QBrush(checker);
            QColor opacity(Qt::black);
            // Half opaque, black tiles over white give about 128 and white ones stay at 255. The
            // loop below accepts just these two values, so a texture smoothed by scaling fails.
            opacity.setAlphaF(0.5);
            item->textureBrush.setColor(opacity);
            add(sg, std::move(item));

            FailureImage f{render(sg, *view)};
            int period8 = 0;
            int period16 = 0;
            // Runs from x = 20 to 158, 47 samples. Even with the 16 px shift the reads stay clear
            // of the fading borders that testEdgeFade() looks at.
            for (int x = 20; x < 160; x += 3) {
                const auto c = qRed(f.img.pixel(x, 100));
                // half-transparent black or white over white
                QVERIFY2(std::abs(c - 128) <= 2 || c >= 253, qPrintable(QString::number(c)));
                period8 += qRed(f.img.pixel(x + 8, 100)) != c ? 1 : 0;
                // A shift of 8 px must change the colour nearly everywhere and one of 16 px
                // nowhere. Together they fix the size of the tiles, which a texture scaled with
                // the zoom would miss.
                period16 += qRed(f.img.pixel(x + 16, 100)) != c ? 1 : 0;
            }
            QCOMPARE(period16, 0);
            QVERIFY(period8 > 40);
        }
    }

    void testEdgeFade()
    {
        auto view = makeView();
        SceneGraph sg;
        // Blue behind a red area makes the blending visible: the area covers the whole view, so
        // blue can show only where it fades.
        sg.setBackgroundColor(Blue);
        add(sg, polygon(*view, screenRect(0, 0, 200, 200), Red));

        FailureImage f{render(sg, *view)};
        for (const auto &p : {QPoint(0, 100), QPoint(199, 100), QPoint(100, 0), QPoint(100, 199)}) {
            QVERIFY(near(f.img.pixel(p), Blue, 30));
        }
        // Four pixels in, both colours must still be present, which tells a gradual fade from a
        // hard border. From 11 px on the area has its full colour. Probes of other tests should
        // keep this distance to the borders or expect the background there.
        const auto mid = QColor(f.img.pixel(4, 100));
        QVERIFY(mid.red() > 40 && mid.blue() > 40);
        QVERIFY(near(f.img.pixel(11, 100), Red));
        QVERIFY(near(f.img.pixel(100, 188), Red));
    }

    void testIconCollision_data()
    {
        QTest::addColumn<bool>("allowIconOverlap");
        QTest::addColumn<bool>("firstVisible");
        QTest::newRow("later wins") << false << false;
        QTest::newRow("overlap allowed") << true << true;
    }
    void testIconCollision()
    {
        QFETCH(bool, allowIconOverlap);
        QFETCH(bool, firstVisible);

        auto view = makeView();
        SceneGraph sg;
        auto first = label(*view, QPointF(90, 100), QStringLiteral("First"), Red);
        first->allowIconOverlap = allowIconOverlap;
        // The scene graph takes the item over and add() returns a pointer to it there. Rendering
        // sets the flags on that item, so it has to be read through this pointer, the moved-from
        // one being empty.
        auto firstPtr = static_cast<LabelItem *>(add(sg, std::move(first)));
        auto second = static_cast<LabelItem *>(add(sg, label(*view, QPointF(100, 100), QStringLiteral("Second"), Green)));

        FailureImage f{render(sg, *view)};
        QVERIFY(!second->iconHidden);
        QVERIFY(!second->textHidden);
        QCOMPARE(firstPtr->iconHidden, !firstVisible);
        QVERIFY(near(f.img.pixel(105, 100), Green));
        // Left of the second icon, in the part where the first one is not covered if it is drawn.
        QCOMPARE(near(f.img.pixel(83, 100), Red), firstVisible);
        // the texts below the icons collide either way
        QVERIFY(firstPtr->textHidden);
    }

    void testTextCollision_data()
    {
        QTest::addColumn<bool>("allowTextOverlap");
        QTest::addColumn<bool>("iconOnly");
        QTest::newRow("later wins") << false << false;
        QTest::newRow("overlap allowed") << true << false;
        QTest::newRow("icon of an earlier label") << false << true;
    }
    void testTextCollision()
    {
        QFETCH(bool, allowTextOverlap);
        QFETCH(bool, iconOnly);

        auto view = makeView();
        SceneGraph sg;
        LabelItem *blocker = nullptr;
        if (iconOnly) {
            // icons block texts wherever they are in the batch
            blocker = static_cast<LabelItem *>(add(sg, label(*view, QPointF(100, 103), {}, Green)));
        }
        auto first = label(*view, QPointF(100, 100), QStringLiteral("Wwwwwwww"));
        first->color = Red;
        first->allowTextOverlap = allowTextOverlap;
        auto firstPtr = static_cast<LabelItem *>(add(sg, std::move(first)));
        if (!iconOnly) {
            auto second = label(*view, QPointF(110, 104), QStringLiteral("Mmmmmmm"));
            second->color = Blue;
            blocker = static_cast<LabelItem *>(add(sg, std::move(second)));
        }

        FailureImage f{render(sg, *view)};
        QVERIFY(!blocker->textHidden);
        QVERIFY(!blocker->iconHidden);
        QCOMPARE(firstPtr->textHidden, !allowTextOverlap);
        // Counts over the area around the label, as the shape of the glyphs depends on the font
        // and a single pixel could miss them.
        QCOMPARE(countPixels(f.img, QRect(40, 80, 120, 40), Red) > 0, allowTextOverlap);
    }

    void testCollisionRules_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed : {1, 2, 3, 4, 5}) {
            QTest::newRow(QByteArray::number(seed)) << seed;
        }
    }
    void testCollisionRules()
    {
        // crowded random labels of every kind: the renderer hides what the rules hide
        QFETCH(int, seed);
        // With a fixed seed a failing row can be run again with the same labels on the same
        // platform.
        std::srand(static_cast<unsigned>(seed));
        const auto rnd = [](int n) {
            return std::rand() % n;
        };
        auto view = makeView();
        SceneGraph sg;
        std::vector<LabelItem *> labels;
        for (int i = 0; i < 150; ++i) {
            // Positions run from -30 to 229, so some labels lie across the screen's border and
            // some beyond it.
            const QPointF pos(rnd(260) - 30, rnd(260) - 30);
            const bool icon = rnd(3) > 0;
            // A label without an icon gets a text in any case, so none is entirely empty. Two
            // thirds have an icon, and half of those a text as well.
            const bool text = !icon || rnd(2);
            auto l = label(*view, pos, text ? QStringLiteral("Label %1").arg(rnd(1000)) : QString(), icon ? QColor(Qt::red) : QColor());
            if (icon) {
                l->iconSize = QSizeF(4 + rnd(20), 4 + rnd(20));
                // The text is either shifted by the icon's height or lies right on the icon.
                l->offset = rnd(2) ? l->iconSize.height() : 0.0;
            }
            l->allowIconOverlap = rnd(6) == 0;
            l->allowTextOverlap = rnd(6) == 0;
            if (rnd(8) == 0) {
                l->shieldColor = Qt::blue;
                l->frameWidth = rnd(3);
            }
            // flags left over from an earlier frame must not matter
            l->iconHidden = rnd(2);
            l->textHidden = rnd(2);
            labels.push_back(static_cast<LabelItem *>(add(sg, std::move(l))));
        }
        // The image is not needed here, the flags that rendering leaves on the labels are.
        render(sg, *view);
        // A copy is needed because referenceCollisions() writes to the same flags of the same
        // labels.
        std::vector<std::pair<bool, bool>> rendered;
        for (const auto l : labels) {
            rendered.emplace_back(bool(l->iconHidden), bool(l->textHidden));
        }

        // the reference sees the batch as the renderer did: only labels reaching into the screen
        std::vector<LabelItem *> batch;
        for (const auto l : labels) {
            // The label's size is taken as pixels and its box is centred on the anchor's place on
            // the screen. Size and position have to be combined here, because the rectangle itself
            // is in scene coordinates.
            QRectF box(QPointF(), l->boundingRect(view.get()).size());
            box.moveCenter(view->mapSceneToScreen(l->pos));
            if (box.intersects(QRectF(0, 0, ScreenSize, ScreenSize))) {
                batch.push_back(l);
            }
        }
        QVERIFY(batch.size() > 100);
        referenceCollisions(batch, view.get());
        int hidden = 0;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // For labels outside the batch the reference decides nothing, so there is nothing to
            // compare.
            if (std::find(batch.begin(), batch.end(), labels[i]) == batch.end()) {
                continue;
            }
            QCOMPARE(rendered[i].first, bool(labels[i]->iconHidden));
            QCOMPARE(rendered[i].second, bool(labels[i]->textHidden));
            hidden += labels[i]->textHidden ? 1 : 0;
        }
        // Equal flags would prove little if hardly anything collided.
        QVERIFY(hidden > 20);
    }

    void testShield()
    {
        auto view = makeView();
        SceneGraph sg;
        auto shield = label(*view, QPointF(100, 100), QStringLiteral("IC 5"), Red);
        shield->shieldColor = Blue;
        shield->frameColor = Green;
        shield->frameWidth = 2.0;
        shield->color = Qt::white;
        auto s = add(sg, std::move(shield));
        // Icon, text and plate of a shield are all drawn in the icon phase, so the label phase
        // must not claim it again.
        QCOMPARE(s->renderPhases(), uint8_t(SceneGraphItemPayload::IconPhase));

        FailureImage f{render(sg, *view)};
        const auto rect = static_cast<LabelItem *>(s)->shieldOutputRect(view.get()).toAlignedRect();
        QVERIFY(countPixels(f.img, rect, Blue) > 50);
        QVERIFY(countPixels(f.img, rect, Red) > 100); // the icon
        QVERIFY(countPixels(f.img, rect, Qt::white) > 5); // the text, drawn in the icon phase
        // Looks a few pixels beyond the shield's rectangle, as the frame may reach outside it.
        QVERIFY(countPixels(f.img, rect.adjusted(-6, -6, 6, 6), Green) > 20);
    }

    void testHalo()
    {
        auto view = makeView();
        SceneGraph sg;
        auto withHalo = label(*view, QPointF(100, 60), QStringLiteral("Halo"));
        withHalo->haloColor = Blue;
        withHalo->haloRadius = 3.0;
        auto h = static_cast<LabelItem *>(add(sg, std::move(withHalo)));
        // The same text without a halo is the control: it shows that the count below does not
        // react to ordinary glyph edges.
        auto plain = static_cast<LabelItem *>(add(sg, label(*view, QPointF(100, 140), QStringLiteral("Halo"))));

        FailureImage f{render(sg, *view)};
        const auto haloRect = h->textOutputRect(view.get()).toAlignedRect().adjusted(-3, -3, 3, 3);
        const auto plainRect = plain->textOutputRect(view.get()).toAlignedRect().adjusted(-3, -3, 3, 3);
        // Blends of black text with a neutral background have equal channels, so a clear lead of
        // blue over red can come only from the halo.
        const auto bluish = [&](const QRect &r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c(f.img.pixel(x, y));
                    n += (c.blue() > c.red() + 30) ? 1 : 0;
                }
            }
            return n;
        };
        QVERIFY(bluish(haloRect) > 40);
        QCOMPARE(bluish(plainRect), 0);
        // the text stays black on top of its halo
        QVERIFY(countPixels(f.img, haloRect, Qt::black, 60) > 5);
    }

    // texts are drawn from cached images: every glyph must show whole, also where it reaches beyond
    // the advance of the text, and turned ones where they would be drawn directly
    void testIconOnHighDpi()
    {
        // An icon engine paints in the device's pixels: a checkerboard of single pixels shows as such
        // on a screen of twice the density, not as blocks of two.
        if (PainterRenderer().backend() == PainterRenderer::Backend::QPainter) {
            QSKIP("the reference back end paints icons in screen pixels");
        }
        class Checkerboard : public QIconEngine
        {
        public:
            void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
            {
                for (int y = rect.top(); y <= rect.bottom(); ++y) {
                    for (int x = rect.left(); x <= rect.right(); ++x) {
                        // The parity of x + y decides, so horizontal and vertical neighbours
                        // differ in the unit the painter is given.
                        painter->fillRect(QRect(x, y, 1, 1), (x + y) % 2 ? Qt::black : Qt::white);
                    }
                }
            }
            QIconEngine *clone() const override { return new Checkerboard; }
        };
        auto view = makeView();
        SceneGraph sg;
        auto item = label(*view, QPointF(100, 100), QString(), Red);
        // QIcon takes ownership of the engine and may clone it when a shared icon is modified,
        // which is why clone() has to return a working copy.
        item->icon = QIcon(new Checkerboard);
        add(sg, std::move(item));
        sg.zSort();
        sg.setBackgroundColor(Background);
        QImage img(2 * ScreenSize, 2 * ScreenSize, QImage::Format_ARGB32_Premultiplied);
        // Has to be set before the painter is created. The painter then works in logical units,
        // 200 across, while the image has 400 pixels.
        img.setDevicePixelRatio(2.0);
        img.fill(Qt::magenta);
        QPainter p(&img);
        PainterRenderer renderer;
        renderer.setPainter(&p);
        renderer.render(sg, view.get());
        p.end();
        FailureImage f{img};
        int pairs = 0;
        int differing = 0;
        // The label's centre is at pixel 200, 200 here, and the window of 30 by 30 stays close
        // around it. Single pixels make nearly all 900 pairs differ, where more than 810 are asked
        // for. Blocks of two would make only about half of them differ.
        for (int y = 185; y < 215; ++y) {
            for (int x = 185; x < 215; ++x) {
                ++pairs;
                differing += std::abs(qGray(img.pixel(x, y)) - qGray(img.pixel(x + 1, y))) > 128;
            }
        }
        QVERIFY2(differing > pairs * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(pairs)));
    }

    void testLabelTextAsGlyphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("wrap");
        QTest::addColumn<double>("dpr");
        // The columns are text, italic, angle in degrees, width limit and pixel density. A limit
        // of -1 means none.
        QTest::newRow("plain") << QStringLiteral("Blick") << false << 0.0 << -1.0 << 1.0;
        QTest::newRow("italic") << QStringLiteral("Kaff") << true << 0.0 << -1.0 << 1.0;
        QTest::newRow("wrapped") << QStringLiteral("Café Gleisblick") << false << 0.0 << 100.0 << 1.0;
        QTest::newRow("short within a limit") << QStringLiteral("Kiosk") << false << 0.0 << 100.0 << 1.0;
        QTest::newRow("word beyond the limit") << QStringLiteral("Bahnhofsbuchhandlung") << false << 0.0 << 60.0 << 1.0;
        QTest::newRow("turned") << QStringLiteral("Café Gleisblick") << false << 30.0 << 100.0 << 1.0;
        // as sharp as glyphs drawn on a screen of twice the density, not an image of half its pixels
        QTest::newRow("plain, high DPI") << QStringLiteral("Blick") << false << 0.0 << -1.0 << 2.0;
        QTest::newRow("turned, high DPI") << QStringLiteral("Café Gleisblick") << false << 30.0 << 100.0 << 2.0;
    }

    void testLabelTextAsGlyphs()
    {
        QFETCH(QString, text);
        QFETCH(bool, italic);
        QFETCH(double, angle);
        QFETCH(double, wrap);
        QFETCH(double, dpr);
        auto view = makeView();
        // Here the density comes from the device transform, and the image is simply larger, with a
        // device pixel ratio of 1.
        view->setDeviceTransform(QTransform::fromScale(dpr, dpr));
        SceneGraph sg;
        sg.setBackgroundColor(Qt::white);
        // Off the pixel grid on purpose, so that rounding the text to whole pixels has an effect.
        // The slack below allows for it.
        const QPointF at(100.3, 100.6);
        auto item = label(*view, at, text);
        item->font.setItalic(italic);
        if (wrap > 0.0) {
            item->font = QFont(); // as the style gives it: points, laid out by the font engine a little wider than measured
            item->font.setPointSizeF(9.0);
            item->text.setTextWidth(wrap);
            QTextOption option; // as the scene controller lays out label texts
            option.setAlignment(Qt::AlignHCenter);
            option.setWrapMode(QTextOption::WordWrap);
            item->text.setTextOption(option);
        } else {
            item->font.setPixelSize(20);
        }
        item->angle = angle;
        auto l = static_cast<LabelItem *>(add(sg, std::move(item)));
        const int pixels = static_cast<int>(ScreenSize * dpr);
        QImage img(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::magenta);
        {
            sg.zSort();
            // The block ends the painter before the image is copied for the checks.
            QPainter p(&img);
            PainterRenderer renderer;
            renderer.setPainter(&p);
            renderer.render(sg, view.get());
        }
        FailureImage f{img};

        // The reference draws the same static text directly, with no cached image in between.
        QImage reference(f.img.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::white);
        {
            QPainter p(&reference);
            p.setRenderHint(QPainter::Antialiasing);
            // The transforms apply to coordinates from the last to the first: the text is turned
            // about its own origin, moved to the label and then scaled to the device. In another
            // order a turned text would swing around the corner of the image.
            p.scale(dpr, dpr);
            p.translate(at);
            p.rotate(angle);
            p.setPen(l->color);
            p.setFont(l->font);
            // the lines of a text with a width limit are centred in a box of that width
            const auto h = l->boundingRect(view.get()).height();
            const auto box = wrap > 0.0 ? wrap : l->textOutputSize().width();
            // Half the box and half the height to the left and up put the centre of the text on
            // the label, and the offset then moves it down.
            p.drawStaticText(QPointF(-box / 2.0, -h / 2.0 + l->offset), l->text);
        }
        // Sums up where the text is and how much of it there is, so that two renderings can be
        // compared without matching pixel for pixel.
        struct Ink {
            QRect box;
            double sum = 0.0;
            int solid = 0; ///< pixels all but fully covered, which blurred glyphs lack
        };
        const auto ink = [](const QImage &image) {
            Ink i;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const auto dark = 255 - qGray(image.pixel(x, y));
                    // Faint edge pixels are left out of the box, as they vary with the position
                    // within a pixel. They still count in the sum.
                    if (dark > 60) {
                        i.box |= QRect(x, y, 1, 1);
                    }
                    i.solid += dark > 200;
                    i.sum += dark;
                }
            }
            return i;
        };
        const auto ours = ink(f.img);
        const auto glyphs = ink(reference);
        const int slack = static_cast<int>(dpr); // placed on whole pixels of the screen
        QVERIFY2(std::abs(ours.box.left() - glyphs.box.left()) <= slack && std::abs(ours.box.right() - glyphs.box.right()) <= slack
                     && std::abs(ours.box.top() - glyphs.box.top()) <= slack && std::abs(ours.box.bottom() - glyphs.box.bottom()) <= slack,
                 qPrintable(QDebug::toString(ours.box) + QLatin1String(" / ") + QDebug::toString(glyphs.box)));
        // The sum of darkness hardly depends on where glyphs fall on the grid, but drops when a
        // part of one is cut off.
        QVERIFY2(std::abs(ours.sum - glyphs.sum) <= 0.1 * glyphs.sum, qPrintable(QStringLiteral("%1 / %2").arg(ours.sum).arg(glyphs.sum)));
        if (dpr > 1.0) {
            // made at the screen's density, not scaled up from half of it (which keeps 60% of them upright, 20% turned)
            QVERIFY2(ours.solid >= 0.7 * glyphs.solid, qPrintable(QStringLiteral("%1 / %2 solid").arg(ours.solid).arg(glyphs.solid)));
        }
        if (angle == 0.0) {
            // centred on the label
            QVERIFY2(std::abs((ours.box.center().x() + 0.5) / dpr - at.x()) <= 1.5, qPrintable(QDebug::toString(ours.box)));
        }
    }

    void testHaloFollowsLabel()
    {
        // the renderer keeps halos between frames; a changed label must not show an old one
        auto view = makeView();
        QImage img(ScreenSize, ScreenSize, QImage::Format_ARGB32_Premultiplied);
        // Outside the lambda, so that one renderer lives through all frames and what it keeps from
        // one can affect the next.
        PainterRenderer renderer;
        const auto frame = [&](const QString &text, const QColor &haloColor) {
            // The scene and its label are gone after the frame, so the next label may even be
            // allocated at the same address. Its text and halo colour have to tell it apart.
            SceneGraph sg;
            sg.setBackgroundColor(Background);
            auto l = label(*view, QPointF(100, 100), text);
            l->haloColor = haloColor;
            l->haloRadius = 3.0;
            add(sg, std::move(l));
            sg.zSort();
            QPainter p(&img);
            // The painter lasts for one frame, so the renderer needs the new one before it
            // renders.
            renderer.setPainter(&p);
            renderer.render(sg, view.get());
            // A deep copy, because the next frame paints into the same image.
            return img.copy();
        };
        // halo pixels are tinted, not the full colour
        const auto count = [](const QImage &i, const QColor &c) {
            int n = 0;
            for (int y = 80; y < 120; ++y) {
                for (int x = 20; x < 180; ++x) {
                    const QColor p(i.pixel(x, y));
                    // The tint is how far the wanted channel leads the stronger of the other two,
                    // which is zero for grey. Anything but Blue is counted as green.
                    const auto tint = c == Blue ? p.blue() - std::max(p.red(), p.green()) : p.green() - std::max(p.red(), p.blue());
                    n += tint > 30 ? 1 : 0;
                }
            }
            return n;
        };

        const auto blue = frame(QStringLiteral("Halo"), Blue);
        QVERIFY(count(blue, Blue) > 10);
        // A frame with nothing changed must match to the pixel, whether or not the halo was kept.
        QCOMPARE(frame(QStringLiteral("Halo"), Blue), blue);
        const auto green = frame(QStringLiteral("Halo"), Green);
        QVERIFY(count(green, Green) > 10);
        QCOMPARE(count(green, Blue), 0);
        // Same colour but a longer text: a halo kept for the short one would cover too little and
        // fail the count.
        const auto longer = frame(QStringLiteral("Halo Halo Halo"), Blue);
        QVERIFY(count(longer, Blue) > count(blue, Blue));
    }

    void testStackBlur()
    {
        // the tables approximate 1 / (r + 1)^2
        for (int r = 0; r <= StackBlur::MaxRadius; ++r) {
            // The weights rise from 1 to r + 1 and fall back to 1, which adds up to (r + 1)^2: for
            // r = 3 it is 1 + 2 + 3 + 4 + 3 + 2 + 1 = 16. The factor divided by 2^shift must come
            // within 1% of the inverse, or blurring would change the overall opacity.
            const auto w = StackBlur::multiplier(r) / std::exp2(StackBlur::shift(r)) * (r + 1) * (r + 1);
            QVERIFY2(std::abs(w - 1.0) < 0.01, qPrintable(QString::number(r)));
        }

        // one opaque pixel spreads with triangular weights (r + 1 - d) / (r + 1)^2
        for (const int r : {1, 3, 7}) {
            // The opaque pixel has 15 others on either side, more than the largest radius of 7, so
            // the borders have no influence.
            QImage img(31, 1, QImage::Format_ARGB32);
            img.fill(qRgba(255, 255, 255, 0));
            img.setPixel(15, 0, qRgba(10, 20, 30, 255));
            StackBlur::blurAlpha(img, r);
            for (int x = 0; x < img.width(); ++x) {
                const int d = std::abs(x - 15);
                // For r = 1 the centre keeps 255 * 2 / 4 = 127.5 and its neighbours get 63.75.
                // From d = 2 on nothing arrives.
                const double expected = d > r ? 0.0 : 255.0 * (r + 1 - d) / ((r + 1) * (r + 1));
                QVERIFY2(std::abs(qAlpha(img.pixel(x, 0)) - expected) <= 1.0, qPrintable(QStringLiteral("r %1 x %2").arg(r).arg(x)));
                // The colour channels come out as zero, both for the white but transparent pixels
                // and for the coloured one. Callers get the blurred alpha and have to bring their
                // own colour.
                QCOMPARE(img.pixel(x, 0) & 0xffffff, 0u);
            }
        }

        // uniform areas stay uniform, edges included, in both directions
        QImage flat(9, 13, QImage::Format_ARGB32);
        flat.fill(qRgba(0, 0, 0, 200));
        StackBlur::blurAlpha(flat, 4);
        for (int y = 0; y < flat.height(); ++y) {
            for (int x = 0; x < flat.width(); ++x) {
                QVERIFY(std::abs(qAlpha(flat.pixel(x, y)) - 200) <= 2);
            }
        }
    }

    void testCulling()
    {
        // a label anchored just off the screen whose icon reaches into it is drawn
        auto view = makeView();
        // scene edges (and their fade) off the screen
        const auto vp = view->viewport();
        view->setSceneBoundingBox(vp.adjusted(-vp.width(), -vp.height(), vp.width(), vp.height()));
        // The probe positions below rely on the same section of the map, so the viewport is set
        // again after the change of the scene's box and then compared.
        view->setViewport(vp);
        QCOMPARE(view->viewport(), vp);
        SceneGraph sg;
        add(sg, label(*view, QPointF(-6, 100), {}, Red));
        // Too far above the screen for its icon to reach it.
        add(sg, label(*view, QPointF(100, -40), {}, Green));
        FailureImage f{render(sg, *view)};
        QVERIFY(near(f.img.pixel(2, 100), Red, 60));
        QCOMPARE(countPixels(f.img, QRect(0, 0, 200, 200), Green), 0);
    }

    void testRealStation()
    {
        // the whole pipeline on a real station: something of every kind is drawn, and no two
        // drawn texts of one layer range overlap
        QFile file(QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto bytes = file.readAll();
        OSM::DataSet dataSet;
        auto reader = OSM::IO::readerForFileName(file.fileName(), &dataSet);
        // Null means that there is no reader for this file type, and reading through it would
        // crash.
        QVERIFY(reader);
        reader->read(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
        MapData data;
        // The reader writes into dataSet by pointer, so reading has to be finished before the data
        // is moved away.
        data.setDataSet(std::move(dataSet));
        RenderPipeline pipeline;
        pipeline.setViewSize(QSize(800, 600));
        pipeline.setMapData(data);
        QVERIFY(pipeline.loadStyleSheet(QStringLiteral(":/org.pellan.vantrel/assets/css/diagnostic.mapcss")));
        pipeline.setZoomLevel(19.0);
        // Longitude first, then latitude.
        pipeline.setCenter(QPointF(8.5403, 47.3779));
        pipeline.updateScene();
        const auto &sg = pipeline.sceneGraph();
        const auto &view = *pipeline.view();
        QVERIFY(sg.items().size() > 1000);

        // The hidden flags read below are set while rendering, so this has to come before the
        // loop.
        const auto img = pipeline.renderImage();
        FailureImage f{img};

        int drawnTexts = 0;
        int hiddenTexts = 0;
        for (const auto &range : sg.layerOffsets()) {
            // Begun anew for each layer range, since texts of different ranges are allowed to
            // overlap.
            std::vector<QRectF> texts;
            for (auto it = sg.itemsBegin(range); it != sg.itemsEnd(range); ++it) {
                const auto label = dynamic_cast<const LabelItem *>(it->payload.get());
                // Leaves labels without a text, shields and texts that may overlap out, for which
                // the promise of no overlap does not hold.
                if (!label || !label->hasText || label->hasShield() || label->allowTextOverlap) {
                    continue;
                }
                const auto rect = label->textOutputRect(&view);
                // Tested before the flag is read, so labels that are off the screen count neither
                // as drawn nor as hidden.
                if (!rect.intersects(QRectF(0, 0, 800, 600))) {
                    continue;
                }
                if (label->textHidden) {
                    ++hiddenTexts;
                    continue;
                }
                for (const auto &other : texts) {
                    QVERIFY2(!other.intersects(rect), qPrintable(label->text.text()));
                }
                texts.push_back(rect);
                ++drawnTexts;
            }
        }
        // Both counts guard against an empty success: without drawn texts nothing was compared,
        // and without hidden ones nothing had collided.
        QVERIFY(drawnTexts > 20);
        QVERIFY(hiddenTexts > 10);
        QVERIFY(countPixels(img, img.rect(), QColor(0xff, 0x20, 0x60), 20) > 1000); // highways
    }

    void testBadInput_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("empty polygon") << 0;
        QTest::newRow("one-point line") << 1;
        QTest::newRow("self-intersecting polygon") << 2;
        QTest::newRow("huge widths") << 3;
        QTest::newRow("negative widths") << 4;
        QTest::newRow("invalid colours") << 5;
        QTest::newRow("not a number") << 6;
        QTest::newRow("label without icon image") << 7;
        QTest::newRow("huge halo and icon") << 8;
        QTest::newRow("unknown payload") << 9;
        QTest::newRow("broken multipolygon") << 10;
    }
    void testBadInput()
    {
        QFETCH(int, kind);
        // The pattern matches any text, so a single warning, from Qt's painter for instance, fails
        // the row even if the image is right.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        auto view = makeView();
        SceneGraph sg;
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        switch (kind) {
        case 0:
            add(sg, polygon(*view, QPolygonF(), Red));
            break;
        case 1:
            add(sg, polyline(*view, QPolygonF({QPointF(50, 50)}), Red, 4.0));
            break;
        case 2: {
            // a bow tie: odd-even filling leaves the outside of both triangles free
            add(sg, polygon(*view, QPolygonF({QPointF(20, 20), QPointF(180, 180), QPointF(180, 20), QPointF(20, 180)}), Red));
            break;
        }
        case 3: {
            // Finite but far wider than the view. The checks at the end expect the view to be
            // covered in this case.
            auto line = polyline(*view, QPolygonF({QPointF(20, 20), QPointF(30, 30)}), Red, 1e12);
            line->casingPen = QPen(Blue, 1e15);
            add(sg, std::move(line));
            auto area = polygon(*view, screenRect(60, 60, 10, 10), Red);
            area->pen = QPen(Red, 1e9);
            area->penWidthUnit = Unit::Meter;
            add(sg, std::move(area));
            break;
        }
        case 4: {
            auto line = polyline(*view, QPolygonF({QPointF(20, 20), QPointF(30, 30)}), Red, -5.0);
            line->casingPen = QPen(Blue, -3.0);
            add(sg, std::move(line));
            auto lbl = label(*view, QPointF(100, 100), QStringLiteral("x"), Red);
            // A negative size, halo radius and pen width must not leave marks at the background
            // probe.
            lbl->iconSize = QSizeF(-30, -30);
            lbl->haloRadius = -4.0;
            lbl->haloColor = Blue;
            add(sg, std::move(lbl));
            break;
        }
        case 5: {
            // A default QColor is invalid, which is not the same as transparent, and it is used
            // here for fill, outline, text and halo.
            auto area = polygon(*view, screenRect(20, 20, 30, 30), QColor());
            area->pen = QPen(QColor(), 3.0);
            add(sg, std::move(area));
            auto lbl = label(*view, QPointF(100, 100), QStringLiteral("x"));
            lbl->color = QColor();
            lbl->haloColor = QColor();
            lbl->haloRadius = 2.0;
            add(sg, std::move(lbl));
            break;
        }
        case 6: {
            // "width=nan" parses as a number
            auto line = polyline(*view, QPolygonF({QPointF(20, 20), QPointF(30, 30), QPointF(40, 20)}), Red, nan);
            line->casingPen = QPen(Blue, std::numeric_limits<double>::infinity());
            add(sg, std::move(line));
            auto area = polygon(*view, screenRect(60, 60, 10, 10), Red);
            area->pen = QPen(Red, 1.0);
            area->pen.setWidthF(nan);
            add(sg, std::move(area));
            break;
        }
        case 7: {
            auto lbl = label(*view, QPointF(100, 100), QStringLiteral("x"));
            // A size for an icon that does not exist.
            lbl->iconSize = QSizeF(20, 20);
            add(sg, std::move(lbl));
            break;
        }
        case 8: {
            auto lbl = label(*view, QPointF(100, 100), QStringLiteral("x"), Red);
            lbl->haloRadius = 1e7;
            lbl->haloColor = Blue;
            // Unlike the huge widths, this must not flood the view: the probe at (100, 190) has to
            // stay background.
            lbl->iconSize = QSizeF(1e6, 1e6);
            add(sg, std::move(lbl));
            break;
        }
        case 9:
            // Has to be announced before rendering. The row also fails if the message does not
            // come, so the renderer must report the item and not skip it silently.
            QTest::ignoreMessage(QtCriticalMsg, "Unsupported scene graph item!");
            add(sg, std::make_unique<UnknownItem>());
            break;
        case 10: {
            auto item = std::make_unique<MultiPolygonItem>();
            item->path.addPolygon(toScene(*view, QPolygonF({QPointF(10, 10), QPointF(90, 10), QPointF(90, 90)})));
            // A ring of a single point next to a proper triangle.
            item->path.addPolygon(toScene(*view, QPolygonF({QPointF(50, 50)})));
            item->brush = QBrush(Red);
            add(sg, std::move(item));
            break;
        }
        }
        // Lies on a higher layer and is drawn after the bad item. Finding it intact shows that
        // rendering went on and that the painter was left in a usable state.
        add(sg, polygon(*view, screenRect(150, 150, 30, 30), Green), 0, 1);

        FailureImage f{render(sg, *view)};
        QVERIFY(near(f.img.pixel(165, 165), Green));
        if (kind == 3) {
            // drawn as wide as the view
            QVERIFY(!near(f.img.pixel(100, 150), Background));
        } else {
            QVERIFY(near(f.img.pixel(100, 190), Background));
        }
        if (kind == 2) {
            // The bow tie's diagonals cross at (100, 100). The first probe is in the left
            // triangle, the second in the open wedge above the crossing.
            QVERIFY(near(f.img.pixel(40, 100), Red));
            QVERIFY(near(f.img.pixel(100, 40), Background));
        }
    }
};

// Provides main() with the application object that fonts and icons depend on. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(PainterRendererTest)

#include "tst_painterrenderer.moc"
