// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sun_p.h"
#include "timeline_p.h"

#include <algorithm>

using namespace Chronel;

// Works out which state the rules give each minute of a day. Matching rules are written in order
// onto a timeline of segments, and hours past midnight go to a second one, the spill; day() lays
// the previous day's spill over the day's own result. If rules depend on holidays, the day is
// evaluated for each possible holiday status and the results are merged. Assigning and merging
// keep the segments sorted, without gaps and covering the whole day, which at() relies on.
void Timeline::assign(int begin, int end, const Segment &value, Where where)
{
    // Callers may pass ranges that stick out of the day: the spill of 18:00-02:00 arrives as -360
    // to 120 and becomes 0 to 120.
    begin = std::clamp(begin, 0, MinutesPerDay);
    end = std::clamp(end, 0, MinutesPerDay);
    if (begin >= end) {
        return;
    }
    std::vector<Segment> result;
    // The range has two edges, and each can split one segment, so at most two are added.
    result.reserve(m_segments.size() + 2);
    for (const auto &s : m_segments) {
        if (s.end <= begin || s.begin >= end) {
            result.push_back(s);
            continue;
        }
        if (s.begin < begin) {
            auto left = s;
            left.end = begin;
            result.push_back(left);
        }
        // The condition is tested for each old segment, so one call can change part of the range
        // and leave the rest as it was.
        const bool replace = where == Where::Everywhere || (where == Where::Unset && !s.set) || (where == Where::NotExplicit && !s.explicitTime);
        auto middle = replace ? value : s;
        // The bounds stored in value are ignored; the piece gets its own from the overlap.
        middle.begin = std::max(s.begin, begin);
        middle.end = std::min(s.end, end);
        result.push_back(middle);
        if (s.end > end) {
            auto right = s;
            right.begin = end;
            result.push_back(right);
        }
    }
    m_segments = std::move(result);
    normalize();
}

// The segments are sorted and leave no gaps, so the first one that ends after the minute contains
// it. Minutes outside the day are read as its first or last minute.
const Segment &Timeline::at(int minute) const
{
    minute = std::clamp(minute, 0, MinutesPerDay - 1);
    const auto it = std::find_if(m_segments.begin(), m_segments.end(), [minute](const auto &s) {
        return minute < s.end;
    });
    return it == m_segments.end() ? m_segments.back() : *it;
}

// Joins neighbours that differ only in their bounds: 480-720 and 720-1080 with equal attributes
// become 480-1080. The flags count as a difference, because later assign() calls still test them.
void Timeline::normalize()
{
    std::vector<Segment> result;
    result.reserve(m_segments.size());
    for (const auto &s : m_segments) {
        if (!result.empty() && result.back().sameAttributes(s)) {
            result.back().end = s.end;
        } else {
            result.push_back(s);
        }
    }
    m_segments = std::move(result);
}

// Cuts the day wherever a segment starts in one of the alternatives, so within a piece each
// alternative is constant and one at() lookup stands for all of it. Starts at 0 and 480 in one and
// 0 and 600 in another give 0-480, 480-600 and 600-1440. The list must not be empty, or the result
// would have no segments.
Timeline Timeline::combine(const std::vector<Timeline> &alternatives)
{
    if (alternatives.size() == 1) {
        return alternatives.front();
    }
    std::vector<int> bounds;
    for (const auto &t : alternatives) {
        for (const auto &s : t.m_segments) {
            bounds.push_back(s.begin);
        }
    }
    bounds.push_back(MinutesPerDay);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    Timeline result;
    result.m_segments.clear();
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        auto piece = alternatives.front().at(bounds[i]);
        bool agree = true;
        for (const auto &t : alternatives) {
            const auto &s = t.at(bounds[i]);
            agree = agree && s.sameValue(piece);
            // One alternative that set the piece is enough. A spill that exists only on a holiday
            // is thus still carried into the next day by day(), as unknown.
            piece.set = piece.set || s.set;
            piece.explicitTime = piece.explicitTime || s.explicitTime;
        }
        if (!agree) {
            piece.state = Interval::Unknown;
            piece.comment.clear();
            piece.openEnd = false;
        }
        piece.begin = bounds[i];
        piece.end = bounds[i + 1];
        result.m_segments.push_back(piece);
    }
    result.normalize();
    return result;
}

