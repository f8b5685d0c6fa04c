// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tolverngeometryassembler.h"

#include <indoormap/logging.h>

#include <osm/element.h>
#include <osm/geometry.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <unordered_set>

using namespace Vantrel;

// far below the ids tiles use, so that replacements never collide with them
OSM::Id TolvernGeometryAssembler::s_nextInternalId = -(OSM::Id(1) << 32);

namespace {
bool isSamePlace(const OSM::Node *a, const OSM::Node *b)
{
    const auto dLat = static_cast<int32_t>(a->coordinate.latitude - b->coordinate.latitude);
    const auto dLon = static_cast<int32_t>(a->coordinate.longitude - b->coordinate.longitude);
    return std::abs(int64_t(dLat)) <= 2 && std::abs(int64_t(dLon)) <= 2;
}

// Two pieces are copies of each other when they run through the same nodes, border nodes of either
// counting as equal when they are at the same place. Separate parts of an area in one tile can consist
// of border nodes only, and must not be taken for copies of each other.
template <typename NodeLookup>
bool isDuplicateWay(const OSM::Way &a, const OSM::Way &b, NodeLookup node)
{
    return std::equal(a.nodes.begin(), a.nodes.end(), b.nodes.begin(), b.nodes.end(), [&node](OSM::Id x, OSM::Id y) {
        if (x == y) {
            return true;
        }
        if (x >= 1 || y >= 1) {
            return false;
        }
        const auto nx = node(x);
        const auto ny = node(y);
        return nx && ny && isSamePlace(nx, ny);
    });
}

template <typename Elem>
Elem *findById(std::vector<Elem> &elems, OSM::Id id)
{
    const auto it = OSM::lowerBoundById(elems, id);
    return it != elems.end() && it->id == id ? &(*it) : nullptr;
}

bool hasMember(const OSM::Relation &rel, const OSM::Member &m)
{
    return std::find(rel.members.begin(), rel.members.end(), m) != rel.members.end();
}
}

