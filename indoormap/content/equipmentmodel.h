// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include "overlaysource.h"

#include <indoormap/loader/mapdata.h>

#include <osm/element.h>

#include <vector>

namespace Vantrel {

/** An elevator or escalator, possibly mapped as several pieces (one per floor). */
class VANTREL_EXPORT Equipment
{
public:
    enum Type {
        Elevator = 0,
        Escalator = 1,
    };

    /** Metres from the coordinate to the first source element: to its outline for ways and relations. */
    [[nodiscard]] float distanceTo(const OSM::DataSet &dataSet, float lat, float lon) const;

    std::vector<OSM::Element> sourceElements;
    std::vector<int> levels;
    OSM::UniqueElement syntheticElement;
    Type type = Elevator;
};

/** Elevators and escalators of the loaded building. An elevator shaft mapped on several floors is
 *  united into one element drawn on every floor it serves, in place of its pieces.
 */
class VANTREL_EXPORT EquipmentModel : public AbstractOverlaySource
{
    Q_OBJECT
    Q_PROPERTY(Vantrel::MapData mapData READ mapData WRITE setMapData NOTIFY mapDataChanged)

public:
    explicit EquipmentModel(QObject *parent = nullptr);
    ~EquipmentModel() override;

    [[nodiscard]] MapData mapData() const;
    void setMapData(const MapData &data);

    void forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const override;
    void hiddenElements(std::vector<OSM::Element> &elements) const override;

Q_SIGNALS:
    void mapDataChanged();

protected:
    void findEquipment();
    /** Copies the first source and adds the tags of the others; does nothing if there already is one. */
    void createSyntheticElement(Equipment &equipment) const;

    MapData m_data;
    std::vector<Equipment> m_equipment;

    struct {
        OSM::TagKey building;
        OSM::TagKey buildingPart;
        OSM::TagKey conveying;
        OSM::TagKey elevator;
        OSM::TagKey highway;
        OSM::TagKey indoor;
        OSM::TagKey level;
        OSM::TagKey room;
        OSM::TagKey stairwell;
        OSM::TagKey mxOid;
        OSM::TagKey realtimeStatus;
    } m_tag;

private:
    void classify(OSM::Element e);
};

}
