// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

namespace Vantrel {

/** Outside services, on-disk locations and limits of the map library. */
namespace Settings {

/** Host of the vector tile server used when "VANTREL_TILESERVER" is not set. */
VANTREL_EXPORT QString defaultTileServerHost();

/** Base URL of the tile server, ending in "/": "VANTREL_TILESERVER" or the default server. */
VANTREL_EXPORT QUrl tileServerBaseUrl();

/** Base directory of the tile cache, ending in a separator: "VANTREL_CACHE_PATH" or the default. */
VANTREL_EXPORT QString tileCacheBasePath();
/** The platform's cache location for tiles, ignoring the environment. */
VANTREL_EXPORT QString defaultTileCacheBasePath();
/** Where the HTTP Strict Transport Security store is kept. */
VANTREL_EXPORT QString hstsStorePath();

/** User-Agent header sent with tile requests. */
VANTREL_EXPORT QByteArray userAgent();

/** Largest tile accepted from the server, in bytes: "VANTREL_MAX_TILE_SIZE" or 64 MiB. */
VANTREL_EXPORT qint64 maxTileSize();
/** How long the download of one tile may take: "VANTREL_TILE_TIMEOUT" in seconds, or 60 s. */
VANTREL_EXPORT std::chrono::milliseconds tileTransferDeadline();
/** How long a whole tile load may take: "VANTREL_LOAD_TIMEOUT" in seconds, or 300 s. */
VANTREL_EXPORT std::chrono::milliseconds loadDeadline();

/** One message for each numeric setting in the environment that is not a finite number in its range.
 *  Such a setting is replaced by its default, with a warning. */
VANTREL_EXPORT QStringList environmentErrors();

}
}
