// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/linerasterizer_p.h>

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace Vantrel;

namespace {
using Setup = std::function<void(QPainter &)>;

// Compares LineRasterizer with Qt's own painter on the same strokes. A test row holds a Line;
// render() draws it either through the rasterizer or through QPainter on an image of the same size
// and background, compare() counts how the two images differ, and verifyLikeQt() sets the limits.
// forEachPixelLoop() repeats a check for the vector and the plain pixel loops. Further tests cover
// strokes that must be refused without a mark, extreme input held inside a clip, other pixel
// formats, a rasterizer kept across strokes, and the distance strokes reach beyond their points.
struct Line {
    Line() = default;
    Line(const QPolygonF &polygon, bool isClosed, const QPen &linePen, QSize imageSize = {200, 200}, const QColor &fill = Qt::white, double dpr = 1.0,
         const Setup &prepare = {})
        : points(polygon)
        , closed(isClosed)
        , pen(linePen)
        , size(imageSize)
        , background(fill)
        , devicePixelRatio(dpr)
        , setup(prepare)
    {
    }

    // In logical coordinates, like the pen width: render() maps both to device pixels for the
    // rasterizer, while Qt's painter applies the transform itself.
    QPolygonF points;
    bool closed = false;
    QPen pen;
    QSize size = {200, 200};
    QColor background = Qt::white;
    double devicePixelRatio = 1.0;
    // Run on the painter of both drawings after antialiasing is switched on, so a clip or
    // transform applies to ours and to Qt's alike.
    Setup setup;
    Setup reference; ///< what Qt draws to match, where that is not the same call
    bool mayDecline = false; ///< for a painter state the caller must not hand over
    bool clipIsRect = true; ///< the caller knows the painter's clip is its bounding rectangle
};

struct Render {
    // May be a view on rows, which QImage does not own; copies of the struct share the buffer
    // through the pointer, so it lives as long as a Render that uses it.
    QImage image;
    bool handled = true;
    std::shared_ptr<std::vector<uchar>> rows; ///< for an image on rows of our own, with padding bytes after each
};

enum class Call { Pen, Width }; ///< the pen scaled to device pixels, or the device width given with the pen

Render render(const Line &line, bool ours, QImage::Format format = QImage::Format_ARGB32_Premultiplied, int padding = 0, Call call = Call::Pen)
{
    Render r;
    const auto size = line.size * line.devicePixelRatio;
    if (padding > 0) {
        // A 32 bit format is assumed. With a width of 200 and 36 bytes of padding a row takes 836
        // bytes; padding has to be a multiple of 4, as QImage wants rows aligned to 32 bits.
        const auto bytesPerLine = size.width() * 4 + padding;
        // The padding is filled with a known byte, which formats() looks for afterwards to prove
        // that nothing was written between rows.
        r.rows = std::make_shared<std::vector<uchar>>(static_cast<std::size_t>(bytesPerLine * size.height()), uchar(0x5a));
        r.image = QImage(r.rows->data(), size.width(), size.height(), bytesPerLine, format);
    } else {
        r.image = QImage(size, format);
    }
    r.image.setDevicePixelRatio(line.devicePixelRatio);
    r.image.fill(line.background);
    QPainter painter(&r.image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (line.setup) {
        line.setup(painter);
    }
    if (ours) {
        // in device pixels, as the renderer hands them over for a transform that keeps shapes
        const auto t = painter.deviceTransform();
        // The determinant is the factor by which areas grow, so its root is the factor for
        // lengths: scale(2, 2) has determinant 4 and turns a width of 4 into 8. The absolute value
        // keeps reflections from giving the root of a negative number. This holds for transforms
        // that scale equally in both directions.
        const auto width = line.pen.widthF() * std::sqrt(std::abs(t.determinant()));
        LineRasterizer rasterizer;
        // The rasterizer refuses to draw under a clip it was not told about, see the undeclared
        // clip in declines_data(). A clip that is no rectangle is left undeclared here, since its
        // bounding rectangle would let paint through outside the real shape.
        if (painter.hasClipping() && line.clipIsRect) {
            rasterizer.setClip(t.mapRect(painter.clipBoundingRect()));
        }
        if (call == Call::Width) {
            // The pen keeps its logical width and the device width is passed beside it. The dash
            // offset needs no scaling, as QPen counts it in pen widths.
            r.handled = rasterizer.stroke(&painter, t.map(line.points), line.closed, line.pen, width, line.pen.dashOffset());
        } else {
            auto pen = line.pen;
            pen.setWidthF(width);
            r.handled = rasterizer.stroke(&painter, t.map(line.points), line.closed, pen);
        }
    } else if (line.reference) {
        line.reference(painter);
    } else {
        painter.setPen(line.pen);
        painter.setBrush(Qt::NoBrush);
        if (line.closed) {
            painter.drawPolygon(line.points);
        } else {
            painter.drawPolyline(line.points);
        }
    }
    return r;
}

// Starts from flat caps and round joins where QPen itself defaults to square caps and bevel joins;
// a bevel join would make stroke() refuse the pen.
QPen makePen(double width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::RoundJoin, const QColor &color = Qt::black)
{
    return QPen(color, width, Qt::SolidLine, cap, join);
}

// For rows where Qt's direct result is no fair measure: the rasterizer still gets the line, while
// Qt runs the given drawing in its place.
Line drawnByQtAs(Line line, const Setup &reference)
{
    line.reference = reference;
    return line;
}

// Lets agreesWithQt() accept a refusal for this row, provided the image stays blank; if the line
// is drawn after all, it must still look like Qt's.
Line mayDecline(Line line)
{
    line.mayDecline = true;
    return line;
}

// Pattern and offset count in pen widths: {4, 2} with a pen of width 4 is a dash of 16 px and a
// gap of 8 px. Setting a pattern also changes the pen's style from solid to a custom dash.
QPen dashed(QPen pen, const QList<qreal> &pattern, double offset = 0.0)
{
    pen.setDashPattern(pattern);
    pen.setDashOffset(offset);
    return pen;
}

// The largest difference counts rather than the sum or mean, so one wrong channel is not diluted
// by three matching ones.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

// Adds up the three colour channels without alpha; a black pixel on white counts 765. Taking
// absolute values lets a light line on a dark background count the same way.
int ink(QRgb a, QRgb background)
{
    return std::abs(qRed(a) - qRed(background)) + std::abs(qGreen(a) - qGreen(background)) + std::abs(qBlue(a) - qBlue(background));
}

struct Difference {
    int changed = 0; ///< pixels either image changed from the background
    int differing = 0; ///< pixels further apart than antialiasing noise
    int maxDifference = 0;
    qint64 ink = 0;
    qint64 referenceInk = 0;
    QRect bounds; ///< of the pixels changed in each image
    QRect referenceBounds;
    int worstTile = 0; ///< most differing pixels within one tile of Tile x Tile pixels
    int holes = 0; ///< pixels inside the reference's solid body that are lighter or darker
};

// Out of 255 for one channel: for black on white it allows a pixel's cover to differ by about 16
// percent.
constexpr int Noise = 40;

constexpr int Tile = 8;

// Both images must have the same size and 32 bit pixels, since the rows of the two are read side
// by side as QRgb. The first pass gathers counts, ink and bounds over pixels changed in at least
// one image; the second looks for holes inside the reference's solid parts. The background is
// compared for equality, so a pixel with the faintest tint counts as changed.
Difference compare(const QImage &image, const QImage &reference, QRgb background)
{
    Difference d;
    // Rounded up so that a partial tile at the right edge has its own counter: 200 pixels need 25
    // tiles, and a width of 7 still needs 1.
    const int tilesPerRow = (image.width() + Tile - 1) / Tile;
    std::vector<int> tiles(static_cast<std::size_t>(tilesPerRow * ((image.height() + Tile - 1) / Tile)), 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const bool changedA = a[x] != background;
            const bool changedB = b[x] != background;
            if (!changedA && !changedB) {
                continue;
            }
            ++d.changed;
            if (changedA) {
                d.bounds |= QRect(x, y, 1, 1);
            }
            if (changedB) {
                d.referenceBounds |= QRect(x, y, 1, 1);
            }
            const auto diff = channelDifference(a[x], b[x]);
            d.maxDifference = std::max(d.maxDifference, diff);
            if (diff > Noise) {
                ++d.differing;
                // Division runs before multiplication here: in an image 200 wide, pixel (20, 9) is
                // in tile row 1 and column 2, so index 1 * 25 + 2 = 27.
                auto &tile = tiles[static_cast<std::size_t>(y / Tile * tilesPerRow + x / Tile)];
                d.worstTile = std::max(d.worstTile, ++tile);
            }
            d.ink += ink(a[x], background);
            d.referenceInk += ink(b[x], background);
        }
    }
    // the body: where the reference and all its neighbours have one colour other than the background
    for (int y = 1; y + 1 < image.height(); ++y) {
        // Starting at 1 and stopping one short keeps the neighbours inside the image; an image of
        // one row or one column has no body and so no holes.
        const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const QRgb *rows[3];
        for (int dy = -1; dy <= 1; ++dy) {
            rows[dy + 1] = reinterpret_cast<const QRgb *>(reference.constScanLine(y + dy));
        }
        for (int x = 1; x + 1 < image.width(); ++x) {
            const auto body = rows[1][x];
            bool inside = body != background;
            for (int i = 0; i < 9 && inside; ++i) {
                // i counts through the 3 by 3 block: i / 3 is the row and i % 3 - 1 the column
                // offset, so i = 4 is the pixel itself. The loop ends at the first neighbour with
                // another colour.
                inside = rows[i / 3][x + i % 3 - 1] == body;
            }
            // Stricter than the limit at the edges, since antialiasing plays no part deep inside a
            // line; 8 leaves room for rounding in the blend.
            d.holes += inside && channelDifference(a[x], body) > 8 ? 1 : 0;
        }
    }
    return d;
}

QDebug operator<<(QDebug debug, const Difference &d)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "changed " << d.changed << " differing " << d.differing << " max " << d.maxDifference << " ink " << d.ink << "/"
                    << d.referenceInk << " bounds " << d.bounds << "/" << d.referenceBounds << " worst tile " << d.worstTile << " holes " << d.holes;
    return debug;
}