// Joins the pieces of an area into the rings that bound their union.
//
// Each piece is the part of the area inside its tile, bounded by stretches of the original ring and
// by edges along the tile border. Such a border edge is run through the other way by the piece in
// the neighbouring tile, so the two cancel out; what is left are the stretches of the original ring,
// plus the border where a neighbouring tile is missing. Border nodes are told apart by place only,
// and a border node exactly at the place of the original node next to it in its piece is that node
// (the ring crosses the border there). The result depends only on the set of pieces, not on the
// order in which they arrive, and the order of the original nodes is taken from the pieces, never
// guessed from where they touch.
TolvernGeometryAssembler::JoinedRings TolvernGeometryAssembler::joinRings(const OSM::DataSet &dataSet, const std::vector<RingPiece> &pieces)
{
    std::vector<OSM::Id> ids;
    std::vector<const OSM::Node *> nodes;
    std::vector<int> tiles;
    std::vector<std::size_t> next; // next vertex along the piece; edge v runs from v to next[v]
    std::vector<std::size_t> prev;
    for (const auto &piece : pieces) {
        auto size = piece.nodes.size();
        if (size >= 2 && piece.nodes.front() == piece.nodes.back()) {
            --size;
        }
        const auto offset = ids.size();
        for (std::size_t k = 0; k < size; ++k) {
            prev.push_back(offset + (k + size - 1) % size);
            ids.push_back(piece.nodes[k]);
            nodes.push_back(dataSet.node(piece.nodes[k]));
            if (!nodes.back()) {
                qCDebug(ReassemblyLog) << "could not find node" << piece.nodes[k];
            }
            tiles.push_back(piece.tile);
            next.push_back(offset + (k + 1) % size);
        }
    }
    const auto count = ids.size();
    const auto isBorder = [&ids](std::size_t v) {
        return ids[v] < 0;
    };

    // classes of vertices that are one point of the outline; a class holds at most one original node
    std::vector<std::size_t> parent(count);
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    std::vector<OSM::Id> original(count, 0);
    std::vector<bool> hasOriginal(count);
    for (std::size_t v = 0; v < count; ++v) {
        hasOriginal[v] = !isBorder(v);
        original[v] = ids[v];
    }
    const auto find = [&parent](std::size_t v) {
        while (parent[v] != v) {
            parent[v] = parent[parent[v]];
            v = parent[v];
        }
        return v;
    };
    const auto unite = [&](std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a == b || (hasOriginal[a] && hasOriginal[b] && original[a] != original[b])) {
            return;
        }
        if (hasOriginal[b]) {
            std::swap(a, b);
        }
        parent[b] = a;
    };

    std::unordered_map<OSM::Id, std::size_t> firstOfId;
    for (std::size_t v = 0; v < count; ++v) {
        const auto [it, inserted] = firstOfId.emplace(ids[v], v);
        if (!inserted) {
            unite(it->second, v);
        }
    }
    for (std::size_t v = 0; v < count; ++v) {
        const auto w = next[v];
        if (isBorder(v) != isBorder(w) && nodes[v] && nodes[w] && nodes[v]->coordinate == nodes[w]->coordinate) {
            unite(v, w);
        }
    }
    // Border nodes at one place. Both tiles compute the place of a crossing the same way, so exact
    // matches come first; only crossings that found no partner in another tile that way are matched
    // within the tolerance, so that nearby crossings of different edges are not taken for one.
    const auto cellKey = [](uint32_t lat, uint32_t lon) {
        return (uint64_t(lat >> 2) << 32) | uint64_t(lon >> 2);
    };
    std::unordered_map<uint64_t, std::vector<std::size_t>> cells;
    for (std::size_t v = 0; v < count; ++v) {
        if (isBorder(v) && nodes[v]) {
            cells[cellKey(nodes[v]->coordinate.latitude, nodes[v]->coordinate.longitude)].push_back(v);
        }
    }
    for (const auto &[key, cell] : cells) {
        for (std::size_t i = 0; i < cell.size(); ++i) {
            for (std::size_t j = i + 1; j < cell.size(); ++j) {
                if (nodes[cell[i]]->coordinate == nodes[cell[j]]->coordinate) {
                    unite(cell[i], cell[j]);
                }
            }
        }
    }
    constexpr int ManyTiles = -1;
    std::vector<int> classTile(count, ManyTiles - 1);
    for (std::size_t v = 0; v < count; ++v) {
        auto &t = classTile[find(v)];
        t = t == ManyTiles - 1 || t == tiles[v] ? tiles[v] : ManyTiles;
    }
    for (std::size_t v = 0; v < count; ++v) {
        if (!isBorder(v) || !nodes[v] || classTile[find(v)] == ManyTiles) {
            continue;
        }
        const auto lat = nodes[v]->coordinate.latitude;
        const auto lon = nodes[v]->coordinate.longitude;
        std::size_t partner = count;
        int64_t best = 0;
        for (const uint32_t dLat : {0u, 4u, uint32_t(-4)}) {
            for (const uint32_t dLon : {0u, 4u, uint32_t(-4)}) {
                const auto it = cells.find(cellKey(lat + dLat, lon + dLon));
                if (it == cells.end()) {
                    continue;
                }
                for (const auto u : it->second) {
                    const auto t = classTile[find(u)];
                    if (t == ManyTiles || t == tiles[v] || !isSamePlace(nodes[u], nodes[v])) {
                        continue;
                    }
                    const auto dLat2 = int64_t(static_cast<int32_t>(nodes[u]->coordinate.latitude - lat));
                    const auto dLon2 = int64_t(static_cast<int32_t>(nodes[u]->coordinate.longitude - lon));
                    const auto distance = dLat2 * dLat2 + dLon2 * dLon2;
                    if (partner == count || distance < best) {
                        partner = u;
                        best = distance;
                    }
                }
            }
        }
        if (partner != count) {
            const auto a = find(v);
            const auto b = find(partner);
            unite(a, b);
            classTile[a] = classTile[b] = ManyTiles;
            classTile[find(a)] = ManyTiles;
        }
    }

    // edges within one class are no edges; a border edge and its reverse from another tile cancel out
    JoinedRings result;
    std::vector<bool> alive(count);
    std::vector<std::size_t> from(count);
    std::vector<std::size_t> to(count);
    for (std::size_t e = 0; e < count; ++e) {
        from[e] = find(e);
        to[e] = find(next[e]);
        alive[e] = from[e] != to[e];
    }
    // only an edge between two border nodes can run along the border; one at an original node is part
    // of the original ring, even where a thin spike makes it run back along another
    const auto onBorder = [&](std::size_t e) {
        return isBorder(e) && isBorder(next[e]);
    };
    std::unordered_map<uint64_t, std::vector<std::size_t>> open;
    const auto edgeKey = [count](std::size_t a, std::size_t b) {
        return uint64_t(a) * uint64_t(count) + uint64_t(b);
    };
    for (std::size_t e = 0; e < count; ++e) {
        if (!alive[e] || !onBorder(e)) {
            continue;
        }
        if (const auto it = open.find(edgeKey(to[e], from[e])); it != open.end()) {
            auto &reverse = it->second;
            const auto match = std::find_if(reverse.begin(), reverse.end(), [&tiles, e](std::size_t f) {
                return tiles[f] != tiles[e];
            });
            if (match != reverse.end()) {
                alive[e] = false;
                alive[*match] = false;
                *match = reverse.back();
                reverse.pop_back();
                ++result.joints;
                continue;
            }
        }
        open[edgeKey(from[e], to[e])].push_back(e);
    }
    open.clear();

    std::unordered_map<std::size_t, std::vector<std::size_t>> out;
    for (std::size_t e = 0; e < count; ++e) {
        if (alive[e]) {
            out[from[e]].push_back(e);
        }
    }
    std::vector<bool> used(count);
    const auto direction = [&](std::size_t e) {
        const auto a = nodes[e];
        const auto b = nodes[next[e]];
        if (!a || !b) {
            return std::pair<double, double>(0.0, 0.0);
        }
        return std::pair<double, double>(double(static_cast<int32_t>(b->coordinate.latitude - a->coordinate.latitude)),
                                         double(static_cast<int32_t>(b->coordinate.longitude - a->coordinate.longitude)));
    };
    const auto straightest = [&](std::size_t e, const std::vector<std::size_t> &candidates) {
        const auto [aLat, aLon] = direction(e);
        const double aLength = std::hypot(aLat, aLon);
        double best = -2.0;
        std::size_t choice = count;
        for (const auto f : candidates) {
            const auto [bLat, bLon] = direction(f);
            const double length = aLength * std::hypot(bLat, bLon);
            const double cosine = length > 0.0 ? (aLat * bLat + aLon * bLon) / length : 0.0;
            if (cosine > best) {
                best = cosine;
                choice = f;
            }
        }
        return choice;
    };
    // where the outline goes on after edge @p e, without closing the ring at @p start
    std::vector<std::size_t> candidates;
    std::vector<std::size_t> crossing;
    const auto choose = [&](std::size_t e, std::size_t start) {
        const auto it = out.find(to[e]);
        candidates.clear();
        if (it != out.end()) {
            std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(candidates), [&used, start](std::size_t f) {
                return !used[f] && f != start;
            });
        }
        if (candidates.empty()) {
            return count;
        }
        const auto isCandidate = [&candidates](std::size_t f) {
            return std::find(candidates.begin(), candidates.end(), f) != candidates.end();
        };
        // within a tile, an original node leads on in its own piece
        if (!isBorder(next[e]) && isCandidate(next[e])) {
            return next[e];
        }
        // at a border the outline goes on into the next tile, straight on across the border
        crossing.clear();
        std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(crossing), [&tiles, e](std::size_t f) {
            return tiles[f] != tiles[e];
        });
        if (!crossing.empty()) {
            return straightest(e, crossing);
        }
        // a tile not loaded: along the border of this piece
        auto f = next[e];
        while (f != e && from[f] == to[f]) {
            f = next[f];
        }
        return isCandidate(f) ? f : straightest(e, candidates);
    };

    std::unordered_set<OSM::Id> onEdge;
    for (std::size_t e = 0; e < count; ++e) {
        for (const auto w : {e, next[e]}) {
            if (alive[e] && !isBorder(w)) {
                onEdge.insert(ids[w]);
            }
        }
    }
    std::unordered_set<OSM::Id> touchedOnly;
    for (std::size_t start = 0; start < count; ++start) {
        if (!alive[start] || used[start]) {
            continue;
        }
        used[start] = true;
        std::vector<OSM::Id> ring;
        std::size_t originals = 0;
        for (auto e = start;;) {
            auto f = choose(e, start);
            const bool closing = f == count;
            if (closing) {
                f = start;
            }
            // border nodes where tiles meet are gone, those at the edge of what is loaded stay
            const auto c = to[e];
            const auto v = next[e];
            // The class stands for its original node where the pieces pass through that node. Only a
            // node whose own edges all vanished (it touches the tile border) is met at a border node at
            // its place instead; other border nodes there are crossings of other edges, rounded onto it.
            const auto originalNode = hasOriginal[c] ? dataSet.node(original[c]) : nullptr;
            bool passes = false;
            bool touches = false;
            const auto check = [&](std::size_t w) {
                passes |= !isBorder(w);
                touches |= originalNode && nodes[w] && nodes[w]->coordinate == originalNode->coordinate;
            };
            for (auto w = v;; w = next[w]) {
                check(w);
                if (from[w] != to[w] || next[w] == v) {
                    break;
                }
            }
            for (auto w = f;; w = prev[w]) {
                check(w);
                if (from[prev[w]] != to[prev[w]] || prev[w] == f) {
                    break;
                }
            }
            if (hasOriginal[c] && !passes && touches && !onEdge.count(original[c])) {
                passes = touchedOnly.insert(original[c]).second;
            }
            if (hasOriginal[c] && passes) {
                ring.push_back(original[c]);
                ++originals;
            } else if (tiles[e] == tiles[f]) {
                ring.push_back(ids[v]);
            }
            if (closing) {
                break;
            }
            used[f] = true;
            e = f;
        }
        ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
        while (ring.size() > 1 && ring.front() == ring.back()) {
            ring.pop_back();
        }
        if (ring.size() < 3 && originals == 0) {
            continue;
        }
        // the piece order starts with the node after the first edge's; begin where the first piece did
        std::rotate(ring.begin(), ring.end() - 1, ring.end());
        ring.push_back(ring.front());
        result.rings.push_back(std::move(ring));
    }
    std::stable_sort(result.rings.begin(), result.rings.end(), [](const auto &a, const auto &b) {
        const auto originals = [](const std::vector<OSM::Id> &ring) {
            return std::count_if(ring.begin(), ring.end() - 1, [](OSM::Id id) {
                return id >= 0;
            });
        };
        return originals(a) > originals(b);
    });
    return result;
}

