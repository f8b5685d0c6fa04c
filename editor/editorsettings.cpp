// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "editorsettings.h"

#include <osm/settings.h>

QString Gralic::Settings::josmRemoteControlUrl()
{
    // JOSM's remote control only listens on the loopback interface by default.
    auto url = OSM::Settings::fromEnvironment("GRALIC_JOSM_REMOTE_CONTROL", QStringLiteral("http://127.0.0.1:8111"));
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}
