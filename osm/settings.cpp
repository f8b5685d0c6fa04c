#include "settings.h"

#include <QtGlobal>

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
