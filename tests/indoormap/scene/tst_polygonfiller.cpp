// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/polygonfiller_p.h>
#include <indoormap/scene/rasterblend_p.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Vantrel;

namespace {
// Fractional on purpose of coverage: the edges fall inside pixels, at 10.3 to 180.5 and 5.7 to
// 146.1. It leaves a margin on all four sides of the 200 x 160 canvas, where stray writes can be
// counted.
const QRectF Clip(10.3, 5.7, 170.2, 140.4);

// The first count includes the second, so pixels - colors is the number of pixels that one side
// filled and the other did not, which is what the tests limit.
struct Difference {
    int pixels = 0; ///< differing at all
    int colors = 0; ///< differing by a little: blending, not coverage
    int outside = 0; ///< changed outside the clip
};

Difference compare(const QImage &ours, const QImage &qt, const QImage &before)
{
    Difference d;
    const auto clip = RasterBlend::clipRect(Clip);
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const auto p = ours.pixel(x, y);
            const auto q = qt.pixel(x, y);
            // Compared with the untouched canvas rather than with Qt's result, and ahead of the
            // equality shortcut below, so a stray write counts even if Qt made the same one.
            if (!clip.contains(x, y) && p != before.pixel(x, y)) {
                ++d.outside;
            }
            if (p == q) {
                continue;
            }
            ++d.pixels;
            const int m = std::max(
                {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            // The largest channel difference decides. Up to 2 passes as rounding in the blending;
            // more is taken as a pixel covered on one side alone.
            if (m <= 2) {
                ++d.colors;
            }
        }
    }
    return d;
}

// Gives the same image for the same format, so a second call serves as the "before" picture of a
// first one.
QImage canvas(QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage img(200, 160, format);
    img.fill(QColor(30, 200, 90));
    return img;
}

// both fills of the same rings: ours through PolygonFiller, Qt's through an aliased drawPath()
std::pair<QImage, QImage> render(const QList<QPolygonF> &rings, Qt::FillRule rule, const QColor &color,
                                 QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    auto qt = canvas(format);
    {
        QPainterPath path;
        path.setFillRule(rule);
        for (const auto &ring : rings) {
            path.addPolygon(ring);
            // The rings go into one path as separate subpaths, so the fill rule applies across
            // them and an inner ring can cut a hole.
            path.closeSubpath();
        }
        QPainter p(&qt);
        p.setClipRect(Clip);
        // The default pen would draw an outline and add pixels that a plain fill does not have.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    }
    auto ours = canvas(format);
    {
        QPainter p(&ours);
        p.setClipRect(Clip);
        PolygonFiller filler;
        // The filler must be told the clip that is set on the painter; declines() shows that it
        // refuses one it does not know.
        filler.setClip(Clip);
        if (!filler.fill(&p, rings.constData(), rings.size(), rule, color)) {
            // Two null images stand for a refused fill, so callers check isNull() before they
            // compare.
            return {};
        }
    }
    return {ours, qt};
}
}

// Uses Qt's own aliased fill as the reference for PolygonFiller, then checks that the pixel
// formats agree with each other, that unsupported painter states are refused and that degenerate
// rings do no harm.
class PolygonFillerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void agreesWithQt_data()
    {
        QTest::addColumn<bool>("vectorised");
        QTest::newRow("vectorised") << true;
        QTest::newRow("plain") << false;
    }

