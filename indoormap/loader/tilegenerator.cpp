#include "tilegenerator.h"

#include <osm/element.h>
#include <osm/io.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

using namespace Vantrel;

namespace {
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

constexpr int MaxZoom = 24;
}

namespace Vantrel {
class TileGeneratorPrivate
{
public:
    uint8_t zoom = 17;
    OSM::BoundingBox bbox;
    int tileCount = 0;
    QString errorMessage;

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
            if (const auto n = dataSet->node(id)) {
                points.push_back(Point{double(n->coordinate.latitude), double(n->coordinate.longitude), id});
            }
        }
        return points;
    }

    void cutWay(const OSM::Way &way);
    void cutLine(const OSM::Way &way, const std::vector<Point> &points, OSM::BoundingBox box, Placement &placement);
    void cutArea(const OSM::Way &way, const std::vector<Point> &points, OSM::BoundingBox box, Placement &placement);
    const Placement &placeRelation(const OSM::Relation &rel);
};
}

void TileGeneratorPrivate::cutWay(const OSM::Way &way)
{
    const auto points = pointsOf(way);
    if (points.empty()) {
        return;
    }
    OSM::BoundingBox box;
    std::set<TileIndex> touched;
    for (const auto &p : points) {
        box = OSM::unite(box, OSM::Coordinate(uint32_t(p.lat), uint32_t(p.lon)));
        touched.insert(tileOf(p.lat, p.lon));
    }

    auto &placement = wayPlacement[way.id];
    if (touched.size() == 1) {
        const auto t = *touched.begin();
        auto &tile = tiles[t];
        auto copy = way;
        OSM::setTagValue(copy.tags, bboxKey, bboxValue(box));
        tile.ways.push_back(std::move(copy));
        for (const auto &p : points) {
            tile.nodeIds.insert(p.id);
        }
        placement.whole = true;
        placement.pieces[t].push_back(way.id);
        return;
    }

    if (way.isClosed() && points.size() >= 4 && points.front().id == points.back().id) {
        cutArea(way, points, box, placement);
    } else {
        cutLine(way, points, box, placement);
    }
}

void TileGeneratorPrivate::cutLine(const OSM::Way &way, const std::vector<Point> &points, OSM::BoundingBox box, Placement &placement)
{
    struct Crossing {
        double t;
        int dx;
        int dy;
    };

    auto current = tileOf(points.front().lat, points.front().lon);
    std::vector<Point> piece{points.front()};
    const auto flush = [&]() {
        // a piece made of border points at one place only is an artefact of passing a tile corner
        const bool degenerate = std::all_of(piece.begin(), piece.end(), [&piece](const Point &p) {
            return p.id == 0 && p.lat == piece.front().lat && p.lon == piece.front().lon;
        });
        if (piece.size() >= 2 && !degenerate) {
            addPiece(way, current, piece, box, placement);
        }
        piece.clear();
    };

    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto &a = points[i - 1];
        const auto &b = points[i];
        const auto ta = current;
        const auto tb = tileOf(b.lat, b.lon);
        if (tb == ta) {
            piece.push_back(b);
            continue;
        }

        std::vector<Crossing> crossings;
        if (tb.x > ta.x) {
            for (auto x = ta.x + 1; x <= tb.x; ++x) {
                crossings.push_back({(minLon(x) - a.lon) / (b.lon - a.lon), 1, 0});
            }
        } else {
            for (auto x = ta.x; x > tb.x; --x) {
                crossings.push_back({(minLon(x) - a.lon) / (b.lon - a.lon), -1, 0});
            }
        }
        if (tb.y > ta.y) {
            for (auto y = ta.y; y < tb.y; ++y) {
                crossings.push_back({(minLat(y) - a.lat) / (b.lat - a.lat), 0, 1});
            }
        } else {
            for (auto y = ta.y; y > tb.y; --y) {
                crossings.push_back({(minLat(y - 1) - a.lat) / (b.lat - a.lat), 0, -1});
            }
        }
        std::stable_sort(crossings.begin(), crossings.end(), [](const Crossing &c1, const Crossing &c2) {
            return c1.t < c2.t;
        });

        for (const auto &c : crossings) {
            const double t = std::clamp(c.t, 0.0, 1.0);
            Point border{a.lat + t * (b.lat - a.lat), a.lon + t * (b.lon - a.lon), 0};
            if (c.dx != 0) {
                border.lon = minLon(c.dx > 0 ? current.x + 1 : current.x);
            } else {
                border.lat = minLat(c.dy > 0 ? current.y : current.y - 1);
            }
            piece.push_back(border);
            flush();
            current.x += c.dx;
            current.y += c.dy;
            piece.push_back(border);
        }
        current = tb; // rounding at corners must not leave us in the wrong tile
        piece.push_back(b);
    }
    flush();
}

