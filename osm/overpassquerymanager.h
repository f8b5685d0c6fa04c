// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_overpass_export.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace OSM {

class OverpassQuery;
class OverpassQueryManagerPrivate;

/** Runs Overpass queries tile by tile on the endpoints of Settings::overpassEndpoints(),
 *  answering from a disk cache first and keeping a cool-down time per endpoint. */
class GRALIC_OVERPASS_EXPORT OverpassQueryManager : public QObject
{
    Q_OBJECT
public:
    explicit OverpassQueryManager(QObject *parent = nullptr);
    ~OverpassQueryManager() override;

    /** Queues the tiles of @p query; it emits finished() once they are done or it failed.
     *  The query is not owned and must stay alive until then. */
    void execute(OverpassQuery *query);

    /** Cool-down of every endpoint between two requests (3 s by default); rate limit replies double it. */
    void setCooldown(std::chrono::milliseconds cooldown);

private:
    std::unique_ptr<OverpassQueryManagerPrivate> d;
};

}
