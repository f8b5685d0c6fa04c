// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

class QCommandLineParser;

namespace Tool {

/** --lang L: the language of the translated names and labels, instead of the user's. */
void addLanguageOption(QCommandLineParser &parser);
/** Makes the language of --lang the default; to be called before any model or catalogue is used. */
[[nodiscard]] int applyLanguageOption(const QCommandLineParser &parser);

}
