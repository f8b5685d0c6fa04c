#include "tolverngeometryassembler.h"

#include <indoormap/logging.h>

#include <osm/element.h>
#include <osm/geometry.h>

#include <algorithm>
#include <cstdlib>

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

TolvernGeometryAssembler::TolvernGeometryAssembler() = default;
TolvernGeometryAssembler::~TolvernGeometryAssembler() = default;

void TolvernGeometryAssembler::setDataSet(OSM::DataSet *dataSet)
{
    m_dataSet = dataSet;
    m_mxoidKey = dataSet->makeTagKey("mx:oid", OSM::StringMemory::Transient);
    m_typeKey = dataSet->makeTagKey("type", OSM::StringMemory::Transient);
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

    buffer->clear();
}

void TolvernGeometryAssembler::finalize()
{
    joinPendingWays();
    m_dataSet->ways.reserve(m_dataSet->ways.size() + m_pendingWays.size());
    const auto sortedEnd = m_dataSet->ways.size();
    for (auto &way : m_pendingWays) {
        // synthetic ids repeat from tile to tile; an unjoined piece must not be dropped for that
        const auto begin = m_dataSet->ways.begin();
        const auto it = std::lower_bound(begin, begin + sortedEnd, way.id, [](const auto &w, OSM::Id id) {
            return w.id < id;
        });
        const bool taken = (it != begin + sortedEnd && it->id == way.id) || std::any_of(begin + sortedEnd, m_dataSet->ways.end(), [&way](const auto &w) {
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
        all.erase(std::unique(all.begin(), all.end(), [](const OSM::Way &a, const OSM::Way &b) {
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

    target.nodes.pop_back();
    piece.nodes.pop_back();
    rotateToCutEdge(target.nodes, piece.nodes);
    std::vector<OSM::Id> result;
    result.reserve(target.nodes.size() + piece.nodes.size());
    mergeAreaSection(result, target.nodes, 0, piece.nodes);
    if (!result.empty()) {
        result.push_back(result.front());
    }
    if (!piece.nodes.empty()) {
        piece.nodes.push_back(piece.nodes.front());
    }
    return result;
}

void TolvernGeometryAssembler::rotateToCutEdge(std::vector<OSM::Id> &a, const std::vector<OSM::Id> &b) const
{
    // The walk switches rings at the first border node of @p a that @p b shares. That must be where
    // a cut edge starts, an edge along the tile border that @p b runs along the other way. Entering
    // at the end of one would skip the outline between the two rings' cut edges.
    const auto partner = [this, &b](OSM::Id id) -> std::ptrdiff_t {
        const auto n = id < 0 ? m_dataSet->node(id) : nullptr;
        if (!n) {
            return -1;
        }
        const auto it = std::find_if(b.begin(), b.end(), [this, n](OSM::Id other) {
            const auto m = other < 0 ? m_dataSet->node(other) : nullptr;
            return m && isSamePlace(n, m);
        });
        return it == b.end() ? -1 : std::distance(b.begin(), it);
    };
    const auto size = static_cast<std::ptrdiff_t>(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto from = partner(a[i]);
        const auto to = from < 0 ? -1 : partner(a[(i + 1) % a.size()]);
        if (to >= 0 && (to + 1) % size == from) {
            std::rotate(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
            return;
        }
    }
    // otherwise at least not on a border node, which would take the shortcut along the border there
    const auto start = std::find_if(a.begin(), a.end(), [](OSM::Id id) {
        return id >= 0;
    });
    std::rotate(a.begin(), start, a.end());
}

bool TolvernGeometryAssembler::mergeAreaSection(std::vector<OSM::Id> &result, std::vector<OSM::Id> &a, std::size_t s, std::vector<OSM::Id> &b) const
{
    for (auto p = s; p < a.size(); ++p) {
        if (a[p] >= 0) {
            continue;
        }
        const auto nodeA = m_dataSet->node(a[p]);
        if (!nodeA) {
            qCDebug(ReassemblyLog) << "could not find node" << a[p];
            continue;
        }
        for (std::size_t q = 0; q < b.size(); ++q) {
            if (b[q] >= 0) {
                continue;
            }
            const auto nodeB = m_dataSet->node(b[q]);
            if (!nodeB) {
                qCDebug(ReassemblyLog) << "could not find node" << b[q];
                continue;
            }
            if (!isSamePlace(nodeA, nodeB)) {
                continue;
            }

            const auto sPos = static_cast<std::ptrdiff_t>(s);
            result.insert(result.end(), a.begin() + sPos, a.begin() + static_cast<std::ptrdiff_t>(p));
            a.erase(a.begin() + sPos, a.begin() + static_cast<std::ptrdiff_t>(p) + 1);
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(q));
            if (mergeAreaSection(result, b, q < b.size() ? q : 0, a)) {
                const auto pos = static_cast<std::ptrdiff_t>(s < a.size() ? s : 0);
                result.insert(result.end(), a.begin() + pos, a.end());
                result.insert(result.end(), a.begin(), a.begin() + pos);
                a.clear();
            }
            return false;
        }
    }

    result.insert(result.end(), a.begin() + static_cast<std::ptrdiff_t>(s), a.end());
    a.resize(s);
    if (s == 0) {
        return true;
    }
    return mergeAreaSection(result, a, 0, b);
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
