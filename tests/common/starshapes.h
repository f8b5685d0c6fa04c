// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Star-shaped rings around a centre, cut into tiles as the tile server does and joined again:
// the pieces the reassembly test and its fuzzer share. Positions are in raw coordinate units.

#include <indoormap/loader/tile.h>
#include <indoormap/loader/tilegenerator.h>
#include <indoormap/loader/tolverngeometryassembler.h>

#include <osm/datatypes.h>
#include <osm/o5mparser.h>
#include <osm/o5mwriter.h>

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace StarShapes {

using Point = std::pair<double, double>; // lat, lon

inline double angleOf(Point p, double lat, double lon)
{
    return std::atan2(p.first - lat, p.second - lon);
}

// @p a turned by whole turns to within half a turn of @p near
inline double unwrap(double a, double near)
{
    return a + 2.0 * std::numbers::pi * std::round((near - a) / (2.0 * std::numbers::pi));
}

// the one of the sorted grid @p lines closest to @p v
template <typename T>
double nearest(const std::vector<T> &lines, double v)
{
    const auto it = std::lower_bound(lines.begin(), lines.end(), v);
    if (it == lines.begin()) {
        return double(*it);
    }
    if (it == lines.end() || v - double(*(it - 1)) < double(*it) - v) {
        return double(*(it - 1));
    }
    return double(*it);
}

// radius of the disc around the centre inside the ring
inline double insideRadius(const std::vector<Point> &ring, double lat, double lon)
{
    double r = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto &[aLat, aLon] = ring[i];
        const auto &[bLat, bLon] = ring[(i + 1) % ring.size()];
        const double dx = bLon - aLon;
        const double dy = bLat - aLat;
        const double t = std::clamp(((lon - aLon) * dx + (lat - aLat) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        r = std::min(r, std::hypot(aLon + t * dx - lon, aLat + t * dy - lat));
    }
    return r;
}

// @p ring as a closed way, its nodes numbered on from those already in @p ds
inline void addWay(OSM::DataSet &ds, OSM::Id wayId, const std::vector<Point> &ring)
{
    OSM::Way way;
    way.id = wayId;
    for (const auto &[pLat, pLon] : ring) {
        OSM::Node n;
        n.id = OSM::Id(ds.nodes.size()) + 1;
        n.coordinate = OSM::Coordinate(uint32_t(pLat), uint32_t(pLon));
        ds.nodes.push_back(n);
        way.nodes.push_back(n.id);
    }
    way.nodes.push_back(way.nodes.front());
    ds.ways.push_back(std::move(way));
}

inline OSM::Member wayMember(OSM::DataSet &ds, OSM::Id id, const char *role)
{
    OSM::Member m;
    m.id = id;
    m.setType(OSM::Type::Way);
    m.setRole(ds.makeRole(role));
    return m;
}

// Cuts @p original into tiles of @p zoom and reads them back in an order that @p random shuffles;
// @p loaded grows by the area of every tile.
template <typename Random>
OSM::DataSet reassemble(const OSM::DataSet &original, uint8_t zoom, Random &&random, OSM::BoundingBox &loaded)
{
    std::vector<QByteArray> tiles;
    Vantrel::TileGenerator gen;
    gen.setZoom(zoom);
    gen.generate(original, [&](const Vantrel::Tile &tile, const OSM::DataSet &data) {
        QByteArray o5m;
        QBuffer io(&o5m);
        io.open(QIODevice::WriteOnly);
        OSM::O5mWriter().write(data, &io);
        tiles.push_back(std::move(o5m));
        loaded = OSM::unite(loaded, tile.boundingBox());
        return true;
    });
    for (auto i = tiles.size(); i > 1; --i) {
        std::swap(tiles[i - 1], tiles[random() % i]);
    }

    OSM::DataSet result;
    Vantrel::TolvernGeometryAssembler assembler;
    assembler.setDataSet(&result);
    OSM::DataSetMergeBuffer buffer;
    OSM::O5mParser parser(&result);
    parser.setMergeBuffer(&buffer);
    for (const auto &tile : tiles) {
        parser.read(reinterpret_cast<const uint8_t *>(tile.constData()), tile.size());
        assembler.merge(&buffer);
    }
    assembler.finalize();
    return result;
}

}
