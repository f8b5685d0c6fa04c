// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tilegenerator.h"

#include <osm/abstractwriter.h>
#include <osm/element.h>
#include <osm/io.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

using namespace Vantrel;

#include "tilegenerator_p.h"

namespace {
constexpr int MaxTempNameAttempts = 100;
}

void TileGeneratorPrivate::cutPoints(const OSM::Way &way, const std::vector<Point> &points)
{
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
double ringArea(const std::vector<Point> &ring)
{
    if (ring.empty()) {
        return 0.0;
    }
    // relative to one corner: products of whole coordinates (about 2^31 each) lose the area of small rings
    const auto &o = ring.front();
    double area = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto &a = ring[i];
        const auto &b = ring[(i + 1) % ring.size()];
        area += (a.lon - o.lon) * (b.lat - o.lat) - (b.lon - o.lon) * (a.lat - o.lat);
    }
    return area / 2.0;
}

// Clips rings to one tile, keeping every separate part inside it as a ring of its own.
//
// A tile owns its western and northern border but not the eastern and southern one. The
// geometry therefore uses the tile moved by a fraction of a unit to the west and north: no node
// (all on whole units) lies on that outline, a node on a tile border is inside exactly the tile
// that owns it, and the neighbouring tiles see the same crossings, in the same order. Border
// points are put on the true tile border.
class RectClipper
{
public:
    RectClipper(double west, double east, double south, double north)
        : m_west(west)
        , m_east(east)
        , m_south(south)
        , m_north(north)
        , m_xmin(west - Shift)
        , m_xmax(east - Shift)
        , m_ymin(south + Shift)
        , m_ymax(north + Shift)
    {
    }

    // @p ring without closing point; the result rings keep its orientation and have no closing point either
    [[nodiscard]] std::vector<std::vector<Point>> clip(std::vector<Point> ring) const
    {
        std::vector<std::vector<Point>> result;
        if (ring.size() < 3) {
            return result;
        }
        // walking counter-clockwise, the area is on the left, so an exit continues counter-clockwise along the border
        const bool clockwise = ringArea(ring) < 0.0;
        if (clockwise) {
            std::reverse(ring.begin(), ring.end());
        }

        std::vector<Run> runs;
        Run current;
        bool haveEntry = false;
        std::vector<Point> beforeFirstEntry;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto &a = ring[i];
            const auto &b = ring[(i + 1) % ring.size()];
            if (inside(a)) {
                (haveEntry ? current.points : beforeFirstEntry).push_back(a);
            }
            Crossing entry;
            Crossing exit;
            if (!clipSegment(a, b, entry, exit)) {
                continue;
            }
            if (entry.valid) {
                current = Run{};
                current.points.push_back(entry.point);
                current.entry = entry.perimeter;
                haveEntry = true;
            }
            if (exit.valid) {
                if (!haveEntry) {
                    // the ring starts inside: this run began at an entry we will only meet at the end
                    current.points = std::move(beforeFirstEntry);
                    beforeFirstEntry.clear();
                    current.entry = -1.0;
                }
                current.points.push_back(exit.point);
                current.exit = exit.perimeter;
                runs.push_back(std::move(current));
                current = Run{};
                haveEntry = false;
            }
        }

        if (runs.empty()) {
            if (!beforeFirstEntry.empty()) {
                result.push_back(std::move(beforeFirstEntry)); // wholly inside
            } else if (contains(ring, Point{(m_ymin + m_ymax) / 2.0, (m_xmin + m_xmax) / 2.0, 0})) {
                result.push_back({corner(0), corner(1), corner(2), corner(3)});
            }
        } else {
            // the run that the start of the ring cut open begins at the last entry
            if (runs.front().entry < 0.0) {
                auto &first = runs.front();
                if (haveEntry) {
                    current.points.insert(current.points.end(), first.points.begin(), first.points.end());
                    current.exit = first.exit;
                    first = std::move(current);
                } else {
                    runs.erase(runs.begin()); // cannot happen with a consistent walk
                }
            }
            result = connect(runs);
        }

