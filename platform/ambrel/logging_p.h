// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QLoggingCategory>

namespace Ambrel {
Q_DECLARE_LOGGING_CATEGORY(Log)
}
