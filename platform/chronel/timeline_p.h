// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "rule_p.h"

#include <QDate>
#include <QTimeZone>

#include <cmath>
#include <utility>
#include <vector>

namespace Chronel {

constexpr int MinutesPerDay = 24 * 60;

/** A stretch of one day in wall-clock minutes, [begin, end). */
struct Segment {
    int begin = 0;
    int end = MinutesPerDay;
    Interval::State state = Interval::Closed;
    QString comment;
    bool set = false; ///< some rule decided it; unset means closed by default
    bool explicitTime = false; ///< decided by a rule with times, which night hours of the day before do not override
    bool openEnd = false;

    [[nodiscard]] bool sameValue(const Segment &other) const { return state == other.state && comment == other.comment && openEnd == other.openEnd; }
    [[nodiscard]] bool sameAttributes(const Segment &other) const
    {
        return sameValue(other) && set == other.set && explicitTime == other.explicitTime;
    }
};

/** One day as contiguous segments covering [0, MinutesPerDay). */
class Timeline
{
public:
    Timeline()
        : m_segments{Segment{}}
    {
    }

    enum class Where { Everywhere, Unset, NotExplicit };
    /** Sets [begin, end) (clamped to the day) to @p value where the condition holds. */
    void assign(int begin, int end, const Segment &value, Where where = Where::Everywhere);

    [[nodiscard]] const std::vector<Segment> &segments() const { return m_segments; }
    [[nodiscard]] const Segment &at(int minute) const;

    /** Where the timelines disagree the state is unknown. */
    static Timeline combine(const std::vector<Timeline> &alternatives);

private:
    void normalize();
    std::vector<Segment> m_segments;
};

/** Evaluates the rules of an expression for single days. */
class DayEvaluator
{
public:
    DayEvaluator(const Expression &expr, double latitude, double longitude, const QTimeZone &tz)
        : m_expr(expr)
        , m_latitude(latitude)
        , m_longitude(longitude)
        , m_tz(tz)
    {
    }

    /** The complete day, with the hours that the day before's rules reach past midnight. */
    [[nodiscard]] Timeline day(QDate date) const;

private:
    struct OwnDay {
        Timeline today;
        Timeline spill; ///< hours past midnight into the next day
    };
    /** The day's own rules, for one assumption on whether it is a public/school holiday. */
    [[nodiscard]] OwnDay ownDay(QDate date, bool publicHoliday, bool schoolHoliday) const;
    /** The day's own rules, combined over whatever holiday status it may have. */
    [[nodiscard]] OwnDay ownDay(QDate date) const;
    [[nodiscard]] OwnDay combinedOwnDay(QDate date) const;
    [[nodiscard]] bool matches(const Rule &rule, QDate date, bool publicHoliday, bool schoolHoliday) const;
    [[nodiscard]] int minutes(const TimePoint &point, QDate date) const;

    const Expression &m_expr;
    // Consecutive days share the day before; a scan evaluates each day once.
    mutable std::vector<std::pair<QDate, OwnDay>> m_cache;
    double m_latitude;
    double m_longitude;
    QTimeZone m_tz;
};

}