        if (clockwise) {
            for (auto &r : result) {
                std::reverse(r.begin(), r.end());
            }
        }
        return result;
    }

private:
    // small against a unit, large against the precision of a double at 2^32
    static constexpr double Shift = 1.0 / 256.0;

    struct Crossing {
        bool valid = false;
        Point point{0.0, 0.0, 0};
        double perimeter = 0.0; // counter-clockwise from the south-west corner, one unit per side
    };
    // the part of the ring from entering the tile to leaving it
    struct Run {
        std::vector<Point> points;
        double entry = 0.0;
        double exit = 0.0;
    };
    enum Side { West, East, South, North };

    bool inside(const Point &p) const { return p.lon > m_xmin && p.lon < m_xmax && p.lat > m_ymin && p.lat < m_ymax; }

    // tile corners counter-clockwise from the south-west one
    Point corner(int i) const
    {
        switch (i & 3) {
        case 0:
            return Point{m_south, m_west, 0};
        case 1:
            return Point{m_south, m_east, 0};
        case 2:
            return Point{m_north, m_east, 0};
        default:
            return Point{m_north, m_west, 0};
        }
    }

    static bool contains(const std::vector<Point> &ring, const Point &p)
    {
        bool in = false;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const auto &a = ring[i];
            const auto &b = ring[j];
            if ((a.lat > p.lat) != (b.lat > p.lat) && p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon) {
                in = !in;
            }
        }
        return in;
    }

    Crossing crossing(const Point &a, const Point &b, double t, Side side) const
    {
        Crossing c;
        c.valid = true;
        const double lon = a.lon + t * (b.lon - a.lon);
        const double lat = a.lat + t * (b.lat - a.lat);
        const auto fraction = [](double v, double from, double to) {
            return std::clamp((v - from) / (to - from), 0.0, 1.0);
        };
        // the point goes onto the true border line, where the segment crosses it
        const auto onLon = [&a, &b](double line) {
            return Point{a.lat + std::clamp((line - a.lon) / (b.lon - a.lon), 0.0, 1.0) * (b.lat - a.lat), line, 0};
        };
        const auto onLat = [&a, &b](double line) {
            return Point{line, a.lon + std::clamp((line - a.lat) / (b.lat - a.lat), 0.0, 1.0) * (b.lon - a.lon), 0};
        };
        switch (side) {
        case South:
            c.perimeter = fraction(lon, m_xmin, m_xmax);
            c.point = onLat(m_south);
            break;
        case East:
            c.perimeter = 1.0 + fraction(lat, m_ymin, m_ymax);
            c.point = onLon(m_east);
            break;
        case North:
            c.perimeter = 2.0 + fraction(lon, m_xmax, m_xmin);
            c.point = onLat(m_north);
            break;
        case West:
            c.perimeter = 3.0 + fraction(lat, m_ymax, m_ymin);
            c.point = onLon(m_west);
            break;
        }
        // keep the point in the tile's range along the border, also for segments grazing a corner
        c.point.lon = std::clamp(c.point.lon, m_west, m_east);
        c.point.lat = std::clamp(c.point.lat, m_south, m_north);
        return c;
    }

    // Liang-Barsky: where the segment enters and leaves the tile, if it passes through it
    bool clipSegment(const Point &a, const Point &b, Crossing &entry, Crossing &exit) const
    {
        const double dx = b.lon - a.lon;
        const double dy = b.lat - a.lat;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.lon - m_xmin, m_xmax - a.lon, a.lat - m_ymin, m_ymax - a.lat};
        const Side sides[4] = {West, East, South, North};
        double t0 = 0.0;
        double t1 = 1.0;
        Side entrySide = West;
        Side exitSide = West;
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0.0) {
                if (q[k] < 0.0) {
                    return false;
                }
                continue;
            }
            const double r = q[k] / p[k];
            if (p[k] < 0.0) {
                if (r > t0) {
                    t0 = r;
                    entrySide = sides[k];
                }
            } else if (r < t1) {
                t1 = r;
                exitSide = sides[k];
            }
        }
        // only touching a corner is no visit
        if (t0 >= t1) {
            return false;
        }
        if (t0 > 0.0) {
            entry = crossing(a, b, t0, entrySide);
        }
        if (t1 < 1.0) {
            exit = crossing(a, b, t1, exitSide);
        }
        return true;
    }

    // joins every exit to the next entry counter-clockwise along the border, with the corners in between
    std::vector<std::vector<Point>> connect(const std::vector<Run> &runs) const
    {
        std::vector<std::size_t> next(runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            double best = 5.0;
            for (std::size_t j = 0; j < runs.size(); ++j) {
                double d = runs[j].entry - runs[i].exit;
                if (d < 0.0) {
                    d += 4.0;
                }
                if (d < best) {
                    best = d;
                    next[i] = j;
                }
            }
        }

        std::vector<std::vector<Point>> rings;
        std::vector<bool> used(runs.size(), false);
        for (std::size_t start = 0; start < runs.size(); ++start) {
            if (used[start]) {
                continue;
            }
            std::vector<Point> ring;
            // a self-intersecting ring can make two exits lead to one entry; each run is used once all the same
            for (auto i = start; !used[i]; i = next[i]) {
                used[i] = true;
                ring.insert(ring.end(), runs[i].points.begin(), runs[i].points.end());
                const double from = runs[i].exit;
                double to = runs[next[i]].entry;
                if (to < from) {
                    to += 4.0;
                }
                for (int c = static_cast<int>(std::floor(from)) + 1; c < to; ++c) {
                    ring.push_back(corner(c));
                }
            }
            rings.push_back(std::move(ring));
        }
        return rings;
    }

    double m_west, m_east, m_south, m_north; // the tile
    double m_xmin, m_xmax, m_ymin, m_ymax; // the outline the geometry is cut along
};
}

