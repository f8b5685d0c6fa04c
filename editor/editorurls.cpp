// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "editorurls.h"
#include "editorsettings.h"

#include <osm/element.h>
#include <osm/settings.h>

#include <QUrlQuery>

namespace {

// The margin keeps an element on the edge of the box inside the area the editor loads.
constexpr double RemoteControlMargin = 0.0001;
// Enough digits for the full 1e-7 degree resolution of a coordinate, even at three-digit longitudes.
constexpr int RemoteControlPrecision = 10;
// Counts significant digits, not decimals, because degrees() formats with 'g': 48.137154 becomes
// 48.1372 and 111.137154 becomes 111.137.
constexpr int IdCenterPrecision = 6;

// The names serve as query keys for iD and as prefixes of the "select" value, so they must stay
// the OSM type names. Null gives an empty string.
QLatin1String typeName(OSM::Type type)
{
    switch (type) {
    case OSM::Type::Node:
        return QLatin1String("node");
    case OSM::Type::Way:
        return QLatin1String("way");
    case OSM::Type::Relation:
        return QLatin1String("relation");
    case OSM::Type::Null:
        break;
    }
    return {};
}

// Appends to the configured path instead of replacing it, so a site served below "/osm" leads to
// "/osm/edit".
QUrl idEditorBaseUrl()
{
    QUrl url(OSM::Settings::webSiteBaseUrl());
    url.setPath(url.path() + QLatin1String("/edit"));
    return url;
}

// With 'g' the precision covers the digits before the point too, and trailing zeros are dropped:
// 11.5 stays "11.5".
QString degrees(double value, int precision)
{
    return QString::number(value, 'g', precision);
}

}

// Returns 0 when there is no usable OSM id. A non-empty tag decides alone: id 7 with the tag "42"
// gives 42, and with the tag "abc" it gives 0 rather than falling back to 7.
OSM::Id Gralic::EditorUrls::osmId(OSM::Element element)
{
    if (element.isNull()) {
        return 0;
    }
    // Pieces joined from tiles and copies made by content models carry the OSM id in "mx:oid".
    const auto oid = element.tagValue("mx:oid");
    if (!oid.isEmpty()) {
        bool ok = false;
        const auto id = oid.toLongLong(&ok);
        // ok is false for text that is not a number and for values too large for the type; zero
        // and negative ids are refused as well.
        return ok && id > 0 ? id : 0;
    }
    return element.id() > 0 ? element.id() : 0;
}

// A way with id 42 yields the query "editor=id&way=42". Without an OSM id the URL is empty.
QUrl Gralic::EditorUrls::idElementUrl(OSM::Element element)
{
    const auto id = osmId(element);
    if (id == 0) {
        return {};
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("editor"), QStringLiteral("id"));
    query.addQueryItem(typeName(element.type()), QString::number(id));
    auto url = idEditorBaseUrl();
    url.setQuery(query);
    return url;
}

// Only the centre of the box is used; the zoom level is fixed whatever the size of the box.
QUrl Gralic::EditorUrls::idBoundingBoxUrl(OSM::BoundingBox box)
{
    if (!box.isValid()) {
        return {};
    }
    const auto center = box.center();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("editor"), QStringLiteral("id"));
    query.addQueryItem(QStringLiteral("lat"), degrees(center.latF(), IdCenterPrecision));
    query.addQueryItem(QStringLiteral("lon"), degrees(center.lonF(), IdCenterPrecision));
    query.addQueryItem(QStringLiteral("zoom"), QStringLiteral("17"));
    auto url = idEditorBaseUrl();
    url.setQuery(query);
    return url;
}

// Widens the box on all four sides: longitudes 11.5 to 11.6 become left=11.4999 and right=11.6001.
// An invalid box gives an empty URL.
QUrl Gralic::EditorUrls::remoteControlUrl(const QUrl &base, OSM::BoundingBox box, OSM::Element selection)
{
    if (!box.isValid()) {
        return {};
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("left"), degrees(box.min.lonF() - RemoteControlMargin, RemoteControlPrecision));
    query.addQueryItem(QStringLiteral("bottom"), degrees(box.min.latF() - RemoteControlMargin, RemoteControlPrecision));
    query.addQueryItem(QStringLiteral("right"), degrees(box.max.lonF() + RemoteControlMargin, RemoteControlPrecision));
    query.addQueryItem(QStringLiteral("top"), degrees(box.max.latF() + RemoteControlMargin, RemoteControlPrecision));
    if (!selection.isNull()) {
        const auto id = osmId(selection);
        // A selection without an OSM id makes the whole URL empty instead of falling back to the
        // area alone.
        if (id == 0) {
            return {};
        }
        query.addQueryItem(QStringLiteral("select"), typeName(selection.type()) + QString::number(id));
    }
    auto url = base;
    // The JOSM base arrives without trailing slashes, so this join gives a single slash.
    url.setPath(base.path() + QLatin1String("/load_and_zoom"));
    url.setQuery(query);
    return url;
}

// Only a scheme, without host or path; remoteControlUrl() adds the command path and the query.
QUrl Gralic::EditorUrls::vespucciBaseUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("josm"));
    return url;
}

QUrl Gralic::EditorUrls::josmBaseUrl()
{
    return QUrl(Settings::josmRemoteControlUrl());
}
