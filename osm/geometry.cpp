// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "geometry.h"
#include "settings.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

using namespace OSM;

namespace {
// Measures distances, joins ways into node paths, computes bounding boxes and builds web URLs for
// the elements of a DataSet. Ways refer to their nodes by id, so the path and box code looks each
// id up in the DataSet and passes over those it does not find. Element::outerPath flattens an
// element into one node list, using assemblePath for multipolygons, and the path overload of
// distance can read such a list, telling rings apart by the repeated id of their first node.
// Element::recomputeBoundingBox returns nothing and stores its results in the ways and relations
// themselves.
constexpr double EarthDiameter = 12'742'000.0;

constexpr double degToRad(double deg)
{
    return deg / 180.0 * std::numbers::pi;
}

double distance(Coordinate p1, Coordinate p2, Coordinate c)
{
    const double dx = p2.lonF() - p1.lonF();
    const double dy = p2.latF() - p1.latF();
    const double l2 = dx * dx + dy * dy;
    // Both ends coincide, which would make the division below 0/0. Paths from assemblePath contain
    // such pairs, because the node joining two ways is appended once for each.
    if (l2 == 0.0) {
        return OSM::distance(p1, c);
    }
    // Fraction of the way from p1 to p2 at which the point nearest to c lies, clamped so that it
    // stays on the segment. With p1 at lon 0, p2 at lon 10, both at lat 0, and c at lon 4, t is 40
    // / 100 = 0.4; c at lon 15 gives 1.5, clamped to 1, which is p2.
    const double t = std::clamp(((c.latF() - p1.latF()) * dy + dx * (c.lonF() - p1.lonF())) / l2, 0.0, 1.0);
    return OSM::distance(Coordinate(p1.latF() + t * dy, p1.lonF() + t * dx), c);
}

QString makeUrl(const char *type, const std::vector<Tag> &tags, Id id)
{
    QString idText;
    for (const auto &tag : tags) {
        // An mx:oid tag with an empty value is passed over, so the element's own id is still used
        // as the fallback.
        if (std::strcmp(tag.key.name(), "mx:oid") == 0 && !tag.value.isEmpty()) {
            idText = QString::fromUtf8(tag.value);
            break;
        }
    }
    if (idText.isEmpty()) {
        idText = QString::number(id);
    }
    return Settings::webSiteBaseUrl() + QLatin1Char('/') + QLatin1String(type) + QLatin1Char('/') + idText;
}

void appendNodes(const DataSet &dataSet, const std::vector<Id> &ids, std::vector<const Node *> &path)
{
    for (const auto id : ids) {
        if (const auto *n = dataSet.node(id)) {
            path.push_back(n);
        }
    }
}
}

double OSM::distance(double lat1, double lon1, double lat2, double lon2)
{
    // Halved here because the haversine formula takes the sine of half the angle.
    const double dLat = degToRad(lat1 - lat2) / 2.0;
    const double dLon = degToRad(lon1 - lon2) / 2.0;
    const double a = std::sin(dLat) * std::sin(dLat) + std::cos(degToRad(lat1)) * std::cos(degToRad(lat2)) * std::sin(dLon) * std::sin(dLon);
    // atan2 yields half the central angle, hence the diameter rather than the radius. One degree
    // of latitude gives 0.0087266 * 12742000, about 111195 m.
    return std::atan2(std::sqrt(a), std::sqrt(1.0 - a)) * EarthDiameter;
}

double OSM::distance(Coordinate c1, Coordinate c2)
{
    return distance(c1.latF(), c1.lonF(), c2.latF(), c2.lonF());
}

double OSM::distance(const std::vector<const Node *> &path, Coordinate c)
{
    if (path.empty()) {
        // The largest double, so an empty path loses every comparison for the nearest element.
        return DBL_MAX;
    }
    if (path.size() == 1) {
        return distance(path.front()->coordinate, c);
    }
    double dist = DBL_MAX;
    Id ringStart = 0;
    // The step depends on whether a ring has just closed, so the body advances i. Writing i + 1 <
    // size avoids an unsigned size - 1.
    for (std::size_t i = 0; i + 1 < path.size();) {
        if (ringStart == 0) {
            ringStart = path[i]->id;
        }
        // The leading :: selects the three-coordinate segment helper above; unqualified lookup
        // would stop at the overloads in OSM.
        dist = std::min(dist, ::distance(path[i]->coordinate, path[i + 1]->coordinate, c));
        // For node ids 1 2 3 1 5 6 5 the first ring closes at index 3 while i is 2, so i jumps to
        // 4 and the pair 1-5 is never measured. An id of 0 is reserved to mean that no ring has
        // been started.
        if (path[i + 1]->id == ringStart) {
            // the step from the end of one ring to the start of the next is not a segment
            ringStart = 0;
            i += 2;
        } else {
            ++i;
        }
    }
    return dist;
}