void TileGeneratorPrivate::cutArea(const OSM::Way &way, const std::vector<Point> &points, OSM::BoundingBox box, Placement &placement)
{
    const std::vector<Point> ring(points.begin(), points.end() - 1);
    const auto t1 = tileOf(box.max.latitude, box.min.longitude);
    const auto t2 = tileOf(box.min.latitude, box.max.longitude);
    for (auto x = t1.x; x <= t2.x; ++x) {
        for (auto y = t1.y; y <= t2.y; ++y) {
            const RectClipper clipper(minLon(x), maxLon(x), minLat(y), maxLat(y));
            for (auto &part : clipper.clip(ring)) {
                if (part.size() < 3) {
                    continue;
                }
                // a ring starting on a node of the way needs no border node to close it
                const auto start = std::find_if(part.begin(), part.end(), [](const Point &p) {
                    return p.id != 0;
                });
                if (start != part.end()) {
                    std::rotate(part.begin(), start, part.end());
                }
                part.push_back(part.front());
                const TileIndex t{x, y};
                addPiece(way, t, part, box, placement);
                if (part.front().id == 0) {
                    // the closing point must be the same node, not a second border node at that place
                    auto &tile = tiles[t];
                    tile.borderNodes.pop_back();
                    ++tile.nextNodeId;
                    tile.ways.back().nodes.back() = tile.ways.back().nodes.front();
                }
            }
        }
    }
}

QString Vantrel::TileCut::tilePath(const QString &directory, uint8_t zoom, TileIndex tile)
{
    return QStringLiteral("%1/%2/%3/%4.o5m").arg(directory).arg(zoom).arg(tile.x).arg(tile.y);
}

