#include "penwidthutil.h"

#include <indoormap/logging.h>

#include <indoormap/style/mapcssdeclaration.h>

#include <QByteArrayView>

#include <cctype>
#include <cmath>
#include <cstdlib>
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
    while (it < end && std::isspace(static_cast<unsigned char>(*it))) {
        ++it;
    }
    return it;
}

// "1;3", "20 cm", "6ft": the largest number, with the last unit seen
ParsedWidth parseWidthValue(const QByteArray &value)
{
    ParsedWidth result;
    const char *it = value.constData(); // NUL-terminated, so strtod stops at the end
    const char *end = it + value.size();
    while (it < end) {
        char *next = nullptr;
        const double v = std::strtod(it, &next);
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
