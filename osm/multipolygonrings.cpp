// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "multipolygonrings.h"

#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>

using namespace OSM;

namespace {
using RingRole = MultiPolygonRings::Role;

bool hasRole(Role role, const char *name)
{
    return role.name() && std::strcmp(role.name(), name) == 0;
}

bool hasNoRole(Role role)
{
    return !role.name() || role.name()[0] == '\0';
}

// Joins the open ways of one role through an index of their end nodes. Pieces that must end
// somewhere (an end no other piece continues, also after peeling off such pieces) are set
// aside first, so that a dangling piece never leads a walk away from the ring it hangs on.
class RoleJoiner
{
public:
    RoleJoiner(const DataSet &dataSet, RingRole role, MultiPolygonRings &result)
        : m_dataSet(dataSet)
        , m_role(role)
        , m_result(result)
    {
    }

    void join(const std::vector<const Way *> &ways);

private:
    struct WayEnd {
        Id node = 0;
        uint32_t way = 0;
    };
    static constexpr uint32_t NoRange = std::numeric_limits<uint32_t>::max();

    void indexEnds();
    void peelDangling();
    void walk(uint32_t start);
    bool extend(std::vector<Id> &nodes, std::vector<Id> &ways);
    [[nodiscard]] bool isCandidate(uint32_t way) const { return !m_used[way] && m_dangling[way] == m_danglingPhase; }
    void addRing(const std::vector<Id>::const_iterator &begin, const std::vector<Id>::const_iterator &end);
    void addOpenChain(std::vector<Id> &&ways, Id firstNode, Id lastNode);

    const DataSet &m_dataSet;
    const RingRole m_role;
    MultiPolygonRings &m_result;

