// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapdata.h"

#include "inputfilter_p.h"

#include <indoormap/logging.h>

#include <osm/geometry.h>

#include <algorithm>

using namespace Vantrel;

namespace Vantrel {
// Sorts the elements of a data set into floors. Copies of a MapData share this state, so a change
// through one copy shows in the others. setDataSet() drives the work: it looks up the tag keys,
// recomputes the bounding boxes, passes the elements through the input filter and puts those that
// are kept on their levels, then removes floors that hold nothing but dependent elements. Levels
// are numbers times ten, so floor 2 is 20.
class MapDataPrivate
{
public:
    OSM::DataSet dataSet;
    OSM::BoundingBox bbox;

    OSM::TagKey levelRefTag;
    OSM::TagKey nameTag;
    OSM::Role shellRole;
    OSM::Role buildingPartRole;

    // Ordered from the highest floor down. The key's name takes no part in the ordering, so a
    // lookup with a nameless MapLevel finds the named entry.
    std::map<MapLevel, std::vector<OSM::Element>> levelMap;
    // How many of a level's elements are dependent; filled by processElements() and emptied again
    // by filterLevels().
    std::map<MapLevel, std::size_t> dependentElementCounts;

    QString regionCode;
    QTimeZone timeZone;
};
}

namespace {
// More floors than any building has; tag values beyond this are typos or vandalism and
// would otherwise spread one element over millions of levels.
constexpr int MaxBuildingLevels = 1000;

// The order of the keys is their priority.
QByteArray firstNonEmpty(OSM::Element e, std::initializer_list<OSM::TagKey> keys)
{
    for (const auto key : keys) {
        auto value = e.tagValue(key);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

// Integer value of a building level tag, kept within a plausible range.
int buildingLevelValue(OSM::Element e, const QByteArray &value, int limit)
{
    // toInt() gives 0 for text that is not a whole number, such as "2.5". With a limit of 1000, a
    // value of "5000" becomes 1000.
    const int n = value.toInt();
    if (n > limit || n < -limit) {
        qCWarning(Log) << "implausible number of building levels:" << value << e.url();
        return std::clamp(n, -limit, limit);
    }
    return n;
}

// The nodes of a way were mostly created together and have neighbouring ids, so the search
// gallops outward from the previous hit instead of bisecting all nodes for every reference.
const OSM::Node *findNode(const std::vector<OSM::Node> &nodes, OSM::Id id, std::size_t &hint)
{
    // The nodes have to be sorted by id. The hint is an index carried from call to call; it
    // affects only the speed, not the result.
    const auto n = nodes.size();
    if (n == 0) {
        return nullptr;
    }
    hint = std::min(hint, n - 1);
    std::size_t lo = 0;
    std::size_t hi = n;
    if (nodes[hint].id < id) {
        std::size_t step = 1;
        // Nodes before lo are known to have smaller ids. With the hint at 10 and the target at 15,
        // lo moves to 11, 12 and 14; node 18 is then too large, so the bisection covers 14 to 18.
        lo = hint + 1;
        while (lo + step < n && nodes[lo + step].id < id) {
            lo += step;
            step *= 2;
        }
        hi = std::min(n, lo + step + 1);
    } else {
        std::size_t step = 1;
        // The mirror image: the node at hi - 1 has an id not below the one sought, and hi moves
        // down in doubling steps until the node at lo is smaller or the start is reached.
        hi = hint + 1;
        while (hi > step && nodes[hi - step - 1].id >= id) {
            hi -= step;
            step *= 2;
        }
        lo = hi > step ? hi - step - 1 : 0;
    }
    const auto it = std::lower_bound(nodes.begin() + lo, nodes.begin() + hi, id, [](const OSM::Node &node, OSM::Id i) {
        return node.id < i;
    });
    // The bisection yields the first id that is not smaller, which is a different node if the
    // reference is not in the data set. The hint then stays where it was.
    if (it == nodes.end() || it->id != id) {
        return nullptr;
    }
    hint = static_cast<std::size_t>(it - nodes.begin());
    return &*it;
}

// The bounding boxes of all ways and relations, from the coordinates of their nodes, in one
// pass: the same result as recomputing each element on its own, without recomputing a way
// again for every relation it belongs to. Nested relations are done once; the nesting is
// walked with an explicit stack, as it is outside input and may be deep or cyclic.
void recomputeBoundingBoxes(OSM::DataSet &dataSet)
{
    std::size_t hint = 0;
    // Ways come first because the relations below unite the finished way boxes. The hint carries
    // over from one way to the next.
    for (auto &way : dataSet.ways) {
        OSM::BoundingBox bbox;
        for (const auto id : way.nodes) {
            if (const auto *node = findNode(dataSet.nodes, id, hint)) {
                bbox = OSM::unite(bbox, node->coordinate);
            }
        }
        way.bbox = bbox;
    }

    // Active means on the stack right now, so meeting an Active relation again means that it
    // contains itself, directly or through others.
    enum class State : uint8_t { Todo, Active, Done };
    std::vector<State> states(dataSet.relations.size(), State::Todo);
    struct Frame {
        std::size_t relation;
        // Index of the next member to look at, which lets a relation resume after a nested one is
        // done.
        std::size_t member;
        OSM::BoundingBox bbox;
    };
    std::vector<Frame> stack;
    bool hasCycle = false;
    for (std::size_t root = 0; root < dataSet.relations.size(); ++root) {
        // Already finished as a member of an earlier relation.
        if (states[root] != State::Todo) {
            continue;
        }
        states[root] = State::Active;
        stack.push_back({root, 0, {}});
        while (!stack.empty()) {
            auto &frame = stack.back();
            auto &relation = dataSet.relations[frame.relation];
            if (frame.member == relation.members.size()) {
                relation.bbox = frame.bbox;
                states[frame.relation] = State::Done;
                stack.pop_back();
                if (!stack.empty()) {
                    // The finished box goes into the relation that was waiting for it, now on top
                    // of the stack.
                    stack.back().bbox = OSM::unite(stack.back().bbox, relation.bbox);
                }
                continue;
            }
            // The index moves on before a nested relation is pushed; otherwise the same member
            // would be visited again on return.
            const auto &member = relation.members[frame.member++];
            switch (member.type()) {
            case OSM::Type::Node:
                if (const auto *node = dataSet.node(member.id)) {
                    frame.bbox = OSM::unite(frame.bbox, node->coordinate);
                }
                break;
            case OSM::Type::Way:
                if (const auto *way = dataSet.way(member.id)) {
                    frame.bbox = OSM::unite(frame.bbox, way->bbox);
                }
                break;
            case OSM::Type::Relation: {
                const auto it = OSM::lowerBoundById(dataSet.relations, member.id);
                if (it == dataSet.relations.end() || it->id != member.id) {
                    break;
                }
                const auto index = static_cast<std::size_t>(it - dataSet.relations.begin());
                if (states[index] == State::Done) {
                    frame.bbox = OSM::unite(frame.bbox, it->bbox);
                } else if (states[index] == State::Active) {
                    // The box of this relation is still incomplete, so it is left out here and the
                    // loop at the end makes up for it.
                    hasCycle = true;
                } else {
                    states[index] = State::Active;
                    stack.push_back({index, 0, {}}); // invalidates frame
                }
                break;
            }
            case OSM::Type::Null:
                break;
            }
        }
    }

    // in a cycle the relation that closed it was seen unfinished; boxes only grow, so
    // uniting member boxes until nothing changes gives every member of the cycle the whole box
    for (bool changed = hasCycle; changed;) {
        changed = false;
        // Say relation 1 holds a node and relation 2, and relation 2 holds another node and
        // relation 1. The walk gives relation 1 both nodes but relation 2 only its own; this loop
        // adds the box of 1 to 2, and the next pass finds no change and ends. All relations are
        // visited, since one outside the cycle may have united an unfinished box too.
        for (auto &relation : dataSet.relations) {
            auto bbox = relation.bbox;
            for (const auto &member : relation.members) {
                if (member.type() == OSM::Type::Relation) {
                    if (const auto *r = dataSet.relation(member.id)) {
                        bbox = OSM::unite(bbox, r->bbox);
                    }
                }
            }
            if (!(bbox == relation.bbox)) {
                relation.bbox = bbox;
                changed = true;
            }
        }
    }
}

// Checks the form only: "DE" passes, "de" and "DEU" do not.
bool isRegionCode(const QByteArray &code)
{
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) {
               return c >= 'A' && c <= 'Z';
           });
}
}