TolvernGeometryAssembler::TolvernGeometryAssembler() = default;
TolvernGeometryAssembler::~TolvernGeometryAssembler() = default;

void TolvernGeometryAssembler::setDataSet(OSM::DataSet *dataSet)
{
    m_dataSet = dataSet;
    m_mxoidKey = dataSet->makeTagKey("mx:oid", OSM::StringMemory::Transient);
    m_typeKey = dataSet->makeTagKey("type", OSM::StringMemory::Transient);
    m_areas.clear();
    m_changedAreas.clear();
}

void TolvernGeometryAssembler::merge(OSM::DataSetMergeBuffer *buffer)
{
    m_nodeIdMap.clear();
    m_wayIdMap.clear();
    m_relationIdMap.clear();
    auto pendingWays = std::move(m_pendingWays);
    m_pendingWays.clear();

    mergeNodes(buffer);
    deduplicateWays(buffer->ways);
    remapWayNodes(buffer->ways);
    mergeWays(buffer->ways, true);
    mergeWays(pendingWays, false);
    mergeRelations(buffer);
    ++m_tileCount;

    buffer->clear();
}

void TolvernGeometryAssembler::joinAreas()
{
    std::sort(m_changedAreas.begin(), m_changedAreas.end());
    m_changedAreas.erase(std::unique(m_changedAreas.begin(), m_changedAreas.end()), m_changedAreas.end());
    for (const auto oid : m_changedAreas) {
        joinArea(oid, m_areas[oid]);
    }
    m_changedAreas.clear();
}

