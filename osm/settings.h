// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_export.h"

#include <QString>
#include <QStringList>

namespace OSM {

/** Host names of outside services live here and nowhere else. Each can be overridden by an
 *  environment variable, for tests and for users running their own instances. */
namespace Settings {

/** Scheme and host of the OSM web site ("GRALIC_OSM_WEBSITE"). */
GRALIC_EXPORT QString webSiteBaseUrl();

/** Overpass API interpreter URLs, in the order they are used ("GRALIC_OVERPASS_ENDPOINTS", comma separated). */
GRALIC_EXPORT QStringList overpassEndpoints();

/** The value of environment variable @p name, or @p fallback if it is unset or empty. */
GRALIC_EXPORT QString fromEnvironment(const char *name, const QString &fallback);

}
}