MapData::MapData()
    : d(std::make_shared<MapDataPrivate>())
{
}
MapData::MapData(const MapData &other) = default;
// The source is left without shared state, so it may only be assigned to, compared or destroyed
// afterwards.
MapData::MapData(MapData &&other) noexcept = default;
MapData &MapData::operator=(const MapData &other) = default;
MapData &MapData::operator=(MapData &&other) noexcept = default;
MapData::~MapData() = default;

bool MapData::operator==(const MapData &other) const
{
    // Compares identity: two maps loaded from the same data separately are not equal.
    return d == other.d;
}

const OSM::DataSet &MapData::dataSet() const
{
    return d->dataSet;
}

OSM::DataSet &MapData::dataSet()
{
    // Changes made here show in all copies, but levels and bounding boxes are worked out in
    // setDataSet() only.
    return d->dataSet;
}

void MapData::setDataSet(OSM::DataSet &&dataSet)
{
    d->dataSet = std::move(dataSet);
    // These keys are needed before processElements(), because levelName() reads them for the
    // elements added there.
    d->levelRefTag = d->dataSet.tagKey("level:ref");
    d->nameTag = d->dataSet.tagKey("name");
    d->shellRole = d->dataSet.role("shell");
    d->buildingPartRole = d->dataSet.role("buildingpart");

    d->levelMap.clear();
    d->dependentElementCounts.clear();
    // The box is only ever widened during processing, so it has to start empty. A box from
    // setBoundingBox() is lost here and has to be set afterwards.
    d->bbox = {};

    processElements();
    filterLevels();
}