void TolvernGeometryAssembler::finalize()
{
    joinAreas();
    joinPendingWays();
    for (auto &[oid, area] : m_areas) {
        for (auto &ring : area.leftovers) {
            OSM::Way way;
            way.id = s_nextInternalId++;
            way.nodes = std::move(ring);
            way.tags = area.tags;
            OSM::setTagValue(way.tags, m_mxoidKey, QByteArray::number(oid));
            m_pendingWays.push_back(std::move(way));
        }
    }
    m_areas.clear();
    m_dataSet->ways.reserve(m_dataSet->ways.size() + m_pendingWays.size());
    const auto sortedEnd = m_dataSet->ways.size();
    for (auto &way : m_pendingWays) {
        // synthetic ids repeat from tile to tile; an unjoined piece must not be dropped for that
        const auto begin = m_dataSet->ways.begin();
        const auto it = std::lower_bound(begin, begin + sortedEnd, way.id, [](const auto &w, OSM::Id id) {
            return w.id < id;
        });
        const bool taken = (it != begin + sortedEnd && it->id == way.id)
            || std::any_of(begin + sortedEnd, m_dataSet->ways.end(), [&way](const auto &w) {
                               return w.id == way.id;
                           });
        if (taken) {
            way.id = s_nextInternalId++;
        }
        m_dataSet->ways.push_back(std::move(way));
    }
    // they are in the data set now, so a later load does not get them again
    m_pendingWays.clear();
    std::sort(m_dataSet->ways.begin(), m_dataSet->ways.end());
}

