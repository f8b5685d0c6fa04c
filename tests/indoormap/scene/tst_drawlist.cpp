// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/drawlist_p.h>
#include <indoormap/scene/rasterblend_p.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace Vantrel;

namespace {
constexpr QSize ImageSize(420, 300);
// Leaves a border on each side of the 420 by 300 image: 7 pixels left, 5 on top, 13 right and 12
// below. inkedPixels() relies on this, as it takes the background from the top left pixel. The 283
// rows are no multiple of the band heights used below.
const QRect Clip(7, 5, 400, 283);
const QColor Background(240, 236, 226);

// the shapes of a frame, as the renderer hands them over: fills, wide and thin strokes, dashes,
// textures and strokes in scene coordinates, many translucent, all across one another
struct Scene {
    // Which fields count depends on the kind: Fill uses rings, rule and color; Stroke the first
    // ring, closed, pen, width and dashOffset; SceneFill path and brush; SceneStroke the first
    // ring and the pen.
    struct Shape {
        enum Kind { Fill, Stroke, SceneFill, SceneStroke } kind;
        QList<QPolygonF> rings;
        Qt::FillRule rule = Qt::OddEvenFill;
        QColor color;
        QPen pen;
        // Device strokes carry their width here, apart from the pen, which stays at 1.0; scene
        // strokes use the width of the pen instead.
        double width = 0.0;
        double dashOffset = 0.0;
        bool closed = false;
        QBrush brush;
        QPainterPath path;
    };
    std::vector<Shape> shapes;
    // Qt applies the last operation first: a point is scaled, then rotated, then moved. So (0, 0)
    // lands on (30, 20), and (10, 0) becomes (15, 0), then about (14.7, 3.1), then about (44.7,
    // 23.1).
    QTransform sceneToDevice = QTransform::fromTranslate(30.0, 20.0).rotate(12.0).scale(1.5, 1.5);

    // All random values come from one generator in sequence, so a seed always gives the same
    // scene, and one more draw anywhere changes every shape after it. The default of 70 makes ten
    // rounds of the seven cases: 30 fills, 30 strokes and 10 shapes in scene coordinates.
    explicit Scene(quint32 seed, bool dashedHairlines, int count = 70)
    {
        QRandomGenerator random(seed);
        const auto uniform = [&random](double low, double high) {
            return low + random.bounded(high - low);
        };
        const auto point = [&uniform] {
            // Reaches 40 pixels beyond the image on each side, so that shapes get cut by its edges
            // and by the clip.
            return QPointF(uniform(-40.0, 460.0), uniform(-40.0, 340.0));
        };
        const auto color = [&random] {
            // About one colour in three is opaque, the others have an alpha from 60 to 229.
            // Translucent shapes reveal a wrong painting order or a pixel painted twice.
            return QColor(random.bounded(256), random.bounded(256), random.bounded(256), random.bounded(3) == 0 ? 255 : random.bounded(60, 230));
        };
        QImage texture(8, 8, QImage::Format_ARGB32_Premultiplied);
        texture.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so the texture is complete and
        // no longer painted on when brushes are made from it.
        QPainter(&texture).fillRect(0, 0, 4, 4, QColor(40, 90, 160, 200));
        for (int i = 0; i < count; ++i) {
            Shape shape;
            switch (i % 7) {
            case 0:
            case 1:
            case 2: {
                shape.kind = Shape::Fill;
                shape.color = color();
                shape.rule = random.bounded(2) ? Qt::WindingFill : Qt::OddEvenFill;
                for (int r = 0, rings = 1 + random.bounded(2); r < rings; ++r) {
                    QPolygonF ring;
                    // Between 3 and 8 corners at random places, so most rings cross themselves and
                    // the fill rule makes a difference.
                    for (int k = 0, n = 3 + random.bounded(6); k < n; ++k) {
                        ring << point();
                    }
                    shape.rings << ring;
                }
                break;
            }
            case 3:
            case 4:
            case 5: {
                shape.kind = Shape::Stroke;
                QPolygonF line;
                for (int k = 0, n = 2 + random.bounded(6); k < n; ++k) {
                    line << point();
                }
                shape.rings << line;
                shape.closed = random.bounded(4) == 0;
                const auto thin = random.bounded(3) == 0;
                // Thin strokes are at most a pixel wide, wide ones 1.5 to 14 pixels.
                shape.width = thin ? uniform(0.3, 1.0) : uniform(1.5, 14.0);
                const Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::SquareCap, Qt::RoundCap};
                const Qt::PenJoinStyle joins[] = {Qt::RoundJoin, Qt::MiterJoin, Qt::BevelJoin};
                shape.pen = QPen(color(), 1.0, Qt::SolidLine, caps[random.bounded(3)], joins[random.bounded(3)]);
                // Thin strokes are either all dashed or all solid, as the caller chose, because
                // testBandsAsOnePass() allows them different tolerances. Of the wide ones about a
                // third are dashed in both cases.
                if (thin ? dashedHairlines : random.bounded(3) == 0) {
                    shape.pen.setDashPattern({uniform(1.0, 5.0), uniform(1.0, 4.0)});
                    shape.dashOffset = random.bounded(3.0);
                }
                break;
            }
            case 6:
                if (random.bounded(2)) {
                    shape.kind = Shape::SceneFill;
                    // Dividing by 1.5 makes up for the scale in sceneToDevice, so these shapes
                    // spread over about the same area as those given in device coordinates.
                    shape.path.addEllipse(QRectF(point() / 1.5, QSizeF(uniform(20.0, 120.0), uniform(20.0, 90.0))));
                    shape.brush = QBrush(texture);
                } else {
                    shape.kind = Shape::SceneStroke;
                    shape.rings << QPolygonF({point() / 1.5, point() / 1.5, point() / 1.5});
                    shape.pen = QPen(color(), uniform(0.5, 4.0));
                }
                break;
            }
            shapes.push_back(std::move(shape));
        }
    }

