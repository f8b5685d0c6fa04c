// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include "platform.h"

#include <memory>
#include <vector>

namespace Vantrel {

class MapData;
class PlatformFinderPrivate;

/** Finds the platforms of a loaded map: unites the pieces OSM describes a platform with. */
class VANTREL_EXPORT PlatformFinder
{
public:
    PlatformFinder();
    ~PlatformFinder();
    PlatformFinder(const PlatformFinder &) = delete;
    PlatformFinder &operator=(const PlatformFinder &) = delete;

    /** Platforms sorted for display: by mode, then by name. */
    [[nodiscard]] std::vector<Platform> find(const MapData &data);

private:
    std::unique_ptr<PlatformFinderPrivate> d;
};

}
