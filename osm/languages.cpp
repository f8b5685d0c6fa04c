// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "languages.h"

#include <QLocale>

#include <algorithm>

using namespace OSM;

// Turns the locale's UI languages into a list of codes without duplicates, keeping script forms
// such as zh-Hant beside the plain language and dropping regions: de-DE becomes de.
Languages Languages::fromQLocale(const QLocale &locale)
{
    Languages result;
    auto &langs = result.languages;
    for (const QString &entry : locale.uiLanguages()) {
        QByteArray tag = entry.toUtf8();
        // Cuts the last part of a longer tag: zh-Hant-TW becomes zh-Hant, which then yields both
        // zh-Hant and zh.
        if (tag.count('-') > 1) {
            tag.truncate(tag.lastIndexOf('-'));
        }

        QByteArray language = tag;
        QByteArray full;
        if (const auto dash = tag.indexOf('-'); dash >= 0) {
            language = tag.left(dash);
            // a two-letter subtag is a region, which tag values are not split by
            if (tag.size() - dash - 1 != 2) {
                full = tag;
            }
        }

        if (!full.isEmpty()) {
            const auto it = std::find_if(langs.begin(), langs.end(), [&](const QByteArray &l) {
                return l == full || l == language;
            });
            // A plain code listed earlier gives its place to the fuller form, and the check below
            // adds it again at the end.
            if (it == langs.end()) {
                langs.push_back(full);
            } else if (*it == language) {
                *it = full;
            }
        }
        if (std::find(langs.begin(), langs.end(), language) == langs.end()) {
            langs.push_back(language);
        }
    }
    return result;
}
