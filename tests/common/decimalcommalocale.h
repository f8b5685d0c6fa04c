// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <clocale>
#include <string>

namespace TestSupport {

/** Switches the C library to a locale that writes "2,5" (de_DE.UTF-8) for the guard's lifetime,
 *  as QCoreApplication does for a user whose environment names such a locale.
 *  scripts/setup generates the locale; isActive() tells whether it is there.
 */
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        if (const char *current = std::setlocale(LC_ALL, nullptr)) {
            m_saved = current;
        }
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") && std::localeconv()->decimal_point[0] == ',';
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale &) = delete;
    DecimalCommaLocale &operator=(const DecimalCommaLocale &) = delete;

    [[nodiscard]] bool isActive() const { return m_active; }

    static constexpr const char *MissingMessage = "the de_DE.UTF-8 locale is missing; scripts/setup generates it";

private:
    std::string m_saved = "C";
    bool m_active = false;
};

}
