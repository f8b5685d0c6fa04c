// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "lingralocaledata.h"
#include "localedata_p.h"
#include "logging_p.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

// The boundary data, linked in by the generated localedata_blob.cpp.
extern "C" const unsigned char lingra_localedata_begin[];
extern "C" const unsigned char lingra_localedata_end[];

namespace LingraLocaleData {

namespace {
constexpr char Magic[4] = {'L', 'G', 'L', 'D'};
constexpr quint32 Version = 1;
constexpr qint64 Scale = 10'000'000; // fixed point: 1e-7 degree
constexpr qsizetype CodeSize = 8;
constexpr qsizetype EntrySize = 8;
constexpr quint16 InsideFlag = 1;
}

/** Bounds-checked little-endian reader over the blob. */
class Reader
{
public:
    Reader(const unsigned char *begin, const unsigned char *end)
        : m_begin(begin)
        , m_end(end)
    {
    }
    bool has(qsizetype offset, qsizetype size) const { return offset >= 0 && size >= 0 && size <= m_end - m_begin - offset; }
    quint32 u32(qsizetype offset) const { return qFromLittleEndian<quint32>(m_begin + offset); }
    qint32 i32(qsizetype offset) const { return qFromLittleEndian<qint32>(m_begin + offset); }
    quint16 u16(qsizetype offset) const { return qFromLittleEndian<quint16>(m_begin + offset); }
    const unsigned char *at(qsizetype offset) const { return m_begin + offset; }

private:
    const unsigned char *m_begin;
    const unsigned char *m_end;
};

bool Layer::read(const Reader &r, qsizetype offset)
{
    if (!r.has(offset, 4))
        return false;
    codeCount = r.u32(offset);
    codes = offset + 4;
    qsizetype pos = codes + qsizetype(codeCount) * CodeSize;
    if (!r.has(pos, 12))
        return false;
    cell = r.i32(pos);
    columns = r.u32(pos + 4);
    rows = r.u32(pos + 8);
    if (cell <= 0 || qint64(columns) * cell < 360 * Scale || qint64(rows) * cell < 180 * Scale)
        return false;
    starts = pos + 12;
    const qsizetype cellCount = qsizetype(columns) * rows;
    if (!r.has(starts, (cellCount + 1) * 4))
        return false;
    entryCount = r.u32(starts + cellCount * 4);
    entries = starts + (cellCount + 1) * 4;
    pos = entries + qsizetype(entryCount) * EntrySize;
    if (!r.has(pos, 4))
        return false;
    dataCount = r.u32(pos);
    data = pos + 4;
    pos = data + qsizetype(dataCount) * 4;
    if (!r.has(pos, 4))
        return false;
    pointCount = r.u32(pos);
    points = pos + 4;
    return r.has(points, qsizetype(pointCount) * 8);
}

namespace {

struct Blob {
    Reader reader{lingra_localedata_begin, lingra_localedata_end};
    Layer countries;
    Layer subdivisions;
    bool valid = false;

