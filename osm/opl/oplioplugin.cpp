// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The plug-in is linked into gralic_opl itself, so moc must emit the static plug-in entry points.
#define QT_STATICPLUGIN

#include "oplioplugin.h"

#include <QtPlugin>

#include "moc_oplioplugin.cpp"

// Registers the plug-in while gralic_opl is loaded, before any caller looks for readers.
Q_IMPORT_PLUGIN(OSM_OplIOPlugin)
