// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/datatypes.h>

#include <QDateTime>
#include <QMetaType>

#include <cstdint>

namespace Vantrel {

/** A web-map tile address (x east-, y southwards from the north-west corner), plus until when it must stay cached. */
class VANTREL_EXPORT Tile
{
public:
    Tile() = default;
    Tile(uint32_t column, uint32_t row, uint8_t zoom)
        : x(column)
        , y(row)
        , z(zoom)
    {
    }

    [[nodiscard]] static Tile fromCoordinate(double lat, double lon, uint8_t z);

    [[nodiscard]] OSM::Coordinate topLeft() const;
    [[nodiscard]] OSM::BoundingBox boundingBox() const;

    /** The tile at zoom @p z2 containing this tile's north-west corner. */
    [[nodiscard]] Tile topLeftAtZ(uint8_t z2) const;
    /** The tile at zoom @p z2 containing this tile's south-east corner (inside the tile). */
    [[nodiscard]] Tile bottomRightAtZ(uint8_t z2) const;

    /** Address equality; ttl does not take part. */
    bool operator==(const Tile &other) const { return x == other.x && y == other.y && z == other.z; }

    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t z = 0;
    QDateTime ttl;
};

VANTREL_EXPORT QDebug operator<<(QDebug debug, const Tile &tile);

}

Q_DECLARE_METATYPE(Vantrel::Tile)