    // random polygons, opaque and translucent, both fill rules: the same pixels as Qt's aliased fill,
    // except for the odd pixel whose centre lies on an edge, within Qt's fixed-point rounding of it
    void agreesWithQt()
    {
        QFETCH(bool, vectorised);
        RasterBlend::setVectorised(vectorised);
        // The fixed seed gives the vectorised and the plain run the same polygons and makes a
        // failure repeatable.
        QRandomGenerator rng(7);
        int coverageDifferences = 0;
        int filled = 0;
        for (int i = 0; i < 120; ++i) {
            QPolygonF ring;
            const int n = 3 + static_cast<int>(rng.bounded(9));
            for (int k = 0; k < n; ++k) {
                // Between 3 and 11 corners, up to 20 pixels beyond the canvas on each side, so
                // that edges cross the clip and the image border.
                ring << QPointF(rng.bounded(240.0) - 20.0, rng.bounded(200.0) - 20.0);
            }
            // One polygon in three is opaque. As the fill rule alternates with i % 2, six rounds
            // go through the combinations of rule and opacity.
            const QColor color(rng.bounded(256), rng.bounded(256), rng.bounded(256), i % 3 == 0 ? 255 : static_cast<int>(rng.bounded(256)));
            const auto [ours, qt] = render({ring}, i % 2 ? Qt::OddEvenFill : Qt::WindingFill, color);
            QVERIFY(!ours.isNull());
            const auto d = compare(ours, qt, canvas());
            QCOMPARE(d.outside, 0);
            double perimeter = 0.0;
            for (int k = 0; k < ring.size(); ++k) {
                // The modulo brings in the closing edge from the last corner back to the first.
                perimeter += QLineF(ring[k], ring[(k + 1) % ring.size()]).length();
            }
            // The allowance grows with the edge length, as the doubtful pixels lie on edges: a
            // perimeter of 1000 pixels permits 23 of them.
            QVERIFY2(d.pixels - d.colors <= 3 + perimeter / 50.0, qPrintable(QString::number(d.pixels - d.colors)));
            coverageDifferences += d.pixels - d.colors;
            const auto background = canvas();
            for (int y = 0; y < qt.height(); ++y) {
                for (int x = 0; x < qt.width(); ++x) {
                    filled += qt.pixel(x, y) != background.pixel(x, y);
                }
            }
        }
        // A tighter limit over the whole run: at most one coverage difference per 1000 pixels that
        // Qt filled, so 500000 filled pixels permit 500.
        QVERIFY2(coverageDifferences * 1000 <= filled, qPrintable(QStringLiteral("%1 of %2").arg(coverageDifferences).arg(filled)));
        // Back to vectorised blending after the plain run, since the other tests don't choose a
        // mode themselves.
        RasterBlend::setVectorised(true);
    }

    // rules and rings: a star overlapping itself, a hole, two rings drawn as one area; off the pixel
    // grid, as map coordinates are, since Qt's choice for centres right on a slanted edge is its rounding's
    void shapes_data()
    {
        QTest::addColumn<QList<QPolygonF>>("rings");
        QTest::addColumn<int>("rule");
        const auto offGrid = [](QPolygonF ring) {
            ring.translate(0.37, 0.21);
            return ring;
        };
        const auto star = offGrid({{100, 10}, {130, 140}, {20, 50}, {180, 50}, {70, 140}});
        // The two star rows differ in the middle, which the outline goes round twice: odd-even
        // leaves it free, winding fills it.
        QTest::newRow("star odd-even") << QList<QPolygonF>{star} << int(Qt::OddEvenFill);
        QTest::newRow("star winding") << QList<QPolygonF>{star} << int(Qt::WindingFill);
        const QPolygonF outer{{20, 20}, {180, 20}, {180, 140}, {20, 140}};
        const QPolygonF inner{{60, 50}, {140, 50}, {140, 110}, {60, 110}};
        // Both rings run in the same direction, so the hole depends on the odd-even rule; winding
        // would fill it.
        QTest::newRow("hole") << QList<QPolygonF>{outer, inner} << int(Qt::OddEvenFill);
        QTest::newRow("two rings") << QList<QPolygonF>{QPolygonF{{20, 20}, {90, 20}, {90, 90}}, QPolygonF{{110, 60}, {180, 60}, {150, 150}}}
                                   << int(Qt::WindingFill);
        // The first corner is repeated at the end, which adds an edge of zero length.
        QTest::newRow("closed ring") << QList<QPolygonF>{offGrid({{20.5, 30.5}, {170.5, 40.5}, {90.5, 150.5}, {20.5, 30.5}})} << int(Qt::OddEvenFill);
        // on the grid Qt's rule for centres on axis-parallel edges holds: outside on the top and left, inside on the bottom and right
        QTest::newRow("pixel centres on the edges")
            << QList<QPolygonF>{QPolygonF{{20.5, 60.5}, {80.5, 60.5}, {80.5, 100.5}, {20.5, 100.5}}} << int(Qt::OddEvenFill);
        // The corners lie far outside, yet the triangle covers the whole clip.
        QTest::newRow("beyond the clip") << QList<QPolygonF>{QPolygonF{{-500, -400}, {900, 80}, {-300, 700}}} << int(Qt::OddEvenFill);
    }