    std::vector<const Way *> m_open;
    // both ends of every open way, sorted by node id: ways meeting at a node form a range
    std::vector<WayEnd> m_ends;
    // per end: index of the first end of its node's range
    std::vector<uint32_t> m_rangeStart;
    // per range start: how many ends not yet peeled off meet there
    std::vector<uint32_t> m_degree;
    // per way: the range starts of its two ends
    std::vector<std::array<uint32_t, 2>> m_wayRanges;
    std::vector<bool> m_used;
    std::vector<bool> m_dangling;
    bool m_danglingPhase = false;
};

void RoleJoiner::join(const std::vector<const Way *> &ways)
{
    for (const auto *w : ways) {
        if (w->nodes.size() >= 2 && w->nodes.front() == w->nodes.back()) {
            addRing(w->nodes.begin(), std::prev(w->nodes.end()));
        } else if (w->nodes.size() >= 2) {
            m_open.push_back(w);
        } else if (w->nodes.size() == 1) {
            addOpenChain({w->id}, w->nodes.front(), w->nodes.front());
        }
    }
    indexEnds();
    peelDangling();
    m_used.assign(m_open.size(), false);
    for (const auto dangling : {false, true}) {
        m_danglingPhase = dangling;
        for (uint32_t i = 0; i < m_open.size(); ++i) {
            if (isCandidate(i)) {
                walk(i);
            }
        }
    }
}

void RoleJoiner::indexEnds()
{
    m_ends.clear();
    m_ends.reserve(2 * m_open.size());
    for (uint32_t i = 0; i < m_open.size(); ++i) {
        m_ends.push_back({m_open[i]->nodes.front(), i});
        m_ends.push_back({m_open[i]->nodes.back(), i});
    }
    // by way too, so that among ways meeting at a node the first member is taken first
    std::sort(m_ends.begin(), m_ends.end(), [](const WayEnd &lhs, const WayEnd &rhs) {
        return lhs.node != rhs.node ? lhs.node < rhs.node : lhs.way < rhs.way;
    });

    m_rangeStart.resize(m_ends.size());
    m_degree.assign(m_ends.size(), 0);
    m_wayRanges.assign(m_open.size(), {NoRange, NoRange});
    for (uint32_t k = 0; k < m_ends.size(); ++k) {
        m_rangeStart[k] = (k > 0 && m_ends[k].node == m_ends[k - 1].node) ? m_rangeStart[k - 1] : k;
        ++m_degree[m_rangeStart[k]];
        auto &ranges = m_wayRanges[m_ends[k].way];
        (ranges[0] == NoRange ? ranges[0] : ranges[1]) = m_rangeStart[k];
    }
}

void RoleJoiner::peelDangling()
{
    m_dangling.assign(m_open.size(), false);
    std::vector<uint32_t> queue;
    for (uint32_t i = 0; i < m_open.size(); ++i) {
        if (m_degree[m_wayRanges[i][0]] == 1 || m_degree[m_wayRanges[i][1]] == 1) {
            queue.push_back(i);
        }
    }
    while (!queue.empty()) {
        const auto way = queue.back();
        queue.pop_back();
        if (m_dangling[way]) {
            continue;
        }
        m_dangling[way] = true;
        for (const auto range : m_wayRanges[way]) {
            if (--m_degree[range] != 1) {
                continue;
            }
            // the one way left at this node now ends there as well
            for (auto k = range; k < m_ends.size() && m_rangeStart[k] == range; ++k) {
                if (!m_dangling[m_ends[k].way]) {
                    queue.push_back(m_ends[k].way);
                }
            }
        }
    }
}

void RoleJoiner::walk(uint32_t start)
{
    m_used[start] = true;
    std::vector<Id> nodes = m_open[start]->nodes;
    std::vector<Id> ways{m_open[start]->id};
    if (!extend(nodes, ways)) {
        // the chain may go on behind its start
        std::reverse(nodes.begin(), nodes.end());
        std::reverse(ways.begin(), ways.end());
        extend(nodes, ways);
    }
    if (nodes.front() == nodes.back()) {
        addRing(nodes.begin(), std::prev(nodes.end()));
    } else {
        addOpenChain(std::move(ways), nodes.front(), nodes.back());
    }
}

// appends matching ways at the chain's end until it closes (true) or nothing continues it
bool RoleJoiner::extend(std::vector<Id> &nodes, std::vector<Id> &ways)
{
    while (nodes.front() != nodes.back()) {
        const auto end = nodes.back();
        const auto [lo, hi] = std::equal_range(m_ends.begin(), m_ends.end(), WayEnd{end, 0}, [](const WayEnd &lhs, const WayEnd &rhs) {
            return lhs.node < rhs.node;
        });
        const auto it = std::find_if(lo, hi, [this](const WayEnd &e) {
            return isCandidate(e.way);
        });
        if (it == hi) {
            return false;
        }
        m_used[it->way] = true;
        const auto &next = m_open[it->way]->nodes;
        // the shared node is in the chain already
        if (next.front() == end) {
            nodes.insert(nodes.end(), std::next(next.begin()), next.end());
        } else {
            nodes.insert(nodes.end(), std::next(next.rbegin()), next.rend());
        }
        ways.push_back(m_open[it->way]->id);
    }
    return true;
}

void RoleJoiner::addRing(const std::vector<Id>::const_iterator &begin, const std::vector<Id>::const_iterator &end)
{
    MultiPolygonRings::Ring ring;
    ring.role = m_role;
    ring.nodes.reserve(std::distance(begin, end));
    for (auto it = begin; it != end; ++it) {
        if (const auto *n = m_dataSet.node(*it)) {
            ring.nodes.push_back(n);
        }
    }
    // without area: nothing to fill, nothing to report
    if (ring.nodes.size() >= 3) {
        m_result.rings.push_back(std::move(ring));
    }
}

void RoleJoiner::addOpenChain(std::vector<Id> &&ways, Id firstNode, Id lastNode)
{
    m_result.openChains.push_back({m_role, std::move(ways), firstNode, lastNode});
}
}

MultiPolygonRings OSM::assembleMultiPolygonRings(const DataSet &dataSet, const Relation &relation)
{
    MultiPolygonRings result;
    std::vector<const Way *> outer;
    std::vector<const Way *> inner;
    // a way listed twice would close on itself as a ring without area
    std::unordered_set<Id> seen;
    for (const auto &member : relation.members) {
        if (member.type() != Type::Way) {
            continue;
        }
        const auto role = member.role();
        const auto isInner = hasRole(role, "inner");
        if (!isInner && !hasRole(role, "outer") && !hasNoRole(role)) {
            continue;
        }
        const auto *way = dataSet.way(member.id);
        if (!way) {
            result.missingWays.push_back(member.id);
            continue;
        }
        if (seen.insert(way->id).second) {
            (isInner ? inner : outer).push_back(way);
        }
    }
    RoleJoiner(dataSet, RingRole::Outer, result).join(outer);
    RoleJoiner(dataSet, RingRole::Inner, result).join(inner);
    return result;
}
