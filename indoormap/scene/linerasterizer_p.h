// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "rasterblend_p.h"
#include "vantrel_export.h"

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <vector>

class QImage;
class QPainter;
class QPen;

namespace Vantrel {

/** Anti-aliased wide lines straight into the painter's image.
 *
 *  Qt's raster engine strokes a wide line by building its outline and filling that with a general
 *  path rasterizer whose cost grows with the square of the line's extent on the screen: a 2 pixel wide
 *  diagonal across half a screen costs half a millisecond. Here every segment is a capsule or box
 *  whose coverage comes from the distance of each pixel centre to the segment, so the cost follows
 *  the pixels covered. Coverage of one line is merged in a buffer (maximum) and blended once, so a
 *  translucent line does not darken where its pieces overlap.
 */
class VANTREL_EXPORT LineRasterizer
{
public:
    /** Strokes @p points with @p pen as QPainter::drawPolyline() or drawPolygon() would, into the
     *  image @p painter paints on, within the clip given by setClip(). Points and pen width are in device pixels: the
     *  painter's transform is not applied. False if the painter's state, its device or the pen is
     *  beyond what this handles, and nothing was drawn: the caller draws with the painter.
     */
    bool stroke(QPainter *painter, const QPolygonF &points, bool closed, const QPen &pen);
    /** The same with the pen's width and dash offset replaced, which spares copying the pen. */
    bool stroke(QPainter *painter, const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset);
    /** The same into @p target, within its clip, whatever paints on it otherwise. */
    bool stroke(const RasterBlend::Target &target, const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset);
    /** Whether strokes with @p pen at @p width (device pixels) are ours to draw, as far as the pen tells. */
    [[nodiscard]] static bool handles(const QPen &pen, double width);

    /** The rectangle (device pixels) the caller has set as the painter's clip: strokes stay inside it.
     *  Without it a painter with a clip is declined, as its clip could be any region.
     */
    void setClip(const QRectF &deviceClip);
    void clearClip();

    /** The part of the segment from @p a to @p b inside @p rect, as the interval [@p t0, @p t1] of
     *  a + (b - a) t, narrowed from what they hold; false if nothing is inside.
     */
    static bool clipSegment(QPointF a, QPointF b, const QRectF &rect, double &t0, double &t1);

    /** Whether the pixel loops may use the processor's vector instructions (AVX2), so that tests can
     *  run the plain code too; returns whether they now do.
     */
    static bool setVectorised(bool enabled);

    enum class End : uint8_t { Flat, Square, Round };
    /** Consecutive points of a laid out stroke drawn as one polyline: the whole line, or a dash. */
    struct Run {
        std::size_t first;
        std::size_t count;
        bool closed;
        double top; ///< of its points
        double bottom;
    };
    /** A stroke laid out once, to be painted into one clip after another. */
    struct Stroke {
        std::size_t firstRun = 0;
        std::size_t runCount = 0;
        QRectF bounds; ///< of the points
        QColor color;
        double radius = 0.0;
        double miterLimit = 2.0;
        End cap = End::Flat;
        bool miter = false;
    };
    /** Lays out what stroke() draws, appending its runs and their points; false where stroke() declines for the pen or the points. */
    [[nodiscard]] static bool layout(const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset, Stroke &stroke,
                                     std::vector<QPointF> &outPoints, std::vector<Run> &runs);
    /** Only the runs of layout(), for any pen with a dash pattern or none, at @p width (device pixels):
     *  for dashes that Qt draws, one by one. False for the points or patterns that layout() declines.
     */
    [[nodiscard]] static bool layoutRuns(const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset, bool squareCaps,
                                         std::vector<QPointF> &outPoints, std::vector<Run> &runs, std::size_t &runCount, QRectF &bounds);
    /** Paints a laid out @p stroke into @p target, within its clip. */
    void paint(const RasterBlend::Target &target, const Stroke &stroke, const QPointF *points, const Run *runs);

    /** How far the pixels of a stroke @p width wide (device pixels) may lie beyond its points: half the
     *  width for round caps and joins, to the corners for square caps, up to @p miterLimit times the
     *  width for miter joins, and a margin for antialiasing and rounding to whole pixels.
     */
    [[nodiscard]] static double reach(double width, End cap, bool miter, double miterLimit);
    /** reach() of strokes with @p pen at @p width, also of those that Qt draws. */
    [[nodiscard]] static double reach(const QPen &pen, double width);

private:
    struct Span {
        int y;
        int x0;
        int x1;
    };

    [[nodiscard]] double currentReach() const; ///< reach() of the current stroke
    bool setArea(const QRectF &bounds);
    uint8_t *coverageLine(int y); ///< coverage of row @p y, indexed by x
    void strokeRun(const QPointF *points, qsizetype count, bool closed, End cap, bool miter);
    void segment(QPointF a, QPointF b, End startEnd, End endEnd);
    void miterJoin(QPointF p, QPointF d1, QPointF d2);
    void convexPolygon(const QPointF *points, int count);
    void padToBlocks(int &x0, int &x1) const;
    void addSpan(int y, int x0, int x1);
    void composite(uint32_t color);

    // the target image and its clip, in device pixels
    RasterBlend::Target m_target;
    QRect m_deviceClip;
    bool m_hasClip = false;
    bool m_vectorised = false;
    double m_radius = 0.0;
    double m_miterLimit = 2.0;
    End m_cap = End::Flat;
    bool m_miter = false;

    // per-pixel coverage of the current line within its bounding box, all 0 between calls
    QRect m_area;
    std::vector<uint8_t> m_coverage;
    std::vector<Span> m_spans;
    std::vector<int> m_lastSpan; ///< per row of the area, index into m_spans or -1
    std::vector<QPointF> m_points; ///< of stroke() laid out
    std::vector<Run> m_runs;
};

}