void TolvernGeometryAssembler::mergeNodes(OSM::DataSetMergeBuffer *buffer)
{
    if (m_dataSet->nodes.empty()) {
        m_dataSet->nodes = std::move(buffer->nodes);
    } else {
        const auto sortedEnd = m_dataSet->nodes.size();
        m_dataSet->nodes.reserve(sortedEnd + buffer->nodes.size());
        for (auto &node : buffer->nodes) {
            const auto begin = m_dataSet->nodes.begin();
            const auto it = std::lower_bound(begin, begin + sortedEnd, node.id, [](const auto &n, OSM::Id id) {
                return n.id < id;
            });
            if (it != begin + sortedEnd && it->id == node.id) {
                if (node.id >= 0) {
                    continue;
                }
                const auto newId = s_nextInternalId++;
                m_nodeIdMap[node.id] = newId;
                node.id = newId;
            }
            m_dataSet->nodes.push_back(std::move(node));
        }
        // the existing part is sorted already
        const auto mid = m_dataSet->nodes.begin() + static_cast<std::ptrdiff_t>(sortedEnd);
        std::sort(mid, m_dataSet->nodes.end());
        std::inplace_merge(m_dataSet->nodes.begin(), mid, m_dataSet->nodes.end());
        return;
    }
    std::sort(m_dataSet->nodes.begin(), m_dataSet->nodes.end());
}

OSM::Id TolvernGeometryAssembler::mxOid(const OSM::Way &way) const
{
    const auto it = std::lower_bound(way.tags.begin(), way.tags.end(), m_mxoidKey);
    if (it == way.tags.end() || it->key != m_mxoidKey) {
        return 0;
    }
    bool ok = false;
    const auto id = it->value.toLongLong(&ok);
    return ok ? id : 0;
}

template <typename Elem>
OSM::Id TolvernGeometryAssembler::takeMxOid(Elem &elem) const
{
    const auto it = std::lower_bound(elem.tags.begin(), elem.tags.end(), m_mxoidKey);
    if (it == elem.tags.end() || it->key != m_mxoidKey) {
        return 0;
    }
    bool ok = false;
    const auto id = it->value.toLongLong(&ok);
    if (!ok) {
        return 0;
    }
    elem.tags.erase(it);
    return id;
}

