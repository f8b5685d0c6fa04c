// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sun_p.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Chronel;

namespace {

// Computes the local minute at which dawn, sunrise, sunset or dusk falls for a date and place,
// using the sunrise equation. The date becomes a day count from J2000, which yields the sun's
// position and its transit; the hour angle at which the sun reaches the wanted altitude is then
// taken off or added. The resulting Julian date goes through UTC into the given time zone.
constexpr double J2000 = 2451545.0;
constexpr double UnixEpochJulianDay = 2440587.5;
constexpr double ObliquityDegrees = 23.4397;
// Sun's centre below the horizon: refraction plus its radius for sunrise/sunset, civil twilight for dawn/dusk.
constexpr double SunriseAltitude = -0.833;
constexpr double CivilTwilightAltitude = -6.0;

double toRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}
double toDegrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

}

int Chronel::sunEventMinutes(TimeEvent event, QDate date, double latitude, double longitude, const QTimeZone &tz)
{
    const bool rising = event == TimeEvent::Dawn || event == TimeEvent::Sunrise;
    const double altitude = (event == TimeEvent::Dawn || event == TimeEvent::Dusk) ? CivilTwilightAltitude : SunriseAltitude;

    // Sunrise equation, accurate to about a minute at moderate latitudes.
    const double n = std::round(static_cast<double>(date.toJulianDay()) - J2000 + 0.0008);
    // Longitude counts positive to the east: at 15 degrees the sun passes 15/360 of a day, one
    // hour, earlier than at 0.
    const double meanSolarTime = n - longitude / 360.0;
    const double m = std::fmod(357.5291 + 0.98560028 * meanSolarTime, 360.0);
    const double mr = toRadians(m);
    const double center = 1.9148 * std::sin(mr) + 0.02 * std::sin(2 * mr) + 0.0003 * std::sin(3 * mr);
    const double lambda = toRadians(std::fmod(m + center + 180.0 + 102.9372, 360.0));
    const double transit = J2000 + meanSolarTime + 0.0053 * std::sin(mr) - 0.0069 * std::sin(2 * lambda);
    const double sinDeclination = std::sin(lambda) * std::sin(toRadians(ObliquityDegrees));
    const double cosDeclination = std::cos(std::asin(sinDeclination));
    const double phi = toRadians(latitude);
    const double cosHourAngle = (std::sin(toRadians(altitude)) - std::sin(phi) * sinDeclination) / (std::cos(phi) * cosDeclination);

    // Above 1 the sun stays below the altitude all day. This has to be settled before acos, which
    // has no result outside -1 to 1.
    if (!std::isfinite(cosHourAngle) || cosHourAngle > 1.0) {
        return 12 * 60; // polar night: day light shrinks to nothing at noon
    }
    if (cosHourAngle < -1.0) {
        return rising ? 0 : 24 * 60; // midnight sun
    }
    const double hourAngle = toDegrees(std::acos(cosHourAngle));
    // The hour angle is a share of a full turn: 90 degrees puts the event a quarter of a day, six
    // hours, from transit.
    const double julian = transit + (rising ? -hourAngle : hourAngle) / 360.0;
    const auto msecs = static_cast<qint64>((julian - UnixEpochJulianDay) * 86400000.0);
    const auto local = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()).toTimeZone(tz);
    // The event may fall on a neighbouring local date. A dusk at 00:20 the next day gives 1440 +
    // 20 = 1460, which is clamped to 1440.
    const auto minutes = date.daysTo(local.date()) * 24 * 60 + local.time().msecsSinceStartOfDay() / 60000;
    return static_cast<int>(std::clamp<qint64>(minutes, 0, 24 * 60));
}
