// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QLoggingCategory>

namespace Vantrel {
// Declares the logging categories and exports them, so that code outside the library can use them
// too.
VANTREL_EXPORT Q_DECLARE_LOGGING_CATEGORY(Log) VANTREL_EXPORT Q_DECLARE_LOGGING_CATEGORY(ReassemblyLog) VANTREL_EXPORT
    Q_DECLARE_LOGGING_CATEGORY(RenderLog)
}
