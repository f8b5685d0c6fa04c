// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Compares a data set reassembled from tiles with the data set the tiles were cut from.

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>

// Checks that ways and relations lying wholly within the loaded area came back from the tiles
// unchanged. compare() first notes which originals still have unjoined pieces, then looks up each
// original by id and compares tags plus nodes or members, and last searches the result for
// artificial nodes that should have been dissolved. A mismatch adds a text to the faults, and the
// counters rise just for elements that passed, so a caller should look at both. Elements reaching
// outside the area are skipped without a trace.
struct TileComparison {
    int ways = 0; // ways of the original inside the loaded area, all found intact
    int relations = 0;
    QStringList faults;
};

namespace TileCompare {

// Keys go in by name, so tags of two data sets compare without relying on their key objects. Tag
// order has no influence.
inline std::set<std::pair<QByteArray, QByteArray>> tagSet(const std::vector<OSM::Tag> &tags)
{
    std::set<std::pair<QByteArray, QByteArray>> s;
    for (const auto &t : tags) {
        s.emplace(QByteArray(t.key.name()), t.value);
    }
    return s;
}

// Rings match if one is a rotation of the other in the same direction: 2,3,1,2 equals 1,2,3,1, but
// 1,3,2,1 does not. Both are taken by value because they are altered here.
inline bool sameRing(std::vector<OSM::Id> ring, std::vector<OSM::Id> expected)
{
    if (ring.size() != expected.size() || ring.size() < 2 || ring.front() != ring.back()) {
        return false;
    }
    // The closing repeat has to go first, or rotation would carry it into the middle of the ring.
    ring.pop_back();
    expected.pop_back();
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (ring[i] == expected.front()) {
            std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(i), ring.end());
            if (ring == expected) {
                return true;
            }
            // Turns the ring back so that i keeps its meaning. This matters when a node occurs
            // twice: 5,1,7,1 fails against 1,5,1,7 at i = 1 and matches at i = 3.
            std::rotate(ring.begin(), ring.end() - static_cast<std::ptrdiff_t>(i), ring.end());
        }
    }
    return false;
}

// A point needs more than 2 units of distance to each edge: with a minimum of 100, 102 is still
// border and 103 is inside.
inline bool strictlyInside(OSM::BoundingBox box, OSM::Coordinate c)
{
    return c.latitude > box.min.latitude + 2 && c.latitude + 2 < box.max.latitude && c.longitude > box.min.longitude + 2
        && c.longitude + 2 < box.max.longitude;
}

inline TileComparison compare(const OSM::DataSet &original, const OSM::DataSet &result, OSM::BoundingBox loaded)
{
    TileComparison cmp;
    const auto wayInside = [&](const OSM::Way &w) {
        // all_of is true for an empty list, hence the separate test. A node unknown to the
        // original counts as outside.
        return !w.nodes.empty() && std::all_of(w.nodes.begin(), w.nodes.end(), [&](OSM::Id id) {
            const auto n = original.node(id);
            return n && loaded.contains(n->coordinate);
        });
    };

    std::set<QByteArray> leftovers;
    const auto mxoid = result.tagKey("mx:oid");
    for (const auto &way : result.ways) {
        if (way.id < 1) {
            leftovers.insert(OSM::Element(&way).tagValue(mxoid));
        }
    }

    for (const auto &way : original.ways) {
        if (!wayInside(way)) {
            continue;
        }
        // Looked up by the decimal text of the id, the form mx:oid holds. Testing this before the
        // lookup reports a partly joined way as unjoined, not as missing.
        if (leftovers.count(QByteArray::number(way.id))) {
            cmp.faults.push_back(QStringLiteral("way %1 has an unjoined piece").arg(way.id));
            continue;
        }
        const auto r = result.way(way.id);
        if (!r) {
            cmp.faults.push_back(QStringLiteral("way %1 missing").arg(way.id));
            continue;
        }
        if (tagSet(r->tags) != tagSet(way.tags)) {
            cmp.faults.push_back(QStringLiteral("way %1 tags differ").arg(way.id));
            continue;
        }
        // A ring put together from pieces may start at another node, while an open way has to
        // match node by node.
        const bool ok = way.isClosed() ? sameRing(r->nodes, way.nodes) : r->nodes == way.nodes;
        if (!ok) {
            cmp.faults.push_back(QStringLiteral("way %1 geometry differs (%2 vs %3 nodes)").arg(way.id).arg(r->nodes.size()).arg(way.nodes.size()));
            continue;
        }
        ++cmp.ways;
    }

    for (const auto &rel : original.relations) {
        // One member outside, unknown or of type relation is enough to skip the whole relation.
        const bool inside = !rel.members.empty() && std::all_of(rel.members.begin(), rel.members.end(), [&](const OSM::Member &m) {
            switch (m.type()) {
            case OSM::Type::Node: {
                const auto n = original.node(m.id);
                return n && loaded.contains(n->coordinate);
            }
            case OSM::Type::Way: {
                const auto w = original.way(m.id);
                return w && wayInside(*w);
            }
            default:
                return false; // nested relations are compared through their own members
            }
        });
        if (!inside) {
            continue;
        }
        const auto r = result.relation(rel.id);
        if (!r) {
            cmp.faults.push_back(QStringLiteral("relation %1 missing").arg(rel.id));
            continue;
        }
        // A multiset ignores member order but still notices a member that was lost or added twice.
        const auto memberSet = [](const OSM::Relation &x) {
            std::multiset<std::tuple<int, OSM::Id, QByteArray>> s;
            for (const auto &m : x.members) {
                s.emplace(int(m.type()), m.id, QByteArray(m.role().name()));
            }
            return s;
        };
        if (tagSet(r->tags) != tagSet(rel.tags) || memberSet(*r) != memberSet(rel)) {
            cmp.faults.push_back(QStringLiteral("relation %1 differs (%2 vs %3 members)").arg(rel.id).arg(r->members.size()).arg(rel.members.size()));
            continue;
        }
        ++cmp.relations;
    }

    // no artificial node may remain where two loaded tiles meet
    for (const auto &way : result.ways) {
        for (const auto id : way.nodes) {
            const auto n = id < 0 ? result.node(id) : nullptr;
            // Border nodes on the rim of the loaded area are allowed, since the way continues in a
            // tile that was not loaded.
            if (n && strictlyInside(loaded, n->coordinate)) {
                cmp.faults.push_back(QStringLiteral("border node %1 of way %2 (%3) inside the loaded area").arg(id).arg(way.id).arg(way.url()));
                break;
            }
        }
    }
    return cmp;
}

}
