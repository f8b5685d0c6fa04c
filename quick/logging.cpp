// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "logging.h"

Q_LOGGING_CATEGORY(Vantrel::QuickLog, "org.pellan.vantrel.quick", QtInfoMsg)
