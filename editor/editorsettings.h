// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QString>

namespace Gralic::Settings {

/** Scheme, host and port of JOSM's remote control ("GRALIC_JOSM_REMOTE_CONTROL"). */
QString josmRemoteControlUrl();

}
