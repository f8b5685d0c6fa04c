// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "equipmentmodel.h"

#include <indoormap/loader/level.h>
#include <indoormap/logging.h>

#include <osm/geometry.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>

using namespace Vantrel;

// Builds a list of elevators and escalators from the tags of a map and offers united elevators as
// an overlay. setMapData() looks up the tag keys, then findEquipment() passes tagged ways and
// nodes to classify(), which adds an entry or extends an elevator whose bounding box overlaps.
// Elevators with several pieces and at least two levels then get a synthetic element. forEach()
// reports those elements and hiddenElements() the pieces they replace, so the two must agree on
// which entries count. Levels are integers in tenths, 10 for floor 1.
float Equipment::distanceTo(const OSM::DataSet &dataSet, float lat, float lon) const
{
    if (sourceElements.empty()) {
        // Without sources there is no position, and the largest float ranks behind any real
        // distance.
        return FLT_MAX;
    }
    // Ways are collected before nodes, so the front of a merged elevator is a way if it has one.
    const auto e = sourceElements.front();
    const OSM::Coordinate c(static_cast<double>(lat), static_cast<double>(lon));
    if (e.type() == OSM::Type::Node) {
        return static_cast<float>(OSM::distance(e.center(), c));
    }
    return static_cast<float>(OSM::distance(e.outerPath(dataSet), c));
}

EquipmentModel::EquipmentModel(QObject *parent)
    : AbstractOverlaySource(nullptr, parent)
{
}

EquipmentModel::~EquipmentModel() = default;

MapData EquipmentModel::mapData() const
{
    return m_data;
}

void EquipmentModel::setMapData(const MapData &data)
{
    if (m_data == data) {
        return;
    }
    // The source elements point into the old data set, so they go before the data is replaced.
    m_equipment.clear();
    m_data = data;
    if (!m_data.isEmpty()) {
        auto &ds = m_data.dataSet();
        // A lookup with tagKey() may give a null key, which classify() reads as an absent tag.
        m_tag.building = ds.tagKey("building");
        m_tag.buildingPart = ds.tagKey("building:part");
        m_tag.conveying = ds.tagKey("conveying");
        m_tag.elevator = ds.tagKey("elevator");
        m_tag.highway = ds.tagKey("highway");
        m_tag.indoor = ds.tagKey("indoor");
        m_tag.level = ds.tagKey("level");
        m_tag.room = ds.tagKey("room");
        m_tag.stairwell = ds.tagKey("stairwell");
        // createSyntheticElement() writes this key, so it is made here rather than looked up; the
        // map need not contain it.
        m_tag.mxOid = ds.makeTagKey("mx:oid", OSM::StringMemory::Transient);
        m_tag.realtimeStatus = ds.makeTagKey("mx:realtime_status", OSM::StringMemory::Transient);
        findEquipment();
    }
    for (const auto &eq : m_equipment) {
        qCDebug(Log) << "  E" << eq.sourceElements.size() << eq.levels << eq.type;
    }
    Q_EMIT mapDataChanged();
    Q_EMIT update();
}

void EquipmentModel::findEquipment()
{
    const auto &ds = m_data.dataSet();
    // most nodes of a country-sized file carry no tags at all
    for (const auto &way : ds.ways) {
        if (!way.tags.empty()) {
            classify(OSM::Element(&way));
        }
    }
    for (const auto &node : ds.nodes) {
        if (!node.tags.empty()) {
            classify(OSM::Element(&node));
        }
    }

    // Only now are all pieces of a shaft known. Escalators, single-piece elevators and shafts with
    // fewer than two distinct levels get no synthetic element, and their pieces are not hidden.
    for (auto &eq : m_equipment) {
        if (eq.type != Equipment::Elevator || eq.sourceElements.size() < 2) {
            continue;
        }
        // unique() only drops neighbours, so the sort has to come first: 10, 0, 10 becomes 0, 10.
        std::sort(eq.levels.begin(), eq.levels.end());
        eq.levels.erase(std::unique(eq.levels.begin(), eq.levels.end()), eq.levels.end());
        if (eq.levels.size() < 2) {
            continue;
        }
        // relations and ways describe the shaft better than nodes, so they come first
        std::stable_sort(eq.sourceElements.begin(), eq.sourceElements.end(), [](OSM::Element lhs, OSM::Element rhs) {
            return static_cast<int>(lhs.type()) > static_cast<int>(rhs.type());
        });
        createSyntheticElement(eq);
    }
}

namespace {
std::vector<int> parseLevels(OSM::Element e, OSM::TagKey levelTag)
{
    std::vector<int> levels;
    LevelParser::parse(e.tagValue(levelTag), e, [&levels](int level, OSM::Element) {
        levels.push_back(level);
    });
    return levels;
}
}

