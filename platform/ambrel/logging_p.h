#pragma once

#include <QLoggingCategory>

namespace Ambrel {
Q_DECLARE_LOGGING_CATEGORY(Log)
}
