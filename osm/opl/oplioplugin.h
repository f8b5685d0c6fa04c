// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "oplreader.h"
#include "oplwriter.h"

#include <osm/io.h>

#include <QObject>

/** The OPL reader and writer as an IO plug-in; gralic_opl registers it as a static plug-in. */
class OSM_OplIOPlugin
    : public QObject
    , public OSM::IOPlugin<OSM::OplReader, OSM::OplWriter>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OSMIOPluginInterface_iid FILE "oplioplugin.json")
    Q_INTERFACES(OSM::IOPluginInterface)
};
