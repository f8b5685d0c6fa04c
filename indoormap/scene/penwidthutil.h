// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "unit.h"
#include "vantrel_export.h"

#include <osm/element.h>

namespace Vantrel {

class MapCSSDeclaration;

/** Widths of pens and icons from style declarations or the tag values they name. */
namespace PenWidthUtil {

/** The length given by @p decl, with its unit written to @p unit.
 *  A declaration naming a tag key reads the width from that tag of @p element (in metres);
 *  a tag value that is no usable width gives 0.
 */
VANTREL_EXPORT double penWidth(OSM::Element element, const MapCSSDeclaration *decl, Unit &unit);

}
}
