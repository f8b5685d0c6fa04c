// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "settings.h"

#include <QtGlobal>

// Looks up service addresses in the environment on each call, falling back to built-in defaults,
// and tidies the text before returning it.
QString OSM::Settings::fromEnvironment(const char *name, const QString &fallback)
{
    const auto value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString OSM::Settings::webSiteBaseUrl()
{
    auto url = fromEnvironment("GRALIC_OSM_WEBSITE", QStringLiteral("https://www.openstreetmap.org"));
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

QStringList OSM::Settings::overpassEndpoints()
{
    const auto value = fromEnvironment("GRALIC_OVERPASS_ENDPOINTS",
                                       QStringLiteral("https://overpass-api.de/api/interpreter,https://overpass.kumi.systems/api/interpreter"));
    auto endpoints = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (auto &endpoint : endpoints) {
        endpoint = endpoint.trimmed();
    }
    // Trimming can empty entries that the split kept: "a, ,b" ends as a and b. A value of only
    // commas gives an empty list, not the defaults.
    endpoints.removeAll(QString());
    return endpoints;
}