    // Replays the shapes in their order, which matters as they overlap. The rings of a fill are
    // added first, and fill() is then told how many of the newest polygons belong to it; stroke()
    // takes the one added just before.
    void record(DrawList &list) const
    {
        list.setSceneToDevice(sceneToDevice);
        for (const auto &shape : shapes) {
            switch (shape.kind) {
            case Shape::Fill:
                for (const auto &ring : shape.rings) {
                    list.newPolygon() = ring;
                }
                list.fill(shape.rings.size(), shape.rule, shape.color);
                break;
            case Shape::Stroke:
                list.newPolygon() = shape.rings.front();
                list.stroke(shape.closed, shape.pen, shape.width, shape.dashOffset);
                break;
            case Shape::SceneFill:
                list.fillScene(nullptr, &shape.path, shape.brush, 0.8);
                break;
            case Shape::SceneStroke:
                list.strokeScene(shape.rings.front(), false, shape.pen);
                break;
            }
        }
    }
};

// Paints the scene with the given band height and number of workers; 0 workers keeps it on the
// calling thread. The result is converted to one format, so images painted in different formats
// can be compared.
QImage paint(const Scene &scene, int bandRows, int workers, QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(ImageSize, format);
    image.fill(Background);
    DrawList list;
    list.setBandRows(bandRows);
    list.setWorkerCount(workers);
    QPainter painter(&image);
    painter.setClipRect(Clip);
    scene.record(list);
    list.paint(&painter, Clip);
    // Comes before the end of the painter, so that the list is done with it while it is still
    // active.
    list.finish();
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct Difference {
    int pixels = 0;
    int large = 0; ///< by more than a few steps of anti-aliasing
    int maximum = 0;
};

// Takes the largest difference of red, green and blue for each pixel: (100, 50, 20) against (130,
// 95, 20) gives 45, which is above 40 and counts as large. Both images must have the same size.
Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y);
            const auto q = b.pixel(x, y);
            if (p == q) {
                continue;
            }
            ++d.pixels;
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.maximum = std::max(d.maximum, m);
            if (m > 40) {
                ++d.large;
            }
        }
    }
    return d;
}

// pixels unlike the background, which the top left corner, outside the clip, still shows
int inkedPixels(const QImage &image)
{
    const auto background = image.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) != background;
        }
    }
    return count;
}
}

