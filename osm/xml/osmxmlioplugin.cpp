// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The plug-in is linked into gralic_osmxml itself, so moc must emit the static plug-in entry points.
#define QT_STATICPLUGIN

#include "osmxmlioplugin.h"

#include <QtPlugin>

#include "moc_osmxmlioplugin.cpp"

// Registers the plug-in while gralic_osmxml is loaded, before any caller looks for readers.
Q_IMPORT_PLUGIN(OSM_OsmXmlIOPlugin)
