// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "rule_p.h"

#include <QDate>
#include <QTimeZone>

namespace Chronel {

/** Local time of @p event on @p date in minutes since midnight, clamped to the day.
 *  Where the sun does not rise or set that day, day events fall on midnight of the
 *  respective side (all day light) or on noon (no day light). */
int sunEventMinutes(TimeEvent event, QDate date, double latitude, double longitude, const QTimeZone &tz);

}