namespace {
// One Sutherland-Hodgman stage: keeps the part of @p ring where inside() holds.
template <typename Inside, typename Intersect>
std::vector<Point> clipStage(const std::vector<Point> &ring, Inside inside, Intersect intersect)
{
    std::vector<Point> out;
    if (ring.empty()) {
        return out;
    }
    out.reserve(ring.size() + 4);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto &cur = ring[i];
        const auto &prev = ring[(i + ring.size() - 1) % ring.size()];
        const bool curIn = inside(cur);
        const bool prevIn = inside(prev);
        if (curIn) {
            if (!prevIn) {
                out.push_back(intersect(prev, cur));
            }
            out.push_back(cur);
        } else if (prevIn) {
            out.push_back(intersect(prev, cur));
        }
    }
    return out;
}

bool onOneBorderLine(const Point &p, const Point &q, const Point &r)
{
    return p.id == 0 && q.id == 0 && r.id == 0 && ((p.lon == q.lon && q.lon == r.lon) || (p.lat == q.lat && q.lat == r.lat));
}

bool strictlyBetween(double a, double x, double b)
{
    return (a < x && x < b) || (b < x && x < a);
}

// Clipping a ring that leaves the tile and comes back across another border leaves zero-width
// spikes along the border (out to a corner and back); they are not part of the area.
std::vector<Point> removeBorderSpikes(std::vector<Point> ring)
{
    for (bool changed = true; changed && ring.size() >= 3;) {
        changed = false;
        for (std::size_t i = 0; i < ring.size() && ring.size() >= 3; ++i) {
            const auto &p = ring[(i + ring.size() - 1) % ring.size()];
            const auto &q = ring[i];
            const auto &r = ring[(i + 1) % ring.size()];
            if (!onOneBorderLine(p, q, r)) {
                continue;
            }
            const bool between = p.lon == q.lon && q.lon == r.lon ? strictlyBetween(p.lat, q.lat, r.lat) : strictlyBetween(p.lon, q.lon, r.lon);
            if (!between) {
                ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
                --i;
            }
        }
    }
    return ring;
}

double ringArea(const std::vector<Point> &ring)
{
    double area = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto &a = ring[i];
        const auto &b = ring[(i + 1) % ring.size()];
        area += a.lon * b.lat - b.lon * a.lat;
    }
    return area / 2.0;
}

Point onLongitude(const Point &a, const Point &b, double lon)
{
    const double t = (lon - a.lon) / (b.lon - a.lon);
    return Point{a.lat + t * (b.lat - a.lat), lon, 0};
}
Point onLatitude(const Point &a, const Point &b, double lat)
{
    const double t = (lat - a.lat) / (b.lat - a.lat);
    return Point{lat, a.lon + t * (b.lon - a.lon), 0};
}
}

void TileGeneratorPrivate::cutArea(const OSM::Way &way, const std::vector<Point> &points, OSM::BoundingBox box, Placement &placement)
{
    std::vector<Point> ring(points.begin(), points.end() - 1);
    const auto t1 = tileOf(box.max.latitude, box.min.longitude);
    const auto t2 = tileOf(box.min.latitude, box.max.longitude);
    for (auto x = t1.x; x <= t2.x; ++x) {
        const double west = minLon(x);
        const double east = maxLon(x);
        auto column = clipStage(ring, [west](const Point &p) { return p.lon >= west; }, [west](const Point &a, const Point &b) { return onLongitude(a, b, west); });
        column = clipStage(column, [east](const Point &p) { return p.lon < east; }, [east](const Point &a, const Point &b) { return onLongitude(a, b, east); });
        if (column.size() < 3) {
            continue;
        }
        for (auto y = t1.y; y <= t2.y; ++y) {
            const double south = minLat(y);
            const double north = maxLat(y);
            auto cell = clipStage(column, [south](const Point &p) { return p.lat > south; }, [south](const Point &a, const Point &b) { return onLatitude(a, b, south); });
            cell = clipStage(cell, [north](const Point &p) { return p.lat <= north; }, [north](const Point &a, const Point &b) { return onLatitude(a, b, north); });

            // Border points that fall onto a node lying exactly on the tile border stay: the
            // neighbouring tile has its partner there, and the reassembly needs both to join.
            auto clean = removeBorderSpikes(std::move(cell));
            const bool onlyBorder = std::all_of(clean.begin(), clean.end(), [](const Point &p) {
                return p.id == 0;
            });
            if (onlyBorder && std::abs(ringArea(clean)) < 1.0) {
                continue; // a ghost of the clipping, running along the tile border and back
            }
            if (clean.size() < 3) {
                continue;
            }
            clean.push_back(clean.front());
            // the closing point must be the same node, not a second border node at that place
            addPiece(way, TileIndex{x, y}, clean, box, placement);
            auto &nodes = tiles[TileIndex{x, y}].ways.back().nodes;
            if (clean.front().id == 0) {
                tiles[TileIndex{x, y}].borderNodes.pop_back();
                ++tiles[TileIndex{x, y}].nextNodeId;
                nodes.back() = nodes.front();
            }
        }
    }
}

