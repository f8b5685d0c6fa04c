// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "scenegeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

using namespace Vantrel;

// Computes where labels go on lines and areas in scene coordinates, and how text along a line is
// rotated. For lines, one shared step finds the segment holding the halfway point, and both
// position and angle are read from that segment, so they agree. For areas, the centroid is one
// starting guess for a best-first search, which splits square cells until none can beat the best
// centre by more than a fixed margin. The search keeps its heap in the finder object, so
// concurrent searches need separate finders.
double SceneGeometry::polylineLength(const QPolygonF &poly)
{
    double length = 0.0;
    for (qsizetype i = 1; i < poly.size(); ++i) {
        length += QLineF(poly[i - 1], poly[i]).length();
    }
    return length;
}

namespace {
// index of the segment end that reaches half the length, and the remaining distance into that segment
struct MidSegment {
    // Stays -1 when the outline has no length; callers test for that before indexing the points.
    qsizetype index = -1;
    double remaining = 0.0;
};

MidSegment midSegment(const QPolygonF &poly)
{
    const auto halfLength = SceneGeometry::polylineLength(poly) / 2.0;
    // Catches empty, single-point and all-duplicate outlines, so the code below can rely on at
    // least two points.
    if (halfLength <= 0.0) {
        return {};
    }
    double length = 0.0;
    for (qsizetype i = 1; i < poly.size(); ++i) {
        const auto segmentLength = QLineF(poly[i - 1], poly[i]).length();
        // With segment lengths 2 and 6 the half is 4: the first segment reaches only 2, the second
        // reaches 8, so the result is index 2 with 2 remaining.
        if (length + segmentLength >= halfLength) {
            return {i, halfLength - length};
        }
        length += segmentLength;
    }
    return {poly.size() - 1, QLineF(poly[poly.size() - 2], poly.back()).length()}; // rounding
}
}

QPointF SceneGeometry::polylineMidPoint(const QPolygonF &poly)
{
    const auto mid = midSegment(poly);
    if (mid.index < 0) {
        return {};
    }
    const QLineF segment(poly[mid.index - 1], poly[mid.index]);
    // The length is zero only if the rounding fallback picked a last segment with two equal
    // points; dividing would then give NaN.
    return segment.length() > 0.0 ? segment.pointAt(mid.remaining / segment.length()) : segment.p1();
}

double SceneGeometry::polylineMidPointAngle(const QPolygonF &poly)
{
    const auto mid = midSegment(poly);
    if (mid.index < 0) {
        return 0.0;
    }
    const QLineF segment(poly[mid.index - 1], poly[mid.index]);
    // remainder() brings the angle into -180 to 180. A segment at 45 gives -45, while one at 135
    // points left and gets an extra half turn, 180 - 135 = 45, so its text stays upright.
    const auto a = std::remainder(segment.angle(), 360.0);
    // QLineF::angle() is counter-clockwise, painter rotation clockwise
    return (a < -90.0 || a > 90.0) ? 180.0 - a : -a;
}

QPointF SceneGeometry::polygonCentroid(const QPolygonF &poly)
{
    if (poly.size() < 3) {
        return {};
    }

    // integer arithmetic in a normalized frame keeps tiny scene-space polygons from losing precision
    const auto bbox = poly.boundingRect();
    const auto size = std::max(bbox.width(), bbox.height());
    // The negated comparison rejects NaN as well as zero, which would otherwise end up in the
    // division below.
    if (!(size > 0.0) || !std::isfinite(size)) {
        return {};
    }
    const auto offset = bbox.center();
    const auto scale = 1.0e6 / size;

    // 128-bit sums: the terms fit in 64 bits, long or spiky outlines may not
    __int128 crossSum = 0;
    __int128 xSum = 0;
    __int128 ySum = 0;
    for (qsizetype i = 0; i < poly.size(); ++i) {
        // Wrapping to the first point closes the ring; if the outline already repeats that point,
        // the extra edge has a zero cross product and adds nothing.
        const auto j = (i + 1) % poly.size();
        const auto xi = static_cast<int64_t>((poly[i].x() - offset.x()) * scale);
        const auto yi = static_cast<int64_t>((poly[i].y() - offset.y()) * scale);
        const auto xj = static_cast<int64_t>((poly[j].x() - offset.x()) * scale);
        const auto yj = static_cast<int64_t>((poly[j].y() - offset.y()) * scale);
        const __int128 cross = static_cast<__int128>(xi) * yj - static_cast<__int128>(xj) * yi;
        crossSum += cross;
        xSum += cross * (xi + xj);
        ySum += cross * (yi + yj);
    }
    if (crossSum == 0) {
        return {};
    }
    // crossSum is twice the signed area, hence the factor 3 instead of 6, and its sign cancels for
    // either winding. The division truncates to one millionth of the larger side: the triangle
    // (0,0), (2,0), (0,2) yields -166666 / 500000 + 1, about 0.666668.
    const auto x = static_cast<double>(xSum / (3 * crossSum));
    const auto y = static_cast<double>(ySum / (3 * crossSum));
    return QPointF(x / scale + offset.x(), y / scale + offset.y());
}