void EquipmentModel::classify(OSM::Element e)
{
    const auto tagsBegin = e.tagsBegin();
    const auto tagsEnd = e.tagsEnd();
    if (tagsBegin == tagsEnd) {
        return;
    }
    // every element of the map is asked, so the values are looked at where they are, not copied
    const auto tag = [tagsBegin, tagsEnd](OSM::TagKey key) -> const QByteArray & {
        // Results are returned by reference, so the fallback must outlive the call.
        static const QByteArray none;
        if (key.isNull()) {
            return none;
        }
        // The binary search relies on the tags of an element being sorted by key.
        const auto it = std::lower_bound(tagsBegin, tagsEnd, key);
        return (it != tagsEnd && it->key == key) ? it->value : none;
    };

    const auto &highway = tag(m_tag.highway);
    if (highway == "steps" || highway == "footway") {
        const auto &conveying = tag(m_tag.conveying);
        if (conveying == "yes" || conveying == "forward" || conveying == "backward" || conveying == "reversible") {
            // Each escalator stays an entry of its own, and its level list may be empty.
            Equipment eq;
            eq.sourceElements.push_back(e);
            eq.levels = parseLevels(e, m_tag.level);
            eq.type = Equipment::Escalator;
            m_equipment.push_back(std::move(eq));
        }
    }

    const auto &buildingPart = tag(m_tag.buildingPart);
    const auto &elevator = tag(m_tag.elevator);
    const bool isElevator = tag(m_tag.building) == "elevator" || (buildingPart == "yes" && elevator == "yes") || buildingPart == "elevator"
        || highway == "elevator" || tag(m_tag.room) == "elevator" || tag(m_tag.stairwell) == "elevator"
        || (tag(m_tag.indoor) == "room" && elevator == "yes");
    if (!isElevator) {
        return;
    }

    auto levels = parseLevels(e, m_tag.level);
    // An elevator without levels counts as being on floor 0, so it still contributes a level when
    // merged.
    if (levels.empty()) {
        levels.push_back(0);
    }
    const auto bbox = e.boundingBox();
    // The new piece is compared with the pieces of an elevator, not just with its first one, and
    // the first matching entry takes it.
    const auto it = std::find_if(m_equipment.begin(), m_equipment.end(), [bbox](const Equipment &eq) {
        return eq.type == Equipment::Elevator && std::any_of(eq.sourceElements.begin(), eq.sourceElements.end(), [bbox](OSM::Element source) {
                   return OSM::intersects(source.boundingBox(), bbox);
               });
    });
    if (it != m_equipment.end()) {
        qCDebug(Log) << "merging elevator elements:" << e.url() << it->sourceElements.front().url();
        it->sourceElements.push_back(e);
        it->levels.insert(it->levels.end(), levels.begin(), levels.end());
        return;
    }
    Equipment eq;
    eq.sourceElements.push_back(e);
    eq.levels = std::move(levels);
    eq.type = Equipment::Elevator;
    m_equipment.push_back(std::move(eq));
}

void EquipmentModel::createSyntheticElement(Equipment &equipment) const
{
    if (equipment.syntheticElement || equipment.sourceElements.empty()) {
        return;
    }
    const auto first = equipment.sourceElements.front();
    auto synthetic = OSM::copy_element(first);
    // The copy gets a fresh internal id next, so the id of its first source is kept as a tag.
    synthetic.setTagValue(m_tag.mxOid, QByteArray::number(static_cast<qlonglong>(first.id())));
    synthetic.setId(OSM::DataSet::nextInternalId());

    for (auto it = std::next(equipment.sourceElements.begin()); it != equipment.sourceElements.end(); ++it) {
        for (auto tag = it->tagsBegin(); tag != it->tagsEnd(); ++tag) {
            // Differing levels are no conflict between pieces; they are written from the united
            // list below.
            if (tag->key == m_tag.level) {
                continue;
            }
            const OSM::Element current = synthetic;
            // The first piece that has a tag wins; a differing later value is only logged.
            if (!current.hasTag(tag->key)) {
                synthetic.setTagValue(tag->key, QByteArray(tag->value));
            } else if (const auto value = current.tagValue(tag->key); value != tag->value) {
                qCDebug(Log) << "  tag value conflict:" << tag->key.name() << tag->value << first.url() << value;
            }
        }
    }

    if (equipment.levels.size() >= 2) {
        QByteArray level;
        for (const auto l : equipment.levels) {
            if (!level.isEmpty()) {
                level += ';';
            }
            // Converts tenths back to tag notation: levels 0, 5 and 10 give "0;0.5;1".
            level += QByteArray::number(l / 10.0, 'g', 6);
        }
        synthetic.setTagValue(m_tag.level, std::move(level));
    }
    equipment.syntheticElement = std::move(synthetic);
}

void EquipmentModel::forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const
{
    for (const auto &eq : m_equipment) {
        if (!eq.syntheticElement) {
            continue;
        }
        // half levels (landings) show on the floors next to them
        if (std::any_of(eq.levels.begin(), eq.levels.end(), [floorLevel](int level) {
                // Full floors are 10 apart, so a distance of up to 9 reaches the floors around a
                // half level but no further: level 5 shows on 0 and 10, level 10 on neither 0 nor
                // 20.
                return std::abs(level - floorLevel) <= 9;
            })) {
            func(eq.syntheticElement, floorLevel);
        }
    }
}

void EquipmentModel::hiddenElements(std::vector<OSM::Element> &elements) const
{
    for (const auto &eq : m_equipment) {
        // Pieces are hidden only if forEach() has a replacement for them, or the elevator would
        // vanish from the map.
        if (eq.syntheticElement) {
            elements.insert(elements.end(), eq.sourceElements.begin(), eq.sourceElements.end());
        }
    }
}