// Compares exactly, so a pixel blended by a single step already fails. A null rectangle contains
// no pixel, which makes the function check the whole image; isBlank() relies on that.
bool untouchedOutside(const QImage &image, const QRect &keep, QRgb background)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!keep.contains(x, y) && line[x] != background) {
                return false;
            }
        }
    }
    return true;
}

bool isBlank(const QImage &image, QRgb background)
{
    return untouchedOutside(image, QRect(), background);
}

// Runs @p check with the vector pixel loops and, where the processor has them, with the plain ones.
void forEachPixelLoop(const std::function<void()> &check)
{
    // The result says whether the vector loops are in use. If they are not, the first check has
    // already run on the plain loops, and a second would repeat it.
    const bool vectorised = LineRasterizer::setVectorised(true);
    check();
    // QVERIFY inside the check returns from the lambda alone, so a failure has to be asked for
    // here; stopping keeps the images saved for it from being overwritten by the second run.
    if (vectorised && !QTest::currentTestFailed()) {
        LineRasterizer::setVectorised(false);
        check();
        // The switch is static and outlives this check, so it goes back on for the tests that
        // follow.
        LineRasterizer::setVectorised(true);
    }
}

void saveOnFailure(const QImage &ours, const QImage &qt)
{
    if (!QTest::currentTestFailed()) {
        return;
    }
    QDir().mkpath(QStringLiteral("failed-renders"));
    // The row "bend w8 round" is saved as failed-renders/agreesWithQt-bend_w8_round-ours.png,
    // below the directory the test runs in.
    const auto base = QStringLiteral("failed-renders/%1-%2")
                          .arg(QString::fromLatin1(QTest::currentTestFunction()), QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    ours.save(base + QStringLiteral("-ours.png"));
    qt.save(base + QStringLiteral("-qt.png"));
    qWarning() << "saved" << QDir::current().absoluteFilePath(base) + QStringLiteral("-*.png");
}

// Ours must look like Qt's: few pixels off by more than antialiasing noise and none in clusters, a solid
// body where Qt's is solid, the same amount of ink, and the same bounds, which show a join or cap that
// vanished or shot out even where the counts are lenient.
void verifyLikeQt(const Line &line, const QImage &ours, const QImage &qt)
{
    const auto d = compare(ours, qt, line.background.rgba());
    constexpr double allowed = 0.02;
    constexpr double inkTolerance = 0.03;
    // noise is spread along the edges; a join or cap of the wrong shape shows as a cluster
    constexpr int tileTolerance = 4;
    constexpr int holeTolerance = 2;
    constexpr int Slack = 2;
    const auto b = d.bounds;
    const auto r = d.referenceBounds;
    // The edges are compared only when both rectangles hold something: the edges of an empty
    // rectangle are no position, and one image blank with the other drawn is a failure by itself.
    const bool sameBounds = b.isEmpty() == r.isEmpty()
        && (b.isEmpty()
            || (std::abs(b.left() - r.left()) <= Slack && std::abs(b.right() - r.right()) <= Slack && std::abs(b.top() - r.top()) <= Slack
                && std::abs(b.bottom() - r.bottom()) <= Slack));
    // Of 3000 changed pixels, 60 may differ beyond noise; a very small shape is allowed 2. The
    // fixed 255 does the same for ink and equals a third of one black pixel on white.
    QVERIFY2(d.differing <= std::max(2.0, allowed * d.changed) && d.worstTile <= tileTolerance && d.holes <= holeTolerance
                 && std::abs(d.ink - d.referenceInk) <= inkTolerance * d.referenceInk + 255 && sameBounds,
             qPrintable(QDebug::toString(d)));
}
}

Q_DECLARE_METATYPE(Line)

class LineRasterizerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void agreesWithQt_data();
    void agreesWithQt();
    void translucentJoinIsNotDarker();
    void reuse();
    void declines_data();
    void declines();
    void badInput_data();
    void badInput();
    void formats_data();
    void formats();
    void reach_data();
    void reach();
};

