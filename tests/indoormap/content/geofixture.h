// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "fixture.h"

#include <indoormap/loader/mapdata.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QStringList>

#include <utility>
#include <vector>

namespace TestData {

/** Elements placed in metres north and east of (47.0, 8.0); tags are "key=value" strings. */
class GeoFixture
{
public:
    // One degree of latitude spans about 111,195 m, so this is the number of degrees in a metre.
    static constexpr double MetreLat = 1.0 / 111'195.0;
    // A degree of longitude shrinks with the cosine of the latitude. 0.682 is cos 47°, so eastward
    // distances are right only near the fixture's origin.
    static constexpr double MetreLon = MetreLat / 0.68200;

    OSM::Id node(double north, double east, const QStringList &tags = {})
    {
        OSM::Node n;
        n.id = ++lastId;
        n.coordinate = OSM::Coordinate(47.0 + north * MetreLat, 8.0 + east * MetreLon);
        n.tags = makeTags(dataSet, tags);
        dataSet.addNode(std::move(n));
        return lastId;
    }
    OSM::Id way(std::vector<OSM::Id> nodes, const QStringList &tags = {})
    {
        OSM::Way w;
        w.id = ++lastId;
        w.nodes = std::move(nodes);
        w.tags = makeTags(dataSet, tags);
        dataSet.addWay(std::move(w));
        return lastId;
    }
    /** A closed rectangle from (south, west) to (north, east). */
    OSM::Id rectangle(double south, double west, double north, double east, const QStringList &tags = {})
    {
        // The first corner's id appears again at the end of the node list, which closes the way.
        // The call uses five ids: four for the corners, then the returned one for the way.
        const auto first = node(south, west);
        return way({first, node(south, east), node(north, east), node(north, west), first}, tags);
    }
    OSM::Id relation(const std::vector<std::tuple<OSM::Type, OSM::Id, const char *>> &members, const QStringList &tags = {})
    {
        OSM::Relation r;
        r.id = ++lastId;
        for (const auto &[type, id, role] : members) {
            OSM::Member m;
            m.id = id;
            m.setType(type);
            m.setRole(dataSet.makeRole(role));
            r.members.push_back(m);
        }
        r.tags = makeTags(dataSet, tags);
        dataSet.addRelation(std::move(r));
        return lastId;
    }
    [[nodiscard]] OSM::Element get(OSM::Id id) const
    {
        // Ids are unique across the three types here, so the order of the lookups cannot change
        // the result.
        if (const auto *n = dataSet.node(id)) {
            return OSM::Element(n);
        }
        if (const auto *w = dataSet.way(id)) {
            return OSM::Element(w);
        }
        return OSM::Element(dataSet.relation(id));
    }
    /** Hands the elements to map data; ids stay valid for lookups in its data set. */
    Vantrel::MapData mapData()
    {
        Vantrel::MapData data;
        // The elements are moved out, so call this last: get() needs them in the fixture.
        data.setDataSet(std::move(dataSet));
        return data;
    }

    OSM::DataSet dataSet;
    // One counter serves nodes, ways and relations. It is raised before use, so ids start at 1 and
    // stay positive.
    OSM::Id lastId = 0;
};

}
