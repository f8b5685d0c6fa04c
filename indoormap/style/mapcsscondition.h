// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/stringkeyregistry.h>

#include <QByteArray>

#include <limits>

// Models a tag test that is filled in through setters, bound to a data set by compile() and then
// evaluated against a state or written out as text. Text and numeric operands are stored side by
// side, and NaN marks the numeric one as unset.
class QIODevice;

namespace OSM {
class DataSet;
}

namespace Vantrel {

class MapCSSState;

/** One bracketed tag test of a selector. */
class VANTREL_EXPORT MapCSSCondition
{
public:
    // The order matters: range checks rely on Equal to GreaterOrEqual being contiguous, and
    // write() uses the offset from Equal as a table index.
    enum Operator : uint8_t {
        KeySet = 0,
        KeyNotSet = 1,
        Equal = 2,
        NotEqual = 3,
        LessThan = 4,
        GreaterThan = 5,
        LessOrEqual = 6,
        GreaterOrEqual = 7,
        IsClosed = 8,
        IsNotClosed = 9,
    };

    MapCSSCondition();
    ~MapCSSCondition();
    MapCSSCondition(const MapCSSCondition &) = delete;
    MapCSSCondition &operator=(const MapCSSCondition &) = delete;

    // Call after setKey() and setOperation() and before matches(), since it resolves the key and
    // may replace the operator.
    void compile(const OSM::DataSet &dataSet);
    [[nodiscard]] bool matches(const MapCSSState &state) const;
    [[nodiscard]] bool matchCanvas(const MapCSSState &state) const;
    void write(QIODevice *out) const;

    void setKey(const char *key, std::size_t length);
    void setKey(const QByteArray &key) { m_key = key; }
    void setOperation(Operator op) { m_op = op; }
    void setValue(const char *value, std::size_t length);
    void setValue(const QByteArray &value) { m_value = value; }
    void setDoubleValue(double value) { m_numericValue = value; }

    [[nodiscard]] QByteArray key() const { return m_key; }
    [[nodiscard]] OSM::TagKey tagKey() const { return m_tagKey; }
    [[nodiscard]] Operator operation() const { return m_op; }
    [[nodiscard]] QByteArray value() const { return m_value; }
    [[nodiscard]] double doubleValue() const { return m_numericValue; }

private:
    [[nodiscard]] bool isEqual(const QByteArray &tagValue) const;

    // Stays null until compile() resolves m_key.
    OSM::TagKey m_tagKey;
    QByteArray m_key;
    QByteArray m_value;
    double m_numericValue = std::numeric_limits<double>::quiet_NaN();
    Operator m_op = KeySet;
};

}
