#include "settings.h"

#include <QCoreApplication>
#include <QStandardPaths>

using namespace Vantrel;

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
