#pragma once

#include "rasterblend.h"
#include "vantrel_export.h"

#include <QPolygonF>
#include <QRect>

#include <vector>

class QColor;
class QPainter;

namespace Vantrel {

/** Fills polygons with a solid colour straight into the painter's image, without anti-aliasing.
 *
 *  Qt's raster engine spends some ten microseconds on setting up every polygon and blends
 *  translucent colours four pixels at a time; a floor has hundreds of areas on the screen.
 *  Pixels are filled whose centres lie inside, as Qt's own aliased fill does.
 */
class VANTREL_EXPORT PolygonFiller
{
public:
    /** Fills the rings @p rings (device pixels) together with @p rule and @p color, as
     *  QPainter::drawPolygon() or drawPath() would with antialiasing off. False if the painter's
     *  state or device is beyond what this handles, and nothing was drawn.
     */
    bool fill(QPainter *painter, const QPolygonF *rings, qsizetype count, Qt::FillRule rule, const QColor &color);

    /** The rectangle (device pixels) the caller has set as the painter's clip, see RasterBlend::target(). */
    void setClip(const QRectF &deviceClip);
    void clearClip();

private:
    struct Edge {
        double top;
        double bottom;
        double x; ///< at top
        double slope; ///< dx/dy
        int direction;
    };
    struct Crossing {
        double x;
        int direction;
    };

    RasterBlend::Target m_target;
    QRect m_deviceClip;
    bool m_hasClip = false;
    std::vector<Edge> m_edges;
    std::vector<std::size_t> m_active;
    std::vector<Crossing> m_crossings;
};

}
