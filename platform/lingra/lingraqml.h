// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "lingra_export.h"

class QQmlEngine;

namespace Lingra {

/** Make i18nd(domain, text[, arg…]), i18ndc(domain, context, text[, arg…]) and their plural
 *  forms i18ndp(domain, singular, plural, n[, arg…]) and i18ndcp(domain, context, singular,
 *  plural, n[, arg…]) callable from QML code in this engine's root context. They become
 *  functions of the root context's context object, so an application must not set another one. */
LINGRA_EXPORT void installQmlFunctions(QQmlEngine *engine);

}
