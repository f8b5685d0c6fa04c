/*
 * Declares the log category whose name and default level logging.cpp sets.
 */
#pragma once

#include <QLoggingCategory>

namespace Gralic {
Q_DECLARE_LOGGING_CATEGORY(EditorLog)
}
