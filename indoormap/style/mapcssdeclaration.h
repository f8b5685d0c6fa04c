// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcssproperty.h"
#include "mapcsstypes.h"
#include "vantrel_export.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

class QIODevice;

namespace OSM {
class DataSet;
}

namespace Vantrel {

/** One declaration of a rule: a property value, a tag override or a class assignment. */
class VANTREL_EXPORT MapCSSDeclaration
{
public:
    enum Type : uint8_t {
        PropertyDeclaration = 0,
        TagDeclaration = 1,
        ClassDeclaration = 2,
    };
    enum Unit : uint8_t {
        NoUnit = 0,
        Pixels = 1,
        Points = 2,
        Meters = 3,
    };
    enum Position {
        NoPosition = 0,
        Line = 1,
        Center = 2,
    };

    explicit MapCSSDeclaration(Type type);
    ~MapCSSDeclaration();
    MapCSSDeclaration(const MapCSSDeclaration &) = delete;
    MapCSSDeclaration &operator=(const MapCSSDeclaration &) = delete;

    [[nodiscard]] bool isValid() const;

    [[nodiscard]] MapCSSProperty property() const { return m_property; }
    [[nodiscard]] Type type() const { return m_type; }
    [[nodiscard]] int propertyFlags() const { return m_flags; }
    [[nodiscard]] Unit unit() const { return m_unit; }
    [[nodiscard]] ClassSelectorKey classSelectorKey() const { return m_class; }
    [[nodiscard]] OSM::TagKey tagKey() const { return m_tagKey; }

    [[nodiscard]] double doubleValue() const { return m_doubleValue; }
    /** The numeric value truncated toward zero (clamped to the int range, 0 for NaN). */
    [[nodiscard]] int intValue() const;
    [[nodiscard]] bool boolValue() const { return m_boolValue; }
    [[nodiscard]] QString stringValue() const { return m_stringValue; }
    [[nodiscard]] QByteArray keyValue() const { return m_identValue; }
    [[nodiscard]] QList<double> dashesValue() const { return m_dashValue; }
    /** The colour, or the colour named by the string value. */
    [[nodiscard]] QColor colorValue() const;

    [[nodiscard]] Qt::PenCapStyle capStyle() const;
    [[nodiscard]] Qt::PenJoinStyle joinStyle() const;
    [[nodiscard]] QFont::Capitalization capitalizationStyle() const;
    [[nodiscard]] bool isBoldStyle() const;
    [[nodiscard]] bool isItalicStyle() const;
    [[nodiscard]] bool isUnderlineStyle() const;
    [[nodiscard]] Position textPosition() const;

    /** Looks the name up in the property table; an unknown name leaves the declaration without property. */
    void setPropertyName(const char *name, std::size_t length);
    void setIdentifierValue(const char *text, std::size_t length);
    /** Takes over the malloc'ed, NUL-terminated UTF-8 @p text (may be null). */
    void setStringValue(char *text);
    void setStringValue(const QString &text) { m_stringValue = text; }
    void setDoubleValue(double value) { m_doubleValue = value; }
    void setBoolValue(bool value) { m_boolValue = value; }
    void setColorRgba(uint32_t argb);
    void setDashesValue(const QList<double> &dashes) { m_dashValue = dashes; }
    /** Unit by name ("px", "pt", "m"); an unknown name is reported and leaves no unit. */
    void setUnit(const char *name, std::size_t length);
    void setUnit(Unit unit) { m_unit = unit; }
    void setClassSelectorKey(ClassSelectorKey key) { m_class = key; }

    /** Resolves the tag key of a tag declaration; never creates keys. */
    void compile(const OSM::DataSet &dataSet);
    void write(QIODevice *out) const;

    /** The property of @p name, or Unknown. */
    static MapCSSProperty propertyForName(const char *name, std::size_t length);
    static const char *propertyName(MapCSSProperty property);
    static int flagsForProperty(MapCSSProperty property);

private:
    MapCSSProperty m_property = MapCSSProperty::Unknown;
    int m_flags = 0;
    QByteArray m_identValue;
    QColor m_colorValue;
    double m_doubleValue = std::numeric_limits<double>::quiet_NaN();
    QList<double> m_dashValue;
    QString m_stringValue;
    OSM::TagKey m_tagKey;
    ClassSelectorKey m_class;
    Unit m_unit = NoUnit;
    Type m_type;
    bool m_boolValue = false;
};

using MapCSSDeclarations = std::vector<std::unique_ptr<MapCSSDeclaration>>;

}