const Placement &TileGeneratorPrivate::placeRelation(const OSM::Relation &rel)
{
    if (const auto it = relationPlacement.find(rel.id); it != relationPlacement.end()) {
        return it->second;
    }
    static const Placement none;
    if (relationsInProgress.count(rel.id)) {
        return none; // a cycle: the inner reference cannot point to a piece
    }
    relationsInProgress.insert(rel.id);

    // members first, so that their pieces exist (and come earlier in the tile) when this relation refers to them
    std::set<TileIndex> touched;
    for (const auto &m : rel.members) {
        switch (m.type()) {
        case OSM::Type::Node:
            if (const auto n = dataSet->node(m.id)) {
                touched.insert(tileOf(n->coordinate.latitude, n->coordinate.longitude));
            }
            break;
        case OSM::Type::Way:
            if (const auto it = wayPlacement.find(m.id); it != wayPlacement.end()) {
                for (const auto &[t, ids] : it->second.pieces) {
                    touched.insert(t);
                }
            }
            break;
        case OSM::Type::Relation:
            if (const auto child = dataSet->relation(m.id)) {
                for (const auto &[t, ids] : placeRelation(*child).pieces) {
                    touched.insert(t);
                }
            }
            break;
        case OSM::Type::Null:
            break;
        }
    }

    Placement placement;
    OSM::BoundingBox box;
    for (const auto &t : touched) {
        box = OSM::unite(box, OSM::BoundingBox(OSM::Coordinate(minLat(t.y), minLon(t.x)), OSM::Coordinate(maxLat(t.y), maxLon(t.x))));
    }
    // the exact box of the relation: the union of its members' extents
    OSM::BoundingBox exact;
    for (const auto &m : rel.members) {
        if (m.type() == OSM::Type::Node) {
            if (const auto n = dataSet->node(m.id)) {
                exact = OSM::unite(exact, n->coordinate);
            }
        } else if (m.type() == OSM::Type::Way) {
            if (const auto w = dataSet->way(m.id)) {
                for (const auto id : w->nodes) {
                    if (const auto n = dataSet->node(id)) {
                        exact = OSM::unite(exact, n->coordinate);
                    }
                }
            }
        }
    }
    if (!exact.isValid()) {
        exact = box;
    }

    if (touched.size() == 1) {
        const auto t = *touched.begin();
        auto copy = rel;
        OSM::setTagValue(copy.tags, bboxKey, bboxValue(exact));
        tiles[t].relations.push_back(std::move(copy));
        placement.whole = true;
        placement.pieces[t].push_back(rel.id);
    } else {
        for (const auto &t : touched) {
            auto &tile = tiles[t];
            OSM::Relation piece;
            piece.id = tile.nextRelationId--;
            for (const auto &m : rel.members) {
                const Placement *memberPlacement = nullptr;
                if (m.type() == OSM::Type::Node) {
                    const auto n = dataSet->node(m.id);
                    if (n && tileOf(n->coordinate.latitude, n->coordinate.longitude) == t) {
                        piece.members.push_back(m);
                    }
                    continue;
                }
                if (m.type() == OSM::Type::Way) {
                    const auto it = wayPlacement.find(m.id);
                    memberPlacement = it != wayPlacement.end() ? &it->second : nullptr;
                } else if (m.type() == OSM::Type::Relation) {
                    const auto it = relationPlacement.find(m.id);
                    memberPlacement = it != relationPlacement.end() ? &it->second : nullptr;
                }
                if (!memberPlacement) {
                    continue;
                }
                const auto it = memberPlacement->pieces.find(t);
                if (it == memberPlacement->pieces.end()) {
                    continue;
                }
                for (const auto id : it->second) {
                    auto member = m;
                    member.id = id;
                    piece.members.push_back(member);
                }
            }
            piece.tags = rel.tags;
            OSM::setTagValue(piece.tags, mxoidKey, QByteArray::number(rel.id));
            OSM::setTagValue(piece.tags, bboxKey, bboxValue(exact));
            placement.pieces[t].push_back(piece.id);
            tile.relations.push_back(std::move(piece));
        }
    }

    relationsInProgress.erase(rel.id);
    return relationPlacement.emplace(rel.id, std::move(placement)).first->second;
}