double SceneGeometry::distanceToLine(const QLineF &line, QPointF p)
{
    const auto len = line.length();
    if (len == 0.0) {
        return QLineF(line.p1(), p).length();
    }
    const auto dx = line.dx();
    const auto dy = line.dy();
    // Clamping keeps the foot of the perpendicular on the segment: for (0,0)-(4,0) and the point
    // (6,0), t is 1.5, becomes 1, and the distance is 2.
    const auto t = std::clamp(((p.x() - line.x1()) * dx + (p.y() - line.y1()) * dy) / (len * len), 0.0, 1.0);
    return QLineF(line.pointAt(t), p).length();
}

double PoleOfInaccessibilityFinder::Cell::potential() const
{
    // Upper bound for any point in the cell: distance grows at most by the way moved, and a corner
    // is halfSize times the square root of 2 away.
    return distance + halfSize * std::numbers::sqrt2;
}

namespace {
// signed distance to the outline of all rings: positive inside (odd-even rule)
double outlineDistance(QPointF p, std::span<const QPolygonF> rings)
{
    double d = std::numeric_limits<double>::max();
    bool inside = false;
    for (const auto &poly : rings) {
        for (qsizetype i = 0; i < poly.size(); ++i) {
            const auto j = (i + 1) % poly.size();
            d = std::min(d, SceneGeometry::distanceToLine(QLineF(poly[i], poly[j]), p));
        }
        // Each ring containing the point toggles the flag, so a point in a hole is inside two
        // rings and counts as outside.
        inside ^= poly.containsPoint(p, Qt::OddEvenFill);
    }
    return inside ? d : -d;
}

PoleOfInaccessibilityFinder::Cell makeCell(QPointF center, double halfSize, std::span<const QPolygonF> rings)
{
    return {center, halfSize, outlineDistance(center, rings)};
}

QRectF boundingRect(std::span<const QPolygonF> rings)
{
    return std::accumulate(rings.begin(), rings.end(), QRectF(), [](const QRectF &r, const QPolygonF &poly) {
        return r.isNull() ? poly.boundingRect() : r.united(poly.boundingRect());
    });
}

// in scene units, about 3 m on the ground at mid latitudes
constexpr double Precision = 2.0e-5;
constexpr double MaxCellsPerSide = 1000.0;
}

QPointF PoleOfInaccessibilityFinder::find(const QPolygonF &poly)
{
    return find(std::span<const QPolygonF>(&poly, 1));
}

QPointF PoleOfInaccessibilityFinder::find(std::span<const QPolygonF> rings)
{
    if (rings.empty()) {
        return {};
    }
    const auto bbox = boundingRect(rings);
    auto cellSize = std::min(bbox.width(), bbox.height());
    if (!(cellSize > 0.0) || !std::isfinite(cellSize)) {
        return bbox.center();
    }
    // an almost degenerate sliver would otherwise need millions of initial cells
    cellSize = std::max(cellSize, std::max(bbox.width(), bbox.height()) / MaxCellsPerSide);

    m_queue.clear();
    const auto h = cellSize / 2.0;
    for (auto x = bbox.left(); x < bbox.right(); x += cellSize) {
        for (auto y = bbox.top(); y < bbox.bottom(); y += cellSize) {
            m_queue.push_back(makeCell(QPointF(x + h, y + h), h, rings));
        }
    }
    std::make_heap(m_queue.begin(), m_queue.end());

    // The centroid of a concave outline can lie outside and then has a negative distance, so it
    // only competes as a candidate. A good first value lets more cells be dropped early.
    auto best = makeCell(SceneGeometry::polygonCentroid(rings.front()), 0.0, rings);
    const auto bboxCell = makeCell(bbox.center(), 0.0, rings);
    if (bboxCell.distance > best.distance) {
        best = bboxCell;
    }

    while (!m_queue.empty()) {
        std::pop_heap(m_queue.begin(), m_queue.end());
        const auto cell = m_queue.back();
        m_queue.pop_back();

        if (cell.distance > best.distance) {
            best = cell;
        }
        // This also ends the search: best is at least cell.distance here, so a cell is dropped at
        // the latest once its half diagonal is within Precision.
        if (cell.potential() - best.distance <= Precision) {
            continue;
        }

        // Four children tile the parent exactly: centre (4,4) with half size 4 gives half size 2
        // at (2,2), (6,2), (2,6) and (6,6).
        const auto childHalf = cell.halfSize / 2.0;
        for (const auto &[dx, dy] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {-1.0, 1.0}, {1.0, 1.0}}) {
            m_queue.push_back(makeCell(cell.center + QPointF(dx * childHalf, dy * childHalf), childHalf, rings));
            std::push_heap(m_queue.begin(), m_queue.end());
        }
    }
    return best.center;
}
