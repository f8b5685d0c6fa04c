// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Internals shared by the in-memory and the streaming tile generator.

#include "tile.h"
#include "tilegenerator.h"

#include <osm/datatypes.h>
#include <osm/geometry.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace OSM {
class AbstractWriter;
}

namespace Vantrel::TileCut {
struct TileIndex {
    uint32_t x = 0;
    uint32_t y = 0;
    bool operator<(const TileIndex &other) const { return std::tie(x, y) < std::tie(other.x, other.y); }
    bool operator==(const TileIndex &other) const = default;
};

// A point of a cut geometry: an existing node (id != 0) or a new border point (id == 0).
struct Point {
    double lat;
    double lon;
    OSM::Id id = 0;
};

struct TileContent {
    std::set<OSM::Id> nodeIds;
    std::vector<OSM::Node> borderNodes;
    std::vector<OSM::Way> ways;
    std::vector<OSM::Relation> relations;
    OSM::Id nextNodeId = -1;
    OSM::Id nextWayId = -1;
    OSM::Id nextRelationId = -1;
};

// Where an element ended up: whole in one tile, or as pieces in several.
struct Placement {
    bool whole = false;
    std::map<TileIndex, std::vector<OSM::Id>> pieces; // tile -> ids of the element or its pieces there
};

inline constexpr int MaxZoom = 24;

inline uint64_t areaTileCount(TileIndex topLeft, TileIndex bottomRight, bool hasArea)
{
    return hasArea ? uint64_t(bottomRight.x - topLeft.x + 1) * uint64_t(bottomRight.y - topLeft.y + 1) : 0;
}

/** Encodes @p tile as the server delivers it, tags in the order of their names so that the
 *  bytes do not depend on where keys happen to lie in memory. */
QString encodeTile(OSM::AbstractWriter &writer, OSM::DataSet &tile, QByteArray &data);
/** Writes @p data to @p path aside and renames it into place; returns an error text or nothing. */
QString storeTile(const QByteArray &data, const QString &path);
QString tilePath(const QString &directory, uint8_t zoom, TileIndex tile);
}

namespace Vantrel {
using namespace TileCut;

class TileGeneratorPrivate
{
public:
    uint8_t zoom = 17;
    OSM::BoundingBox bbox;
    uint64_t maximumTileCount = TileGenerator::DefaultMaximumTileCount;
    int tileCount = 0;
    QString errorMessage;
    double margin = 0.0;
    bool dryRun = false;
    int threads = 0;
    uint64_t memoryBudget = uint64_t(2) << 30;
    QString temporaryDirectory;
    bool resume = false;
    std::function<bool(const QString &, double)> progress;
    uint64_t tilesWritten = 0;
    uint64_t bytesWritten = 0;
    uint64_t temporaryDiskUsed = 0;
    uint64_t refusedTileCount = 0;
    uint64_t freeDiskReserve = uint64_t(1) << 30;

    const OSM::DataSet *dataSet = nullptr;
    OSM::DataSet keys; // holds the keys of the tags we add
    OSM::TagKey mxoidKey;
    OSM::TagKey bboxKey;

    std::map<TileIndex, TileContent> tiles;
    std::unordered_map<OSM::Id, Placement> wayPlacement;
    std::unordered_map<OSM::Id, Placement> relationPlacement;
    std::unordered_set<OSM::Id> relationsInProgress;

    // tile grid borders in coordinate units, cached per column and row
    std::unordered_map<uint32_t, uint32_t> columnMinLon;
    std::unordered_map<uint32_t, uint32_t> rowMinLat;

    void clear()
    {
        tiles.clear();
        wayPlacement.clear();
        relationPlacement.clear();
        relationsInProgress.clear();
        tileCount = 0;
        tilesWritten = 0;
        bytesWritten = 0;
        temporaryDiskUsed = 0;
        refusedTileCount = 0;
        errorMessage.clear();
    }

    uint32_t minLon(uint32_t x)
    {
        auto it = columnMinLon.find(x);
        if (it == columnMinLon.end()) {
            it = columnMinLon.emplace(x, Tile(x, 0, zoom).topLeft().longitude).first;
        }
        return it->second;
    }
    // southern border of row y, which is the northern border of row y + 1
    uint32_t minLat(uint32_t y)
    {
        auto it = rowMinLat.find(y);
        if (it == rowMinLat.end()) {
            it = rowMinLat.emplace(y, Tile(0, y + 1, zoom).topLeft().latitude).first;
        }
        return it->second;
    }
    uint32_t maxLon(uint32_t x) { return minLon(x + 1); }
    uint32_t maxLat(uint32_t y) { return y == 0 ? Tile(0, 0, zoom).topLeft().latitude : minLat(y - 1); }

    // A tile owns [minLon, maxLon) x (minLat, maxLat], so every place belongs to exactly one tile.
    TileIndex tileOf(double lat, double lon)
    {
        const OSM::Coordinate c(static_cast<uint32_t>(std::clamp(lat, 0.0, 4294967294.0)), static_cast<uint32_t>(std::clamp(lon, 0.0, 4294967294.0)));
        const uint32_t maxIndex = (1u << zoom) - 1;
        auto t = Tile::fromCoordinate(std::clamp(c.latF(), -85.0511, 85.0511), std::clamp(c.lonF(), -180.0, 179.9999999), zoom);
        TileIndex idx{std::min(t.x, maxIndex), std::min(t.y, maxIndex)};
        while (idx.x > 0 && lon < minLon(idx.x)) {
            --idx.x;
        }
        while (idx.x < maxIndex && lon >= maxLon(idx.x)) {
            ++idx.x;
        }
        while (idx.y > 0 && lat > maxLat(idx.y)) {
            --idx.y;
        }
        while (idx.y < maxIndex && lat <= minLat(idx.y)) {
            ++idx.y;
        }
        return idx;
    }