    void shapes()
    {
        QFETCH(QList<QPolygonF>, rings);
        QFETCH(int, rule);
        // A translucent colour exposes pixels blended twice: red goes from 30 to about 137 with
        // one pass and to about 176 with two.
        const auto [ours, qt] = render(rings, Qt::FillRule(rule), QColor(200, 40, 120, 160));
        QVERIFY(!ours.isNull());
        const auto d = compare(ours, qt, canvas());
        QCOMPARE(d.outside, 0);
        QVERIFY2(d.pixels - d.colors <= 2, qPrintable(QString::number(d.pixels - d.colors)));
        // the hole stays free
        if (QTest::currentDataTag() == QByteArray("hole")) {
            // The point is well inside the inner ring, which spans 60 to 140 by 50 to 110.
            QCOMPARE(ours.pixel(100, 80), canvas().pixel(100, 80));
        }
    }

    void formats()
    {
        const QList<QPolygonF> rings{QPolygonF{{20, 20}, {180, 40}, {90, 150}}};
        // Red and blue are far apart, so a format written with the two channels swapped can't
        // match the reference.
        const QColor color(20, 60, 220, 150);
        const auto [reference, unused] = render(rings, Qt::OddEvenFill, color);
        Q_UNUSED(unused);
        for (const auto format : {QImage::Format_RGB32, QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGBX8888}) {
            const auto [ours, qt] = render(rings, Qt::OddEvenFill, color, format);
            QVERIFY(!ours.isNull());
            // Exact equality, with no tolerance for rounding. The canvas is opaque, so the formats
            // without alpha lose nothing in the conversion.
            QCOMPARE(ours.convertToFormat(QImage::Format_ARGB32_Premultiplied), reference.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }

    // what it does not handle is left to the painter, untouched
    void declines()
    {
        const QPolygonF ring{{20, 20}, {180, 40}, {90, 150}};
        const auto before = canvas();
        {
            auto img = canvas();
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            QVERIFY(!PolygonFiller().fill(&p, &ring, 1, Qt::OddEvenFill, Qt::red));
            // Each obstacle is removed before the next is set, so a refusal has a single possible
            // cause.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setClipRect(Clip);
            QVERIFY(!PolygonFiller().fill(&p, &ring, 1, Qt::OddEvenFill, Qt::red)); // a clip it was not told of
            p.setClipping(false);
            p.setOpacity(0.5);
            QVERIFY(!PolygonFiller().fill(&p, &ring, 1, Qt::OddEvenFill, Qt::red));
            p.setOpacity(1.0);
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            QVERIFY(!PolygonFiller().fill(&p, &ring, 1, Qt::OddEvenFill, Qt::red));
            p.end();
            // One comparison after the four refusals: none of them may have written a pixel before
            // giving up.
            QCOMPARE(img, before);
        }
        {
            // The painter is in its default state here, which leaves the non-premultiplied format
            // as the reason to refuse.
            QImage img(200, 160, QImage::Format_ARGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            QVERIFY(!PolygonFiller().fill(&p, &ring, 1, Qt::OddEvenFill, Qt::red));
        }
    }

    void badInput()
    {
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        const auto before = canvas();
        auto img = canvas();
        QPainter p(&img);
        // One filler serves the whole test, so it also has to keep working after it refused a
        // ring.
        PolygonFiller filler;
        const QPolygonF withNan{{20, 20}, {nan, 40}, {90, 150}};
        QVERIFY(!filler.fill(&p, &withNan, 1, Qt::OddEvenFill, Qt::red));
        // True means that the request is dealt with, including when there is nothing to draw.
        // False is kept for input the painter has to handle instead.
        QVERIFY(filler.fill(&p, nullptr, 0, Qt::OddEvenFill, Qt::red));
        const QPolygonF empty;
        QVERIFY(filler.fill(&p, &empty, 1, Qt::OddEvenFill, Qt::red));
        const QPolygonF flat{{20, 20}, {180, 20}, {90, 20}};
        QVERIFY(filler.fill(&p, &flat, 1, Qt::OddEvenFill, Qt::red));
        const QPolygonF transparent{{20, 20}, {180, 40}, {90, 150}};
        QVERIFY(filler.fill(&p, &transparent, 1, Qt::OddEvenFill, Qt::transparent));
        // Has to come before the huge triangle, the first fill here that is meant to change the
        // image.
        QCOMPARE(img, before);
        // far beyond any int: clamped, filled where it covers the image, nothing else
        const QPolygonF huge{{-1e12, -1e12}, {1e12, -1e12}, {0, 1e12}};
        QVERIFY(filler.fill(&p, &huge, 1, Qt::OddEvenFill, Qt::red));
        p.end();
        QCOMPARE(img.pixel(100, 80), QColor(Qt::red).rgb());
    }
};

QTEST_MAIN(PolygonFillerTest)
#include "tst_polygonfiller.moc"
