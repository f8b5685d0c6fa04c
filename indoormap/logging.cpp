#include "logging.h"

Q_LOGGING_CATEGORY(Log, "org.pellan.vantrel", QtInfoMsg)
Q_LOGGING_CATEGORY(ReassemblyLog, "org.pellan.vantrel.reassembly", QtInfoMsg)
Q_LOGGING_CATEGORY(RenderLog, "org.pellan.vantrel.renderer", QtInfoMsg)
