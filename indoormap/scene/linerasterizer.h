#pragma once

#include "rasterblend.h"
#include "vantrel_export.h"

#include <QPointF>
#include <QPolygonF>
#include <QRect>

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

private:
    enum class End : uint8_t { Flat, Square, Round };
    struct Span {
        int y;
        int x0;
        int x1;
    };

    bool setArea(const QPolygonF &points);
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

    // per-pixel coverage of the current line within its bounding box, all 0 between calls
    QRect m_area;
    std::vector<uint8_t> m_coverage;
    std::vector<Span> m_spans;
    std::vector<int> m_lastSpan; ///< per row of the area, index into m_spans or -1
    QPolygonF m_dash;
    QPolygonF m_run;
};

}
