// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcssdeclaration.h"
#include "mapcsswriter_p.h"

#include <indoormap/logging.h>

#include <osm/datatypes.h>

#include <QDebug>
#include <QIODevice>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace Vantrel;

namespace {
// Stores, interprets and writes back the declarations of a style rule. A static table ties
// property names to enum values and flags, and small keyword tables translate identifiers into Qt
// or declaration enums. The setters keep each kind of value in its own member without clearing the
// others, so the getters and write() decide which one counts. The declaration type determines what
// the identifier means: a tag key for tag declarations, a keyword value for properties.
struct PropertyTypeInfo {
    const char *name;
    MapCSSProperty property;
    // Bitwise OR of property flags, for example AreaProperty | CanvasProperty for fill-color.
    int flags;
};

// sorted by name for binary search
constexpr PropertyTypeInfo PropertyTypes[] = {
    {"casing-color", MapCSSProperty::CasingColor, NoFlag},
    {"casing-dashes", MapCSSProperty::CasingDashes, NoFlag},
    {"casing-linecap", MapCSSProperty::CasingLineCap, NoFlag},
    {"casing-linejoin", MapCSSProperty::CasingLineJoin, NoFlag},
    {"casing-opacity", MapCSSProperty::CasingOpacity, NoFlag},
    {"casing-width", MapCSSProperty::CasingWidth, NoFlag},
    {"color", MapCSSProperty::Color, LineProperty},
    {"dashes", MapCSSProperty::Dashes, NoFlag},
    {"extrude", MapCSSProperty::Extrude, ExtrudeProperty},
    {"fill-color", MapCSSProperty::FillColor, AreaProperty | CanvasProperty},
    {"fill-image", MapCSSProperty::FillImage, AreaProperty | CanvasProperty},
    {"fill-opacity", MapCSSProperty::FillOpacity, AreaProperty},
    {"font-family", MapCSSProperty::FontFamily, NoFlag},
    {"font-size", MapCSSProperty::FontSize, NoFlag},
    {"font-style", MapCSSProperty::FontStyle, NoFlag},
    {"font-variant", MapCSSProperty::FontVariant, NoFlag},
    {"font-weight", MapCSSProperty::FontWeight, NoFlag},
    {"icon-allow-icon-overlap", MapCSSProperty::IconAllowIconOverlap, NoFlag},
    {"icon-allow-text-overlap", MapCSSProperty::IconAllowTextOverlap, NoFlag},
    {"icon-color", MapCSSProperty::IconColor, NoFlag},
    {"icon-height", MapCSSProperty::IconHeight, NoFlag},
    {"icon-image", MapCSSProperty::IconImage, LabelProperty},
    {"icon-opacity", MapCSSProperty::IconOpacity, NoFlag},
    {"icon-width", MapCSSProperty::IconWidth, NoFlag},
    {"image", MapCSSProperty::Image, LineProperty},
    {"linecap", MapCSSProperty::LineCap, NoFlag},
    {"linejoin", MapCSSProperty::LineJoin, NoFlag},
    {"max-width", MapCSSProperty::MaxWidth, NoFlag},
    {"opacity", MapCSSProperty::Opacity, NoFlag},
    {"shield-casing-color", MapCSSProperty::ShieldCasingColor, LabelProperty},
    {"shield-casing-width", MapCSSProperty::ShieldCasingWidth, NoFlag},
    {"shield-color", MapCSSProperty::ShieldColor, LabelProperty},
    {"shield-frame-color", MapCSSProperty::ShieldFrameColor, LabelProperty},
    {"shield-frame-width", MapCSSProperty::ShieldFrameWidth, NoFlag},
    {"shield-image", MapCSSProperty::ShieldImage, LabelProperty},
    {"shield-opacity", MapCSSProperty::ShieldOpacity, NoFlag},
    {"shield-shape", MapCSSProperty::ShieldShape, NoFlag},
    {"shield-text", MapCSSProperty::ShieldText, LabelProperty},
    {"text", MapCSSProperty::Text, LabelProperty},
    {"text-color", MapCSSProperty::TextColor, CanvasProperty},
    {"text-decoration", MapCSSProperty::TextDecoration, NoFlag},
    {"text-halo-color", MapCSSProperty::TextHaloColor, NoFlag},
    {"text-halo-radius", MapCSSProperty::TextHaloRadius, NoFlag},
    {"text-offset", MapCSSProperty::TextOffset, NoFlag},
    {"text-opacity", MapCSSProperty::TextOpacity, NoFlag},
    {"text-position", MapCSSProperty::TextPosition, NoFlag},
    {"text-transform", MapCSSProperty::TextTransform, NoFlag},
    {"width", MapCSSProperty::Width, LineProperty},
    {"z-index", MapCSSProperty::ZIndex, NoFlag},
};

// Linear search, because the table is sorted by name and not by property. Returns null for a
// property without an entry, such as Unknown; otherwise the pointer refers to the static table.
const PropertyTypeInfo *propertyInfo(MapCSSProperty property)
{
    const auto it = std::find_if(std::begin(PropertyTypes), std::end(PropertyTypes), [property](const auto &info) {
        return info.property == property;
    });
    return it == std::end(PropertyTypes) ? nullptr : it;
}

// N has to be the number of entries in the table: lookupIdentifier() deduces it from both the
// element type and the array length, and a mismatch does not compile.
template <typename T, std::size_t N>
struct IdentifierMap {
    const char *name;
    T value;
};

// Case-sensitive exact match. On a miss the value is left untouched, so callers set their default
// beforehand.
template <typename T, std::size_t N>
bool lookupIdentifier(const QByteArray &ident, const IdentifierMap<T, N> (&map)[N], T &value)
{
    for (const auto &entry : map) {
        if (ident == entry.name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

// The keyword tables are searched from front to back, so unlike PropertyTypes they need no
// particular order.
constexpr IdentifierMap<Qt::PenCapStyle, 3> CapStyles[] = {
    {"none", Qt::FlatCap},
    {"round", Qt::RoundCap},
    {"square", Qt::SquareCap},
};

constexpr IdentifierMap<Qt::PenJoinStyle, 3> JoinStyles[] = {
    {"bevel", Qt::BevelJoin},
    {"miter", Qt::MiterJoin},
    {"round", Qt::RoundJoin},
};

// "none" and "normal" both mean unchanged capitalization, which is also the default in
// capitalizationStyle().
constexpr IdentifierMap<QFont::Capitalization, 6> CapitalizationStyles[] = {
    {"capitalize", QFont::Capitalize}, {"lowercase", QFont::AllLowercase}, {"none", QFont::MixedCase},
    {"normal", QFont::MixedCase},      {"small-caps", QFont::SmallCaps},   {"uppercase", QFont::AllUppercase},
};

constexpr IdentifierMap<MapCSSDeclaration::Position, 2> Positions[] = {
    {"line", MapCSSDeclaration::Line},
    {"center", MapCSSDeclaration::Center},
};

// Used in both directions: setUnit() searches by name and write() by value. A second name for the
// same unit would make write() print both.
constexpr IdentifierMap<MapCSSDeclaration::Unit, 3> Units[] = {
    {"px", MapCSSDeclaration::Pixels},
    {"pt", MapCSSDeclaration::Points},
    {"m", MapCSSDeclaration::Meters},
};
}

MapCSSDeclaration::MapCSSDeclaration(Type type)
    : m_type(type)
{
}

MapCSSDeclaration::~MapCSSDeclaration() = default;

// Checks only that the target of the declaration is known, not that a value has been set.
bool MapCSSDeclaration::isValid() const
{
    switch (m_type) {
    case PropertyDeclaration:
        return m_property != MapCSSProperty::Unknown;
    case TagDeclaration:
        return !m_identValue.isEmpty();
    case ClassDeclaration:
        return !m_class.isNull();
    }
    return false;
}

int MapCSSDeclaration::intValue() const
{
    // NaN has to be handled first: std::clamp would pass it through, and converting it to int is
    // undefined behaviour.
    if (std::isnan(m_doubleValue)) {
        return 0;
    }
    // Clamping before the cast keeps large values defined: 1e12 becomes the largest int, and -2.7
    // becomes -2.
    return static_cast<int>(std::clamp(m_doubleValue, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

QColor MapCSSDeclaration::colorValue() const
{
    // An explicitly set colour takes precedence over a colour name in the string value. Without
    // either, the result is an invalid QColor.
    if (m_colorValue.isValid()) {
        return m_colorValue;
    }
    if (!m_stringValue.isEmpty()) {
        return QColor::fromString(m_stringValue);
    }
    return {};
}

Qt::PenCapStyle MapCSSDeclaration::capStyle() const
{
    // Flat caps are the fallback for an unknown or empty identifier, which is also logged.
    Qt::PenCapStyle style = Qt::FlatCap;
    if (!lookupIdentifier(m_identValue, CapStyles, style)) {
        qDebug() << "unknown line cap style:" << m_identValue;
    }
    return style;
}

Qt::PenJoinStyle MapCSSDeclaration::joinStyle() const
{
    // Round joins are the fallback; unlike in capStyle(), an unknown identifier is not reported.
    Qt::PenJoinStyle style = Qt::RoundJoin;
    lookupIdentifier(m_identValue, JoinStyles, style);
    return style;
}

QFont::Capitalization MapCSSDeclaration::capitalizationStyle() const
{
    QFont::Capitalization style = QFont::MixedCase;
    lookupIdentifier(m_identValue, CapitalizationStyles, style);
    return style;
}

bool MapCSSDeclaration::isBoldStyle() const
{
    return m_identValue == "bold";
}

bool MapCSSDeclaration::isItalicStyle() const
{
    return m_identValue == "italic";
}

bool MapCSSDeclaration::isUnderlineStyle() const
{
    return m_identValue == "underline";
}

MapCSSDeclaration::Position MapCSSDeclaration::textPosition() const
{
    // An identifier other than "line" or "center" leaves this at NoPosition.
    Position pos = NoPosition;
    lookupIdentifier(m_identValue, Positions, pos);
    return pos;
}

void MapCSSDeclaration::setPropertyName(const char *name, std::size_t length)
{
    m_property = propertyForName(name, length);
    // The flags are cached here so that propertyFlags() needs no table search. For an unknown name
    // they become NoFlag, replacing those of an earlier property.
    m_flags = flagsForProperty(m_property);
    if (m_property == MapCSSProperty::Unknown) {
        qCWarning(Log) << "Unknown property declaration:" << QByteArray(name, static_cast<qsizetype>(length));
    }
}

void MapCSSDeclaration::setIdentifierValue(const char *text, std::size_t length)
{
    m_identValue = QByteArray(text, static_cast<qsizetype>(length));
}

void MapCSSDeclaration::setStringValue(char *text)
{
    if (text) {
        m_stringValue = QString::fromUtf8(text);
        // The text was allocated with malloc, so it is released with free once QString has its own
        // converted copy. The caller must not use or free it afterwards.
        std::free(text);
    } else {
        // A null string means "no string value" to write(), in contrast to an empty one.
        m_stringValue = QString();
    }
}

void MapCSSDeclaration::setColorRgba(uint32_t argb)
{
    // fromRgba() keeps the alpha byte, while the QColor constructor taking a QRgb would make the
    // colour opaque.
    m_colorValue = QColor::fromRgba(argb);
}

void MapCSSDeclaration::setUnit(const char *name, std::size_t length)
{
    const QByteArray unit(name, static_cast<qsizetype>(length));
    // Reset first, because a failed lookup does not write to m_unit and would otherwise leave the
    // previous unit in place.
    m_unit = NoUnit;
    if (!lookupIdentifier(unit, Units, m_unit)) {
        qCWarning(Log) << "unknown unit:" << unit;
    }
}

void MapCSSDeclaration::compile(const OSM::DataSet &dataSet)
{
    // Only here is the identifier a tag key; for a property it is a keyword such as "round" and
    // must not be looked up.
    if (m_type == TagDeclaration) {
        m_tagKey = dataSet.tagKey(m_identValue.constData());
    }
}

MapCSSProperty MapCSSDeclaration::propertyForName(const char *name, std::size_t length)
{
    // The explicit length means that the name needs no terminating NUL.
    const std::string_view key(name, length);
    // Needs PropertyTypes sorted by name, where a prefix comes before its extensions, as "text"
    // before "text-color". An entry in the wrong place could make lookups miss existing names.
    const auto it = std::lower_bound(std::begin(PropertyTypes), std::end(PropertyTypes), key, [](const auto &info, std::string_view k) {
        return std::string_view(info.name) < k;
    });
    // lower_bound only finds the insertion point: "colour" lands on "dashes", which differs, so
    // the result is Unknown.
    if (it != std::end(PropertyTypes) && std::string_view(it->name) == key) {
        return it->property;
    }
    return MapCSSProperty::Unknown;
}

// Returns null for a property that is not in the table, so callers have to check before printing.
const char *MapCSSDeclaration::propertyName(MapCSSProperty property)
{
    const auto info = propertyInfo(property);
    return info ? info->name : nullptr;
}

int MapCSSDeclaration::flagsForProperty(MapCSSProperty property)
{
    const auto info = propertyInfo(property);
    return info ? info->flags : NoFlag;
}

void MapCSSDeclaration::write(QIODevice *out) const
{
    out->write("    ");
    switch (m_type) {
    case ClassDeclaration:
        out->write("set .");
        out->write(m_class.name());
        break;
    case TagDeclaration:
        out->write("set ");
        out->write(m_identValue);
        // A number takes precedence over a string; without a value only the key is written.
        if (!std::isnan(m_doubleValue)) {
            out->write(" = ");
            out->write(MapCSSWriter::number(m_doubleValue));
        } else if (!m_stringValue.isEmpty()) {
            out->write(" = ");
            out->write(MapCSSWriter::quoted(m_stringValue.toUtf8()));
        }
        break;
    case PropertyDeclaration:
        if (const auto name = propertyName(m_property)) {
            out->write(name);
        }
        out->write(": ");
        // The first kind of value that is set wins. The boolean comes last because it has no unset
        // state, so it is written when nothing else is present.
        if (!std::isnan(m_doubleValue)) {
            out->write(MapCSSWriter::number(m_doubleValue));
        } else if (m_colorValue.isValid()) {
            // Alpha comes first, and the padding keeps leading zeros: a fully transparent blue of
            // 0x000000ff is written as #000000ff instead of #ff.
            out->write(QByteArray::number(m_colorValue.rgba(), 16).rightJustified(8, '0').prepend('#'));
        } else if (!m_dashValue.isEmpty()) {
            for (qsizetype i = 0; i < m_dashValue.size(); ++i) {
                if (i > 0) {
                    out->write(", ");
                }
                out->write(MapCSSWriter::number(m_dashValue[i]));
            }
        } else if (!m_stringValue.isNull()) {
            out->write(MapCSSWriter::quoted(m_stringValue.toUtf8()));
        } else if (!m_identValue.isEmpty()) {
            out->write(m_identValue);
        } else {
            out->write(m_boolValue ? "true" : "false");
        }
        // The unit follows the value without a space. After a dash list it appears once, behind
        // the last number.
        if (m_unit != NoUnit) {
            for (const auto &unit : Units) {
                if (unit.value == m_unit) {
                    out->write(unit.name);
                }
            }
        }
        break;
    }
    out->write(";\n");
}