namespace {

// Compares dates as month * 100 + day, so 15 March is 315. A missing day stands for the 1st at the
// beginning and the 31st at the end, which also covers shorter months. Without years, a range that
// ends before it begins wraps around the new year: 1101 to 228 contains both 1231 and 115.
bool matchesDate(const DateRange &r, QDate date)
{
    const auto key = [](int month, int day) {
        return month * 100 + day;
    };
    const int b = key(r.begin.month, r.begin.day > 0 ? r.begin.day : 1);
    const int e = key(r.end.month, r.end.day > 0 ? r.end.day : 31);
    const int d = key(date.month(), date.day());
    if (r.begin.year == 0 && r.end.year == 0) {
        return b <= e ? (d >= b && d <= e) : (d >= b || d <= e);
    }
    int beginYear = r.begin.year;
    int endYear = r.end.year;
    // If only one end has a year, the other is derived from it. November to February with the end
    // year 2025 begins in 2024, while March to May stays within 2025.
    if (beginYear == 0) {
        beginYear = endYear - (b > e ? 1 : 0);
    }
    if (endYear == 0) {
        endYear = beginYear + (b > e ? 1 : 0);
    }
    const qint64 x = date.year() * 10000LL + d;
    return x >= beginYear * 10000LL + b && x <= endYear * 10000LL + e;
}

bool matchesWeekday(const WeekdayRange &r, QDate date)
{
    // Qt counts Monday as 1, the ranges count it as 0. A range such as 5 to 0 wraps around the
    // week and covers Saturday to Monday.
    const int wd = date.dayOfWeek() - 1;
    const bool inRange = r.begin <= r.end ? (wd >= r.begin && wd <= r.end) : (wd >= r.begin || wd <= r.end);
    if (!inRange || r.nth.empty()) {
        return inRange;
    }
    // Which occurrence of its weekday in the month the date is, counted from both ends. The 15th
    // gives 14 / 7 + 1 = 3; in a month of 31 days the 25th gives -1 and the 24th gives -2.
    const int fromStart = (date.day() - 1) / 7 + 1;
    const int fromEnd = -((date.daysInMonth() - date.day()) / 7 + 1);
    return std::any_of(r.nth.begin(), r.nth.end(), [&](const NthRange &n) {
        return n.begin > 0 ? (fromStart >= n.begin && fromStart <= n.end) : fromEnd == n.begin;
    });
}

}

// Years, dates, weeks and days must all match, and a selector left empty matches every date.
// Within a selector one fitting range is enough. Steps are used as divisors and must not be 0.
bool DayEvaluator::matches(const Rule &rule, QDate date, bool publicHoliday, bool schoolHoliday) const
{
    if (!rule.years.empty() && std::none_of(rule.years.begin(), rule.years.end(), [&](const YearRange &r) {
            return date.year() >= r.begin && date.year() <= r.end && (date.year() - r.begin) % r.step == 0;
        })) {
        return false;
    }
    if (!rule.dates.empty() && std::none_of(rule.dates.begin(), rule.dates.end(), [&](const DateRange &r) {
            return matchesDate(r, date);
        })) {
        return false;
    }
    if (!rule.weeks.empty()) {
        // This is the ISO week, which can belong to the neighbouring year: 30 December 2024 is in
        // week 1.
        const int week = date.weekNumber();
        if (std::none_of(rule.weeks.begin(), rule.weeks.end(), [&](const WeekRange &r) {
                return week >= r.begin && week <= r.end && (week - r.begin) % r.step == 0;
            })) {
            return false;
        }
    }
    const auto &days = rule.days;
    if (days.isEmpty()) {
        return true;
    }
    const bool weekday = std::any_of(days.weekdays.begin(), days.weekdays.end(), [&](const WeekdayRange &r) {
        return matchesWeekday(r, date);
    });
    const bool holiday = (days.publicHoliday && publicHoliday) || (days.schoolHoliday && schoolHoliday);
    // With intersect a holiday counts only if it falls on one of the weekdays; otherwise either of
    // the two is enough.
    if (days.intersect) {
        return weekday && holiday;
    }
    return weekday || holiday;
}

// For a sun event the point's minutes are an offset: sunset at 1200 with -30 gives 1170. The sum
// may leave the day, so ownDay() clamps it.
int DayEvaluator::minutes(const TimePoint &point, QDate date) const
{
    if (point.event == TimeEvent::None) {
        return point.minutes;
    }
    return sunEventMinutes(point.event, date, m_latitude, m_longitude, m_tz) + point.minutes;
}

