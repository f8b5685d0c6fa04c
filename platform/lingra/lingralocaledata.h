// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "lingra_export.h"

#include <QString>

/** Country and country subdivision at a coordinate, from boundary data built into the library. */
namespace LingraLocaleData {

/** ISO 3166-1 alpha-2 code of the country containing the point, or an empty string. */
LINGRA_EXPORT QString countryAt(float latitude, float longitude);

/** ISO 3166-2 code ("DE-BE") of the subdivision containing the point, or an empty string.
 *  Within about 3 km of a frontier or a shore, the nearest subdivision of the country at the
 *  point is preferred, as the subdivision borders are coarser than the country borders. */
LINGRA_EXPORT QString subdivisionAt(float latitude, float longitude);

}
