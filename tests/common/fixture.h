// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QStringList>

#include <utility>
#include <vector>

namespace TestData {

/** Tags from "key=value" strings, sorted as elements keep them. */
inline std::vector<OSM::Tag> makeTags(OSM::DataSet &dataSet, const QStringList &tags)
{
    std::vector<OSM::Tag> result;
    for (const auto &tag : tags) {
        const auto kv = tag.toUtf8();
        // The first '=' separates key and value, so "a=b=c" gives the key "a" and the value "b=c",
        // and "a=" gives an empty value. Each string has to contain a '='.
        const auto sep = kv.indexOf('=');
        // kv.left(sep) is a temporary that is gone after this statement, so its bytes are passed
        // as Transient.
        const auto key = dataSet.makeTagKey(kv.left(sep).constData(), OSM::StringMemory::Transient);
        OSM::setTagValue(result, key, kv.mid(sep + 1));
    }
    return result;
}

/** Small data sets built in code; tag lists are "key=value" strings, elements sit near (47.0, 8.0). */
class Fixture
{
public:
    OSM::Id node(const QStringList &tags = {}, double lat = 47.0, double lon = 8.0)
    {
        OSM::Node n;
        n.id = ++m_lastId;
        n.coordinate = OSM::Coordinate(lat, lon);
        n.tags = makeTags(dataSet, tags);
        // The node is moved from here, so the id is returned from m_lastId instead of n.id.
        dataSet.addNode(std::move(n));
        return m_lastId;
    }
    OSM::Id line(const QStringList &tags) { return way(tags, false); }
    OSM::Id area(const QStringList &tags) { return way(tags, true); }
    OSM::Id way(const QStringList &tags, bool closed)
    {
        OSM::Way w;
        // The initializer list is evaluated left to right, so in a new fixture the nodes get the
        // ids 1, 2 and 3.
        w.nodes = {node({}, 47.0, 8.0), node({}, 47.001, 8.0), node({}, 47.001, 8.001)};
        if (closed) {
            w.nodes.push_back(w.nodes.front());
        }
        // Taken after the nodes, since node() advances the same counter. In a new fixture the way
        // gets id 4, and its nodes are 1, 2, 3, or 1, 2, 3, 1 when closed.
        w.id = ++m_lastId;
        w.tags = makeTags(dataSet, tags);
        dataSet.addWay(std::move(w));
        return m_lastId;
    }
    /** A closed way through @p corners, given as (latitude, longitude). */
    OSM::Id polygon(const QStringList &tags, const std::vector<std::pair<double, double>> &corners)
    {
        OSM::Way w;
        for (const auto &[lat, lon] : corners) {
            w.nodes.push_back(node({}, lat, lon));
        }
        // Closes the ring, so callers list each corner once. There has to be at least one corner,
        // as front() is undefined on an empty list.
        w.nodes.push_back(w.nodes.front());
        w.id = ++m_lastId;
        w.tags = makeTags(dataSet, tags);
        dataSet.addWay(std::move(w));
        return m_lastId;
    }
    OSM::Id relation(const QStringList &tags, const std::vector<std::pair<OSM::Id, const char *>> &wayMembers = {})
    {
        OSM::Relation r;
        r.id = ++m_lastId;
        for (const auto &[id, role] : wayMembers) {
            OSM::Member m;
            m.id = id;
            m.setRole(dataSet.makeRole(role));
            m.setType(OSM::Type::Way);
            r.members.push_back(m);
        }
        r.tags = makeTags(dataSet, tags);
        dataSet.addRelation(std::move(r));
        return m_lastId;
    }
    /** kind: "node", "line" (open way), "area" or "closed" (closed way), or "relation". */
    OSM::Id element(const QString &kind, const QStringList &tags)
    {
        if (kind == QLatin1String("node")) {
            return node(tags);
        }
        if (kind == QLatin1String("relation")) {
            return relation(tags);
        }
        // Any kind not matched so far, not just "line", ends up as an open way.
        return way(tags, kind == QLatin1String("area") || kind == QLatin1String("closed"));
    }
    [[nodiscard]] OSM::Element get(OSM::Id id) const
    {
        // Probing by id alone works because nodes, ways and relations share one counter, so no two
        // elements have the same id. Relations come last without a check, so the id should be one
        // this fixture returned.
        if (const auto n = dataSet.node(id)) {
            return OSM::Element(n);
        }
        if (const auto w = dataSet.way(id)) {
            return OSM::Element(w);
        }
        return OSM::Element(dataSet.relation(id));
    }

    OSM::DataSet dataSet;

private:
    // Incremented before use, so the first id is 1 and 0 is not handed out.
    OSM::Id m_lastId = 0;
};

}
