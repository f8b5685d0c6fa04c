#pragma once

#include "vantrel_export.h"

#include <QString>
#include <QUrl>

namespace Vantrel {

/** Outside services and on-disk locations of the map library. */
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

}
}