TileGenerator::TileGenerator() : d(std::make_unique<TileGeneratorPrivate>())
{
    d->mxoidKey = d->keys.makeTagKey("mx:oid");
    d->bboxKey = d->keys.makeTagKey("bBox");
}

TileGenerator::~TileGenerator() = default;

void TileGenerator::setZoom(uint8_t z)
{
    d->zoom = std::min<uint8_t>(z, MaxZoom);
    d->columnMinLon.clear();
    d->rowMinLat.clear();
}

void TileGenerator::setBoundingBox(OSM::BoundingBox bbox)
{
    d->bbox = bbox;
}

bool TileGenerator::generate(const OSM::DataSet &dataSet, const std::function<bool(const Tile &, const OSM::DataSet &)> &sink)
{
    d->clear();
    d->dataSet = &dataSet;

    for (const auto &node : dataSet.nodes) {
        if (node.coordinate.isValid()) {
            d->tiles[d->tileOf(node.coordinate.latitude, node.coordinate.longitude)].nodeIds.insert(node.id);
        }
    }
    for (const auto &way : dataSet.ways) {
        d->cutWay(way);
    }
    for (const auto &rel : dataSet.relations) {
        d->placeRelation(rel);
    }

    // a server answers for every tile of its area, also where there is no data
    OSM::BoundingBox area = d->bbox;
    if (!area.isValid()) {
        for (const auto &node : dataSet.nodes) {
            area = OSM::unite(area, node.coordinate);
        }
    }
    if (area.isValid()) {
        const auto topLeft = d->tileOf(area.max.latitude, area.min.longitude);
        const auto bottomRight = d->tileOf(area.min.latitude, area.max.longitude);
        for (auto x = topLeft.x; x <= bottomRight.x; ++x) {
            for (auto y = topLeft.y; y <= bottomRight.y; ++y) {
                d->tiles[TileIndex{x, y}];
            }
        }
    }

    for (auto &[index, content] : d->tiles) {
        if (!d->isWanted(index)) {
            continue;
        }
        OSM::DataSet tile;
        tile.nodes.reserve(content.nodeIds.size() + content.borderNodes.size());
        for (const auto id : content.nodeIds) {
            if (const auto n = dataSet.node(id)) {
                tile.nodes.push_back(*n);
            }
        }
        tile.nodes.insert(tile.nodes.end(), content.borderNodes.begin(), content.borderNodes.end());
        std::sort(tile.nodes.begin(), tile.nodes.end());
        tile.ways = std::move(content.ways);
        std::sort(tile.ways.begin(), tile.ways.end());
        // kept in creation order: members come before the relations containing them
        tile.relations = std::move(content.relations);
        ++d->tileCount;
        if (!sink(Tile(index.x, index.y, d->zoom), tile)) {
            return false;
        }
    }
    d->tiles.clear();
    return true;
}

bool TileGenerator::writeTiles(const OSM::DataSet &dataSet, const QString &directory)
{
    return generate(dataSet, [this, &directory](const Tile &tile, const OSM::DataSet &tileData) {
        auto writer = OSM::IO::writerForFileName(u".o5m");
        if (!writer) {
            d->errorMessage = QStringLiteral("no o5m writer available");
            return false;
        }
        const auto path = QStringLiteral("%1/%2/%3/%4.o5m").arg(directory).arg(tile.z).arg(tile.x).arg(tile.y);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // written aside and renamed, so that a server never hands out half a tile; no sync per file,
        // which would make cutting a city take minutes
        QFile f(path + QLatin1String(".part"));
        if (!f.open(QFile::WriteOnly)) {
            d->errorMessage = QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
        writer->write(tileData, &f);
        f.close();
        QFile::remove(path);
        if (f.error() != QFileDevice::NoError || !f.rename(path)) {
            d->errorMessage = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
            f.remove();
            return false;
        }
        return true;
    });
}

int TileGenerator::tileCount() const
{
    return d->tileCount;
}

bool TileGenerator::hasError() const
{
    return !d->errorMessage.isEmpty();
}

QString TileGenerator::errorMessage() const
{
    return d->errorMessage;
}
