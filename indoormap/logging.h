#pragma once

#include "vantrel_export.h"

#include <QLoggingCategory>

namespace Vantrel {
VANTREL_EXPORT Q_DECLARE_LOGGING_CATEGORY(Log)
VANTREL_EXPORT Q_DECLARE_LOGGING_CATEGORY(ReassemblyLog)
VANTREL_EXPORT Q_DECLARE_LOGGING_CATEGORY(RenderLog)
}