// Chains the ways in list order: each chain starts with the first way not yet used and grows
// at its end with the first unused way that has that end node at either of its ends. An index
// of end nodes keeps this linear where a search of the list for every step would be quadratic.
void OSM::assemblePath(const DataSet &dataSet, std::vector<const Way *> &&ways, std::vector<const Node *> &path)
{
    struct Candidates {
        std::vector<std::size_t> ways; // ascending
        std::size_t next = 0; // those before it are used
    };
    std::unordered_map<Id, Candidates> byEndNode;
    for (std::size_t i = 0; i < ways.size(); ++i) {
        const auto &nodes = ways[i]->nodes;
        // front() and back() are undefined on an empty vector. The pointers themselves are not
        // checked, so callers must pass no null ways.
        if (nodes.empty()) {
            continue;
        }
        byEndNode[nodes.front()].ways.push_back(i);
        // A closed way has a single end node and is listed once under it.
        if (nodes.back() != nodes.front()) {
            byEndNode[nodes.back()].ways.push_back(i);
        }
    }
    std::vector<bool> used(ways.size(), false);
    // the first unused way of a node's list, skipping used ones for good
    const auto takeNext = [&](Id endId) -> const Way * {
        const auto it = byEndNode.find(endId);
        if (it == byEndNode.end()) {
            return nullptr;
        }
        auto &c = it->second;
        while (c.next < c.ways.size() && used[c.ways[c.next]]) {
            ++c.next;
        }
        if (c.next == c.ways.size()) {
            return nullptr;
        }
        // The way may also be listed under its other end node; the shared flag makes that list
        // skip it too.
        used[c.ways[c.next]] = true;
        return ways[c.ways[c.next]];
    };

    for (std::size_t start = 0; start < ways.size(); ++start) {
        const Way *first = ways[start];
        if (used[start] || first->nodes.empty()) {
            continue;
        }
        used[start] = true;
        appendNodes(dataSet, first->nodes, path);
        const Id firstId = first->nodes.front();
        Id endId = first->nodes.back();
        // Ends when the chain returns to its first node; a way closed in itself never enters the
        // loop. Ways 1-2-3, 5-4-3 and 5-1 start with end 3, take the second reversed to reach 5,
        // then the third to reach 1, giving 1 2 3 3 4 5 5 1.
        while (endId != 0 && endId != firstId) {
            const Way *w = takeNext(endId);
            if (!w) {
                break;
            }
            if (w->nodes.front() == endId) {
                appendNodes(dataSet, w->nodes, path);
                endId = w->nodes.back();
            } else {
                for (auto nit = w->nodes.rbegin(); nit != w->nodes.rend(); ++nit) {
                    if (const auto *n = dataSet.node(*nit)) {
                        path.push_back(n);
                    }
                }
                endId = w->nodes.front();
            }
        }
    }
}

void OSM::assemblePath(const DataSet &dataSet, const std::vector<Element> &elements, std::vector<const Node *> &path)
{
    std::vector<const Way *> ways;
    ways.reserve(elements.size());
    for (const auto &e : elements) {
        if (e.type() == Type::Way) {
            ways.push_back(e.way());
        }
    }
    assemblePath(dataSet, std::move(ways), path);
}

std::vector<const Node *> Element::outerPath(const DataSet &dataSet) const
{
    std::vector<const Node *> path;
    switch (type()) {
    case Type::Null:
        break;
    case Type::Node:
        path.push_back(node());
        break;
    case Type::Way:
        appendNodes(dataSet, way()->nodes, path);
        break;
    case Type::Relation: {
        // Other relation types have no outline here and yield an empty path.
        if (tagValue("type") != "multipolygon") {
            break;
        }
        std::vector<const Way *> outers;
        for (const auto &m : relation()->members) {
            // The name is tested before strcmp, which must not be given a null pointer.
            if (m.type() == Type::Way && m.role().name() && std::strcmp(m.role().name(), "outer") == 0) {
                if (const auto *w = dataSet.way(m.id)) {
                    outers.push_back(w);
                }
            }
        }
        assemblePath(dataSet, std::move(outers), path);
        break;
    }
    }
    return path;
}

