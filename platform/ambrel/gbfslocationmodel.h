// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "ambrel_export.h"
#include "locationmodel.h"

#include <memory>

namespace Ambrel {

class GbfsLocationModelPrivate;

/** Rental stations and free-floating vehicles of one shared mobility system, read from its
 *  GBFS feeds (versions 2.x and 3.x).
 *
 *  The url is the system's "gbfs.json" discovery file (http, https or a local file), or a
 *  local directory holding the feeds as "station_information.json" etc. Feeds named by a
 *  discovery file fetched over the network must be http or https themselves. Each feed is
 *  fetched again after the ttl it announces, but never sooner than minimumRefreshInterval
 *  and at least once a day.
 *
 *  Rows are locations of type RentalVehicleStation (stations that report their status) and
 *  RentalVehicle (vehicles with a position that are neither reserved nor disabled). A system
 *  without vehicle types counts all its vehicles as bicycles. */
class AMBREL_EXPORT GbfsLocationModel : public AbstractLocationModel
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    /** Preferred language of names given in several languages; the first one when absent. */
    Q_PROPERTY(QString language READ language WRITE setLanguage)
    Q_PROPERTY(QString networkName READ networkName NOTIFY networkNameChanged)

public:
    explicit GbfsLocationModel(QObject *parent = nullptr);
    ~GbfsLocationModel() override;

    [[nodiscard]] QUrl url() const;
    void setUrl(const QUrl &url);
    [[nodiscard]] QString language() const;
    void setLanguage(const QString &language);
    [[nodiscard]] QString networkName() const;

    /** Fetches every feed that is not being fetched right now. */
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void urlChanged();
    void networkNameChanged();

private:
    friend class GbfsLocationModelPrivate;
    std::unique_ptr<GbfsLocationModelPrivate> d;
};

}