void LineRasterizerTest::agreesWithQt_data()
{
    QTest::addColumn<Line>("line");
    // The fractions keep edges off the pixel borders, so antialiasing has work to do along the
    // whole line.
    const QPolygonF bend{{30.3, 40.2}, {170.6, 90.1}, {60.2, 165.7}};
    const QPolygonF moderate{{30.2, 60.4}, {100.5, 140.3}, {170.1, 60.8}};

    const std::pair<const char *, Qt::PenCapStyle> caps[] = {{"flat", Qt::FlatCap}, {"square", Qt::SquareCap}, {"round", Qt::RoundCap}};
    for (double width : {1.5, 3.0, 8.0, 20.0}) {
        for (const auto &[name, cap] : caps) {
            QTest::addRow("bend w%g %s", width, name) << Line{bend, false, makePen(width, cap)};
        }
        QTest::addRow("miter w%g", width) << Line{moderate, false, makePen(width, Qt::FlatCap, Qt::MiterJoin)};
    }
    // a turn of 37 degrees: its miter reaches 1.6 pen widths, below Qt's default limit of 2 widths but beyond 2 radii
    Line sharp{{{30.5, 170.2}, {100.3, 30.6}, {125.8, 170.1}}, false, makePen(12, Qt::FlatCap, Qt::MiterJoin)};
    QTest::addRow("miter limit") << sharp;
    auto highLimit = sharp;
    highLimit.pen.setMiterLimit(6.0);
    QTest::addRow("miter limit 6") << highLimit;
    // The arms are about 18 degrees apart, so a full miter would reach half a width / sin(9
    // degrees), some 3.2 widths, well beyond the default limit of 2.
    Line sharper{{{60.5, 170.2}, {100.3, 30.6}, {105.8, 170.1}}, false, makePen(10, Qt::FlatCap, Qt::MiterJoin)};
    QTest::addRow("miter cut at the limit") << sharper;

    // the last piece shorter than the radius: nothing of the join may show beyond the cap
    QTest::addRow("short last piece") << Line{{{20.0, 100.0}, {150.0, 100.0}, {153.0, 100.5}}, false, makePen(20, Qt::FlatCap)};
    QTest::addRow("short first piece") << Line{{{40.0, 60.5}, {43.0, 60.0}, {100.0, 150.0}}, false, makePen(16, Qt::SquareCap, Qt::MiterJoin)};
    // Qt strokes these with its cosmetic stroker: left to it, or drawn alike
    for (double width : {1.0, 0.6}) {
        QTest::addRow("hairline %g", width) << mayDecline(Line{bend, false, makePen(width)});
        QTest::addRow("hairline %g translucent", width)
            << mayDecline(Line{bend, false, makePen(width, Qt::RoundCap, Qt::MiterJoin, QColor(0, 0, 200, 140))});
    }
    QTest::addRow("horizontal") << Line{{{20.0, 100.3}, {180.0, 100.3}}, false, makePen(3)};
    QTest::addRow("vertical") << Line{{{99.5, 20.0}, {99.5, 180.0}}, false, makePen(8, Qt::SquareCap)};
    // the area of a vertical line is narrower than its rows padded to whole vector blocks
    QTest::addRow("vertical, narrow area") << Line{{{93.3, 40.0}, {93.3, 160.0}}, false, makePen(9, Qt::RoundCap)};
    QTest::addRow("diagonal") << Line{{{20.0, 20.0}, {180.0, 180.0}}, false, makePen(3, Qt::RoundCap)};
    QTest::addRow("steep") << Line{{{90.2, 10.0}, {110.7, 190.0}}, false, makePen(1.5)};
    QTest::addRow("long diagonal") << Line{{{10.0, 15.0}, {505.0, 510.0}}, false, makePen(2.5), QSize(520, 520)};

    QPolygonF curve;
    for (int i = 0; i <= 80; ++i) {
        curve.push_back(QPointF(10.0 + i * 2.25, 100.0 + 60.0 * std::sin(i * 0.12)));
    }
    QTest::addRow("curve") << Line{curve, false, makePen(6, Qt::RoundCap)};
    QTest::addRow("curve miter") << Line{curve, false, makePen(4, Qt::FlatCap, Qt::MiterJoin)};
    // pieces much shorter than the width, and joins that barely turn
    QPolygonF dense;
    // Steps of 0.27 px in x against a width of 9 px, so many joins overlap at one place, and the
    // translucent row would show a spot that was blended twice.
    for (int i = 0; i <= 600; ++i) {
        dense.push_back(QPointF(20.0 + i * 0.27, 100.0 + 50.0 * std::sin(i * 0.011)));
    }
    QTest::addRow("dense translucent miter") << Line{dense, false, makePen(9, Qt::SquareCap, Qt::MiterJoin, QColor(0, 90, 0, 140))};
    QTest::addRow("dense round") << Line{dense, false, makePen(1.2, Qt::RoundCap, Qt::RoundJoin)};

    const QPolygonF rectangle{{40.0, 50.0}, {160.0, 50.0}, {160.0, 150.0}, {40.0, 150.0}};
    const QPolygonF triangle{{40.0, 40.0}, {170.0, 70.0}, {80.0, 170.0}};
    QTest::addRow("rectangle miter") << Line{rectangle, true, makePen(10, Qt::FlatCap, Qt::MiterJoin)};
    QTest::addRow("rectangle round") << Line{rectangle, true, makePen(7, Qt::FlatCap, Qt::RoundJoin)};
    // as ways store a ring: the first point again at the end
    QTest::addRow("ring repeating its start") << Line{QPolygonF(rectangle) << rectangle.front(), true, makePen(10, Qt::FlatCap, Qt::MiterJoin)};
    QTest::addRow("triangle miter") << Line{triangle, true, makePen(6, Qt::FlatCap, Qt::MiterJoin)};
    QTest::addRow("triangle round") << Line{triangle, true, makePen(12, Qt::SquareCap, Qt::RoundJoin)};

    auto dash = makePen(3);
    dash.setStyle(Qt::DashLine);
    QTest::addRow("dash line") << Line{bend, false, dash};
    auto dot = makePen(4, Qt::RoundCap);
    dot.setStyle(Qt::DotLine);
    QTest::addRow("dot line round") << Line{bend, false, dot};
    QTest::addRow("custom pattern") << Line{curve, false, dashed(makePen(4, Qt::SquareCap), {4, 2, 1, 2})};
    // Offset 1.5 with width 5 starts 7.5 px into a dash of 15 px, so the line begins with half a
    // dash.
    QTest::addRow("dash offset") << Line{bend, false, dashed(makePen(5, Qt::FlatCap, Qt::MiterJoin), {3, 2}, 1.5)};
    // Minus 1.3 widths is 6.5 px before the pattern starts, which lies in the 10 px gap, so the
    // line begins with a gap of 6.5 px.
    QTest::addRow("negative dash offset") << Line{bend, false, dashed(makePen(5), {3, 2}, -1.3)};
    // square caps as long as the gaps: the dashes meet and make one line
    QTest::addRow("square caps closing the gaps") << Line{{{20.3, 30.1}, {180.6, 150.4}}, false, dashed(makePen(6, Qt::SquareCap), {3, 1})};
    // 154 px of line against a period of 40 px: three periods and 34 px, which is 4 px into the
    // gap. The 5 px cap of the last dash reaches past the end. The repeated last point adds a
    // piece of length zero.
    QTest::addRow("ending in a gap the caps close")
        << Line{{{20.0, 100.0}, {174.0, 100.0}, {174.0, 100.0}}, false, dashed(makePen(10, Qt::SquareCap), {3, 1})};
    QTest::addRow("dashed ring") << Line{rectangle, true, dashed(makePen(4, Qt::FlatCap, Qt::MiterJoin), {5, 3}, 1.0)};
    // a dash over the ring's start, which lies in the middle of a side
    const QPolygonF ring{{100.0, 50.0}, {160.0, 50.0}, {160.0, 150.0}, {40.0, 150.0}, {40.0, 50.0}};
    // Dashes of 20 px and gaps of 12 px, starting 10 px into a dash. The ring is 440 px long, and
    // 450 is 14 periods of 32 plus 2, so a dash is under way at the end too and runs on over the
    // start.
    QTest::addRow("dashed ring over start") << Line{ring, true, dashed(makePen(4, Qt::FlatCap), {5, 3}, 2.5)};
    // With width 6 a dash is also under way at both ends; two separate pieces there would blend
    // twice where their square caps overlap.
    QTest::addRow("dashed ring over start, translucent")
        << Line{ring, true, dashed(makePen(6, Qt::SquareCap, Qt::MiterJoin, QColor(0, 0, 0, 128)), {5, 3}, 2.5)};

    QTest::addRow("translucent") << Line{bend, false, makePen(10, Qt::RoundCap, Qt::RoundJoin, QColor(0, 0, 160, 128))};
    // The first and the last piece cross. The stroke is one shape for Qt, so the crossing must
    // come out no darker than the rest.
    QTest::addRow("translucent crossing") << Line{
        {{30.0, 30.0}, {170.0, 170.0}, {170.0, 40.0}, {30.0, 160.0}}, false, makePen(9, Qt::FlatCap, Qt::MiterJoin, QColor(160, 0, 0, 100))};
    QTest::addRow("coloured background") << Line{
        moderate, false, makePen(8, Qt::RoundCap, Qt::MiterJoin, QColor(250, 200, 20)), {200, 200}, QColor(30, 60, 90)};
    QTest::addRow("translucent on colour") << Line{
        bend, false, makePen(6, Qt::SquareCap, Qt::RoundJoin, QColor(255, 255, 255, 90)), {200, 200}, QColor(30, 60, 90)};

    QTest::addRow("clip rect") << Line{bend, false, makePen(12, Qt::RoundCap), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
                                           p.setClipRect(QRect(60, 50, 80, 70));
                                       }};
    QTest::addRow("clip rect fractional") << Line{bend, false, makePen(12, Qt::RoundCap), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
                                                      p.setClipRect(QRectF(60.4, 50.6, 80.3, 70.5));
                                                  }};
    // rows too short to pad to whole vector blocks within the clip
    QTest::addRow("clip narrower than the line") << Line{
        {{100.0, 40.0}, {100.0, 160.0}}, false, makePen(20, Qt::RoundCap), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
            p.setClipRect(QRect(93, 30, 13, 140));
        }};
    QTest::addRow("clip rect outside") << Line{bend, false, makePen(12, Qt::RoundCap), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
                                                   p.setClipRect(QRect(300, 300, 50, 50));
                                               }};
    const Line clipped{bend, false, makePen(12, Qt::RoundCap)};
    // a painter's clip that is no rectangle is declined, unless the caller declares one
    const auto withClip = [clipped](const Setup &setup) {
        auto line = clipped;
        line.setup = setup;
        line.clipIsRect = false;
        return mayDecline(line);
    };
    QTest::addRow("clip region") << withClip([](QPainter &p) {
        p.setClipRegion(QRegion(40, 30, 60, 60) + QRegion(110, 100, 60, 80));
    });
    QTest::addRow("clip path") << withClip([](QPainter &p) {
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(40, 40, 120, 100));
        p.setClipPath(ellipse);
    });
    QTest::addRow("clip rect rotated") << withClip([](QPainter &p) {
        p.translate(100, 100);
        p.rotate(30);
        p.setClipRect(QRect(-50, -40, 100, 80));
    });
    // The clip is set after the scale, so it is 40 to 100 by 40 to 120 in device pixels.
    QTest::addRow("clip rect scaled") << Line{bend, false, makePen(6, Qt::RoundCap), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
                                                  p.scale(2, 2);
                                                  p.setClipRect(QRect(20, 20, 30, 40));
                                              }};
    QTest::addRow("device pixel ratio 2") << Line{bend, false, makePen(4, Qt::RoundCap, Qt::MiterJoin), {200, 200}, Qt::white, 2.0};
    QTest::addRow("world scale 2") << Line{bend, false, makePen(4, Qt::RoundCap, Qt::MiterJoin), {400, 400}, Qt::white, 1.0, [](QPainter &p) {
                                               p.scale(2, 2);
                                           }};
    // The dashes shrink with the pen: a width of 8 becomes 4, so a dash is 8 device pixels and a
    // gap 4.
    QTest::addRow("world scale 0.5") << Line{bend, false, dashed(makePen(8, Qt::RoundCap), {2, 1}), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
                                                 p.scale(0.5, 0.5);
                                             }};
    QTest::addRow("mirrored") << Line{bend, false, makePen(6, Qt::SquareCap, Qt::MiterJoin), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
                                          p.translate(200, 200);
                                          p.scale(-1, -1);
                                      }};
    QTest::addRow("rotated") << Line{
        bend, false, dashed(makePen(5, Qt::SquareCap, Qt::MiterJoin), {3, 2}), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
            p.translate(100, 100);
            p.rotate(33);
            p.translate(-100, -100);
        }};
    // images narrower than the blocks the pixel loops work in
    QTest::addRow("one pixel") << Line{{{-5.0, -3.0}, {6.0, 4.0}}, false, makePen(3, Qt::RoundCap), QSize(1, 1)};
    QTest::addRow("one row") << Line{{{3.0, 0.2}, {150.0, 0.9}}, false, makePen(2, Qt::SquareCap), QSize(200, 1)};
    QTest::addRow("one column") << Line{{{0.5, 3.0}, {0.4, 190.0}, {10.0, 195.0}}, false, makePen(2.5, Qt::RoundCap, Qt::MiterJoin), QSize(1, 200)};
    QTest::addRow("seven wide") << Line{{{-2.0, 10.0}, {9.0, 40.0}, {1.0, 45.0}}, false, dashed(makePen(5, Qt::RoundCap), {2, 1}), QSize(7, 50)};
    QTest::addRow("fractional translation") << Line{bend, false, makePen(3), {200, 200}, Qt::white, 1.0, [](QPainter &p) {
                                                        p.translate(0.37, -0.61);
                                                    }};
}