QString Vantrel::TileCut::encodeTile(OSM::AbstractWriter &writer, OSM::DataSet &tile, QByteArray &data)
{
    // the value decides between a tag of the input and one we add under the same name
    const auto byName = [](const OSM::Tag &a, const OSM::Tag &b) {
        const int c = std::strcmp(a.key.name() ? a.key.name() : "", b.key.name() ? b.key.name() : "");
        return c < 0 || (c == 0 && a.value < b.value);
    };
    for (auto &n : tile.nodes) {
        std::sort(n.tags.begin(), n.tags.end(), byName);
    }
    for (auto &w : tile.ways) {
        std::sort(w.tags.begin(), w.tags.end(), byName);
    }
    for (auto &r : tile.relations) {
        std::sort(r.tags.begin(), r.tags.end(), byName);
    }
    data.clear();
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!writer.write(tile, &buffer)) {
        return writer.errorMessage();
    }
    return {};
}

// Written aside under a name of its own and renamed over the tile, so that a server or a second
// cutter never sees half a tile; no sync per file, which would make cutting a city take minutes.
QString Vantrel::TileCut::storeTile(const QByteArray &data, const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("cannot create its directory");
    }
    QFile f;
    for (int attempt = 0; attempt < MaxTempNameAttempts && !f.isOpen(); ++attempt) {
        f.setFileName(QStringLiteral("%1.%2.part").arg(path).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.exists()) {
            continue;
        }
        if (!f.isOpen()) {
            return f.errorString();
        }
    }
    if (!f.isOpen()) {
        return QStringLiteral("no unused temporary name");
    }
    QString error;
    if (f.write(data) != data.size() || !f.flush()) {
        error = f.errorString();
    }
    f.close();
    if (error.isEmpty() && f.error() != QFileDevice::NoError) {
        error = f.errorString();
    }
    std::error_code ec;
    if (error.isEmpty()) {
        std::filesystem::rename(QFile::encodeName(f.fileName()).toStdString(), QFile::encodeName(path).toStdString(), ec);
        if (ec) {
            error = QString::fromStdString(ec.message());
        }
    }
    if (!error.isEmpty()) {
        f.remove();
    }
    return error;
}

const OSM::Relation *TileGeneratorPrivate::nextUnplacedMember(const OSM::Relation &rel, std::size_t &member)
{
    while (member < rel.members.size()) {
        const auto &m = rel.members[member++];
        if (m.type() != OSM::Type::Relation || relationPlacement.count(m.id) || relationsInProgress.count(m.id)) {
            continue; // a member in progress is a cycle: the inner reference cannot point to a piece
        }
        if (const auto child = dataSet->relation(m.id)) {
            return child;
        }
    }
    return nullptr;
}

// Members first, so that their pieces exist (and come earlier in the tile) when a relation refers
// to them. The walk keeps its own stack: nesting can be deeper than the call stack, and placing
// each relation once keeps shared members from costing more than once.
void TileGeneratorPrivate::placeRelationWithMembers(const OSM::Relation &rel)
{
    if (relationPlacement.count(rel.id)) {
        return;
    }
    struct Frame {
        const OSM::Relation *relation;
        std::size_t nextMember;
    };
    std::vector<Frame> stack{{&rel, 0}};
    relationsInProgress.insert(rel.id);
    while (!stack.empty()) {
        auto &frame = stack.back();
        if (const auto child = nextUnplacedMember(*frame.relation, frame.nextMember)) {
            relationsInProgress.insert(child->id);
            stack.push_back({child, 0});
            continue;
        }
        const auto &done = *frame.relation;
        stack.pop_back();
        placeRelation(done);
        relationsInProgress.erase(done.id);
    }
}

