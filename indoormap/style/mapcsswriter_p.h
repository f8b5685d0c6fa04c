// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QIODevice>

namespace Vantrel::MapCSSWriter {

/** Shortest form with up to 6 significant digits, never in exponent notation (that would not parse back). */
QByteArray number(double value);
/** @p text in double quotes, with quotes and backslashes escaped. */
QByteArray quoted(const QByteArray &text);
/** True if @p text would scan back as a single identifier token. */
bool isIdentifier(const QByteArray &text);

}
