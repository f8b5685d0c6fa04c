#include "logging.h"

Q_LOGGING_CATEGORY(Vantrel::QuickLog, "org.pellan.vantrel.quick", QtInfoMsg)
