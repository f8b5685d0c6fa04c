// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tile.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Vantrel;

// Converts between geographic coordinates and tile addresses in the Web Mercator scheme, where
// zoom z splits the world into 2^z columns and rows. Corners and boxes come from the inverse
// projection, and moves between zoom levels are plain shifts, as each level halves a tile in both
// directions.
Tile Tile::fromCoordinate(double lat, double lon, uint8_t z)
{
    const double n = std::exp2(z);
    const double latRad = lat * std::numbers::pi / 180.0;
    // outside input (poles, NaN, longitudes past 180) must give a valid tile, never an out-of-range conversion
    const auto index = [n](double v) {
        return std::isfinite(v) ? static_cast<uint32_t>(std::clamp(std::floor(v), 0.0, n - 1.0)) : 0u;
    };
    Tile t;
    t.x = index((lon + 180.0) / 360.0 * n);
    // Row 0 lies at the northern edge. At zoom 1 the equator gives (1 - 0) / 2 * 2 = 1, the
    // southern row.
    t.y = index((1.0 - std::asinh(std::tan(latRad)) / std::numbers::pi) / 2.0 * n);
    t.z = z;
    return t;
}

OSM::Coordinate Tile::topLeft() const
{
    const double n = std::exp2(z);
    const double lon = x / n * 360.0 - 180.0;
    const double c = std::numbers::pi - 2.0 * std::numbers::pi * y / n;
    const double lat = std::atan((std::exp(c) - std::exp(-c)) / 2.0) * 180.0 / std::numbers::pi;
    return OSM::Coordinate(lat, lon);
}

OSM::BoundingBox Tile::boundingBox() const
{
    const auto tl = topLeft();
    // The south-east corner is the north-west corner of the diagonal neighbour; in the last column
    // x + 1 equals 2^z, which gives longitude 180.
    const auto br = Tile(x + 1, y + 1, z).topLeft();
    return OSM::BoundingBox(OSM::Coordinate(br.latitude, tl.longitude), OSM::Coordinate(tl.latitude, br.longitude));
}

Tile Tile::topLeftAtZ(uint8_t z2) const
{
    if (z2 == z) {
        return *this;
    }
    if (z2 < z) {
        return Tile(x >> (z - z2), y >> (z - z2), z2);
    }
    return Tile(x << (z2 - z), y << (z2 - z), z2);
}

Tile Tile::bottomRightAtZ(uint8_t z2) const
{
    if (z2 <= z) {
        return topLeftAtZ(z2);
    }
    // From zoom 16 to 17 f is 2: column 5 covers 10 and 11, and (5 + 1) * 2 - 1 = 11.
    const uint32_t f = 1u << (z2 - z);
    return Tile((x + 1) * f - 1, (y + 1) * f - 1, z2);
}

QDebug Vantrel::operator<<(QDebug debug, const Tile &tile)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Tile(" << int(tile.z) << '/' << tile.x << '/' << tile.y << ')';
    return debug;
}
