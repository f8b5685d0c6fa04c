#include "logging.h"

Q_LOGGING_CATEGORY(QuickLog, "org.pellan.vantrel.quick", QtInfoMsg)
