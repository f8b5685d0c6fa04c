#include "polygonfiller.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Vantrel;

namespace {
int toPixel(double v)
{
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// Qt's rasterizer works on points in 64ths of a pixel: the same rounding puts the same centres inside
QPointF snap(QPointF p)
{
    return QPointF(std::round(p.x() * 64.0) / 64.0, std::round(p.y() * 64.0) / 64.0);
}
}

void PolygonFiller::setClip(const QRectF &deviceClip)
{
    m_deviceClip = RasterBlend::clipRect(deviceClip);
    m_hasClip = true;
}

void PolygonFiller::clearClip()
{
    m_hasClip = false;
}

bool PolygonFiller::fill(QPainter *painter, const QPolygonF *rings, qsizetype count, Qt::FillRule rule, const QColor &color)
{
    if (!RasterBlend::target(painter, false, m_hasClip ? &m_deviceClip : nullptr, m_target)) {
        return false;
    }

    m_edges.clear();
    double minY = std::numeric_limits<double>::max();
    double maxY = std::numeric_limits<double>::lowest();
    for (qsizetype r = 0; r < count; ++r) {
        const auto &ring = rings[r];
        const auto n = ring.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (!std::isfinite(ring[i].x()) || !std::isfinite(ring[i].y())) {
                return false;
            }
            const auto p = snap(ring[i]);
            const auto q = snap(ring[(i + 1) % n]);
            if (p.y() == q.y()) {
                continue;
            }
            const bool down = q.y() > p.y();
            const auto top = down ? p : q;
            const auto bottom = down ? q : p;
            m_edges.push_back({top.y(), bottom.y(), top.x(), (bottom.x() - top.x()) / (bottom.y() - top.y()), down ? 1 : -1});
            minY = std::min(minY, top.y());
            maxY = std::max(maxY, bottom.y());
        }
    }
    const auto pixel = m_target.pixel(color);
    if (m_edges.empty() || (pixel >> 24) == 0) {
        return true;
    }
    std::sort(m_edges.begin(), m_edges.end(), [](const Edge &lhs, const Edge &rhs) { return lhs.top < rhs.top; });

    // Pixels whose centres lie inside; as in Qt's aliased fill, a centre on a top or left edge is
    // outside, one on a bottom or right edge inside.
    const auto &clip = m_target.clip;
    const int y0 = std::max(clip.top(), toPixel(std::floor(minY + 0.5)));
    const int y1 = std::min(clip.bottom(), toPixel(std::floor(maxY - 0.5)));
    m_active.clear();
    std::size_t next = 0;
    for (int y = y0; y <= y1; ++y) {
        const double yc = y + 0.5;
        for (; next < m_edges.size() && m_edges[next].top < yc; ++next) {
            if (m_edges[next].bottom >= yc) {
                m_active.push_back(next);
            }
        }
        std::erase_if(m_active, [this, yc](std::size_t i) { return m_edges[i].bottom < yc; });

        m_crossings.clear();
        for (const auto i : m_active) {
            const auto &e = m_edges[i];
            m_crossings.push_back({e.x + (yc - e.top) * e.slope, e.direction});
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

        auto *row = m_target.row(y);
        int winding = 0;
        for (std::size_t k = 0; k + 1 < m_crossings.size(); ++k) {
            winding += rule == Qt::OddEvenFill ? 1 : m_crossings[k].direction;
            if (rule == Qt::OddEvenFill ? (winding & 1) == 0 : winding == 0) {
                continue;
            }
            const int x0 = std::max(clip.left(), toPixel(std::floor(m_crossings[k].x + 0.5)));
            const int x1 = std::min(clip.right(), toPixel(std::floor(m_crossings[k + 1].x - 0.5)));
            if (x0 <= x1) {
                RasterBlend::fillRow(row + x0, x1 - x0 + 1, pixel);
            }
        }
    }
    return true;
}