// Places @p rel whose member relations are all placed or in progress.
void TileGeneratorPrivate::placeRelation(const OSM::Relation &rel)
{
    std::set<TileIndex> touched;
    for (const auto &m : rel.members) {
        switch (m.type()) {
        case OSM::Type::Node:
            if (const auto n = dataSet->node(m.id); n && n->coordinate.isValid()) {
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
            if (const auto it = relationPlacement.find(m.id); it != relationPlacement.end()) {
                for (const auto &[t, ids] : it->second.pieces) {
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

    relationPlacement.emplace(rel.id, std::move(placement));
}

TileGenerator::TileGenerator()
    : d(std::make_unique<TileGeneratorPrivate>())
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

void TileGenerator::setMaximumTileCount(uint64_t count)
{
    d->maximumTileCount = count;
}

uint64_t TileGenerator::tileCountOfArea(const OSM::DataSet &dataSet)
{
    TileIndex topLeft;
    TileIndex bottomRight;
    const bool hasArea = d->areaCorners(dataSet, topLeft, bottomRight);
    return areaTileCount(topLeft, bottomRight, hasArea);
}

bool TileGenerator::generate(const OSM::DataSet &dataSet, const std::function<bool(const Tile &, const OSM::DataSet &)> &sink)
{
    d->clear();
    d->dataSet = &dataSet;

    TileIndex topLeft;
    TileIndex bottomRight;
    const bool hasArea = d->areaCorners(dataSet, topLeft, bottomRight);
    if (const auto count = areaTileCount(topLeft, bottomRight, hasArea); d->maximumTileCount > 0 && count > d->maximumTileCount) {
        d->refusedTileCount = count;
        d->errorMessage = QStringLiteral("area too large: %1 tiles, at most %2 are cut at once").arg(count).arg(d->maximumTileCount);
        return false;
    }

    for (const auto &node : dataSet.nodes) {
        if (node.coordinate.isValid()) {
            d->tiles[d->tileOf(node.coordinate.latitude, node.coordinate.longitude)].nodeIds.insert(node.id);
        }
    }
    for (const auto &way : dataSet.ways) {
        d->cutWay(way);
    }
    for (const auto &rel : dataSet.relations) {
        d->placeRelationWithMembers(rel);
    }

    // a server answers for every tile of its area, also where there is no data
    if (hasArea) {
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
    const auto writer = OSM::IO::writerForFileName(u".o5m");
    if (!writer) {
        d->errorMessage = QStringLiteral("no o5m writer available");
        return false;
    }
    QByteArray data;
    return generate(dataSet, [this, &directory, &writer, &data](const Tile &tile, const OSM::DataSet &tileData) {
        const auto path = tilePath(directory, tile.z, TileIndex{tile.x, tile.y});
        // the data set is ours; the sink only gets to see it as const
        auto error = encodeTile(*writer, const_cast<OSM::DataSet &>(tileData), data);
        if (error.isEmpty() && !d->dryRun) {
            error = storeTile(data, path);
        }
        if (!error.isEmpty()) {
            d->errorMessage = QStringLiteral("cannot write %1: %2").arg(path, error);
            return false;
        }
        ++d->tilesWritten;
        d->bytesWritten += uint64_t(data.size());
        return true;
    });
}

bool TileGenerator::writeTilesStreaming(const QString &inputFile, const QString &directory)
{
    return d->streamTiles(inputFile, directory);
}

void TileGenerator::setMargin(double metres)
{
    d->margin = std::isfinite(metres) ? std::max(metres, 0.0) : 0.0;
}

void TileGenerator::setDryRun(bool dryRun)
{
    d->dryRun = dryRun;
}

void TileGenerator::setThreadCount(int threads)
{
    d->threads = std::max(threads, 0);
}

void TileGenerator::setMemoryBudget(uint64_t bytes)
{
    d->memoryBudget = bytes;
}

void TileGenerator::setTemporaryDirectory(const QString &directory)
{
    d->temporaryDirectory = directory;
}

void TileGenerator::setFreeDiskReserve(uint64_t bytes)
{
    d->freeDiskReserve = bytes;
}

uint64_t TileGenerator::refusedTileCount() const
{
    return d->refusedTileCount;
}

void TileGenerator::setResume(bool resume)
{
    d->resume = resume;
}

void TileGenerator::setProgressHandler(std::function<bool(const QString &, double)> handler)
{
    d->progress = std::move(handler);
}

uint64_t TileGenerator::tilesWritten() const
{
    return d->tilesWritten;
}

uint64_t TileGenerator::bytesWritten() const
{
    return d->bytesWritten;
}

uint64_t TileGenerator::temporaryDiskUsed() const
{
    return d->temporaryDiskUsed;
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
