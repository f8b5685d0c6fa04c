// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "rasterblend_p.h"
#include "vantrel_export.h"

#include <QColor>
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
    /** The same into @p target, within its clip, whatever paints on it otherwise. */
    bool fill(const RasterBlend::Target &target, const QPolygonF *rings, qsizetype count, Qt::FillRule rule, const QColor &color);

    /** The rectangle (device pixels) the caller has set as the painter's clip, see RasterBlend::target(). */
    void setClip(const QRectF &deviceClip);
    void clearClip();

    /** An edge of a laid out shape, in device pixels snapped as Qt snaps them. */
    struct Edge {
        double top;
        double bottom;
        double x; ///< at top
        double slope; ///< dx/dy
        int direction;
    };
    /** A shape laid out once, to be painted into one clip after another. */
    struct Shape {
        std::size_t firstEdge = 0;
        std::size_t edgeCount = 0; ///< sorted by their tops
        double top = 0.0;
        double bottom = 0.0;
        Qt::FillRule rule = Qt::OddEvenFill;
        QColor color;
    };
    /** Lays out what fill() draws, appending its edges; false where fill() declines for the points. */
    [[nodiscard]] static bool layout(const QPolygonF *rings, qsizetype count, Qt::FillRule rule, const QColor &color, Shape &shape,
                                     std::vector<Edge> &edges);
    /** Paints a laid out @p shape into @p target, within its clip. */
    void paint(const RasterBlend::Target &target, const Shape &shape, const Edge *edges);

private:
    struct Crossing {
        double x;
        int direction;
    };

    QRect m_deviceClip;
    bool m_hasClip = false;
    std::vector<Edge> m_edges;
    std::vector<const Edge *> m_active;
    std::vector<Crossing> m_crossings;
};

}
