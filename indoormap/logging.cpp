// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "logging.h"

// Defines the logging categories with debug messages off by default, until a logging rule turns
// them on.
Q_LOGGING_CATEGORY(Vantrel::Log, "org.pellan.vantrel", QtInfoMsg)
Q_LOGGING_CATEGORY(Vantrel::ReassemblyLog, "org.pellan.vantrel.reassembly", QtInfoMsg)
Q_LOGGING_CATEGORY(Vantrel::RenderLog, "org.pellan.vantrel.renderer", QtInfoMsg)