void LineRasterizerTest::agreesWithQt()
{
    QFETCH(Line, line);
    const auto qt = render(line, false);
    QRect clip;
    if (line.setup) {
        // A probe painter finds the clip in device pixels, as the setup may combine it with a
        // transform; the probe's pixels are never read. Without a clip the rectangle stays null
        // and the check below is skipped.
        QImage probe(line.size * line.devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
        probe.setDevicePixelRatio(line.devicePixelRatio);
        QPainter painter(&probe);
        line.setup(painter);
        if (painter.hasClipping()) {
            // Rounded outwards, so that pixels the clip covers in part are not taken for strays:
            // 60.4 to 140.7 becomes 60 to 141.
            clip = painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect();
        }
    }
    forEachPixelLoop([&] {
        const auto ours = render(line, true);
        // The guard runs on the early returns of QVERIFY and QCOMPARE too, so failed images are
        // saved wherever the check stops.
        auto saver = qScopeGuard([&] {
            saveOnFailure(ours.image, qt.image);
        });
        if (!ours.handled) {
            // then nothing was drawn, and the caller draws with Qt
            QVERIFY(line.mayDecline);
            QVERIFY(isBlank(ours.image, line.background.rgba()));
            return;
        }
        verifyLikeQt(line, ours.image, qt.image);
        if (!clip.isEmpty()) {
            QVERIFY(untouchedOutside(ours.image, clip, line.background.rgba()));
        }
        // Passing the width beside the pen must give the same image to the bit as scaling the pen.
        QCOMPARE(render(line, true, QImage::Format_ARGB32_Premultiplied, 0, Call::Width).image, ours.image);
    });
}

void LineRasterizerTest::translucentJoinIsNotDarker()
{
    // pieces of one line overlapping at a join must not blend twice
    for (auto join : {Qt::RoundJoin, Qt::MiterJoin}) {
        const Line line{{{20.0, 40.0}, {180.0, 100.0}, {20.0, 160.0}}, false, makePen(14, Qt::RoundCap, join, QColor(0, 0, 0, 128))};
        const auto ours = render(line, true);
        QVERIFY(ours.handled);
        // Middle of the first arm, far from the join. Half black over white is 127 there; the next
        // check makes sure the sample lies on the line at all. A second blend would give about 63.
        const auto body = qRed(ours.image.pixel(100, 70));
        QVERIFY(body < 140);
        int darkest = 255;
        for (int y = 0; y < ours.image.height(); ++y) {
            for (int x = 0; x < ours.image.width(); ++x) {
                darkest = std::min(darkest, qRed(ours.image.pixel(x, y)));
            }
        }
        // Equality with no margin: even one pixel where pieces blended twice would be darker than
        // the body.
        QCOMPARE(darkest, body);
    }
}

void LineRasterizerTest::reuse()
{
    // one rasterizer for many lines and images, as the renderer keeps it: nothing of one line may show in the next
    struct Stroke {
        int target;
        QPolygonF points;
        bool closed;
        QPen pen;
        QRectF clip;
    };
    // Neighbours in the list differ in such things as image, width, dashes, clip and alpha, so
    // that state left by one stroke has somewhere to show in the next. The single point draws
    // nothing and still has to be accepted.
    const Stroke strokes[] = {
        {0, {{10.0, 10.0}, {190.0, 40.0}}, false, makePen(20, Qt::RoundCap), {}},
        {0, {{30.0, 180.0}, {100.0, 20.0}, {120.0, 180.0}}, false, makePen(12, Qt::FlatCap, Qt::MiterJoin), QRectF(20.0, 20.0, 150.0, 100.0)},
        {1, {{5.0, 100.0}, {60.0, 250.0}}, false, dashed(makePen(3), {1, 1}), {}},
        {0, {{40.0, 50.0}, {160.0, 50.0}, {160.0, 150.0}, {40.0, 150.0}}, true, makePen(5, Qt::SquareCap, Qt::MiterJoin, QColor(0, 0, 255, 120)), {}},
        {1, {{30.0, 30.0}}, false, makePen(30, Qt::RoundCap), QRectF(0.0, 0.0, 40.0, 200.0)},
        {0, {{-50.0, -50.0}, {250.0, 250.0}}, false, makePen(2, Qt::FlatCap, Qt::RoundJoin, QColor(0, 128, 0, 200)), {}},
        {0, {{150.0, 10.0}, {150.0, 190.0}}, false, makePen(7, Qt::SquareCap), QRectF(140.0, 60.0, 30.0, 30.0)},
        {1, {{0.0, 0.0}, {57.0, 300.0}}, false, makePen(9, Qt::RoundCap, Qt::RoundJoin, QColor(90, 0, 0, 150)), {}},
    };
    forEachPixelLoop([&] {
        QImage reusedImages[2] = {QImage(200, 200, QImage::Format_ARGB32_Premultiplied), QImage(57, 300, QImage::Format_ARGB32_Premultiplied)};
        QImage freshImages[2];
        QPainter reusedPainters[2];
        QPainter freshPainters[2];
        for (int i = 0; i < 2; ++i) {
            reusedImages[i].fill(Qt::white);
            freshImages[i] = reusedImages[i].copy();
            reusedPainters[i].begin(&reusedImages[i]);
            freshPainters[i].begin(&freshImages[i]);
            reusedPainters[i].setRenderHint(QPainter::Antialiasing);
            freshPainters[i].setRenderHint(QPainter::Antialiasing);
        }
        LineRasterizer reused;
        for (const auto &stroke : strokes) {
            LineRasterizer fresh;
            for (auto *rasterizer : {&reused, &fresh}) {
                if (stroke.clip.isEmpty()) {
                    // Needed for the kept rasterizer, which would otherwise go on with the clip of
                    // an earlier stroke.
                    rasterizer->clearClip();
                } else {
                    rasterizer->setClip(stroke.clip);
                }
            }
            QVERIFY(reused.stroke(&reusedPainters[stroke.target], stroke.points, stroke.closed, stroke.pen));
            QVERIFY(fresh.stroke(&freshPainters[stroke.target], stroke.points, stroke.closed, stroke.pen));
        }
        for (int i = 0; i < 2; ++i) {
            reusedPainters[i].end();
            freshPainters[i].end();
            QCOMPARE(reusedImages[i], freshImages[i]);
        }
    });
}

// A stroke that the rasterizer has to refuse, together with the device and painter state it is
// tried on. The defaults describe a stroke it would accept, so that a row is refused for the one
// thing it changes.
struct Decline {
    enum Device { Image, Pixmap, Picture };
    Decline() = default;
    Decline(Device target, QImage::Format imageFormat = QImage::Format_ARGB32_Premultiplied, const QPen &linePen = makePen(4),
            const Setup &prepare = {}, const QPolygonF &polygon = {{20.0, 30.0}, {150.0, 80.0}, {40.0, 170.0}})
        : device(target)
        , format(imageFormat)
        , pen(linePen)
        , setup(prepare)
        , points(polygon)
    {
    }

    Device device = Image;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    QPen pen = makePen(4);
    Setup setup;
    QPolygonF points{{20.0, 30.0}, {150.0, 80.0}, {40.0, 170.0}};
};
Q_DECLARE_METATYPE(Decline)

void LineRasterizerTest::declines_data()
{
    QTest::addColumn<Decline>("decline");
    // The first two have 32 bits like the accepted formats but hold colours that are not
    // premultiplied, so the blend would be wrong for them.
    const std::pair<const char *, QImage::Format> formats[] = {{"ARGB32", QImage::Format_ARGB32},
                                                               {"RGBA8888", QImage::Format_RGBA8888},
                                                               {"RGB16", QImage::Format_RGB16},
                                                               {"RGB888", QImage::Format_RGB888},
                                                               {"Grayscale8", QImage::Format_Grayscale8},
                                                               {"A2RGB30", QImage::Format_A2RGB30_Premultiplied},
                                                               {"RGBA64", QImage::Format_RGBA64_Premultiplied}};
    for (const auto &[name, format] : formats) {
        QTest::addRow("format %s", name) << Decline{Decline::Image, format};
    }
    QTest::addRow("pixmap") << Decline{Decline::Pixmap};
    QTest::addRow("picture") << Decline{Decline::Picture};
    // Works because declines() runs the setup after it has switched antialiasing on.
    QTest::addRow("no antialiasing") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), [](QPainter &p) {
                                                    p.setRenderHint(QPainter::Antialiasing, false);
                                                }};
    QTest::addRow("composition source") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), [](QPainter &p) {
                                                       p.setCompositionMode(QPainter::CompositionMode_Source);
                                                   }};
    QTest::addRow("composition multiply") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), [](QPainter &p) {
                                                         p.setCompositionMode(QPainter::CompositionMode_Multiply);
                                                     }};
    // A plain rectangle, and still refused: the rasterizer takes a clip from setClip() alone, and
    // drawing without it would paint outside the painter's clip.
    QTest::addRow("undeclared clip") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), [](QPainter &p) {
                                                    p.setClipRect(QRect(10, 10, 100, 100));
                                                }};
    QTest::addRow("opacity") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), [](QPainter &p) {
                                            p.setOpacity(0.5);
                                        }};

    QLinearGradient gradient(0, 0, 200, 0);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    const auto brushPen = [](const QBrush &brush) {
        return QPen(brush, 4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    };
    QTest::addRow("gradient pen") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, brushPen(gradient)};
    QTest::addRow("pattern pen") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, brushPen(QBrush(Qt::black, Qt::Dense4Pattern))};
    QTest::addRow("no pen") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, QPen(Qt::NoPen)};
    auto cosmetic = makePen(4);
    cosmetic.setCosmetic(true);
    QTest::addRow("cosmetic") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, cosmetic};
    QTest::addRow("width 1 dashed") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, dashed(makePen(1), {3, 2})};
    QTest::addRow("width 0.5 dotted") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, dashed(makePen(0.5, Qt::RoundCap), {1, 2})};
    // Qt draws width 0 as a cosmetic line one pixel wide.
    QTest::addRow("width 0") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(0)};
    QTest::addRow("bevel join") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4, Qt::FlatCap, Qt::BevelJoin)};
    QTest::addRow("svg miter join") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4, Qt::FlatCap, Qt::SvgMiterJoin)};

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    QTest::addRow("nan point") << Decline{
        Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), {}, {{20.0, 30.0}, {nan, 80.0}, {40.0, 170.0}}};
    QTest::addRow("infinite point") << Decline{
        Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), {}, {{20.0, 30.0}, {150.0, 80.0}, {40.0, -inf}}};
    // The points are finite, but the square of a length near 2e300 exceeds the largest double of
    // about 1.8e308.
    QTest::addRow("overflowing length") << Decline{
        Decline::Image, QImage::Format_ARGB32_Premultiplied, makePen(4), {}, {{-1e300, -1e300}, {1e300, 1e300}}};
    // A period of zero would never move along the line.
    QTest::addRow("zero dash pattern") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, dashed(makePen(4), {0, 0})};
    QTest::addRow("negative dash pattern") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, dashed(makePen(4), {-2, -3})};
    QTest::addRow("infinite dash pattern") << Decline{Decline::Image, QImage::Format_ARGB32_Premultiplied, dashed(makePen(4), {inf, 1})};
    // Dashes and gaps of 0.0002 px on about 766 px of line make some 1.9 million dashes.
    QTest::addRow("millions of dashes") << Decline{Decline::Image,
                                                   QImage::Format_ARGB32_Premultiplied,
                                                   dashed(makePen(2), {1e-4, 1e-4}),
                                                   {},
                                                   {{0.0, 0.0}, {200.0, 200.0}, {0.0, 200.0}, {200.0, 0.0}}};
}