DayEvaluator::OwnDay DayEvaluator::ownDay(QDate date, bool publicHoliday, bool schoolHoliday) const
{
    OwnDay result;
    for (const auto &rule : m_expr.rules) {
        if (!matches(rule, date, publicHoliday, schoolHoliday)) {
            continue;
        }
        Segment value;
        value.state = rule.state;
        value.comment = rule.comment;
        value.set = true;
        value.explicitTime = rule.hasTimes();

        auto where = Timeline::Where::Everywhere;
        // A fallback fills only the minutes that no earlier rule has set, and does not discard
        // their result.
        if (rule.kind == RuleKind::Fallback) {
            where = Timeline::Where::Unset;
        } else if (rule.kind == RuleKind::Normal && !(rule.state == Interval::Closed && !rule.times.empty())) {
            // A rule overrides what earlier rules said about the day, except that closing
            // times only close those times ("24/7; Mo 00:00-05:00 off").
            result = OwnDay{};
        }

        // Writes the range to both days. The clamping in assign() cuts off what lies past midnight
        // in today and, after the shift by one day, what lies before it in the spill.
        auto apply = [&](int begin, int end) {
            result.today.assign(begin, end, value, where);
            if (end > MinutesPerDay) {
                result.spill.assign(begin - MinutesPerDay, end - MinutesPerDay, value, where);
            }
        };
        if (!rule.hasTimes() || rule.allWeek) {
            apply(0, MinutesPerDay);
            continue;
        }
        for (const auto &t : rule.times) {
            const int begin = std::clamp(minutes(t.begin, date), 0, MinutesPerDay);
            // A time without an end lasts until midnight and leaves no spill.
            int end = MinutesPerDay;
            if (t.hasEnd) {
                end = minutes(t.end, date);
                // With a sun event, equal ends mean an empty range instead of 24 hours. During
                // polar night sunrise and sunset both give 720, and the rule then adds no hours.
                const bool fixed = t.begin.event == TimeEvent::None && t.end.event == TimeEvent::None;
                // "18:00-02:00" ends the next day, "01:00-01:00" lasts 24 hours.
                if (end < begin || (end == begin && fixed)) {
                    end += MinutesPerDay;
                }
                end = std::clamp(end, begin, 2 * MinutesPerDay);
            }
            value.openEnd = t.openEnd;
            apply(begin, end);
        }
    }
    return result;
}

// Looks the date up among the last few results before evaluating it. The cache changes although
// the method is const, so one evaluator must not be used by several threads at once.
DayEvaluator::OwnDay DayEvaluator::ownDay(QDate date) const
{
    const auto cached = std::find_if(m_cache.begin(), m_cache.end(), [date](const auto &entry) {
        return entry.first == date;
    });
    if (cached != m_cache.end()) {
        return cached->second;
    }
    auto result = combinedOwnDay(date);
    constexpr std::size_t CacheSize = 3;
    // New entries go to the back, so the one dropped here was computed longest ago. A hit does not
    // move an entry.
    if (m_cache.size() == CacheSize) {
        m_cache.erase(m_cache.begin());
    }
    m_cache.emplace_back(date, result);
    return result;
}

DayEvaluator::OwnDay DayEvaluator::combinedOwnDay(QDate date) const
{
    if (!m_expr.usesPublicHoliday && !m_expr.usesSchoolHoliday) {
        return ownDay(date, false, false);
    }
    // Without holiday data a day may or may not be a holiday; hours that depend on it are unknown.
    std::vector<Timeline> today;
    std::vector<Timeline> spill;
    // Only the kinds of holiday that the expression uses are varied: one kind gives two
    // alternatives, both give four.
    for (const bool ph : {false, true}) {
        for (const bool sh : {false, true}) {
            if ((ph && !m_expr.usesPublicHoliday) || (sh && !m_expr.usesSchoolHoliday)) {
                continue;
            }
            auto own = ownDay(date, ph, sh);
            today.push_back(std::move(own.today));
            spill.push_back(std::move(own.spill));
        }
    }
    return OwnDay{Timeline::combine(today), Timeline::combine(spill)};
}

Timeline DayEvaluator::day(QDate date) const
{
    // This is a copy, so adding the spill below leaves the cached day with its own rules only.
    auto result = ownDay(date).today;
    const auto before = ownDay(date.addDays(-1));
    for (const auto &s : before.spill.segments()) {
        // Unset spill is merely the closed default and must not overwrite the day. After
        // 18:00-02:00 on the day before, only 0 to 120 is laid over it, except where the day's own
        // timed rules decided.
        if (s.set) {
            result.assign(s.begin, s.end, s, Timeline::Where::NotExplicit);
        }
    }
    return result;
}
