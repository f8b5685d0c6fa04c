// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/style/mapcssopeninghours.h>

#include <osm/element.h>

#include <QByteArray>
#include <QDateTime>

#include <vector>

namespace Vantrel {

/** Remembers per element whether its opening hours say it is closed for the whole time range. */
class VANTREL_EXPORT OpeningHoursCache : public MapCSSOpeningHours
{
public:
    /** The range starts as now until one year from now. */
    OpeningHoursCache();

    /** Empties the cache when @p mapData is another map. */
    void setMapData(const MapData &mapData);
    /** An invalid @p begin means now; an invalid @p end, or one not after the begin, means one year after the begin.
     *  Empties the cache when the effective range changes. */
    void setTimeRange(const QDateTime &begin, const QDateTime &end);

    [[nodiscard]] QDateTime beginTime() const { return m_begin; }
    [[nodiscard]] QDateTime endTime() const { return m_end; }

    /** Whether @p expression says @p element is closed from the begin to the end time.
     *  Evaluated once per element id; later calls for the same id return that answer. */
    [[nodiscard]] bool isClosed(OSM::Element element, const QByteArray &expression) const override;

private:
    struct Entry {
        OSM::Id id;
        bool closed;
    };
    [[nodiscard]] bool evaluate(OSM::Element element, const QByteArray &expression) const;

    mutable std::vector<Entry> m_cache; ///< sorted by id
    QDateTime m_begin;
    QDateTime m_end;
    MapData m_mapData;
};

}
