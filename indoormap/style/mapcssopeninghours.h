// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/element.h>

class QByteArray;

namespace Vantrel {

/** Answers the "[mx:closed]" tests of a style: whether a place is closed for the whole time
 *  range on display. The style engine only asks; whoever knows the time range and the map answers.
 */
class VANTREL_EXPORT MapCSSOpeningHours
{
public:
    virtual ~MapCSSOpeningHours();

    /** Whether the opening hours @p expression of @p element say it is closed. */
    [[nodiscard]] virtual bool isClosed(OSM::Element element, const QByteArray &expression) const = 0;

protected:
    MapCSSOpeningHours() = default;
    MapCSSOpeningHours(const MapCSSOpeningHours &) = default;
    MapCSSOpeningHours &operator=(const MapCSSOpeningHours &) = default;
};

}