    OSM::BoundingBox withMargin(OSM::BoundingBox extent) const
    {
        if (!extent.isValid() || margin <= 0.0) {
            return extent;
        }
        constexpr double MetresPerDegree = 111'320.0;
        const double lat = std::max(std::abs(extent.min.latF()), std::abs(extent.max.latF()));
        const double dLat = margin / MetresPerDegree * 1e7;
        const double dLon = margin / (MetresPerDegree * std::max(std::cos(std::min(lat, 85.0) * M_PI / 180.0), 0.01)) * 1e7;
        const auto grow = [](uint32_t v, double d, double limit) {
            return static_cast<uint32_t>(std::clamp(double(v) + d, 0.0, limit));
        };
        return OSM::BoundingBox(
            OSM::Coordinate(grow(extent.min.latitude, -dLat, 1'800'000'000.0), grow(extent.min.longitude, -dLon, 3'600'000'000.0)),
            OSM::Coordinate(grow(extent.max.latitude, dLat, 1'800'000'000.0), grow(extent.max.longitude, dLon, 3'600'000'000.0)));
    }

    // the tiles of @p area, which is the extent of the data when there is no bounding box
    bool cornersOf(OSM::BoundingBox area, TileIndex &topLeft, TileIndex &bottomRight)
    {
        if (!area.isValid()) {
            return false;
        }
        topLeft = tileOf(area.max.latitude, area.min.longitude);
        bottomRight = tileOf(area.min.latitude, area.max.longitude);
        return true;
    }

    // the tiles of the bounding box, or else of the extent of the data
    bool areaCorners(const OSM::DataSet &data, TileIndex &topLeft, TileIndex &bottomRight)
    {
        OSM::BoundingBox area = bbox;
        if (!area.isValid()) {
            area = withMargin(OSM::boundingBox(data));
        }
        if (!area.isValid()) {
            return false;
        }
        topLeft = tileOf(area.max.latitude, area.min.longitude);
        bottomRight = tileOf(area.min.latitude, area.max.longitude);
        return true;
    }

    bool isWanted(TileIndex t)
    {
        if (!bbox.isValid()) {
            return true;
        }
        const OSM::BoundingBox box(OSM::Coordinate(minLat(t.y), minLon(t.x)), OSM::Coordinate(maxLat(t.y), maxLon(t.x)));
        return OSM::intersects(box, bbox);
    }

    QByteArray bboxValue(OSM::BoundingBox box) const
    {
        return QByteArray::number(box.min.lonF(), 'f', 7) + ',' + QByteArray::number(box.min.latF(), 'f', 7) + ','
            + QByteArray::number(box.max.lonF(), 'f', 7) + ',' + QByteArray::number(box.max.latF(), 'f', 7);
    }

    OSM::Id addBorderNode(TileContent &tile, const Point &p)
    {
        OSM::Node n;
        n.id = tile.nextNodeId--;
        n.coordinate = OSM::Coordinate(static_cast<uint32_t>(std::llround(p.lat)), static_cast<uint32_t>(std::llround(p.lon)));
        tile.borderNodes.push_back(std::move(n));
        return tile.borderNodes.back().id;
    }

    // Adds one piece of @p way to tile @p t.
    void addPiece(const OSM::Way &way, TileIndex t, const std::vector<Point> &points, OSM::BoundingBox wayBox, Placement &placement)
    {
        auto &tile = tiles[t];
        OSM::Way piece;
        piece.id = tile.nextWayId--;
        piece.nodes.reserve(points.size());
        for (const auto &p : points) {
            if (p.id != 0) {
                tile.nodeIds.insert(p.id);
                piece.nodes.push_back(p.id);
            } else {
                piece.nodes.push_back(addBorderNode(tile, p));
            }
        }
        piece.tags = way.tags;
        OSM::setTagValue(piece.tags, mxoidKey, QByteArray::number(way.id));
        OSM::setTagValue(piece.tags, bboxKey, bboxValue(wayBox));
        placement.pieces[t].push_back(piece.id);
        tile.ways.push_back(std::move(piece));
    }

    std::vector<Point> pointsOf(const OSM::Way &way) const
    {
        std::vector<Point> points;
        points.reserve(way.nodes.size());
        for (const auto id : way.nodes) {
            // a node without a position would stretch the cut over the whole world
            if (const auto n = dataSet->node(id); n && n->coordinate.isValid()) {
                points.push_back(Point{double(n->coordinate.latitude), double(n->coordinate.longitude), id});
            }
        }
        return points;
    }

    void cutWay(const OSM::Way &way) { cutPoints(way, pointsOf(way)); }
    void cutPoints(const OSM::Way &way, const std::vector<Point> &points);
    void cutLine(const OSM::Way &way, const std::vector<Point> &points, OSM::BoundingBox box, Placement &placement);
    void cutArea(const OSM::Way &way, const std::vector<Point> &points, OSM::BoundingBox box, Placement &placement);
    bool streamTiles(const QString &inputFile, const QString &directory);
    void placeRelation(const OSM::Relation &rel);
    void placeRelationWithMembers(const OSM::Relation &rel);
    const OSM::Relation *nextUnplacedMember(const OSM::Relation &rel, std::size_t &member);
};
}