    Blob()
    {
        const auto &r = reader;
        valid = r.has(0, 20) && std::memcmp(r.at(0), Magic, 4) == 0 && r.u32(4) == Version && r.u32(8) == 2 && countries.read(r, r.u32(12))
            && subdivisions.read(r, r.u32(16));
        if (!valid)
            qCWarning(Lingra::Log) << "the built-in boundary data is damaged; no country or subdivision will be found";
    }
};

const Blob &blob()
{
    static const Blob b;
    return b;
}

/** Whether (x, y) lies in the area of one cell entry.
 *
 *  The entry knows whether the cell's bottom-right corner is inside the area, the y values at
 *  which the area's boundary crosses the cell's right edge, and the boundary edges touching the
 *  cell. Walking from the corner up the right edge to (right, y) and then left to the point
 *  flips the answer at every boundary crossing, so only the cell's own edges are tested. */
bool entryContains(const Reader &r, const Layer &layer, qsizetype entry, qint64 x, qint64 y, qint64 right)
{
    const quint16 flags = r.u16(entry + 2);
    qsizetype word = layer.data + qsizetype(r.u32(entry + 4)) * 4;
    const qsizetype dataEnd = layer.data + qsizetype(layer.dataCount) * 4;
    const auto readWord = [&]() -> qint64 {
        return word + 4 <= dataEnd ? qint64(r.i32((word += 4) - 4)) : 0;
    };

    const auto fits = [&](qint64 count, qint64 size) {
        return count >= 0 && count <= (dataEnd - word) / (4 * size);
    };

    bool inside = flags & InsideFlag;
    const qint64 borderCount = readWord();
    if (!fits(borderCount, 1))
        return false;
    for (qint64 i = 0; i < borderCount; ++i) {
        if (readWord() <= y)
            inside = !inside;
    }
    const qint64 chainCount = readWord();
    if (!fits(chainCount, 2))
        return false;
    for (qint64 c = 0; c < chainCount; ++c) {
        const qint64 first = readWord();
        const qint64 count = readWord();
        if (first < 0 || count < 2 || first + count > qint64(layer.pointCount))
            continue;
        const qsizetype base = layer.points + qsizetype(first) * 8;
        qint64 ax = r.i32(base);
        qint64 ay = r.i32(base + 4);
        for (qint64 i = 1; i < count; ++i) {
            const qint64 bx = r.i32(base + i * 8);
            const qint64 by = r.i32(base + i * 8 + 4);
            if ((ay > y) != (by > y)) {
                const double cross = double(ax) + double(y - ay) * double(bx - ax) / double(by - ay);
                if (cross >= double(x) && cross < double(right))
                    inside = !inside;
            }
            ax = bx;
            ay = by;
        }
    }
    return inside;
}

/** Squared distance from (x, y) to the nearest boundary edge of one cell entry, with x scaled
 *  by xScale so that both axes have the same length unit; -1 if the entry has no edges. */
double entryDistance2(const Reader &r, const Layer &layer, qsizetype entry, qint64 x, qint64 y, double xScale)
{
    qsizetype word = layer.data + qsizetype(r.u32(entry + 4)) * 4;
    const qsizetype dataEnd = layer.data + qsizetype(layer.dataCount) * 4;
    const auto readWord = [&]() -> qint64 {
        return word + 4 <= dataEnd ? qint64(r.i32((word += 4) - 4)) : 0;
    };
    const qint64 borderCount = readWord();
    if (borderCount < 0 || borderCount > (dataEnd - word) / 4)
        return -1;
    word += borderCount * 4;
    const qint64 chainCount = readWord();
    if (chainCount < 0 || chainCount > (dataEnd - word) / 8)
        return -1;
    double best = -1;
    for (qint64 c = 0; c < chainCount; ++c) {
        const qint64 first = readWord();
        const qint64 count = readWord();
        if (first < 0 || count < 2 || first + count > qint64(layer.pointCount))
            continue;
        const qsizetype base = layer.points + qsizetype(first) * 8;
        double ax = double(r.i32(base) - x) * xScale;
        double ay = double(r.i32(base + 4) - y);
        for (qint64 i = 1; i < count; ++i) {
            const double bx = double(r.i32(base + i * 8) - x) * xScale;
            const double by = double(r.i32(base + i * 8 + 4) - y);
            const double dx = bx - ax;
            const double dy = by - ay;
            const double length2 = dx * dx + dy * dy;
            const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
            const double px = ax + t * dx;
            const double py = ay + t * dy;
            const double d2 = px * px + py * py;
            if (best < 0 || d2 < best)
                best = d2;
            ax = bx;
            ay = by;
        }
    }
    return best;
}

QLatin1StringView codeOf(const Reader &r, const Layer &layer, qsizetype entry)
{
    const quint16 code = r.u16(entry);
    if (code >= layer.codeCount)
        return {};
    const char *text = reinterpret_cast<const char *>(r.at(layer.codes + qsizetype(code) * CodeSize));
    return QLatin1StringView(text, qsizetype(qstrnlen(text, CodeSize)));
}

struct Point {
    qint64 x;
    qint64 y;
};

std::optional<Point> fixedPoint(float latitude, float longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90.0f || std::abs(longitude) > 180.0f)
        return {};
    return Point{std::llround(double(longitude) * Scale), std::llround(double(latitude) * Scale)};
}

/** Calls f(entry offset, right edge x of the cell) for every entry of the cell at (column, row). */
template <typename F>
void forEachEntry(const Reader &r, const Layer &layer, qint64 column, qint64 row, F f)
{
    if (column < 0 || row < 0 || column >= layer.columns || row >= layer.rows)
        return;
    const qint64 right = (column + 1) * layer.cell - 180 * Scale;
    const qsizetype cell = qsizetype(row * layer.columns + column);
    const quint32 first = r.u32(layer.starts + cell * 4);
    const quint32 last = std::min(r.u32(layer.starts + cell * 4 + 4), layer.entryCount);
    for (quint32 e = first; e < last; ++e) {
        if (!f(layer.entries + qsizetype(e) * EntrySize, right))
            return;
    }
}

qint64 columnOf(const Layer &layer, qint64 x)
{
    return std::clamp<qint64>((x + 180 * Scale) / layer.cell, 0, layer.columns - 1);
}

qint64 rowOf(const Layer &layer, qint64 y)
{
    return std::clamp<qint64>((y + 90 * Scale) / layer.cell, 0, layer.rows - 1);
}

/** Code of the first area of the layer containing the point, and whether it starts with prefix. */
QString containing(const Blob &b, const Layer &layer, Point p, QLatin1StringView prefix = {}, bool *matches = nullptr)
{
    QString found;
    forEachEntry(b.reader, layer, columnOf(layer, p.x), rowOf(layer, p.y), [&](qsizetype entry, qint64 right) {
        if (!entryContains(b.reader, layer, entry, p.x, p.y, right))
            return true;
        const QLatin1StringView code = codeOf(b.reader, layer, entry);
        const bool match = !prefix.isEmpty() && code.startsWith(prefix);
        if (found.isEmpty() || match)
            found = code;
        if (match && matches)
            *matches = true;
        return !prefix.isEmpty() && !match; // go on only while looking for a better match
    });
    return found;
}

}

