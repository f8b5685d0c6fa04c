// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "level.h"

#include <indoormap/logging.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using namespace Vantrel;

MapLevel::MapLevel(int numericLevel)
    : m_level(numericLevel)
{
}

int MapLevel::fullLevelBelow() const
{
    if (m_level >= 0) {
        return m_level - (m_level % 10);
    }
    return m_level - (10 - (-m_level) % 10);
}

int MapLevel::fullLevelAbove() const
{
    if (m_level >= 0) {
        return m_level + 10 - (m_level % 10);
    }
    return m_level + (-m_level) % 10;
}

QString MapLevel::name() const
{
    return m_name.isEmpty() ? QString::number(m_level / 10) : m_name;
}

void MapLevel::setName(const QString &name)
{
    m_name = name;
}

namespace {
constexpr int NoRangeStart = std::numeric_limits<int>::max();

// Values far outside any building ("1e30") would overflow the integer level arithmetic.
constexpr double MaxLevelValue = 1'000'000.0;

// No building has this many floors; a longer range ("0-1e6") would put one element on a
// million levels, so only its ends are kept.
constexpr int MaxRangeLength = 10'000;

// Reads the decimal number at the start of [begin, end) and ignores whatever follows it.
// from_chars is independent of the C locale, which QCoreApplication sets from the environment.
int convert(const char *begin, const char *end)
{
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || !std::isfinite(value)) {
        value = 0.0;
    }
    value = std::clamp(value, -MaxLevelValue, MaxLevelValue);
    return static_cast<int>(std::round(value * 10.0));
}
}

void LevelParser::parse(QByteArray &&level, OSM::Element element, const std::function<void(int, OSM::Element)> &callback)
{
    qsizetype start = -1;
    int rangeStart = NoRangeStart;

    const auto emitNumber = [&](qsizetype end) {
        const int n = convert(level.constData() + start, level.constData() + end);
        if (rangeStart == NoRangeStart || n < rangeStart) {
            callback(n, element);
        } else if (n - rangeStart > MaxRangeLength) {
            qCWarning(Log) << "level range too large:" << level << element.url();
            callback(rangeStart, element);
            callback(n, element);
        } else {
            for (int l = rangeStart; l <= n; l += 10) {
                callback(l, element);
            }
        }
        rangeStart = NoRangeStart;
        start = -1;
    };

    for (qsizetype i = 0; i < level.size(); ++i) {
        char c = level.at(i);
        if (c == ',') {
            qCDebug(Log) << "syntax error in level tag:" << level << element.url();
            level[i] = '.';
            c = '.';
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            if (start < 0) {
                start = i;
            }
        } else if (c == '-') {
            if (start < 0) {
                start = i;
            } else {
                rangeStart = convert(level.constData() + start, level.constData() + i);
                start = -1;
            }
        } else if (c == ';') {
            // an empty list item adds nothing and drops a range without an end ("1-;2" gives 20 only)
            if (start >= 0) {
                emitNumber(i);
            } else {
                rangeStart = NoRangeStart;
            }
        }
    }
    if (start >= 0) {
        emitNumber(level.size());
    }
}
