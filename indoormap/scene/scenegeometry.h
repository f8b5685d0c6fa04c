// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QLineF>
#include <QPointF>
#include <QPolygonF>

#include <span>
#include <vector>

namespace Vantrel {

/** Label positions and distances on polylines and polygons, in scene coordinates. */
class VANTREL_EXPORT SceneGeometry
{
public:
    /** Sum of the segment lengths; 0 for fewer than two points. */
    [[nodiscard]] static double polylineLength(const QPolygonF &poly);
    /** The point halfway along @p poly; (0, 0) for a polyline of zero length. */
    [[nodiscard]] static QPointF polylineMidPoint(const QPolygonF &poly);
    /** Rotation in degrees for text along the segment at the midpoint, never upside down. */
    [[nodiscard]] static double polylineMidPointAngle(const QPolygonF &poly);
    /** Area centroid; (0, 0) for fewer than three points or a polygon without area. */
    [[nodiscard]] static QPointF polygonCentroid(const QPolygonF &poly);
    /** Distance from @p p to the segment @p line. */
    [[nodiscard]] static double distanceToLine(const QLineF &line, QPointF p);
};

/** Pole of inaccessibility (polylabel): the point inside a polygon farthest from its outline.
 *  Keeps its work queue between calls to avoid reallocation.
 */
class VANTREL_EXPORT PoleOfInaccessibilityFinder
{
public:
    [[nodiscard]] QPointF find(const QPolygonF &poly);
    /** The same for an area of several rings, holes included, filled by the odd-even rule. */
    [[nodiscard]] QPointF find(std::span<const QPolygonF> rings);

    struct Cell {
        QPointF center;
        double halfSize = 0.0;
        double distance = 0.0;
        [[nodiscard]] double potential() const;
        bool operator<(const Cell &other) const { return potential() < other.potential(); }
    };

private:
    std::vector<Cell> m_queue;
};

}
