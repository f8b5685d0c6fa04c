// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "io.h"
#include "o5mparser.h"
#include "o5mwriter.h"

#include <QObject>

/** The o5m reader and writer as an IO plug-in; gralic registers it as a static plug-in. */
class OSM_O5mIOPlugin
    : public QObject
    , public OSM::IOPlugin<OSM::O5mParser, OSM::O5mWriter>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OSMIOPluginInterface_iid FILE "o5mioplugin.json")
    Q_INTERFACES(OSM::IOPluginInterface)
};