void LineRasterizerTest::declines()
{
    QFETCH(Decline, decline);
    LineRasterizer rasterizer;
    QImage image(200, 200, decline.format);
    image.fill(QColor(200, 220, 240));
    const auto original = image.copy();
    QPixmap pixmap(200, 200);
    pixmap.fill(Qt::white);
    QPicture picture;

    QPainter painter;
    switch (decline.device) {
    case Decline::Image:
        painter.begin(&image);
        break;
    case Decline::Pixmap:
        painter.begin(&pixmap);
        break;
    case Decline::Picture:
        painter.begin(&picture);
        break;
    }
    // An inactive painter is refused as well, so a failed begin() would let the checks below pass
    // for the wrong reason.
    QVERIFY(painter.isActive());
    painter.setRenderHint(QPainter::Antialiasing);
    if (decline.setup) {
        decline.setup(painter);
    }
    QVERIFY(!rasterizer.stroke(&painter, decline.points, false, decline.pen));
    QVERIFY(!rasterizer.stroke(&painter, decline.points, true, decline.pen));
    painter.end();
    // A refusal must leave the target as it was, since the caller then draws the line itself with
    // Qt.
    QCOMPARE(image, original);
    if (decline.device == Decline::Pixmap) {
        QVERIFY(isBlank(pixmap.toImage().convertToFormat(QImage::Format_ARGB32), qRgb(255, 255, 255)));
    }
    QVERIFY(!rasterizer.stroke(nullptr, decline.points, false, decline.pen));
    QVERIFY(!rasterizer.stroke(&painter, decline.points, false, decline.pen)); // no longer active
}