void TolvernGeometryAssembler::deduplicateWays(std::vector<OSM::Way> &ways)
{
    // the way node ids are not remapped yet
    const auto node = [this](OSM::Id id) {
        const auto it = m_nodeIdMap.find(id);
        return m_dataSet->node(it != m_nodeIdMap.end() ? it->second : id);
    };
    for (std::size_t i = 0; i < ways.size();) {
        auto &way = ways[i];
        const auto oid = way.id < 1 ? mxOid(way) : 0;
        if (oid == 0) {
            ++i;
            continue;
        }
        auto &seen = m_duplicateWayMap[oid];
        const bool duplicate = std::any_of(seen.begin(), seen.end(), [&ways, &way, &node](std::size_t pos) {
            return isDuplicateWay(ways[pos], way, node);
        });
        if (duplicate) {
            m_wayIdMap[way.id] = oid;
            qCDebug(ReassemblyLog) << "removing duplicate way:" << way.id << way.url();
            ways.erase(ways.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            seen.push_back(i);
            ++i;
        }
    }
    m_duplicateWayMap.clear();
}

void TolvernGeometryAssembler::remapWayNodes(std::vector<OSM::Way> &ways) const
{
    if (m_nodeIdMap.empty()) {
        return;
    }
    for (auto &way : ways) {
        for (auto &id : way.nodes) {
            if (id > 0) {
                continue;
            }
            const auto it = m_nodeIdMap.find(id);
            if (it != m_nodeIdMap.end()) {
                id = it->second;
            }
        }
    }
}

void TolvernGeometryAssembler::mergeWays(std::vector<OSM::Way> &ways, bool fromThisTile)
{
    // ids of pieces from earlier tiles may equal ids of this tile's pieces, which the relations of this tile refer to
    const auto recordId = [this, fromThisTile](OSM::Id oldId, OSM::Id oid) {
        if (fromThisTile) {
            m_wayIdMap[oldId] = oid;
        }
    };
    // Whole ways, most of a tile, go in at once: inserting them one by one moves the vector each time.
    const auto wholeEnd = std::stable_partition(ways.begin(), ways.end(), [](const OSM::Way &w) {
        return w.id > 0;
    });
    if (wholeEnd != ways.begin()) {
        auto &all = m_dataSet->ways;
        const auto sortedEnd = static_cast<std::ptrdiff_t>(all.size());
        all.reserve(all.size() + static_cast<std::size_t>(std::distance(ways.begin(), wholeEnd)));
        std::move(ways.begin(), wholeEnd, std::back_inserter(all));
        std::stable_sort(all.begin() + sortedEnd, all.end());
        std::inplace_merge(all.begin(), all.begin() + sortedEnd, all.end());
        // of several ways with one id the one that was there first stays
        all.erase(std::unique(all.begin(), all.end(),
                              [](const OSM::Way &a, const OSM::Way &b) {
                                  return a.id == b.id;
                              }),
                  all.end());
    }

    for (auto it = wholeEnd; it != ways.end(); ++it) {
        auto &way = *it;
        if (way.nodes.empty()) {
            m_dataSet->addWay(std::move(way));
            continue;
        }
        const auto oid = takeMxOid(way);
        if (oid <= 0) {
            m_dataSet->addWay(std::move(way));
            continue;
        }

        const auto oldId = way.id;
        if (way.isClosed() && way.nodes.size() < 4) {
            qCWarning(ReassemblyLog) << "got invalid polygons!" << way.url();
            recordId(oldId, oid);
            OSM::setTagValue(way.tags, m_mxoidKey, QByteArray::number(oid));
            m_pendingWays.push_back(std::move(way));
            continue;
        }
        if (way.isClosed()) {
            // areas are joined from all their pieces at once, see joinArea
            recordId(oldId, oid);
            auto &area = m_areas[oid];
            if (area.pieces.empty()) {
                area.tags = std::move(way.tags);
                area.bbox = way.bbox;
            }
            area.pieces.push_back(RingPiece{m_tileCount, std::move(way.nodes)});
            m_changedAreas.push_back(oid);
            continue;
        }
        way.id = oid;
        auto existing = m_dataSet->way(oid);
        if (!existing) {
            recordId(oldId, oid);
            m_dataSet->addWay(std::move(way));
            continue;
        }

        mergeWay(*existing, way);
        // a relation of this tile naming a piece that is not joined yet still means the whole way
        recordId(oldId, oid);
        if (!way.nodes.empty()) {
            way.id = oldId;
            OSM::setTagValue(way.tags, m_mxoidKey, QByteArray::number(oid));
            m_pendingWays.push_back(std::move(way));
        }
    }
}

void TolvernGeometryAssembler::joinPendingWays()
{
    joinPendingWaysToTargets();
    // Pieces whose connection to the rest lies in a tile that was never loaded can still join
    // each other, so that no border node remains where two loaded tiles meet.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < m_pendingWays.size(); ++i) {
            const auto oid = mxOid(m_pendingWays[i]);
            for (std::size_t j = i + 1; j < m_pendingWays.size();) {
                if (mxOid(m_pendingWays[j]) != oid || m_pendingWays[i].nodes.empty()) {
                    ++j;
                    continue;
                }
                mergeWay(m_pendingWays[i], m_pendingWays[j]);
                // only absorbed pieces count, so this ends even if two pieces keep changing places
                if (m_pendingWays[j].nodes.empty()) {
                    m_pendingWays.erase(m_pendingWays.begin() + static_cast<std::ptrdiff_t>(j));
                    progress = true;
                } else {
                    ++j;
                }
            }
        }
    }
}

