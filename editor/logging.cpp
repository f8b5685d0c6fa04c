#include "logging.h"

Q_LOGGING_CATEGORY(Gralic::EditorLog, "org.pellan.osm.editorcontroller", QtInfoMsg)
