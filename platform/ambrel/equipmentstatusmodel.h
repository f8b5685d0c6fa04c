// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "ambrel_export.h"
#include "locationmodel.h"

#include <memory>

namespace Ambrel {

class EquipmentStatusModelPrivate;

/** Elevators and escalators with their live operating state, read from a JSON list of
 *  facilities in the shape of Deutsche Bahn's open facility status data.
 *
 *  Each record has "equipmentnumber", "type" ("ELEVATOR" or "ESCALATOR"), "description",
 *  "geocoordX" (longitude), "geocoordY" (latitude), "state" ("ACTIVE", "INACTIVE" or
 *  "UNKNOWN") and "stationnumber". Rows are locations of type Equipment; an inactive
 *  facility is out of service. Facilities of unknown state, of other types or without a
 *  position are left out, since they say nothing about a mapped elevator. The url is http,
 *  https or a local file; it is fetched again every refreshInterval. */
class AMBREL_EXPORT EquipmentStatusModel : public AbstractLocationModel
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    /** Milliseconds, at least minimumRefreshInterval; the data itself announces no lifetime. */
    Q_PROPERTY(int refreshInterval READ refreshInterval WRITE setRefreshInterval)

public:
    explicit EquipmentStatusModel(QObject *parent = nullptr);
    ~EquipmentStatusModel() override;

    [[nodiscard]] QUrl url() const;
    void setUrl(const QUrl &url);
    [[nodiscard]] int refreshInterval() const;
    void setRefreshInterval(int ms);

    /** Fetches the list now, unless it is being fetched. */
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void urlChanged();

private:
    std::unique_ptr<EquipmentStatusModelPrivate> d;
};

}
