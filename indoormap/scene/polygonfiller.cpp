// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "polygonfiller_p.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Vantrel;

namespace {
// Casting a double beyond the range of int is undefined, so far-off coordinates are first pulled
// to a bound that int can hold.
int toPixel(double v)
{
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// Qt's rasterizer works on points in 64ths of a pixel: the same rounding puts the same centres inside
QPointF snap(QPointF p)
{
    // For example 0.51 becomes 33/64 = 0.515625. Without this a centre close to an edge could land
    // on the other side than in Qt.
    return QPointF(std::round(p.x() * 64.0) / 64.0, std::round(p.y() * 64.0) / 64.0);
}
}

// The rectangle stays in force for later calls of fill(QPainter *) until clearClip(); it has to
// follow the painter's real clip, as RasterBlend::target() takes it on trust.
void PolygonFiller::setClip(const QRectF &deviceClip)
{
    m_deviceClip = RasterBlend::clipRect(deviceClip);
    m_hasClip = true;
}

void PolygonFiller::clearClip()
{
    m_hasClip = false;
}

// False comes either from target(), for the painter's state, or from layout(), for a point that is
// not finite. Both happen before the first pixel is written, so the caller can still draw the
// polygon another way.
bool PolygonFiller::fill(QPainter *painter, const QPolygonF *rings, qsizetype count, Qt::FillRule rule, const QColor &color)
{
    RasterBlend::Target target;
    return RasterBlend::target(painter, false, m_hasClip ? &m_deviceClip : nullptr, target) && fill(target, rings, count, rule, color);
}

bool PolygonFiller::fill(const RasterBlend::Target &target, const QPolygonF *rings, qsizetype count, Qt::FillRule rule, const QColor &color)
{
    if (!target.bits) {
        return false;
    }
    Shape shape;
    m_edges.clear();
    if (!layout(rings, count, rule, color, shape, m_edges)) {
        return false;
    }
    paint(target, shape, m_edges.data());
    return true;
}

// Appends to edges, so several shapes can share one vector, each finding its own part through
// firstEdge and edgeCount. On failure the vector is cut back to its old length.
bool PolygonFiller::layout(const QPolygonF *rings, qsizetype count, Qt::FillRule rule, const QColor &color, Shape &shape, std::vector<Edge> &edges)
{
    shape.firstEdge = edges.size();
    shape.edgeCount = 0;
    shape.rule = rule;
    shape.color = color;
    shape.top = std::numeric_limits<double>::max();
    shape.bottom = std::numeric_limits<double>::lowest();
    for (qsizetype r = 0; r < count; ++r) {
        const auto &ring = rings[r];
        const auto n = ring.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (!std::isfinite(ring[i].x()) || !std::isfinite(ring[i].y())) {
                edges.resize(shape.firstEdge);
                return false;
            }
            const auto p = snap(ring[i]);
            // The modulo closes the ring; a ring that repeats its first point only adds an edge of
            // no height, dropped below. The end point needs no check here, as each point also
            // comes up as ring[i].
            const auto q = snap(ring[(i + 1) % n]);
            // A horizontal edge crosses no row of centres, and its slope would divide by zero.
            if (p.y() == q.y()) {
                continue;
            }
            const bool down = q.y() > p.y();
            const auto top = down ? p : q;
            const auto bottom = down ? q : p;
            // Edges are stored from top to bottom; the direction keeps which way the ring ran, for
            // the winding rule.
            edges.push_back({top.y(), bottom.y(), top.x(), (bottom.x() - top.x()) / (bottom.y() - top.y()), down ? 1 : -1});
            shape.top = std::min(shape.top, top.y());
            shape.bottom = std::max(shape.bottom, bottom.y());
        }
    }
    shape.edgeCount = edges.size() - shape.firstEdge;
    // paint() relies on this order to take up edges with a single pass over them. Only this
    // shape's part is sorted.
    std::sort(edges.begin() + static_cast<std::ptrdiff_t>(shape.firstEdge), edges.end(), [](const Edge &lhs, const Edge &rhs) {
        return lhs.top < rhs.top;
    });
    return true;
}

void PolygonFiller::paint(const RasterBlend::Target &target, const Shape &shape, const Edge *edges)
{
    const auto pixel = target.pixel(shape.color);
    // Without edges, top and bottom still hold their extreme start values, so this has to come
    // before the rows are worked out.
    if (shape.edgeCount == 0 || (pixel >> 24) == 0 || !target.bits) {
        return;
    }
    const auto rule = shape.rule;

    // Pixels whose centres lie inside; as in Qt's aliased fill, a centre on a top or left edge is
    // outside, one on a bottom or right edge inside.
    const auto &clip = target.clip;
    // A top of 2.5 gives row 3, as the centre of row 2 lies on the edge; a top of 2.4 gives row 2.
    const int y0 = std::max(clip.top(), toPixel(std::floor(shape.top + 0.5)));
    const int y1 = std::min(clip.bottom(), toPixel(std::floor(shape.bottom - 0.5)));
    if (y0 > y1) {
        return;
    }
    const auto *begin = edges + shape.firstEdge;
    const auto *end = begin + shape.edgeCount;
    m_active.clear();
    const auto *next = begin;
    for (int y = y0; y <= y1; ++y) {
        const double yc = y + 0.5;
        // on the first row this passes over the edges that end above the clip
        for (; next != end && next->top < yc; ++next) {
            if (next->bottom >= yc) {
                m_active.push_back(next);
            }
        }
        std::erase_if(m_active, [yc](const Edge *e) {
            return e->bottom < yc;
        });

        m_crossings.clear();
        for (const auto *e : m_active) {
            // Computed afresh from the edge's top, so no rounding error builds up down the rows: x
            // 10 at top 1 with slope 2 gives 15 at 3.5.
            m_crossings.push_back({e->x + (yc - e->top) * e->slope, e->direction});
        }
        // a handful per row: insertion sort
        for (std::size_t k = 1; k < m_crossings.size(); ++k) {
            const auto c = m_crossings[k];
            auto j = k;
            for (; j > 0 && m_crossings[j - 1].x > c.x; --j) {
                m_crossings[j] = m_crossings[j - 1];
            }
            m_crossings[j] = c;
        }

        auto *row = target.row(y);
        int winding = 0;
        for (std::size_t k = 0; k + 1 < m_crossings.size(); ++k) {
            winding += rule == Qt::OddEvenFill ? 1 : m_crossings[k].direction;
            // Crossings at 1, 3, 5 and 8 with directions 1, 1, -1, -1 wind to 1, 2, 1: the winding
            // rule fills all three spans, odd-even leaves out the one from 3 to 5.
            if (rule == Qt::OddEvenFill ? (winding & 1) == 0 : winding == 0) {
                continue;
            }
            // Neighbouring spans never share a pixel, which would blend a translucent colour
            // twice: at a crossing of 3.5 the left span ends with pixel 3 and the right one starts
            // at 4.
            const int x0 = std::max(clip.left(), toPixel(std::floor(m_crossings[k].x + 0.5)));
            const int x1 = std::min(clip.right(), toPixel(std::floor(m_crossings[k + 1].x - 0.5)));
            if (x0 <= x1) {
                RasterBlend::fillRow(row + x0, x1 - x0 + 1, pixel);
            }
        }
    }
}
