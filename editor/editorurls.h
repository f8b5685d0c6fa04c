// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "graliceditorcontroller_export.h"

#include <osm/element.h>

#include <QUrl>

/** URL forms of the editors; not installed, exported for the tests only. */
namespace Gralic::EditorUrls {

/** The id of the OSM element that @p element stands for: its "mx:oid" tag if set, else its own id.
 *  0 for the null element and for synthetic elements, which no editor knows. */
GRALICEDITORCONTROLLER_EXPORT OSM::Id osmId(OSM::Element element);

/** iD on the OSM website, opened on @p element. Empty if the element has no OSM id. */
GRALICEDITORCONTROLLER_EXPORT QUrl idElementUrl(OSM::Element element);
/** iD on the OSM website, centred on @p box. Empty for an invalid box. */
GRALICEDITORCONTROLLER_EXPORT QUrl idBoundingBoxUrl(OSM::BoundingBox box);

/** JOSM remote-control "load_and_zoom" below @p base for @p box, selecting @p selection unless it is null.
 *  Empty for an invalid box or a selection without OSM id. */
GRALICEDITORCONTROLLER_EXPORT QUrl remoteControlUrl(const QUrl &base, OSM::BoundingBox box, OSM::Element selection = {});

/** The base of Vespucci's remote-control intents ("josm:", no host). */
GRALICEDITORCONTROLLER_EXPORT QUrl vespucciBaseUrl();
/** The base of JOSM's remote control on this machine (a setting). */
GRALICEDITORCONTROLLER_EXPORT QUrl josmBaseUrl();

}
