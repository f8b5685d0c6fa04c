// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcsscondition.h"
#include "mapcssopeninghours.h"
#include "mapcssstate.h"
#include "mapcsswriter_p.h"

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QDebug>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace Vantrel;

// Evaluates bracketed tag tests of style selectors and writes them back as text. The setters fill
// in key, operator and operand, compile() then resolves the key name against a data set, and
// matches() searches the element's tags for that resolved key. matchCanvas() works on the floor
// level instead and goes by the key name. A numeric operand of NaN means that no number was given,
// which decides between text and number comparison.
MapCSSOpeningHours::~MapCSSOpeningHours() = default;

namespace {
// NaN signals failure, so ordering tests and numeric equality come out false for text values
// without a separate check.
double toDouble(const QByteArray &value)
{
    // C locale, whole value: "0.0" is 0, "1m" or "" are not numbers
    double result = std::numeric_limits<double>::quiet_NaN();
    const char *begin = value.constData();
    const char *end = begin + value.size();
    // std::from_chars does not accept a leading plus sign, so "+3" is parsed from the 3 onward.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, result);
    if (ec != std::errc() || ptr != end || begin == end) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return result;
}

// With a NaN operand NotEqual is true and the other comparisons are false.
bool compare(double lhs, MapCSSCondition::Operator op, double rhs)
{
    switch (op) {
    case MapCSSCondition::Equal:
        return lhs == rhs;
    case MapCSSCondition::NotEqual:
        return lhs != rhs;
    case MapCSSCondition::LessThan:
        return lhs < rhs;
    case MapCSSCondition::GreaterThan:
        return lhs > rhs;
    case MapCSSCondition::LessOrEqual:
        return lhs <= rhs;
    case MapCSSCondition::GreaterOrEqual:
        return lhs >= rhs;
    default:
        return false;
    }
}
}

MapCSSCondition::MapCSSCondition() = default;
MapCSSCondition::~MapCSSCondition() = default;

void MapCSSCondition::setKey(const char *key, std::size_t length)
{
    m_key = QByteArray(key, static_cast<qsizetype>(length));
}

void MapCSSCondition::setValue(const char *value, std::size_t length)
{
    m_value = QByteArray(value, static_cast<qsizetype>(length));
}

void MapCSSCondition::compile(const OSM::DataSet &dataSet)
{
    // This key is answered from the opening_hours tag, so both key and operator are replaced.
    // Testing for IsNotClosed as well keeps the negation if compile() runs again.
    if (m_key == "mx:closed") {
        m_tagKey = dataSet.tagKey("opening_hours");
        m_op = (m_op == KeyNotSet || m_op == IsNotClosed) ? IsNotClosed : IsClosed;
    } else {
        m_tagKey = dataSet.tagKey(m_key.constData());
    }

    if (m_op >= LessThan && m_op <= GreaterOrEqual && std::isnan(m_numericValue)) {
        qWarning() << "Numeric comparison without numeric value set!" << m_key;
    }
    if ((m_op == Equal || m_op == NotEqual) && m_value.isEmpty() && std::isnan(m_numericValue)) {
        qWarning() << "Empty comparison, use key (not) set operation instead!" << m_key;
    }
}

bool MapCSSCondition::isEqual(const QByteArray &tagValue) const
{
    // Text has to match byte for byte, whereas with a numeric operand of 2 a tag value of "2.0" is
    // equal too.
    if (std::isnan(m_numericValue)) {
        return tagValue == m_value;
    }
    return toDouble(tagValue) == m_numericValue;
}

bool MapCSSCondition::matches(const MapCSSState &state) const
{
    // No tag can match a null key, so the negative tests hold and the others fail. This is also
    // the result before compile() has run.
    if (m_tagKey.isNull()) {
        return m_op == KeyNotSet || m_op == NotEqual || m_op == IsNotClosed;
    }

    const auto begin = state.element.tagsBegin();
    const auto end = state.element.tagsEnd();
    // The binary search relies on the tags being sorted by key. It yields the first key not less
    // than the wanted one, hence the equality check below.
    const auto it = std::lower_bound(begin, end, m_tagKey);
    const bool found = it != end && it->key == m_tagKey;

    switch (m_op) {
    case KeySet:
        return found;
    case KeyNotSet:
        return !found;
    case Equal:
        return found && isEqual(it->value);
    case NotEqual:
        return !found || !isEqual(it->value);
    case LessThan:
    case GreaterThan:
    case LessOrEqual:
    case GreaterOrEqual:
        return found && compare(toDouble(it->value), m_op, m_numericValue);
    case IsClosed:
        return found && !it->value.isEmpty() && state.openingHours && state.openingHours->isClosed(state.element, it->value);
    // Exact negation of IsClosed: a missing tag, an empty value or a missing evaluator counts as
    // not closed.
    case IsNotClosed:
        return !(found && !it->value.isEmpty() && state.openingHours && state.openingHours->isClosed(state.element, it->value));
    }
    return false;
}

bool MapCSSCondition::matchCanvas(const MapCSSState &state) const
{
    if (m_key != "level" || m_op < Equal || m_op > GreaterOrEqual) {
        return false;
    }
    return compare(state.floorLevel / 10, m_op, m_numericValue);
}

void MapCSSCondition::write(QIODevice *out) const
{
    static constexpr const char *operators[] = {"=", "!=", "<", ">", "<=", ">="};
    out->write("[");
    if (m_op == KeyNotSet || m_op == IsNotClosed) {
        out->write("!");
    }
    out->write(m_key);
    if (m_op >= Equal && m_op <= GreaterOrEqual) {
        // Equal is 2, so LessOrEqual (6) gives index 4, which is "<=".
        out->write(operators[m_op - Equal]);
        if (!m_value.isEmpty()) {
            // a value that is not a plain identifier has to be quoted to read back the same
            out->write(MapCSSWriter::isIdentifier(m_value) ? m_value : MapCSSWriter::quoted(m_value));
        } else if (!std::isnan(m_numericValue)) {
            out->write(MapCSSWriter::number(m_numericValue));
        } else {
            out->write("\"\"");
        }
    }
    out->write("]");
}