QString countryAt(float latitude, float longitude)
{
    const Blob &b = blob();
    const auto p = fixedPoint(latitude, longitude);
    return b.valid && p ? containing(b, b.countries, *p) : QString();
}

/** The subdivision borders come from a smaller-scale source than the country borders, so near a
 *  frontier or a shore the point may lie in a neighbour's subdivision, or in none. Then the
 *  nearest subdivision of the point's own country within SnapDistance is taken instead. */
QString subdivisionAt(float latitude, float longitude)
{
    constexpr qint64 SnapDistance = Scale * 3 / 100; // 0.03°, about 3 km
    const Blob &b = blob();
    const auto p = fixedPoint(latitude, longitude);
    if (!b.valid || !p)
        return {};
    const Layer &layer = b.subdivisions;
    const QString country = containing(b, b.countries, *p);
    const QString prefix = country.isEmpty() ? QString() : country + u'-';
    const QByteArray prefixBytes = prefix.toLatin1();
    bool matches = false;
    const QString found = containing(b, layer, *p, QLatin1StringView(prefixBytes), &matches);
    if (country.isEmpty() || matches)
        return found;

    const double xScale = std::max(std::cos(double(latitude) * std::numbers::pi / 180.0), 0.01);
    const qint64 reachX = qint64(std::ceil(double(SnapDistance) / xScale));
    double best = double(SnapDistance) * double(SnapDistance);
    QString nearest;
    for (qint64 row = rowOf(layer, p->y - SnapDistance); row <= rowOf(layer, p->y + SnapDistance); ++row) {
        for (qint64 column = columnOf(layer, p->x - reachX); column <= columnOf(layer, p->x + reachX); ++column) {
            forEachEntry(b.reader, layer, column, row, [&](qsizetype entry, qint64) {
                const QLatin1StringView code = codeOf(b.reader, layer, entry);
                if (!code.startsWith(QLatin1StringView(prefixBytes)))
                    return true;
                const double d2 = entryDistance2(b.reader, layer, entry, p->x, p->y, xScale);
                if (d2 >= 0 && d2 < best) {
                    best = d2;
                    nearest = code;
                }
                return true;
            });
        }
    }
    return nearest.isEmpty() ? found : nearest;
}

}