bool MapData::isEmpty() const
{
    // Judged by the floors, so a data set whose elements were all dropped by the filter counts as
    // empty too.
    return d->levelMap.empty();
}

const std::map<MapLevel, std::vector<OSM::Element>> &MapData::levelMap() const
{
    return d->levelMap;
}

OSM::BoundingBox MapData::boundingBox() const
{
    return d->bbox;
}

void MapData::setBoundingBox(OSM::BoundingBox bbox)
{
    d->bbox = bbox;
}

QPointF MapData::center() const
{
    if (!d->bbox.isValid()) {
        return {};
    }
    const auto c = d->bbox.center();
    return QPointF(c.lonF(), c.latF());
}

float MapData::radius() const
{
    if (!d->bbox.isValid()) {
        return 0.0f;
    }
    const auto c = d->bbox.center();
    // The two corners can lie at different distances from the centre, so the larger one is taken.
    return static_cast<float>(std::max(OSM::distance(c, d->bbox.min), OSM::distance(c, d->bbox.max)));
}

QString MapData::regionCode() const
{
    return d->regionCode;
}

void MapData::setRegionCode(const QString &regionCode)
{
    d->regionCode = regionCode;
}

QTimeZone MapData::timeZone() const
{
    return d->timeZone;
}

void MapData::setTimeZone(const QTimeZone &tz)
{
    d->timeZone = tz;
}

QString MapData::timeZoneId() const
{
    return QString::fromUtf8(d->timeZone.id());
}

void MapData::processElements()
{
    // Has to come first, as the element boxes are united into the map's box below.
    recomputeBoundingBoxes(d->dataSet);

    const auto &ds = d->dataSet;
    const auto levelTag = ds.tagKey("level");
    const auto repeatOnTag = ds.tagKey("repeat_on");
    const auto buildingLevelsTag = ds.tagKey("building:levels");
    const auto buildingMinLevelTag = ds.tagKey("building:min_level");
    const auto buildingLevelsUndergroundTag = ds.tagKey("building:levels:underground");
    const auto maxLevelTag = ds.tagKey("max_level");
    const auto minLevelTag = ds.tagKey("min_level");
    const auto countryTag = ds.tagKey("addr:country");

    const InputFilter filter(ds);

    const auto processElement = [&](OSM::Element e) {
        // Elements without tags, such as the plain shape nodes of a way, get no level and do not
        // widen the box.
        if (e.tagsBegin() == e.tagsEnd()) {
            return;
        }

        // Runs before the filter, so a dropped element can still supply the country. A code that
        // is already set, by setRegionCode() or an earlier element, is kept.
        if (d->regionCode.isEmpty()) {
            const auto country = e.tagValue(countryTag);
            if (isRegionCode(country)) {
                d->regionCode = QString::fromLatin1(country);
            }
        }

        const auto verdict = filter.verdict(e);
        if (verdict == InputFilter::Drop) {
            qCDebug(Log) << "input filter dropped" << e.url();
            return;
        }
        const bool isDependentElement = verdict == InputFilter::KeepDependent;

        d->bbox = OSM::unite(d->bbox, e.boundingBox());

        const auto levelsValue = firstNonEmpty(e, {buildingLevelsTag, maxLevelTag});
        const int levelCount = levelsValue.isEmpty() ? 0 : buildingLevelValue(e, levelsValue, MaxBuildingLevels);
        if (levelCount > 0) {
            const auto minLevelValue = firstNonEmpty(e, {buildingMinLevelTag, levelTag, minLevelTag});
            const int minLevel = minLevelValue.isEmpty() ? 0 : buildingLevelValue(e, minLevelValue, MaxBuildingLevels);
            for (int i = 0; i < levelCount; ++i) {
                // Three levels from minimum level 1 give 10, 20 and 30. The element counts as
                // dependent whatever the filter said, so a building's outline alone does not keep
                // a floor.
                addElement((minLevel + i) * 10, e, true);
            }
        }

        const auto undergroundValue = e.tagValue(buildingLevelsUndergroundTag);
        const int undergroundCount = undergroundValue.isEmpty() ? 0 : buildingLevelValue(e, undergroundValue, MaxBuildingLevels);
        for (int i = 0; i < undergroundCount; ++i) {
            // Two underground levels give -20 and -10.
            addElement((i - undergroundCount) * 10, e, true);
        }

        // A building already spread over its floors is not placed a second time by its level tag.
        if (levelCount > 0 || undergroundCount > 0) {
            return;
        }

        auto level = e.tagValue(levelTag);
        if (level.isEmpty()) {
            // repeat_on counts only if there is no level value.
            level = e.tagValue(repeatOnTag);
        }
        if (!level.isEmpty()) {
            LevelParser::parse(std::move(level), e, [this, isDependentElement](int numericLevel, OSM::Element onLevel) {
                addElement(numericLevel, onLevel, isDependentElement);
            });
        } else {
            // Without any level information the element goes to floor 0. This bypasses
            // addElement(), so such an element does not name the floor.
            d->levelMap[MapLevel(0)].push_back(e);
            if (isDependentElement) {
                ++d->dependentElementCounts[MapLevel(0)];
            }
        }
    };

    // The order matters: the first valid country code and the first name found for a floor stay,
    // so those of relations take precedence over those of ways and nodes.
    OSM::forEach(ds, processElement, OSM::ElementTypes::All, OSM::ElementOrder::RelationsFirst);
}

