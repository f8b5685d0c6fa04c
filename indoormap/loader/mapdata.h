// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "level.h"
#include "vantrel_export.h"

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QTimeZone>

#include <map>
#include <memory>
#include <vector>

namespace Vantrel {

class MapDataPrivate;

/** A loaded map: the data set, its elements sorted onto floor levels, its extent, region and time zone.
 *  A shared handle: copies refer to the same record, which is read-only once loaded.
 *  A moved-from handle may only be assigned to or destroyed. */
class VANTREL_EXPORT MapData
{
    Q_GADGET
    Q_PROPERTY(QPointF center READ center)
    Q_PROPERTY(float radius READ radius)
    Q_PROPERTY(QString regionCode READ regionCode)
    Q_PROPERTY(QString timeZone READ timeZoneId)

public:
    MapData();
    MapData(const MapData &other);
    MapData(MapData &&other) noexcept;
    MapData &operator=(const MapData &other);
    MapData &operator=(MapData &&other) noexcept;
    ~MapData();

    /** Same record, not same content. */
    bool operator==(const MapData &other) const;

    [[nodiscard]] const OSM::DataSet &dataSet() const;
    [[nodiscard]] OSM::DataSet &dataSet();
    /** Takes over @p dataSet, filters it, sorts its elements onto levels and computes the extent. */
    void setDataSet(OSM::DataSet &&dataSet);

    [[nodiscard]] bool isEmpty() const;
    /** Elements per level, highest level first. */
    [[nodiscard]] const std::map<MapLevel, std::vector<OSM::Element>> &levelMap() const;

    [[nodiscard]] OSM::BoundingBox boundingBox() const;
    void setBoundingBox(OSM::BoundingBox bbox);
    /** x = longitude, y = latitude, in degrees; a null point without extent. */
    [[nodiscard]] QPointF center() const;
    /** Metres from the center to the farther corner of the bounding box; 0 without extent. */
    [[nodiscard]] float radius() const;

    /** ISO 3166-1 alpha-2 code, empty if unknown. */
    [[nodiscard]] QString regionCode() const;
    void setRegionCode(const QString &regionCode);

    [[nodiscard]] QTimeZone timeZone() const;
    void setTimeZone(const QTimeZone &tz);
    /** IANA id of the time zone, empty if unknown. */
    [[nodiscard]] QString timeZoneId() const;

private:
    void processElements();
    void filterLevels();
    void addElement(int level, OSM::Element e, bool isDependentElement);
    [[nodiscard]] QString levelName(OSM::Element e) const;

    std::shared_ptr<MapDataPrivate> d;
};

}

Q_DECLARE_METATYPE(Vantrel::MapData)
