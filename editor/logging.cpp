// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "logging.h"

Q_LOGGING_CATEGORY(Gralic::EditorLog, "org.pellan.osm.editorcontroller", QtInfoMsg)
