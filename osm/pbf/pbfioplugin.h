// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "pbfreader.h"
#include "pbfwriter.h"

#include <osm/io.h>

#include <QObject>

/** The PBF reader and writer as an IO plug-in; gralic_pbf registers it as a static plug-in. */
class OSM_PbfIOPlugin
    : public QObject
    , public OSM::IOPlugin<OSM::PbfReader, OSM::PbfWriter>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OSMIOPluginInterface_iid FILE "pbfioplugin.json")
    Q_INTERFACES(OSM::IOPluginInterface)
};
