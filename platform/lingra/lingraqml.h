#pragma once

#include "lingra_export.h"

class QQmlEngine;

namespace Lingra {

/** Make i18nd(domain, text), i18ndc(domain, context, text[, arg]) and friends callable from
 *  QML code in this engine's root context. */
LINGRA_EXPORT void installQmlFunctions(QQmlEngine *engine);

}
