// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "osmxmlreader.h"
#include "osmxmlwriter.h"

#include <osm/io.h>

#include <QObject>

/** The OSM XML reader and writer as an IO plug-in; gralic_osmxml registers it as a static plug-in. */
class OSM_OsmXmlIOPlugin
    : public QObject
    , public OSM::IOPlugin<OSM::OsmXmlReader, OSM::OsmXmlWriter>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OSMIOPluginInterface_iid FILE "osmxmlioplugin.json")
    Q_INTERFACES(OSM::IOPluginInterface)
};
