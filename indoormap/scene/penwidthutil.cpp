// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "penwidthutil.h"

#include <indoormap/logging.h>

#include <indoormap/style/mapcssdeclaration.h>

#include <QByteArrayView>

#include <charconv>
#include <cmath>
#include <cstring>

using namespace Vantrel;

namespace {
struct ParsedWidth {
    double value = NAN;
    double factor = 1.0;
    bool consumedAll = false;
};

const char *skipSpace(const char *it, const char *end)
{
    // ASCII only: std::isspace would depend on the C locale
    while (it < end && (*it == ' ' || (*it >= '\t' && *it <= '\r'))) {
        ++it;
    }
    return it;
}

// A decimal number as strtod reads it in the C locale (leading blanks, a sign, an exponent), but
// independent of the locale QCoreApplication sets from the environment: under a decimal-comma
// locale strtod stops at the "." of "2.5". Returns begin if there is no number.
const char *readNumber(const char *begin, const char *end, double &value)
{
    const char *it = skipSpace(begin, end);
    if (it < end && *it == '+' && it + 1 < end && *(it + 1) != '-') {
        ++it;
    }
    const auto [ptr, ec] = std::from_chars(it, end, value);
    if (ec == std::errc::result_out_of_range) {
        value = NAN;
        return ptr;
    }
    return ec == std::errc() ? ptr : begin;
}

// "1;3", "20 cm", "6ft": the largest number, with the last unit seen
ParsedWidth parseWidthValue(const QByteArray &value)
{
    ParsedWidth result;
    const char *it = value.constData();
    const char *end = it + value.size();
    while (it < end) {
        double v = NAN;
        const char *next = readNumber(it, end, v);
        if (next == it) {
            break;
        }
        it = skipSpace(next, end);
        if (end - it >= 2 && std::strncmp(it, "cm", 2) == 0) {
            result.factor = 0.01;
            it = skipSpace(it + 2, end);
        } else if (end - it >= 2 && std::strncmp(it, "ft", 2) == 0) {
            result.factor = 0.3048;
            it = skipSpace(it + 2, end);
        }
        result.value = std::isnan(result.value) ? v : std::max(result.value, v);
        if (it < end && *it == ';') {
            ++it;
            continue;
        }
        break;
    }
    result.consumedAll = it == end;
    return result;
}
}

double PenWidthUtil::penWidth(OSM::Element element, const MapCSSDeclaration *decl, Unit &unit)
{
    const auto key = decl->keyValue();
    if (key.isEmpty()) {
        unit = decl->unit() == MapCSSDeclaration::Meters ? Unit::Meter : Unit::Pixel;
        return decl->doubleValue();
    }

    const auto value = element.tagValue(key.constData());
    auto width = parseWidthValue(value);
    // negative, infinite or NaN widths ("nan", "-inf") would turn into undefined pens
    if (std::isfinite(width.value) && width.value >= 0.0) {
        if (width.consumedAll && key == "gauge") {
            width.factor = 0.001; // track gauge is given in millimetres
        }
        unit = Unit::Meter;
        return width.value * width.factor;
    }

    qCDebug(Log) << "Failed to parse width from tag value:" << value << key << element.url();
    return 0.0;
}
