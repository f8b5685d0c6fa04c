/*
 * Lets other sources log to the category defined in logging.cpp.
 */
#pragma once

#include <QLoggingCategory>

namespace Vantrel {
Q_DECLARE_LOGGING_CATEGORY(QuickLog)
}
