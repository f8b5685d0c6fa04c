// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcsstypes.h"

#include <osm/element.h>

namespace Vantrel {

class MapCSSOpeningHours;

/** Input of one style evaluation, filled by the caller. */
class MapCSSState
{
public:
    OSM::Element element;
    double zoomLevel = 0.0;
    int floorLevel = 0; ///< level times 10
    int state = NoPseudoClass;
    ObjectType objectType = ObjectType::Any; ///< overwritten by evaluate()
    const MapCSSOpeningHours *openingHours = nullptr; ///< null: "mx:closed" tests see every place open
};

}
