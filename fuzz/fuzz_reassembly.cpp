// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Builds an area (or a multipolygon with holes) from the input, cuts it into tiles as the tile
// server does, joins the tiles again in an order also taken from the input, and checks that every
// ring comes back as it was: the same nodes in the same order, with no border node left over.
#include "starshapes.h"

#include <indoormap/loader/tile.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

using namespace Vantrel;

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Hands out the fuzz input byte by byte and zeros once it is used up, so every input, even an
// empty one, gives a complete shape. Each read moves the position, so adding or reordering reads
// changes the shape that a stored input stands for.
class Input
{
public:
    Input(const uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
    // From 0 to 255/256, never 1.
    double unit() { return byte() / 256.0; }

private:
    const uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

using StarShapes::angleOf;
using StarShapes::nearest;
using StarShapes::Point;
using StarShapes::unwrap;

// Draws rings as corners at rising angles around a centre, many of them moved onto or near tile
// borders, where cutting and joining is hardest. make() is the entry; all choices come from the
// shared Input.
class ShapeMaker
{
public:
    ShapeMaker(Input &in, uint8_t zoom)
        : m_in(in)
    {
        const uint32_t n = 1u << zoom;
        // A fixed place on the map, as fractions of the tile grid. At zoom 15, n is 32768 and the
        // tile is 17570/11750.
        m_origin = Tile(uint32_t(0.5362 * n), uint32_t(0.3586 * n), zoom);
        for (uint32_t i = 0; i <= 2 * Reach; ++i) {
            m_lons.push_back(double(Tile(m_origin.x - Reach + i, 0, zoom).topLeft().longitude));
            m_lats.push_back(double(Tile(0, m_origin.y - Reach + i, zoom).topLeft().latitude));
        }
        // Tile rows count southwards, so the latitudes were collected in falling order; this makes
        // them ascend like the longitudes.
        std::sort(m_lats.begin(), m_lats.end());
        // Index Reach is the left edge of m_origin itself. The width serves as the length unit in
        // both directions.
        m_tileWidth = m_lons[Reach + 1] - m_lons[Reach];
    }

    OSM::DataSet make()
    {
        OSM::DataSet ds;
        m_ds = &ds;
        const auto topLeft = m_origin.topLeft();
        const double lat = double(topLeft.latitude) - m_in.unit() * m_tileWidth;
        const double lon = double(topLeft.longitude) + m_in.unit() * m_tileWidth;
        // From 0.05 to about 4.5 tile widths, so a shape may fit into one tile or spread over
        // many.
        const double radius = m_tileWidth * (0.05 + 4.5 * m_in.unit());
        const auto outer = addRing(1000, lat, lon, radius * (0.1 + 0.8 * m_in.unit()), radius, 3 + m_in.byte() % 48);
        const int holes = m_in.byte() % 3;
        if (holes == 0 || outer.empty()) {
            // Without holes the closed way is the area, so it carries the tag itself; otherwise
            // the relation does.
            OSM::setTagValue(ds.ways.back().tags, ds.makeTagKey("building"), "yes");
            return ds;
        }
        const double room = 0.9 * StarShapes::insideRadius(outer, lat, lon);
        OSM::Relation rel;
        rel.id = 5000;
        rel.members.push_back(member(1000, "outer"));
        if (holes == 1) {
            addRing(1001, lat, lon, room * 0.2, room, 3 + m_in.byte() % 24);
            rel.members.push_back(member(1001, "inner"));
        } else {
            const double angle = m_in.unit() * 2.0 * std::numbers::pi;
            for (int i = 0; i < 2; ++i) {
                const double sign = i ? -1.0 : 1.0;
                // The holes lie on opposite sides of the centre, each room / 2 away and up to 0.45
                // room in radius. Before corners are snapped, that leaves 0.1 room between them
                // and 0.05 room to the outside.
                addRing(1001 + i, lat + sign * room / 2.0 * std::sin(angle), lon + sign * room / 2.0 * std::cos(angle), room * 0.1, room * 0.45,
                        3 + m_in.byte() % 16);
                rel.members.push_back(member(1001 + i, "inner"));
            }
        }
        OSM::setTagValue(rel.tags, ds.makeTagKey("type"), "multipolygon");
        OSM::setTagValue(rel.tags, ds.makeTagKey("building"), "yes");
        ds.relations.push_back(std::move(rel));
        return ds;
    }

private:
    OSM::Member member(OSM::Id id, const char *role) const { return StarShapes::wayMember(*m_ds, id, role); }

    // a corner, often put on or next to the tile grid; it must stay between its neighbours as seen from the centre
    Point place(double lat, double lon, double angle, double r, double from, double to, const std::vector<Point> &ring)
    {
        // Points are latitude first, so the sine goes with first. Rounding gives whole coordinate
        // units.
        const Point free{std::round(lat + r * std::sin(angle)), std::round(lon + r * std::cos(angle))};
        Point snapped = free;
        const auto offset = [this]() {
            // Between -4 and 4 units off the grid line.
            return double(int(m_in.byte() % 9) - 4);
        };
        switch (m_in.byte() % 8) {
        case 0:
            snapped = {nearest(m_lats, free.first), nearest(m_lons, free.second)};
            break;
        case 1:
            snapped = {nearest(m_lats, free.first) + offset(), nearest(m_lons, free.second) + offset()};
            break;
        case 2:
            snapped.first = nearest(m_lats, free.first);
            break;
        case 3:
            snapped.second = nearest(m_lons, free.second);
            break;
        case 4: // an edge along a meridian or parallel
            if (!ring.empty() && m_in.byte() % 2) {
                snapped.first = ring.back().first;
            } else if (!ring.empty()) {
                snapped.second = ring.back().second;
            }
            break;
        default:
            // Values 5 to 7 keep the free position, as does case 4 for the first corner, which has
            // no neighbour yet.
            return free;
        }
        const auto a = unwrap(angleOf(snapped, lat, lon), angle);
        const double d = std::hypot(snapped.first - lat, snapped.second - lon);
        // Corners closer than the tolerance for border nodes, or a spike thinner than a unit, leave the
        // order of the corners open: the tiles of either order are the same.
        const auto apart = [&snapped](const Point &p) {
            return std::hypot(snapped.first - p.first, snapped.second - p.second) > 8.0;
        };
        // A snapped corner is kept only if it lies strictly between its neighbours' angles, more
        // than 4 units from the centre, where angles get unreliable, not far beyond the wanted
        // radius, and more than 8 units from the previous and the first corner. Otherwise the free
        // position is used.
        const bool between = a > from + 1e-6 && a < to - 1e-6 && d > 4.0 && d < 2.0 * r + m_tileWidth
            && (ring.empty() || (apart(ring.back()) && apart(ring.front())));
        return between ? snapped : free;
    }

    // Returns the ring without a repeated first corner, after adding it to the data set as a way.
    // Never empty: a ring that fails the checks is replaced by a triangle.
    std::vector<Point> addRing(OSM::Id wayId, double lat, double lon, double minRadius, double maxRadius, int corners)
    {
        // too small a ring gets corners at the same place, which is no ring
        minRadius = std::max(minRadius, 8.0 * corners);
        maxRadius = std::max(maxRadius, minRadius);
        const double step = 2.0 * std::numbers::pi / corners;
        std::vector<double> angles;
        for (int i = 0; i < corners; ++i) {
            // The shift stays below half a step, so angles always rise and neighbours are less
            // than half a turn apart. With 3 corners they fall into 0-60, 120-180 and 240-300
            // degrees.
            angles.push_back(step * (i + 0.5 * m_in.unit()));
        }
        std::vector<Point> ring;
        for (int i = 0; i < corners; ++i) {
            // The lower limit is where the previous corner really ended up, not where it was
            // planned, as snapping may have moved it.
            const double from = i == 0 ? angles[0] - step / 2.0 : unwrap(angleOf(ring.back(), lat, lon), angles[i - 1]);
            // The next corner isn't placed yet, so its planned angle is the limit. The last corner
            // is limited by the first one, a full turn later.
            const double to = i + 1 < corners ? angles[i + 1] : unwrap(angleOf(ring.front(), lat, lon), angles[0]) + 2.0 * std::numbers::pi;
            const double r = minRadius + (maxRadius - minRadius) * m_in.unit();
            ring.push_back(place(lat, lon, angles[i], r, from, to, ring));
        }
        // rounding must not have put two corners onto one place or turned the ring around the centre
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto &a = ring[i];
            const auto &b = ring[(i + 1) % ring.size()];
            const auto &c = ring[(i + 2) % ring.size()];
            // Positive if b follows a counterclockwise around the centre. With the centre at 0, a
            // at longitude 10 and b at latitude 10, it is 10 * 10 - 0 = 100.
            const double turn = (a.second - lon) * (b.first - lat) - (b.second - lon) * (a.first - lat);
            // Zero if the three corners are on one line. The condition below then looks at the
            // direction: longitudes 0, 10, 5 double back (10 * -5 = -50) and are rejected, while
            // 0, 10, 20 go straight on and are kept.
            const double bend = (b.second - a.second) * (c.first - b.first) - (c.second - b.second) * (b.first - a.first);
            if (a == b || turn <= 0.0
                || (bend == 0.0 && (b.second - a.second) * (c.second - b.second) + (b.first - a.first) * (c.first - b.first) <= 0.0)) {
                ring.clear();
                break;
            }
        }
        if (ring.empty()) {
            // minRadius is at least 24 here, so the three corners stay apart.
            ring = {{std::round(lat - minRadius), std::round(lon - minRadius)},
                    {std::round(lat - minRadius), std::round(lon + minRadius)},
                    {std::round(lat + minRadius), std::round(lon)}};
        }
        // Only after the check above, which accepts counterclockwise rings alone. Both directions
        // must survive the tiles.
        if (m_in.byte() % 2) {
            std::reverse(ring.begin(), ring.end());
        }
        StarShapes::addWay(*m_ds, wayId, ring);
        return ring;
    }

    static constexpr uint32_t Reach = 12;
    Input &m_in;
    Tile m_origin;
    std::vector<double> m_lons;
    std::vector<double> m_lats;
    double m_tileWidth = 0.0;
    // Points to the local data set of make(), so it is valid only while that runs.
    OSM::DataSet *m_ds = nullptr;
};

// Compares closed rings regardless of their starting node, but not of direction. For 2 3 1 2
// against 1 2 3 1, the closing nodes are dropped and 2 3 1 is rotated to 1 2 3, which matches.
bool sameRing(std::vector<OSM::Id> ring, std::vector<OSM::Id> expected)
{
    if (ring.size() != expected.size() || ring.size() < 2 || ring.front() != ring.back()) {
        return false;
    }
    ring.pop_back();
    expected.pop_back();
    const auto it = std::find(ring.begin(), ring.end(), expected.front());
    if (it == ring.end()) {
        return false;
    }
    std::rotate(ring.begin(), it, ring.end());
    return ring == expected;
}

// Prints both node lists and aborts. A null result, for a way that is missing altogether, prints
// as an empty list.
void fail(const char *what, const OSM::Way &original, const OSM::Way *result)
{
    std::fprintf(stderr, "way %lld: %s\noriginal:", static_cast<long long>(original.id), what);
    for (const auto id : original.nodes) {
        std::fprintf(stderr, " %lld", static_cast<long long>(id));
    }
    std::fprintf(stderr, "\nresult:  ");
    for (const auto id : result ? result->nodes : std::vector<OSM::Id>{}) {
        std::fprintf(stderr, " %lld", static_cast<long long>(id));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Input in(data, size);
    // Zoom 15 to 18.
    const uint8_t zoom = 15 + in.byte() % 4;
    ShapeMaker maker(in, zoom);
    // The shape takes its bytes first; what remains decides the tile order, and picks are 0 once
    // the input is used up.
    const auto original = maker.make();

    // the tiles arrive in an order the input picks
    const auto pick = [&in]() {
        return in.word();
    };
    OSM::BoundingBox loaded;
    const auto result = StarShapes::reassemble(original, zoom, pick, loaded);

    for (const auto &way : original.ways) {
        const auto r = result.way(way.id);
        if (!r) {
            fail("missing", way, r);
        }
        if (!sameRing(r->nodes, way.nodes)) {
            fail("ring differs", way, r);
        }
    }
    // every piece joined, so only the original ways are left
    if (result.ways.size() != original.ways.size()) {
        for (const auto &way : result.ways) {
            // Pieces that were not joined have negative ids; the first one is reported. Any other
            // surplus or lack of ways ends in the plain abort below.
            if (way.id < 0) {
                fail("piece left over", way, &way);
            }
        }
        std::abort();
    }
    return 0;
}