// Paints random but repeatable scenes through DrawList in several ways and compares the pixels: in
// bands against one pass, on threads against the calling thread, while recording against
// afterwards, and blending against QPainter. The remaining tests cover other paint devices, the
// state of the painter and broken geometry.
class TestDrawList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testBandsAsOnePass_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("dashedHairlines");
        for (quint32 seed = 1; seed <= 6; ++seed) {
            QTest::addRow("seed %u", seed) << seed << false;
        }
        for (quint32 seed = 11; seed <= 13; ++seed) {
            QTest::addRow("dashed hairlines, seed %u", seed) << seed << true;
        }
    }

    void testBandsAsOnePass()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, dashedHairlines);
        const Scene scene(seed, dashedHairlines);
        // A band as high as the image is higher than the clip, so nothing gets cut; this is the
        // reference for the banded runs.
        const auto whole = paint(scene, ImageSize.height(), 0);
        // A third of the clip is 37733 pixels. The tolerances below are fractions of the inked
        // pixels and would mean little for a nearly empty image.
        QVERIFY(inkedPixels(whole) > Clip.width() * Clip.height() / 3);

        // bands of odd heights, on the caller's thread and on several
        for (const int rows : {5, 16, 32}) {
            const auto banded = paint(scene, rows, 0);
            const auto threaded = paint(scene, rows, 3);
            // No tolerance here: for the same bands, the number of threads must not change a
            // single pixel.
            QCOMPARE(threaded, banded);
            // Where a band cuts a line, anti-aliasing may start anew a little differently, and Qt's solid lines
            // of a pixel may step by a pixel there; nothing more. Qt's own dashes of such lines would start
            // their pattern anew at the cut.
            const auto inked = inkedPixels(whole);
            const auto d = compare(banded, whole);
            // With 90000 inked pixels, 90 may differ by more than 40 in scenes with dashed
            // hairlines and 300 in the others, while fewer than 3600 may differ at all.
            QVERIFY2(
                d.large <= inked / (dashedHairlines ? 1000 : 300) && d.pixels < inked / 25,
                qPrintable(
                    QStringLiteral("%1 rows: %2 pixels differ, %3 by more than 40, at most %4").arg(rows).arg(d.pixels).arg(d.large).arg(d.maximum)));
        }
        // nothing outside the clip
        const auto banded = paint(scene, 7, 3);
        for (int y = 0; y < ImageSize.height(); ++y) {
            for (int x = 0; x < ImageSize.width(); ++x) {
                if (!Clip.contains(x, y)) {
                    QCOMPARE(banded.pixel(x, y), Background.rgb());
                }
            }
        }
    }

    void testPaintedWhileRecorded()
    {
        // enough shapes that the first are painted on other threads while the next are recorded
        const Scene scene(21, true, 3000);
        // The reference is recorded completely before it is painted. It uses the same band height
        // of 16 as the runs below, which is why these can be compared exactly.
        const auto afterwards = paint(scene, 16, 0);
        for (const int workers : {0, 3}) {
            QImage image(ImageSize, QImage::Format_ARGB32_Premultiplied);
            image.fill(Background);
            QPainter painter(&image);
            painter.setClipRect(Clip);
            DrawList list;
            list.setBandRows(16);
            list.setWorkerCount(workers);
            // With begin() the list knows painter and clip before the first shape arrives, unlike
            // paint(), which gets them when all is recorded.
            list.begin(&painter, Clip);
            scene.record(list);
            list.end();
            // The list has to be empty as soon as end() returns, even before finish().
            QVERIFY(list.isEmpty());
            list.finish();
            painter.end();
            QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), afterwards);
        }
    }

    void testBlitAsQt()
    {
        // label and icon images blended by the bands as Qt blends them: premultiplied, with opacity, clipped
        QRandomGenerator random(7);
        // The width of 37 is no multiple of 2, 4 or 8, so blending several pixels at a time leaves
        // a rest at the end of each row, which is tested along.
        QImage source(37, 23, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                // Of every five columns one is transparent and one opaque, the extremes that
                // random values would seldom hit; the other three get a random alpha.
                const int alpha = x % 5 == 0 ? 0 : x % 5 == 1 ? 255 : random.bounded(256);
                // setPixel() stores the value as it is in this format, so it has to be
                // premultiplied beforehand.
                source.setPixel(x, y, qPremultiply(qRgba(random.bounded(256), random.bounded(256), random.bounded(256), alpha)));
            }
        }
        // The image lies at (5, 7) and reaches to (41, 29), so the clip cuts off its first 5
        // columns and its first 2 rows.
        const QRect clip(10, 9, 60, 40);
        for (const bool vectorised : {true, false}) {
            RasterBlend::setVectorised(vectorised);
            for (const double opacity : {1.0, 0.6}) {
                QImage ours(80, 60, QImage::Format_ARGB32_Premultiplied);
                // A translucent target makes the resulting alpha depend on the blending too, which
                // the comparison below includes.
                ours.fill(QColor(30, 120, 200, 180));
                auto qt = ours.copy();
                {
                    QPainter painter(&ours);
                    painter.setClipRect(clip);
                    DrawList list;
                    list.setBandRows(8);
                    list.blit(source, QPoint(5, 7), opacity);
                    list.paint(&painter, clip);
                    list.finish();
                }
                {
                    QPainter painter(&qt);
                    painter.setClipRect(clip);
                    painter.setOpacity(opacity);
                    painter.drawImage(QPoint(5, 7), source);
                }
                int worst = 0;
                for (int y = 0; y < ours.height(); ++y) {
                    for (int x = 0; x < ours.width(); ++x) {
                        const auto p = ours.pixel(x, y);
                        const auto q = qt.pixel(x, y);
                        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                          std::abs(qAlpha(p) - qAlpha(q))});
                    }
                }
                // One step per channel is allowed for different rounding, anything more is a
                // different blend.
                QVERIFY2(worst <= 1, qPrintable(QStringLiteral("off by %1 at opacity %2").arg(worst).arg(opacity)));
            }
        }
        // The switch is global, so it is turned on again for the tests that follow.
        RasterBlend::setVectorised(true);
    }

    void testOtherDevices()
    {
        // images our rasterizers do not write into, and devices that are not images: Qt paints it all, in one pass
        const Scene scene(3, true);
        const auto raster = paint(scene, 16, 2);
        const auto rgb16 = paint(scene, 16, 2, QImage::Format_RGB16);
        const auto inked = inkedPixels(raster);
        // Only the amount of ink is compared, since 16 bit colours are rounded and hardly match
        // pixel by pixel. inkedPixels() takes the background from the image itself, so its
        // rounding does no harm.
        QVERIFY(std::abs(inkedPixels(rgb16) - inked) < inked / 10);

        QPicture picture;
        {
            // The painter has to end with this block, because a picture can only be played once
            // recording into it is over.
            QPainter painter(&picture);
            painter.setClipRect(Clip);
            DrawList list;
            scene.record(list);
            list.paint(&painter, Clip);
        }
        QImage played(ImageSize, QImage::Format_ARGB32_Premultiplied);
        played.fill(Background);
        {
            QPainter painter(&played);
            picture.play(&painter);
        }
        const auto playedInk = inkedPixels(played.convertToFormat(QImage::Format_ARGB32));
        QVERIFY2(std::abs(playedInk - inked) < inked / 10, qPrintable(QStringLiteral("%1 against %2").arg(playedInk).arg(inked)));
    }

    void testPainterStateKept()
    {
        QImage image(ImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Background);
        for (const int workers : {0, 2}) {
            QPainter painter(&image);
            const auto transform = QTransform::fromScale(2.0, 2.0);
            // Transform, pen and brush all differ from the defaults of a painter, so resetting it
            // instead of restoring it would be noticed. Antialiasing is off, and the list must not
            // leave it on.
            painter.setTransform(transform);
            painter.setPen(QPen(Qt::red, 3.0));
            painter.setBrush(Qt::green);
            painter.setRenderHint(QPainter::Antialiasing, false);
            DrawList list;
            list.setWorkerCount(workers);
            const Scene scene(5, true);
            scene.record(list);
            list.paint(&painter, Clip);
            QCOMPARE(painter.transform(), transform);
            QCOMPARE(painter.pen(), QPen(Qt::red, 3.0));
            QCOMPARE(painter.brush(), QBrush(Qt::green));
            QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
            QVERIFY(list.isEmpty());
        }
    }

    void testBadInput()
    {
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        const auto inf = std::numeric_limits<double>::infinity();
        QImage image(ImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Background);
        QPainter painter(&image);
        DrawList list;
        list.setBandRows(10);
        list.setSceneToDevice(QTransform());
        // Each shape up to the blue one is broken in its own way: coordinates that are not
        // numbers, infinite ones, a width and dash offset that are not numbers, then polygons
        // without points. None of them may crash or stop the painting.
        list.newPolygon() = QPolygonF({{nan, 3.0}, {40.0, 50.0}, {10.0, 90.0}});
        list.fill(1, Qt::OddEvenFill, Qt::red);
        list.newPolygon() = QPolygonF{{inf, 3.0}, {40.0, -inf}};
        list.stroke(false, QPen(Qt::red), 4.0, 0.0);
        list.newPolygon() = QPolygonF{{1.0, 3.0}, {40.0, 50.0}};
        list.stroke(false, QPen(Qt::red), nan, nan);
        list.newPolygon();
        list.fill(1, Qt::OddEvenFill, Qt::red);
        list.newPolygon();
        list.stroke(true, QPen(Qt::red), 3.0, 0.0);
        list.fill(5, Qt::WindingFill, Qt::red); // more rings than there are
        // No polygon was added since the last shape, and the width is far beyond any device.
        list.stroke(false, QPen(Qt::red), 1e300, 0.0);
        // and then something that must show
        list.newPolygon() = QPolygonF(QRectF(300.0, 200.0, 50.0, 40.0));
        list.fill(1, Qt::OddEvenFill, Qt::blue);
        list.paint(&painter, QRect(QPoint(0, 0), ImageSize));
        list.finish();
        painter.end();
        // The middle of the blue rectangle, which spans 300 to 350 by 200 to 240. As it is opaque
        // and painted last, its colour shows whatever the broken shapes left there.
        QCOMPARE(image.pixelColor(325, 220), QColor(Qt::blue));
    }
};

QTEST_MAIN(TestDrawList)
#include "tst_drawlist.moc"
