// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcsswriter_p.h"

#include <cmath>
#include <cstring>

namespace Vantrel::MapCSSWriter {

// Formats numbers and strings for style sheet text that is meant to be parsed again, and tells
// whether a text can stand as a plain identifier.
QByteArray number(double value)
{
    auto text = QByteArray::number(value, 'g', 6);
    if (!text.contains('e') || !std::isfinite(value)) {
        return text;
    }
    // Starting from the rounded value keeps six digits: 1234567 becomes 1.23457e+06 and then
    // 1234570, while 0.00001234567 has magnitude -5, gets 10 decimals and becomes 0.0000123457.
    const double rounded = text.toDouble();
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(rounded))));
    text = QByteArray::number(rounded, 'f', std::max(0, 5 - magnitude));
    // Without this check 1234570 would lose its final zero.
    if (text.contains('.')) {
        while (text.endsWith('0')) {
            text.chop(1);
        }
        if (text.endsWith('.')) {
            text.chop(1);
        }
    }
    return text;
}

QByteArray quoted(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    for (const char c : text) {
        // An unescaped backslash at the end of the text would swallow the closing quote.
        if (c == '"' || c == '\\') {
            out.append('\\');
        }
        out.append(c);
    }
    out.append('"');
    return out;
}

bool isIdentifier(const QByteArray &text)
{
    static constexpr const char *keywords[] = {"url", "rgba", "rgb", "set", "true", "false"};
    if (text.isEmpty()) {
        return false;
    }
    const auto isLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (!isLetter(text[0])) {
        return false;
    }
    for (const char c : text) {
        if (!isLetter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    // Keywords are compared whole and by case: set is refused, set1 and Set are not.
    for (const char *keyword : keywords) {
        if (text == keyword) {
            return false;
        }
    }
    return true;
}

}