BoundingBox OSM::boundingBox(const DataSet &dataSet)
{
    BoundingBox bbox;
    for (const auto &node : dataSet.nodes) {
        bbox = unite(bbox, node.coordinate);
    }
    return bbox;
}

namespace {
BoundingBox recomputeWay(const DataSet &dataSet, const Way *way)
{
    BoundingBox bbox;
    for (const auto id : way->nodes) {
        if (const auto *n = dataSet.node(id)) {
            bbox = unite(bbox, n->coordinate);
        }
    }
    // Stores the box in the data set's own way despite the const pointer, so nothing else may be
    // reading that way at the same time. A way without resolvable nodes gets a default box in
    // place of its old one.
    const_cast<Way *>(way)->bbox = bbox;
    return bbox;
}

// Depth-first over the member relations with an explicit stack, each relation and way computed
// once: nesting depth costs no call stack and shared members no repeated work. A relation met
// again while it is still open (a cycle) contributes nothing that second time.
void recomputeRelation(const DataSet &dataSet, const Relation *root)
{
    enum class State : uint8_t { Open, Done };
    std::unordered_map<const Relation *, State> states;
    std::unordered_set<const Way *> doneWays;
    struct Frame {
        Relation *relation;
        // Index of the next member to visit, which lets a relation resume where it left off once a
        // nested one is finished.
        std::size_t member;
        BoundingBox bbox;
    };
    std::vector<Frame> stack;
    states.emplace(root, State::Open);
    stack.push_back({const_cast<Relation *>(root), 0, {}});
    while (!stack.empty()) {
        auto &frame = stack.back();
        if (frame.member == frame.relation->members.size()) {
            frame.relation->bbox = frame.bbox;
            states[frame.relation] = State::Done;
            // Copied because the frame is gone after the pop, while the parent, now on top, still
            // has to take in this box.
            const auto bbox = frame.bbox;
            stack.pop_back(); // invalidates frame
            if (!stack.empty()) {
                stack.back().bbox = unite(stack.back().bbox, bbox);
            }
            continue;
        }
        // Advanced before the member is handled, since pushing a nested relation may move the
        // frames. The reference m stays valid because it points into the relation, not the stack.
        const auto &m = frame.relation->members[frame.member++];
        switch (m.type()) {
        case Type::Node:
            if (const auto *n = dataSet.node(m.id)) {
                frame.bbox = unite(frame.bbox, n->coordinate);
            }
            break;
        case Type::Way:
            if (const auto *w = dataSet.way(m.id)) {
                // insert() reports true only on the first meeting with this way; later ones reuse
                // the box stored then.
                frame.bbox = unite(frame.bbox, doneWays.insert(w).second ? recomputeWay(dataSet, w) : w->bbox);
            }
            break;
        case Type::Relation: {
            const auto *r = dataSet.relation(m.id);
            if (!r) {
                break;
            }
            // A relation not seen before is opened and pushed, and its box reaches this one when
            // its frame finishes. If A holds B and B holds A, the inner A is found Open and
            // matches neither branch, so the walk ends.
            const auto [it, isNew] = states.emplace(r, State::Open);
            if (isNew) {
                stack.push_back({const_cast<Relation *>(r), 0, {}}); // invalidates frame
            } else if (it->second == State::Done) {
                frame.bbox = unite(frame.bbox, r->bbox);
            }
            break;
        }
        case Type::Null:
            break;
        }
    }
}
}

void Element::recomputeBoundingBox(const DataSet &dataSet) const
{
    // Nodes and null elements have no stored box to refresh here and are left alone.
    if (type() == Type::Way) {
        recomputeWay(dataSet, way());
    } else if (type() == Type::Relation) {
        recomputeRelation(dataSet, relation());
    }
}

QString Node::url() const
{
    return makeUrl("node", tags, id);
}

QString Way::url() const
{
    return makeUrl("way", tags, id);
}

QString Relation::url() const
{
    return makeUrl("relation", tags, id);
}

QString Element::url() const
{
    switch (type()) {
    case Type::Null:
        return {};
    case Type::Node:
        return node()->url();
    case Type::Way:
        return way()->url();
    case Type::Relation:
        return relation()->url();
    }
    // Reached only if type() matches none of the cases above.
    return {};
}
