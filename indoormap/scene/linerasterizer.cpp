// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "linerasterizer_p.h"
#include "rasterblend_p.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using namespace Vantrel;

namespace {
constexpr double Epsilon = 1e-9;
// A pattern repeated more often than this per line is finer than a pixel: left to Qt, which copes.
constexpr double MaxDashes = 100000.0;
constexpr double MaxCoordinate = 1e15;

LineRasterizer::End capOf(const QPen &pen)
{
    return pen.capStyle() == Qt::RoundCap ? LineRasterizer::End::Round
        : pen.capStyle() == Qt::SquareCap ? LineRasterizer::End::Square
                                          : LineRasterizer::End::Flat;
}

// as Qt's stroker takes it, in pen widths
double usableMiterLimit(const QPen &pen)
{
    return std::isfinite(pen.miterLimit()) ? std::clamp(pen.miterLimit(), 0.5, 100.0) : 2.0;
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

double distance(QPointF a, QPointF b)
{
    const auto d = b - a;
    return std::sqrt(dot(d, d));
}

bool nearlyEqual(QPointF a, QPointF b)
{
    const auto d = b - a;
    return dot(d, d) <= Epsilon * Epsilon;
}

double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

float clamp01(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

// The pixel loops, vectorised where the processor can; rows are padded to whole blocks of
// Block pixels so that the short rows of thin lines run in vector code too.
constexpr int Block = 8;

struct RowParams {
    float t0; // along the segment from its start, at the first pixel centre
    float s0; // across the segment
    float ux; // their steps from one pixel to the next
    float nx;
    float radius;
    float length;
    float roundStart; // 0 for a round start, -Far otherwise
    float roundEnd;
    float capStart; // the reach of a flat (0) or square (radius) start, Far for a round one
    float capEnd;
};

// Branch-free coverage: the distance to the segment with its round ends, times a factor for
// each flat or square end (1 for round ends).
inline uint8_t segmentCoverage(const RowParams &p, float i)
{
    const float t = p.t0 + i * p.ux;
    const float s = std::abs(p.s0 + i * p.nx);
    const float beyondStart = -t;
    const float beyondEnd = t - p.length;
    const float o = std::max(0.0f, std::max(beyondStart + p.roundStart, beyondEnd + p.roundEnd));
    float c = clamp01(0.5f + p.radius - std::sqrt(o * o + s * s));
    c *= clamp01(0.5f + p.capStart - beyondStart) * clamp01(0.5f + p.capEnd - beyondEnd);
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// pixels @p first to @p count of the row
void coverageRowScalar(uint8_t *coverage, int first, int count, const RowParams &p)
{
    for (int i = first; i < count; ++i) {
        coverage[i] = std::max(coverage[i], segmentCoverage(p, static_cast<float>(i)));
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VANTREL_LINE_AVX2 1

__attribute__((target("avx2"))) inline __m256 clamp01x8(__m256 v)
{
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// The same, eight pixels at a time; pieces with two round ends (all but the ends of a line) need no
// factors for flat or square caps.
template <bool RoundEnds>
__attribute__((target("avx2,fma"))) void coverageRowAvx2(uint8_t *coverage, int count, const RowParams &p)
{
    const auto index = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const auto t0 = _mm256_set1_ps(p.t0);
    const auto s0 = _mm256_set1_ps(p.s0);
    const auto ux = _mm256_set1_ps(p.ux);
    const auto nx = _mm256_set1_ps(p.nx);
    const auto reach = _mm256_set1_ps(0.5f + p.radius);
    const auto length = _mm256_set1_ps(p.length);
    const auto roundStart = _mm256_set1_ps(p.roundStart);
    const auto roundEnd = _mm256_set1_ps(p.roundEnd);
    const auto capStart = _mm256_set1_ps(0.5f + p.capStart);
    const auto capEnd = _mm256_set1_ps(0.5f + p.capEnd);
    const auto zero = _mm256_setzero_ps();
    const auto half = _mm256_set1_ps(0.5f);
    const auto full = _mm256_set1_ps(255.0f);
    const auto absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const auto step = _mm256_set1_ps(8.0f);
    const auto tiny = _mm256_set1_ps(1e-12f);
    auto x = index;
    int i = 0;
    for (; i + 8 <= count; i += 8, x = _mm256_add_ps(x, step)) {
        const auto t = _mm256_fmadd_ps(x, ux, t0);
        const auto s = _mm256_and_ps(_mm256_fmadd_ps(x, nx, s0), absMask);
        const auto beyondStart = _mm256_sub_ps(zero, t);
        const auto beyondEnd = _mm256_sub_ps(t, length);
        const auto o = RoundEnds ? _mm256_max_ps(zero, _mm256_max_ps(beyondStart, beyondEnd))
                                 : _mm256_max_ps(zero, _mm256_max_ps(_mm256_add_ps(beyondStart, roundStart), _mm256_add_ps(beyondEnd, roundEnd)));
        // d = d2 / sqrt(d2) from the fast reciprocal square root: about 1/4000 off, far below a coverage step
        const auto d2 = _mm256_max_ps(_mm256_fmadd_ps(o, o, _mm256_mul_ps(s, s)), tiny);
        auto c = clamp01x8(_mm256_sub_ps(reach, _mm256_mul_ps(d2, _mm256_rsqrt_ps(d2))));
        if constexpr (!RoundEnds) {
            c = _mm256_mul_ps(c, _mm256_mul_ps(clamp01x8(_mm256_sub_ps(capStart, beyondStart)), clamp01x8(_mm256_sub_ps(capEnd, beyondEnd))));
        }
        const auto v = _mm256_cvttps_epi32(_mm256_fmadd_ps(c, full, half));
        const auto words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        const auto bytes = _mm_packus_epi16(words, words);
        auto *out = reinterpret_cast<__m128i *>(coverage + i);
        _mm_storel_epi64(out, _mm_max_epu8(_mm_loadl_epi64(out), bytes));
    }
    coverageRowScalar(coverage, i, count, p);
}

#endif

void coverageRow(uint8_t *coverage, int count, const RowParams &p, [[maybe_unused]] bool vectorised)
{
#ifdef VANTREL_LINE_AVX2
    if (vectorised) {
        if (p.roundStart == 0.0f && p.roundEnd == 0.0f) {
            coverageRowAvx2<true>(coverage, count, p);
        } else {
            coverageRowAvx2<false>(coverage, count, p);
        }
        return;
    }
#endif
    coverageRowScalar(coverage, 0, count, p);
}
}

bool LineRasterizer::clipSegment(QPointF a, QPointF b, const QRectF &rect, double &t0, double &t1)
{
    // Liang-Barsky
    const auto d = b - a;
    const auto edge = [&](double p, double q) {
        if (p == 0.0) {
            return q >= 0.0;
        }
        const auto t = q / p;
        if (p < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        return t0 <= t1;
    };
    return edge(-d.x(), a.x() - rect.left()) && edge(d.x(), rect.right() - a.x()) && edge(-d.y(), a.y() - rect.top())
        && edge(d.y(), rect.bottom() - a.y());
}

bool LineRasterizer::setVectorised(bool enabled)
{
    return RasterBlend::setVectorised(enabled);
}

bool LineRasterizer::stroke(QPainter *painter, const QPolygonF &points, bool closed, const QPen &pen)
{
    return stroke(painter, points, closed, pen, pen.widthF(), pen.dashOffset());
}

bool LineRasterizer::handles(const QPen &pen, double width)
{
    if (pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern || pen.isCosmetic()
        || (pen.joinStyle() != Qt::RoundJoin && pen.joinStyle() != Qt::MiterJoin)) {
        return false;
    }
    // Qt draws lines of a pixel or less with its cosmetic stroker, which is fast and places them its own way;
    // wider than a million pixels the pixel bounds would overflow an int, and Qt copes
    return width > 1.0 && width < 1e6;
}

bool LineRasterizer::stroke(QPainter *painter, const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset)
{
    RasterBlend::Target target;
    return handles(pen, width) && RasterBlend::target(painter, true, m_hasClip ? &m_deviceClip : nullptr, target)
        && stroke(target, points, closed, pen, width, dashOffset);
}

bool LineRasterizer::stroke(const RasterBlend::Target &target, const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset)
{
    if (!target.bits) {
        return false;
    }
    Stroke laidOut;
    m_points.clear();
    m_runs.clear();
    if (!layout(points, closed, pen, width, dashOffset, laidOut, m_points, m_runs)) {
        return false;
    }
    paint(target, laidOut, m_points.data(), m_runs.data());
    return true;
}

bool LineRasterizer::layout(const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset, Stroke &stroke,
                            std::vector<QPointF> &outPoints, std::vector<Run> &runs)
{
    if (!handles(pen, width)) {
        return false;
    }
    stroke.color = pen.color();
    stroke.radius = width / 2.0;
    stroke.miterLimit = usableMiterLimit(pen);
    stroke.cap = capOf(pen);
    stroke.miter = pen.joinStyle() == Qt::MiterJoin;
    stroke.firstRun = runs.size();
    stroke.runCount = 0;
    stroke.bounds = QRectF();
    if (stroke.color.alpha() == 0) {
        return true;
    }
    return layoutRuns(points, closed, pen, width, dashOffset, stroke.cap == End::Square, outPoints, runs, stroke.runCount, stroke.bounds);
}

bool LineRasterizer::layoutRuns(const QPolygonF &points, bool closed, const QPen &pen, double width, double dashOffset, bool squareCaps,
                                std::vector<QPointF> &outPoints, std::vector<Run> &runs, std::size_t &runCount, QRectF &bounds)
{
    runCount = 0;
    // far beyond any screen the segments' lengths lose their precision or overflow; Qt copes
    for (const auto &p : points) {
        if (!(std::abs(p.x()) < MaxCoordinate) || !(std::abs(p.y()) < MaxCoordinate)) {
            return false;
        }
    }

    QList<qreal> pattern;
    double patternLength = 0.0;
    if (pen.style() != Qt::SolidLine) {
        double length = 0.0;
        for (qsizetype i = 1; i < points.size(); ++i) {
            length += distance(points[i - 1], points[i]);
        }
        if (closed && points.size() > 1) {
            length += distance(points.back(), points.front());
        }
        pattern = pen.dashPattern();
        for (auto &d : pattern) {
            d = std::max(0.0, d) * width;
            patternLength += d;
        }
        if (pattern.size() < 2 || !(patternLength > 0.0) || !std::isfinite(patternLength) || !std::isfinite(length)
            || length / patternLength > MaxDashes) {
            return false;
        }
    }
    if (points.isEmpty()) {
        return true;
    }

    // repeated points make no segment and no join; as Qt's stroker, a line of length zero shows nothing, whatever its caps
    const auto addRun = [&](const QPointF *run, qsizetype count, bool closedRun) {
        const auto first = outPoints.size();
        for (qsizetype i = 0; i < count; ++i) {
            if (outPoints.size() == first || !nearlyEqual(outPoints.back(), run[i])) {
                outPoints.push_back(run[i]);
            }
        }
        if (closedRun && outPoints.size() - first > 1 && nearlyEqual(outPoints.back(), outPoints[first])) {
            outPoints.pop_back();
        }
        const auto n = outPoints.size() - first;
        if (n < 2) {
            outPoints.resize(first);
            return;
        }
        Run r{first, n, closedRun, outPoints[first].y(), outPoints[first].y()};
        for (auto i = first; i < outPoints.size(); ++i) {
            r.top = std::min(r.top, outPoints[i].y());
            r.bottom = std::max(r.bottom, outPoints[i].y());
        }
        runs.push_back(r);
        ++runCount;
    };

    double minX = points.front().x();
    double maxX = minX;
    double minY = points.front().y();
    double maxY = minY;
    for (const auto &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));

    if (pattern.isEmpty()) {
        addRun(points.constData(), points.size(), closed);
        return true;
    }

    // dashes, each with the pen's caps, the pattern running on across corners (and the closing segment)
    auto phase = std::fmod(dashOffset * width, patternLength);
    if (!std::isfinite(phase)) {
        phase = 0.0;
    } else if (phase < 0.0) {
        phase += patternLength;
    }
    qsizetype index = 0;
    while (phase >= pattern[index] && phase > 0.0) {
        phase -= pattern[index];
        index = (index + 1) % pattern.size();
    }
    double remaining = pattern[index] - phase;
    bool on = index % 2 == 0;
    // Square caps reach half the width into a gap from either side: a gap they close is bridged, as
    // their edges meeting would leave a seam; if the line ends in such a gap, the dash ends where it began.
    const double capsReach = squareCaps ? width : 0.0;
    bool bridging = false;
    qsizetype bridgeStart = 0;
    QPointF bridgePoint;
    QPolygonF dash;
    if (on) {
        dash.push_back(points.front());
    }
    const auto n = points.size();
    const auto segments = closed ? n : n - 1;
    for (qsizetype i = 0; i < segments; ++i) {
        const auto p = points[i];
        const auto q = points[(i + 1) % n];
        const auto segmentLength = distance(p, q);
        double pos = 0.0;
        while (segmentLength - pos > remaining) {
            pos += remaining;
            const auto x = p + (q - p) * (pos / segmentLength);
            if (on && (bridging || pattern[(index + 1) % pattern.size()] <= capsReach)) {
                // through a gap of length zero, or one the caps close, the dash goes on
                bridging = !bridging;
                bridgeStart = dash.size();
                bridgePoint = x;
                index = (index + 1) % pattern.size();
                remaining = pattern[index];
                continue;
            }
            if (on) {
                dash.push_back(x);
                addRun(dash.constData(), dash.size(), false);
                dash.clear();
            } else {
                dash.clear();
                dash.push_back(x);
            }
            index = (index + 1) % pattern.size();
            on = index % 2 == 0;
            remaining = pattern[index];
        }
        remaining -= segmentLength - pos;
        if (on) {
            dash.push_back(q);
        }
    }
    if (bridging) {
        dash.resize(bridgeStart);
        dash.push_back(bridgePoint);
    }
    if (on && !dash.isEmpty()) {
        addRun(dash.constData(), dash.size(), false);
    }
    return true;
}

void LineRasterizer::paint(const RasterBlend::Target &target, const Stroke &stroke, const QPointF *points, const Run *runs)
{
    if (stroke.runCount == 0 || !target.bits) {
        return;
    }
    m_target = target;
    m_vectorised = RasterBlend::vectorised();
    const auto color = m_target.pixel(stroke.color);
    m_radius = stroke.radius;
    m_miterLimit = stroke.miterLimit;
    m_cap = stroke.cap;
    m_miter = stroke.miter;
    if (!setArea(stroke.bounds)) {
        return;
    }
    m_spans.clear();
    // a run outside the rows of the area, as most dashes and the other bands' parts of a line are, adds nothing
    const auto reach = currentReach();
    for (auto i = stroke.firstRun; i < stroke.firstRun + stroke.runCount; ++i) {
        const auto &run = runs[i];
        if (run.bottom + reach < m_area.top() || run.top - reach > m_area.bottom() + 1) {
            continue;
        }
        strokeRun(points + run.first, static_cast<qsizetype>(run.count), run.closed, stroke.cap, stroke.miter);
    }
    composite(color);
}

void LineRasterizer::setClip(const QRectF &deviceClip)
{
    m_deviceClip = RasterBlend::clipRect(deviceClip);
    m_hasClip = true;
}

void LineRasterizer::clearClip()
{
    m_hasClip = false;
}

double LineRasterizer::reach(double width, End cap, bool miter, double miterLimit)
{
    // Qt draws lines of a pixel or less a pixel wide
    const auto radius = std::max(width, 1.0) / 2.0;
    const auto ends = cap == End::Square ? radius * std::numbers::sqrt2 : radius;
    const auto joins = miter ? 2.0 * radius * std::max(0.5, miterLimit) : radius;
    // antialiasing reaches half a pixel beyond, device bounds are rounded outwards
    return std::max(ends, joins) + 2.0;
}

double LineRasterizer::reach(const QPen &pen, double width)
{
    return reach(width, capOf(pen), pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin, usableMiterLimit(pen));
}

double LineRasterizer::currentReach() const
{
    return reach(2.0 * m_radius, m_cap, m_miter, m_miterLimit);
}

bool LineRasterizer::setArea(const QRectF &bounds)
{
    // Coverage is kept for the line's bounding box only, row after row: a thin line across the
    // screen then touches a few hundred kilobytes in order rather than a row of a screen-wide buffer per pixel.
    const auto reach = currentReach();
    const auto bound = [](double v) {
        return static_cast<int>(std::clamp(v, -1e9, 1e9));
    };
    m_area = m_target.clip
        & QRect(QPoint(bound(std::floor(bounds.left() - reach)), bound(std::floor(bounds.top() - reach))),
                QPoint(bound(std::ceil(bounds.right() + reach)), bound(std::ceil(bounds.bottom() + reach))));
    if (m_area.isEmpty()) {
        return false;
    }
    const auto size = static_cast<std::size_t>(m_area.width()) * static_cast<std::size_t>(m_area.height());
    if (m_coverage.size() < size) {
        m_coverage.resize(size, 0);
    }
    if (m_lastSpan.size() < static_cast<std::size_t>(m_area.height())) {
        m_lastSpan.resize(static_cast<std::size_t>(m_area.height()), -1);
    }
    return true;
}

uint8_t *LineRasterizer::coverageLine(int y)
{
    return m_coverage.data() + static_cast<std::size_t>(y - m_area.top()) * static_cast<std::size_t>(m_area.width()) - m_area.left();
}

void LineRasterizer::strokeRun(const QPointF *points, qsizetype n, bool closed, End cap, bool miter)
{
    // the segments and corners beyond the area's rows are skipped before anything is computed for them
    const auto reach = currentReach();
    const double top = m_area.top() - reach;
    const double bottom = m_area.bottom() + 1 + reach;
    const auto near = [top, bottom](QPointF p) {
        return p.y() >= top && p.y() <= bottom;
    };
    const auto direction = [points, n](qsizetype i) {
        const auto d = points[(i + 1) % n] - points[i];
        return d / std::sqrt(dot(d, d));
    };
    if (closed) {
        for (qsizetype i = 0; i < n; ++i) {
            segment(points[i], points[(i + 1) % n], End::Round, End::Round);
            if (miter && near(points[i])) {
                miterJoin(points[i], direction((i + n - 1) % n), direction(i));
            }
        }
        return;
    }
    for (qsizetype i = 0; i + 1 < n; ++i) {
        segment(points[i], points[i + 1], i == 0 ? cap : End::Round, i + 2 == n ? cap : End::Round);
        if (miter && i > 0 && near(points[i])) {
            miterJoin(points[i], direction(i - 1), direction(i));
        }
    }
}

void LineRasterizer::segment(QPointF a, QPointF b, End startEnd, End endEnd)
{
    const auto r = m_radius;
    // Far from the area a long segment's coordinates along it lose their precision in the pixel loop:
    // cut it where the area, widened by what caps and anti-aliasing reach, ends. Nothing shows at a cut.
    // A cut lies beyond what any end reaches into the area: it gets the cheaper round end.
    const auto reach = r + 2.0;
    const QRectF bounds = QRectF(m_area).adjusted(-reach, -reach, reach + 1.0, reach + 1.0);
    const auto inside = [&bounds](QPointF p) {
        return p.x() >= bounds.left() && p.x() <= bounds.right() && p.y() >= bounds.top() && p.y() <= bounds.bottom();
    };
    if (!inside(a) || !inside(b)) {
        // most segments of a long line miss a band of rows entirely
        if (std::max(a.y(), b.y()) < bounds.top() || std::min(a.y(), b.y()) > bounds.bottom()) {
            return;
        }
        const auto d = b - a;
        double t0 = 0.0;
        double t1 = 1.0;
        if (!clipSegment(a, b, bounds, t0, t1)) {
            return;
        }
        if (t0 > 0.0) {
            startEnd = End::Round;
        }
        if (t1 < 1.0) {
            endEnd = End::Round;
        }
        b = a + d * t1;
        a = a + d * t0;
    }
    auto d = b - a;
    auto length = std::sqrt(dot(d, d));
    QPointF u(1.0, 0.0);
    if (length > Epsilon) {
        u = d / length;
    } else {
        length = 0.0;
    }
    const QPointF nrm(-u.y(), u.x());

    // the box that holds every pixel centre with coverage: caps reach r beyond the ends, anti-aliasing half a pixel
    const auto ext0 = (startEnd == End::Flat ? 0.0 : r) + 0.5;
    const auto ext1 = (endEnd == End::Flat ? 0.0 : r) + 0.5;
    const auto side = r + 0.5;
    const QPointF corners[4] = {a - u * ext0 - nrm * side, a - u * ext0 + nrm * side, b + u * ext1 + nrm * side, b + u * ext1 - nrm * side};
    double minY = corners[0].y();
    double maxY = minY;
    for (const auto &c : corners) {
        minY = std::min(minY, c.y());
        maxY = std::max(maxY, c.y());
    }
    const int y0 = std::max(m_area.top(), static_cast<int>(std::ceil(minY - 0.5)));
    const int y1 = std::min(m_area.bottom(), static_cast<int>(std::floor(maxY - 0.5)));

    constexpr float Far = 1e30f;
    RowParams params;
    params.ux = static_cast<float>(u.x());
    params.nx = static_cast<float>(nrm.x());
    params.radius = static_cast<float>(r);
    params.length = static_cast<float>(length);
    params.roundStart = startEnd == End::Round ? 0.0f : -Far;
    params.roundEnd = endEnd == End::Round ? 0.0f : -Far;
    params.capStart = startEnd == End::Round ? Far : startEnd == End::Square ? params.radius : 0.0f;
    params.capEnd = endEnd == End::Round ? Far : endEnd == End::Square ? params.radius : 0.0f;

    // The box is where two slabs cross: along the segment t in [-ext0, length + ext1], across it
    // |s| <= side. On a row both are linear in x, so each bounds x to an interval.
    const auto slab = [](double slope, double inverse, double offset, double low, double high, double &minX, double &maxX) {
        if (slope == 0.0) {
            return offset >= low && offset <= high;
        }
        const auto x1 = (low - offset) * inverse;
        const auto x2 = (high - offset) * inverse;
        minX = std::max(minX, std::min(x1, x2));
        maxX = std::min(maxX, std::max(x1, x2));
        return true;
    };
    const auto inverseUx = u.x() != 0.0 ? 1.0 / u.x() : 0.0;
    const auto inverseNx = nrm.x() != 0.0 ? 1.0 / nrm.x() : 0.0;

    for (int y = y0; y <= y1; ++y) {
        const double yc = y + 0.5;
        double minX = std::numeric_limits<double>::lowest();
        double maxX = std::numeric_limits<double>::max();
        const auto dy = yc - a.y();
        if (!slab(u.x(), inverseUx, dy * u.y() - a.x() * u.x(), -ext0, length + ext1, minX, maxX)
            || !slab(nrm.x(), inverseNx, dy * nrm.y() - a.x() * nrm.x(), -side, side, minX, maxX) || minX > maxX) {
            continue;
        }
        int x0 = std::max(m_area.left(), static_cast<int>(std::ceil(minX - 0.5)));
        int x1 = std::min(m_area.right(), static_cast<int>(std::floor(maxX - 0.5)));
        if (x0 > x1) {
            continue;
        }
        padToBlocks(x0, x1);
        addSpan(y, x0, x1);

        const auto px = x0 + 0.5 - a.x();
        const auto py = yc - a.y();
        params.t0 = static_cast<float>(px * u.x() + py * u.y());
        params.s0 = static_cast<float>(px * nrm.x() + py * nrm.y());
        coverageRow(coverageLine(y) + x0, x1 - x0 + 1, params, m_vectorised);
    }
}

void LineRasterizer::padToBlocks(int &x0, int &x1) const
{
    // the extra pixels get no coverage and blend to themselves, but must stay inside the area
    const int width = x1 - x0 + 1;
    const int padded = (width + Block - 1) / Block * Block;
    if (padded > m_area.width()) {
        return;
    }
    x1 = x0 + padded - 1;
    if (x1 > m_area.right()) {
        x0 -= x1 - m_area.right();
        x1 = m_area.right();
    }
}

void LineRasterizer::addSpan(int y, int x0, int x1)
{
    // the pieces of one line overlap row by row: extend the row's last span where they touch
    auto &last = m_lastSpan[static_cast<std::size_t>(y - m_area.top())];
    if (last >= 0 && last < static_cast<int>(m_spans.size())) {
        auto &span = m_spans[static_cast<std::size_t>(last)];
        if (span.y == y && x0 <= span.x1 + 1 && x1 >= span.x0 - 1) {
            span.x0 = std::min(span.x0, x0);
            span.x1 = std::max(span.x1, x1);
            return;
        }
    }
    last = static_cast<int>(m_spans.size());
    m_spans.push_back({y, x0, x1});
}

void LineRasterizer::miterJoin(QPointF p, QPointF d1, QPointF d2)
{
    // The round ends of both segments already cover everything within the radius around the corner;
    // the miter adds the tip on the outer side, cut off where it reaches beyond the miter limit.
    const auto cr = cross(d1, d2);
    if (std::abs(cr) < 1e-6 && dot(d1, d2) > 0.0) {
        return;
    }
    const auto r = m_radius;
    const auto limit = 2.0 * std::max(0.5, m_miterLimit);
    const QPointF n1(-d1.y(), d1.x());
    const QPointF n2(-d2.y(), d2.x());
    const double sigma = cr > 0.0 ? -1.0 : 1.0;
    const auto a = p + n1 * (r * sigma);
    const auto b = p + n2 * (r * sigma);
    const auto denom = 1.0 + dot(n1, n2);
    // as Qt's: the tip may reach the miter limit times the pen width from the corner
    if (denom > Epsilon && 2.0 / denom <= limit * limit) {
        const QPointF tip = p + (n1 + n2) * (sigma * r / denom);
        const QPointF polygon[4] = {p, a, tip, b};
        convexPolygon(polygon, 4);
        return;
    }
    auto bisector = (n1 + n2) * sigma;
    const auto bisectorLength = std::sqrt(dot(bisector, bisector));
    bisector = bisectorLength > 1e-6 ? bisector / bisectorLength : d1;
    const auto reach = limit * r;
    const auto along1 = dot(d1, bisector);
    const auto along2 = dot(-d2, bisector);
    if (along1 <= 1e-6 || along2 <= 1e-6) {
        return;
    }
    const auto a2 = a + d1 * ((reach - dot(a - p, bisector)) / along1);
    const auto b2 = b - d2 * ((reach - dot(b - p, bisector)) / along2);
    const QPointF polygon[5] = {p, a, a2, b2, b};
    convexPolygon(polygon, 5);
}

void LineRasterizer::convexPolygon(const QPointF *points, int count)
{
    // coverage from the distance to the farthest edge line: exact along edges, slightly round at corners
    QPointF centre;
    for (int i = 0; i < count; ++i) {
        centre += points[i];
    }
    centre /= count;
    struct Edge {
        float x, y, nx, ny;
    };
    Edge edges[8];
    int edgeCount = 0;
    double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (int i = 0; i < count && edgeCount < 8; ++i) {
        const auto p = points[i];
        const auto q = points[(i + 1) % count];
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
        const auto e = q - p;
        const auto len = std::sqrt(dot(e, e));
        if (len <= Epsilon) {
            continue;
        }
        QPointF outward(e.y() / len, -e.x() / len);
        if (dot(centre - p, outward) > 0.0) {
            outward = -outward;
        }
        edges[edgeCount++] = {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(outward.x()), static_cast<float>(outward.y())};
    }
    if (edgeCount < 3) {
        return;
    }
    const int x0 = std::max(m_area.left(), static_cast<int>(std::ceil(minX - 1.0)));
    const int x1 = std::min(m_area.right(), static_cast<int>(std::floor(maxX)));
    const int y0 = std::max(m_area.top(), static_cast<int>(std::ceil(minY - 1.0)));
    const int y1 = std::min(m_area.bottom(), static_cast<int>(std::floor(maxY)));
    if (x0 > x1) {
        return;
    }
    for (int y = y0; y <= y1; ++y) {
        addSpan(y, x0, x1);
        auto *coverage = coverageLine(y);
        const auto cy = static_cast<float>(y) + 0.5f;
        for (int x = x0; x <= x1; ++x) {
            const auto cx = static_cast<float>(x) + 0.5f;
            float outside = std::numeric_limits<float>::lowest();
            for (int i = 0; i < edgeCount; ++i) {
                const auto &e = edges[i];
                outside = std::max(outside, (cx - e.x) * e.nx + (cy - e.y) * e.ny);
            }
            const auto v = static_cast<uint8_t>(clamp01(0.5f - outside) * 255.0f + 0.5f);
            if (v > coverage[x]) {
                coverage[x] = v;
            }
        }
    }
}

void LineRasterizer::composite(uint32_t color)
{
    // a line touches a new row of the image every few pixels: fetch rows ahead, they are rarely cached
    constexpr std::size_t Ahead = 8;
    const auto rowOf = [this](const Span &span) {
        return m_target.row(span.y) + span.x0;
    };
    for (std::size_t i = 0; i < std::min(Ahead, m_spans.size()); ++i) {
        __builtin_prefetch(rowOf(m_spans[i]), 1);
    }
    for (std::size_t i = 0; i < m_spans.size(); ++i) {
        const auto &span = m_spans[i];
        if (i + Ahead < m_spans.size()) {
            __builtin_prefetch(rowOf(m_spans[i + Ahead]), 1);
        }
        RasterBlend::compositeRow(m_target.row(span.y) + span.x0, coverageLine(span.y) + span.x0, span.x1 - span.x0 + 1, color);
        m_lastSpan[static_cast<std::size_t>(span.y - m_area.top())] = -1;
    }
    m_spans.clear();
}