// How much a row promises: no pixel changed, likeness to Qt, or merely no pixel outside the clip.
// A refusal is accepted for any of the three as long as the image stays blank.
enum class Expect { Untouched, LikeQt, InsideClip };
Q_DECLARE_METATYPE(Expect)

void LineRasterizerTest::badInput_data()
{
    QTest::addColumn<Line>("line");
    QTest::addColumn<Expect>("expect");
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const QPointF p(100.3, 90.6);
    QTest::addRow("empty") << Line{{}, false, makePen(8, Qt::RoundCap)} << Expect::Untouched;
    QTest::addRow("empty closed") << Line{{}, true, makePen(8, Qt::RoundCap)} << Expect::Untouched;
    // Qt draws nothing for a line of length zero, whatever its caps: neither do we
    QTest::addRow("point round") << Line{{p}, false, makePen(10, Qt::RoundCap)} << Expect::Untouched;
    QTest::addRow("point square") << Line{{p}, false, makePen(10, Qt::SquareCap)} << Expect::Untouched;
    QTest::addRow("point flat") << Line{{p}, false, makePen(10, Qt::FlatCap)} << Expect::Untouched;
    QTest::addRow("point closed") << Line{{p}, true, makePen(10, Qt::RoundCap)} << Expect::InsideClip;
    QTest::addRow("repeated point round") << Line{{p, p, p, p}, false, makePen(10, Qt::RoundCap, Qt::MiterJoin)} << Expect::Untouched;
    QTest::addRow("repeated point flat") << Line{{p, p, p}, false, makePen(10, Qt::FlatCap)} << Expect::InsideClip;
    // Repeated points make pieces of length zero, which have no direction to build a join from, so
    // they must not disturb the corners.
    QTest::addRow("repeated corners") << Line{{{30.0, 30.0}, {30.0, 30.0}, {150.0, 60.0}, {150.0, 60.0}, {150.0, 60.0}, {60.0, 150.0}},
                                              false,
                                              makePen(8, Qt::SquareCap, Qt::MiterJoin)}
                                      << Expect::LikeQt;
    // The line turns back on itself at x 150, where a miter would be infinitely long and so has to
    // be cut.
    QTest::addRow("reversal") << Line{{{30.0, 100.0}, {150.0, 100.0}, {60.0, 100.0}}, false, makePen(8, Qt::FlatCap, Qt::MiterJoin)}
                              << Expect::LikeQt;
    // Qt darkens the edges where its outline folds back on itself; the same shape drawn once shows what is right
    const QPolygonF there{{30.0, 40.0}, {160.0, 150.0}};
    // Out and back along one line: a round join at a half turn is the same half circle as a round
    // cap, so one polyline with round caps is the right shape.
    QTest::addRow("reversal closed round") << drawnByQtAs(Line{there, true, makePen(8, Qt::FlatCap, Qt::RoundJoin)}, [there](QPainter &painter) {
        painter.setPen(makePen(8, Qt::RoundCap));
        painter.drawPolyline(there);
    }) << Expect::LikeQt;
    QTest::addRow("nan") << Line{{{30.0, 40.0}, {nan, nan}, {160.0, 150.0}}, false, makePen(8)} << Expect::InsideClip;
    QTest::addRow("inf") << Line{{{30.0, 40.0}, {inf, 50.0}}, false, makePen(8)} << Expect::InsideClip;
    QTest::addRow("far across") << Line{{{-1e7, -1e7}, {1e7, 1e7}}, false, makePen(6, Qt::RoundCap)} << Expect::LikeQt;
    QTest::addRow("far horizontal") << Line{{{-1e7, 100.5}, {1e7, 100.5}}, false, makePen(6, Qt::RoundCap)} << Expect::LikeQt;
    // The corner at (100, 30) is in view while both ends are 1e7 away, so cutting the arms to the
    // visible part must not move the join.
    QTest::addRow("far corner") << Line{{{-1e7, 30.0}, {100.0, 30.0}, {100.0, 1e7}}, false, makePen(9, Qt::RoundCap, Qt::MiterJoin)}
                                << Expect::LikeQt;
    QTest::addRow("far away") << Line{{{1e7, 1e7}, {1e7 + 100, 1e7}}, false, makePen(6, Qt::RoundCap)} << Expect::Untouched;
    QTest::addRow("beyond int across") << Line{{{-3e12, 100.0}, {100.0, 90.0}, {3e12, -3e12}}, false, makePen(6, Qt::SquareCap, Qt::MiterJoin)}
                                       << Expect::InsideClip;
    QTest::addRow("very far across") << Line{{{-1e150, -1e150}, {1e150, 1e150}}, false, makePen(6)} << Expect::InsideClip;
    // Qt gives up on that many dashes and draws the line solid; the same phase on a short line shows what is right
    const auto farDash = dashed(makePen(3), {40, 30});
    // 40 and 30 widths of 3 px make a period of 210 px. The point at x -10 lies 9999990 px into
    // the line, which is 47619 periods, so a dash starts there in both drawings.
    QTest::addRow("far dashed") << drawnByQtAs(Line{{{-1e7, 100.0}, {1e7, 100.0}}, false, farDash}, [farDash](QPainter &painter) {
        painter.setPen(farDash);
        painter.drawLine(QPointF(-10.0, 100.0), QPointF(210.0, 100.0)); // 1e7 - 10 is a whole number of periods of 210
    }) << Expect::LikeQt;
    // Half of 5000 px reaches past the image on all sides, so the clip is filled completely.
    QTest::addRow("huge width") << Line{{{50.0, 50.0}, {150.0, 120.0}}, false, makePen(5000, Qt::RoundCap, Qt::MiterJoin)} << Expect::LikeQt;
    QTest::addRow("huge width corner") << Line{{{50.0, 50.0}, {150.0, 120.0}, {60.0, 150.0}}, false, makePen(5000, Qt::FlatCap, Qt::MiterJoin)}
                                       << Expect::InsideClip;
    const QPolygonF bend{{30.0, 40.0}, {170.0, 110.0}, {40.0, 160.0}};
    // A dash of length zero still shows its round caps: dots 6 px wide, 18 px apart.
    QTest::addRow("zero dash round") << Line{bend, false, dashed(makePen(6, Qt::RoundCap), {0, 3})} << Expect::LikeQt;
    QTest::addRow("zero dash flat") << Line{{{30.0, 40.0}, {170.0, 110.0}}, false, dashed(makePen(6, Qt::FlatCap), {0, 3})} << Expect::LikeQt;
    QTest::addRow("zero gap") << Line{{{30.0, 40.0}, {170.0, 110.0}}, false, dashed(makePen(6, Qt::FlatCap), {2, 0})} << Expect::LikeQt;
    QTest::addRow("enormous width") << Line{{{50.0, 50.0}, {150.0, 120.0}, {60.0, 150.0}}, false, makePen(1e300, Qt::SquareCap, Qt::MiterJoin)}
                                    << Expect::InsideClip;
    QTest::addRow("enormous width dashed") << Line{{{50.0, 50.0}, {150.0, 120.0}}, false, dashed(makePen(1e12, Qt::RoundCap), {1, 1})}
                                           << Expect::InsideClip;
    // 20 million px at 6 px a period are some 3.3 million dashes, few of which are in view.
    QTest::addRow("millions of dashes") << Line{{{-1e7, 100.0}, {1e7, 100.0}}, false, dashed(makePen(3), {1, 1})} << Expect::InsideClip;
    QTest::addRow("dashes finer than a pixel") << Line{{{0.0, 0.0}, {200.0, 200.0}}, false, dashed(makePen(2, Qt::RoundCap), {1e-3, 1e-3})}
                                               << Expect::InsideClip;
    // The limit in pixels is 1e301, still finite, but its square does not fit a double.
    QTest::addRow("huge miter limit") << Line{
        {{30.0, 170.0}, {100.0, 30.0}, {105.0, 170.0}}, false, [] {
            auto pen = makePen(10, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(1e300);
            return pen;
        }()} << Expect::InsideClip;
    QTest::addRow("infinite dash offset") << Line{{{30.0, 40.0}, {170.0, 110.0}},
                                                  false,
                                                  dashed(makePen(6), {2, 1}, std::numeric_limits<double>::infinity())}
                                          << Expect::InsideClip;
    QTest::addRow("transparent") << Line{{{30.0, 40.0}, {170.0, 110.0}}, false, makePen(6, Qt::FlatCap, Qt::RoundJoin, Qt::transparent)}
                                 << Expect::Untouched;
}

void LineRasterizerTest::badInput()
{
    QFETCH(Line, line);
    QFETCH(Expect, expect);
    // Leaves a margin of 20 px in the image on each side, where a stray write shows.
    const QRect clip(20, 20, 160, 160);
    line.setup = [clip](QPainter &p) {
        p.setClipRect(clip);
    };
    forEachPixelLoop([&] {
        const auto ours = render(line, true);
        const auto background = line.background.rgba();
        QVERIFY(untouchedOutside(ours.image, clip, background));
        if (!ours.handled || expect == Expect::Untouched) {
            QVERIFY(isBlank(ours.image, background));
        } else if (expect == Expect::LikeQt) {
            const auto qt = render(line, false);
            auto saver = qScopeGuard([&] {
                saveOnFailure(ours.image, qt.image);
            });
            verifyLikeQt(line, ours.image, qt.image);
        }
    });
}

void LineRasterizerTest::formats_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<int>("padding");
    const std::pair<const char *, QImage::Format> formats[] = {
        {"RGB32", QImage::Format_RGB32}, {"RGBA8888 premultiplied", QImage::Format_RGBA8888_Premultiplied}, {"RGBX8888", QImage::Format_RGBX8888}};
    for (const auto &[name, format] : formats) {
        // Red, green and blue differ in both colours, so swapped channels would show.
        QTest::addRow("%s opaque", name) << format << QColor(200, 40, 10) << QColor(20, 130, 240) << 0;
        QTest::addRow("%s translucent", name) << format << QColor(30, 200, 90, 100) << QColor(240, 10, 120) << 0;
    }
    // On a transparent target the alpha channel has to be written as well.
    QTest::addRow("RGBA8888 premultiplied on transparent")
        << QImage::Format_RGBA8888_Premultiplied << QColor(30, 200, 90, 100) << QColor(Qt::transparent) << 0;
    QTest::addRow("ARGB32 premultiplied, padded rows")
        << QImage::Format_ARGB32_Premultiplied << QColor(30, 200, 90, 100) << QColor(240, 10, 120) << 36;
    QTest::addRow("RGBX8888, padded rows") << QImage::Format_RGBX8888 << QColor(200, 40, 10) << QColor(20, 130, 240) << 20;
}

