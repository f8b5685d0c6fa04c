// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "interval.h"
#include "openinghours.h"

#include <QString>

#include <vector>

namespace Chronel {

/** Parsed form of an expression. Weekdays count from 0 = Monday; months from 1. */

struct YearRange {
    int begin = 0;
    int end = 0;
    int step = 1;
};

struct DateSpec {
    int year = 0; ///< 0: every year
    int month = 0;
    int day = 0; ///< 0: start (as begin) or end (as end) of the month
};

struct DateRange {
    DateSpec begin;
    DateSpec end;
};

struct WeekRange {
    int begin = 1;
    int end = 53;
    int step = 1;
};

struct NthRange {
    int begin = 1; ///< 1..5 from the start of the month, -1..-5 from its end
    int end = 1;
};

struct WeekdayRange {
    int begin = 0;
    int end = 0;
    std::vector<NthRange> nth; ///< empty: every such weekday
};

struct DaySelector {
    std::vector<WeekdayRange> weekdays;
    bool publicHoliday = false;
    bool schoolHoliday = false;
    /** "PH Mo-Fr": holiday and weekday must both match; otherwise either does. */
    bool intersect = false;

    [[nodiscard]] bool isEmpty() const { return weekdays.empty() && !publicHoliday && !schoolHoliday; }
};

enum class TimeEvent { None, Dawn, Sunrise, Sunset, Dusk };

struct TimePoint {
    TimeEvent event = TimeEvent::None;
    int minutes = 0; ///< since midnight, or the offset to the event
};

struct TimeRange {
    TimePoint begin;
    TimePoint end;
    bool openEnd = false;
    bool hasEnd = true;
};

enum class RuleKind { Normal, Additional, Fallback };

struct Rule {
    RuleKind kind = RuleKind::Normal;
    std::vector<YearRange> years;
    std::vector<DateRange> dates;
    std::vector<WeekRange> weeks;
    DaySelector days;
    std::vector<TimeRange> times;
    Interval::State state = Interval::Open;
    QString comment;
    bool allWeek = false; ///< "24/7"

    [[nodiscard]] bool hasTimes() const { return allWeek || !times.empty(); }
};

struct Expression {
    std::vector<Rule> rules;
    OpeningHours::Error error = OpeningHours::Null;
    bool usesSun = false;
    bool usesPublicHoliday = false;
    bool usesSchoolHoliday = false;
    /** Whether the result can vary over more than a week (dates, weeks, years, nth weekdays). */
    bool usesCalendar = false;
    int maxYear = 0;
};

/** Parses @p expression; the error is NoError on success. */
Expression parseExpression(const QByteArray &expression, OpeningHours::Modes modes);

}