void MapData::filterLevels()
{
    for (auto it = d->levelMap.begin(); it != d->levelMap.end();) {
        const auto count = d->dependentElementCounts.find(it->first);
        // If a building spans floors 0 to 4 and one shop is mapped on floor 3, level 30 has one
        // dependent element out of two and stays, while 10, 20 and 40 go. Level 0 stays even if it
        // holds dependent elements only.
        if (it->first.numericLevel() != 0 && count != d->dependentElementCounts.end() && count->second == it->second.size()) {
            it = d->levelMap.erase(it);
        } else {
            ++it;
        }
    }
    d->dependentElementCounts.clear();
}

// Creates the level on first use. A level without a name takes the first one a later element
// offers; a name once set is not replaced.
void MapData::addElement(int level, OSM::Element e, bool isDependentElement)
{
    auto it = d->levelMap.find(MapLevel(level));
    if (it == d->levelMap.end()) {
        MapLevel l(level);
        l.setName(levelName(e));
        it = d->levelMap.emplace(l, std::vector<OSM::Element>{e}).first;
    } else {
        it->second.push_back(e);
        if (!it->first.hasName()) {
            if (auto name = levelName(e); !name.isEmpty()) {
                // the name takes no part in the ordering, so the entry can be put back where it was
                auto node = d->levelMap.extract(it);
                // The key of an entry inside a map is const; a detached node allows the change
                // without copying the element list. The iterator is renewed because the count
                // below still reads it.
                node.key().setName(name);
                it = d->levelMap.insert(std::move(node)).position;
            }
        }
    }
    if (isDependentElement) {
        ++d->dependentElementCounts[it->first];
    }
}

// The level:ref tag comes first; failing that, a relation may lend its name, but only if none of
// its members has a role other than shell or buildingpart. An empty result means no name.
QString MapData::levelName(OSM::Element e) const
{
    const auto levelRef = e.tagValue(d->levelRefTag);
    // A value with ';' lists several references and cannot name a single floor.
    if (!levelRef.isEmpty() && !levelRef.contains(';')) {
        return QString::fromUtf8(levelRef);
    }
    if (e.type() == OSM::Type::Relation) {
        const auto &members = e.relation()->members;
        const bool isBuilding = std::all_of(members.begin(), members.end(), [this](const OSM::Member &m) {
            // a role missing from the data set is a null key, as is a member's empty role
            return !m.role().isNull() && (m.role() == d->shellRole || m.role() == d->buildingPartRole);
        });
        if (isBuilding) {
            const auto name = e.tagValue(d->nameTag);
            if (!name.isEmpty() && !name.contains(';')) {
                return QString::fromUtf8(name);
            }
        }
    }
    return {};
}