void LineRasterizerTest::formats()
{
    QFETCH(QImage::Format, format);
    QFETCH(QColor, color);
    QFETCH(QColor, background);
    const Line line{{{20.2, 30.7}, {170.4, 90.1}, {40.9, 165.3}}, false, makePen(7, Qt::RoundCap, Qt::MiterJoin, color), {200, 200}, background};
    // Our own drawing in ARGB32 premultiplied is the measure; the line is the same, so after
    // conversion the other formats must match it to the bit.
    const auto reference = render(line, true);
    QFETCH(int, padding);
    const auto ours = render(line, true, format, padding);
    QVERIFY(reference.handled);
    QVERIFY(ours.handled);
    if (padding > 0) {
        // nothing written between the rows
        const auto *bits = ours.image.constBits();
        for (int y = 0; y < ours.image.height(); ++y) {
            // First padding byte of the row: for a width of 200 and rows of 836 bytes, row 2 ends
            // its pixels at 2 * 836 + 800.
            const auto *end = bits + y * ours.image.bytesPerLine() + ours.image.width() * 4;
            QVERIFY(std::all_of(end, end + padding, [](uchar c) {
                return c == 0x5a;
            }));
        }
    }
    QCOMPARE(ours.image.convertToFormat(QImage::Format_ARGB32_Premultiplied), reference.image);
    // and both are what Qt draws in that format
    const auto qt = render(line, false, format);
    verifyLikeQt(line, ours.image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 qt.image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

namespace {
// a V of two 80 pixel arms, its tip at the top, the arms @p opening degrees apart
QPolygonF vee(double opening)
{
    // An opening of 90 gives 45 degrees to either side of the vertical, so the arms end near
    // (43.4, 116.6) and (156.6, 116.6).
    const auto half = qDegreesToRadians(opening / 2.0);
    return QPolygonF{
        {100.0 - 80.0 * std::sin(half), 60.0 + 80.0 * std::cos(half)}, {100.0, 60.0}, {100.0 + 80.0 * std::sin(half), 60.0 + 80.0 * std::cos(half)}};
}
}

void LineRasterizerTest::reach_data()
{
    QTest::addColumn<QPolygonF>("points");
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<bool>("tight"); ///< whether the shape takes all of the reach its pen allows

    const QPolygonF diagonal{{60.0, 60.0}, {140.0, 140.0}};
    const QPolygonF level{{40.0, 100.0}, {160.0, 100.0}};
    // Pens of width 10, so a limit of 2 allows tips of up to 20 px from the corner.
    auto miter = [](double limit) {
        auto pen = makePen(10.0, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(limit);
        return pen;
    };
    auto svgMiter = miter(2.0);
    svgMiter.setJoinStyle(Qt::SvgMiterJoin);
    QTest::newRow("round join") << vee(90.0) << makePen(10.0, Qt::FlatCap, Qt::RoundJoin) << true;
    QTest::newRow("round cap") << level << makePen(10.0, Qt::RoundCap) << true;
    // A corner of the cap sits 5 px along and 5 px across from the end; on a diagonal both add up
    // to 5 * sqrt(2), about 7.1 px straight down or sideways.
    QTest::newRow("square cap, diagonal") << diagonal << makePen(10.0, Qt::SquareCap) << true;
    // The cut tip adds little; what reaches out is the side of the arms at their ends, 5 * cos(15
    // degrees) or 4.8 px.
    QTest::newRow("bevel join") << vee(30.0) << makePen(10.0, Qt::FlatCap, Qt::BevelJoin) << true;
    QTest::newRow("thin line") << level << makePen(0.5, Qt::FlatCap) << true;
    // tips of 19.3 and 28.8 pixels, within limits of 20 and 40
    QTest::newRow("miter within limit 2") << vee(29.0) << miter(2.0) << true;
    QTest::newRow("miter within limit 4") << vee(20.0) << miter(4.0) << false;
    // 5 / sin(10 degrees) is 28.8 px, over the 20 px allowed, so the tip is cut and the shape may
    // fall well short of the reach.
    QTest::newRow("miter beyond its limit") << vee(20.0) << miter(2.0) << false;
    QTest::newRow("svg miter beyond its limit") << vee(20.0) << svgMiter << false;
}

void LineRasterizerTest::reach()
{
    // how far Qt's strokes reach beyond their points: never farther than said, and not much less
    // where the shape takes what the pen allows (round joins reach half the width, not more)
    QFETCH(QPolygonF, points);
    QFETCH(QPen, pen);
    QFETCH(bool, tight);
    // Qt does the drawing here; the rasterizer contributes reach() alone, so joins that stroke()
    // refuses are covered too.
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.drawPolyline(points);
    p.end();
    QRect painted;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != qRgb(255, 255, 255)) {
                painted |= QRect(x, y, 1, 1);
            }
        }
    }
    const auto box = points.boundingRect();
    // QRect::right() is the last pixel itself, hence the + 1 to get its far edge. The level line
    // with round caps ends at 160 and paints up to pixel 164: 164 + 1 - 160 = 5.
    const auto overshoot = std::max(
        {box.left() - painted.left(), painted.right() + 1 - box.right(), box.top() - painted.top(), painted.bottom() + 1 - box.bottom()});
    const auto reach = LineRasterizer::reach(pen, pen.widthF());
    QVERIFY2(overshoot <= reach, qPrintable(QStringLiteral("%1 beyond a reach of %2").arg(overshoot).arg(reach)));
    if (tight) {
        // An upper bound for the reach itself: without it a reach of a thousand pixels would pass
        // the first check.
        QVERIFY2(reach <= overshoot + 2.5, qPrintable(QStringLiteral("%1 beyond, said %2").arg(overshoot).arg(reach)));
    }
}

QTEST_MAIN(LineRasterizerTest)

#include "tst_linerasterizer.moc"
