/*
 * Declares the logging category that the library's sources write their warnings to.
 */
#pragma once

#include <QLoggingCategory>

namespace Lingra {
Q_DECLARE_LOGGING_CATEGORY(Log)
}