void TolvernGeometryAssembler::joinPendingWaysToTargets()
{
    for (bool progress = true; progress && !m_pendingWays.empty();) {
        progress = false;
        for (auto it = m_pendingWays.begin(); it != m_pendingWays.end();) {
            auto target = m_dataSet->way(mxOid(*it));
            if (target) {
                const auto size = it->nodes.size();
                mergeWay(*target, *it);
                progress |= it->nodes.size() != size;
            }
            if (it->nodes.empty()) {
                it = m_pendingWays.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void TolvernGeometryAssembler::mergeWay(OSM::Way &target, OSM::Way &piece) const
{
    const bool targetClosed = target.isClosed();
    const bool pieceClosed = piece.isClosed();
    if (!targetClosed && !pieceClosed) {
        mergeLine(target, piece);
    } else if (targetClosed && pieceClosed) {
        target.nodes = mergeArea(target, piece);
    } else if (!targetClosed && pieceClosed) {
        std::swap(target, piece);
    }
}

void TolvernGeometryAssembler::mergeLine(OSM::Way &target, OSM::Way &piece) const
{
    if (target.nodes.empty() || piece.nodes.empty()) {
        return;
    }
    const auto t1 = m_dataSet->node(target.nodes.front());
    const auto tn = m_dataSet->node(target.nodes.back());
    const auto p1 = m_dataSet->node(piece.nodes.front());
    const auto pn = m_dataSet->node(piece.nodes.back());
    if (!t1 || !tn || !p1 || !pn) {
        qCDebug(ReassemblyLog) << "failed to find way nodes!?" << target.url() << piece.url();
        return;
    }

    auto &tNodes = target.nodes;
    const auto &pNodes = piece.nodes;
    bool joined = false;
    if (tn->id < 0) {
        if (p1->id < 0 && isSamePlace(tn, p1)) {
            tNodes.pop_back();
            tNodes.insert(tNodes.end(), pNodes.begin() + 1, pNodes.end());
            joined = true;
        } else if (pn->id < 0 && isSamePlace(tn, pn)) {
            tNodes.pop_back();
            tNodes.insert(tNodes.end(), pNodes.rbegin() + 1, pNodes.rend());
            joined = true;
        }
    }
    // a line with border nodes at both ends can continue at either end
    if (!joined && t1->id < 0) {
        if (pn->id < 0 && isSamePlace(t1, pn)) {
            tNodes.erase(tNodes.begin());
            tNodes.insert(tNodes.begin(), pNodes.begin(), pNodes.end() - 1);
            joined = true;
        } else if (p1->id < 0 && isSamePlace(t1, p1)) {
            tNodes.erase(tNodes.begin());
            tNodes.insert(tNodes.begin(), pNodes.rbegin(), pNodes.rend() - 1);
            joined = true;
        }
    }
    if (joined) {
        piece.nodes.clear();
    }
}

std::vector<OSM::Id> TolvernGeometryAssembler::mergeArea(OSM::Way &target, OSM::Way &piece) const
{
    if (target.nodes.size() < 3 || piece.nodes.size() < 3 || !target.isClosed() || !piece.isClosed()) {
        qCWarning(ReassemblyLog) << "got invalid polygons!" << target.url() << piece.url();
        // keep what the target has; only an empty target takes the piece over
        return target.nodes.empty() ? std::move(piece.nodes) : std::move(target.nodes);
    }
    auto joined = joinRings(*m_dataSet, {RingPiece{0, target.nodes}, RingPiece{1, piece.nodes}});
    // a union with more than two rings cannot be kept in the two ways
    if (joined.joints == 0 || joined.rings.empty() || joined.rings.size() > 2) {
        return std::move(target.nodes);
    }
    if (joined.rings.size() == 2) {
        piece.nodes = std::move(joined.rings[1]);
    } else {
        piece.nodes.clear();
    }
    return std::move(joined.rings.front());
}

void TolvernGeometryAssembler::joinArea(OSM::Id oid, AreaPieces &area)
{
    auto joined = joinRings(*m_dataSet, area.pieces);
    area.leftovers.clear();
    if (joined.rings.empty()) {
        return;
    }
    auto way = m_dataSet->way(oid);
    if (!way) {
        OSM::Way w;
        w.id = oid;
        w.tags = area.tags;
        w.bbox = area.bbox;
        m_dataSet->addWay(std::move(w));
        way = m_dataSet->way(oid);
    } else if (!way->isClosed() && !way->nodes.empty()) {
        // pieces of a line under the same id: the area stands for the way, the line is left over
        OSM::Way line;
        line.id = s_nextInternalId++;
        line.nodes = std::move(way->nodes);
        line.tags = way->tags;
        OSM::setTagValue(line.tags, m_mxoidKey, QByteArray::number(oid));
        m_pendingWays.push_back(std::move(line));
    }
    way->nodes = std::move(joined.rings.front());
    area.leftovers.assign(std::make_move_iterator(joined.rings.begin() + 1), std::make_move_iterator(joined.rings.end()));
}

void TolvernGeometryAssembler::mergeRelations(OSM::DataSetMergeBuffer *buffer)
{
    for (auto &rel : buffer->relations) {
        const auto oid = takeMxOid(rel);
        if (oid < 1) {
            m_dataSet->addRelation(std::move(rel));
            continue;
        }
        m_relationIdMap[rel.id] = oid;
        rel.id = oid;

        std::vector<OSM::Member> members;
        members.reserve(rel.members.size());
        for (auto member : rel.members) {
            if (member.id >= 0) {
                members.push_back(member);
                continue;
            }
            const std::unordered_map<OSM::Id, OSM::Id> *map = nullptr;
            switch (member.type()) {
            case OSM::Type::Node:
                map = &m_nodeIdMap;
                break;
            case OSM::Type::Way:
                map = &m_wayIdMap;
                break;
            case OSM::Type::Relation:
                map = &m_relationIdMap;
                break;
            case OSM::Type::Null:
                break;
            }
            const auto it = map ? map->find(member.id) : std::unordered_map<OSM::Id, OSM::Id>::const_iterator();
            if (map && it != map->end()) {
                member.id = it->second;
                // several pieces of one member in this tile all stand for the same element
                if (std::find(members.begin(), members.end(), member) != members.end()) {
                    continue;
                }
            }
            members.push_back(member);
        }
        rel.members = std::move(members);

        auto existing = findById(m_dataSet->relations, oid);
        if (!existing) {
            m_dataSet->addRelation(std::move(rel));
        } else {
            mergeRelation(*existing, rel);
        }
    }
}

void TolvernGeometryAssembler::mergeRelation(OSM::Relation &target, const OSM::Relation &piece)
{
    for (const auto &member : piece.members) {
        if (!hasMember(target, member)) {
            target.members.push_back(member);
        }
    }

    if (OSM::Element(&target).tagValue(m_typeKey) != "multipolygon") {
        return;
    }
    const auto outer = m_dataSet->role("outer");
    const auto inner = m_dataSet->role("inner");
    const auto isRing = [this, outer, inner](const OSM::Member &m) -> OSM::Way * {
        if (m.id >= 1 || m.type() != OSM::Type::Way || (m.role() != outer && m.role() != inner)) {
            return nullptr;
        }
        auto way = m_dataSet->way(m.id);
        return way && way->isClosed() ? way : nullptr;
    };

    for (std::size_t i = 0; i < target.members.size(); ++i) {
        auto wayM = isRing(target.members[i]);
        if (!wayM) {
            continue;
        }
        for (std::size_t j = i + 1; j < target.members.size();) {
            const auto &n = target.members[j];
            auto wayN = n.role() == target.members[i].role() ? isRing(n) : nullptr;
            if (!wayN || wayN == wayM) {
                ++j;
                continue;
            }
            wayM->nodes = mergeArea(*wayM, *wayN);
            if (wayN->nodes.empty()) {
                target.members.erase(target.members.begin() + static_cast<std::ptrdiff_t>(j));
                j = i + 1;
            } else {
                ++j;
            }
        }
    }
}
