// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "settings.h"

#include <indoormap/logging.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Vantrel;

namespace {
// Supplies limits, paths and the server address, taking overrides from environment variables where
// there are any. Numeric limits are described by a small table: one parser checks the text against
// its range, a wrapper falls back to the default with a warning, and the public getters convert
// the result to bytes or milliseconds. Nothing is kept between calls, so a changed variable shows
// at the next call.
struct NumericSetting {
    const char *variable;
    double defaultValue;
    double min;
    double max;
};

constexpr NumericSetting MaxTileSize{"VANTREL_MAX_TILE_SIZE", 64.0 * 1024 * 1024, 1024.0, 4.0 * 1024 * 1024 * 1024};
constexpr NumericSetting TileTimeout{"VANTREL_TILE_TIMEOUT", 60.0, 0.1, 86'400.0};
constexpr NumericSetting LoadTimeout{"VANTREL_LOAD_TIMEOUT", 300.0, 0.1, 7 * 86'400.0};
// environmentErrors() walks this table, so a new numeric setting has to be added here as well to
// be reported.
constexpr NumericSetting NumericSettings[] = {MaxTileSize, TileTimeout, LoadTimeout};

// Parsed without the locale, so that "2.5" means the same everywhere; NaN and infinities are refused.
std::optional<double> environmentValue(const NumericSetting &setting, QString *error)
{
    const auto text = qgetenv(setting.variable);
    // A variable set to nothing counts as unset: the default applies without an error.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const auto value = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(value) && value >= setting.min && value <= setting.max) {
        return value;
    }
    if (error) {
        *error = QStringLiteral("invalid %1: '%2' is not a number from %3 to %4")
                     .arg(QLatin1String(setting.variable), QString::fromLocal8Bit(text))
                     .arg(setting.min, 0, 'g', 12)
                     .arg(setting.max, 0, 'g', 12);
    }
    return std::nullopt;
}

double numericSetting(const NumericSetting &setting)
{
    QString error;
    const auto value = environmentValue(setting, &error);
    // An empty message means unset or valid, since environmentValue() writes it just for a refused
    // value.
    if (!error.isEmpty()) {
        qCWarning(Log) << error << "- using" << setting.defaultValue;
    }
    return value.value_or(setting.defaultValue);
}

std::chrono::milliseconds secondsSetting(const NumericSetting &setting)
{
    // Fractions of a second survive as whole milliseconds: "2.5" gives 2500, and the smallest
    // permitted 0.1 gives 100, so a deadline is never zero.
    return std::chrono::milliseconds(std::llround(numericSetting(setting) * 1000.0));
}
}

QString Settings::defaultTileServerHost()
{
    return QStringLiteral("tiles.pellan.org");
}

QUrl Settings::tileServerBaseUrl()
{
    const auto env = qEnvironmentVariable("VANTREL_TILESERVER");
    if (!env.isEmpty()) {
        return QUrl(env);
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(defaultTileServerHost());
    url.setPath(QStringLiteral("/earth/vectorosm/v1/"));
    return url;
}

QString Settings::tileCacheBasePath()
{
    const auto env = qEnvironmentVariable("VANTREL_CACHE_PATH");
    return env.isEmpty() ? defaultTileCacheBasePath() : env;
}

QString Settings::defaultTileCacheBasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.pellan.osm/vectorosm/");
}

QString Settings::hstsStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.pellan.osm/hsts/");
}

QByteArray Settings::userAgent()
{
    return (QCoreApplication::applicationName() + QLatin1Char('/') + QCoreApplication::applicationVersion()).toUtf8();
}

qint64 Settings::maxTileSize()
{
    return static_cast<qint64>(numericSetting(MaxTileSize));
}

std::chrono::milliseconds Settings::tileTransferDeadline()
{
    return secondsSetting(TileTimeout);
}

std::chrono::milliseconds Settings::loadDeadline()
{
    return secondsSetting(LoadTimeout);
}

QStringList Settings::environmentErrors()
{
    QStringList errors;
    for (const auto &setting : NumericSettings) {
        QString error;
        // The value is dropped, as just the message matters here; no warning is logged on this
        // path.
        environmentValue(setting, &error);
        if (!error.isEmpty()) {
            errors.push_back(error);
        }
    }
    return errors;
}
