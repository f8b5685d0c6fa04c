// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "openinghours.h"
#include "rule_p.h"
#include "timeline_p.h"

#include <cmath>
#include <limits>

using namespace Chronel;

namespace Chronel {

// Finds the state an opening hours expression has at a given moment and how long it lasts. The
// constructor parses the expression; interval() evaluates the day around the moment, then walks
// day by day in both directions until the state differs, and nextInterval() asks again at the end
// of an earlier result. Evaluation starts only when error() reports none. The const methods record
// their failures in the mutable evaluationError, so calls on one object from several threads need
// a lock.
class OpeningHoursPrivate
{
public:
    // Resolved at each call, so setting an invalid zone goes back to the system's.
    [[nodiscard]] QTimeZone zone() const { return tz.isValid() ? tz : QTimeZone::systemTimeZone(); }

    Expression expr;
    double latitude = std::numeric_limits<double>::quiet_NaN();
    double longitude = std::numeric_limits<double>::quiet_NaN();
    QString region;
    QTimeZone tz;
    mutable OpeningHours::Error evaluationError = OpeningHours::NoError;
};

}

namespace {

// An expression that only uses weekdays and times repeats every week; one day more covers
// hours past midnight. Dates, weeks, nth weekdays and the sun repeat within a few years
// (leap days are the longest period that matters).
constexpr int WeeklyHorizonDays = 8;
constexpr int CalendarHorizonDays = 5 * 366;
// Years far ahead are not searched for; the interval then ends at this horizon instead.
constexpr int MaxHorizonDays = 10 * 366;

struct Horizon {
    int days = WeeklyHorizonDays;
    bool periodic = true; ///< nothing changes after the horizon either
};

// Tells how many days ahead a change has to be looked for, and whether finding none means that
// none will come.
Horizon forwardHorizon(const Expression &expr, QDate from)
{
    if (!expr.usesCalendar && !expr.usesSun) {
        return {};
    }
    Horizon h{CalendarHorizonDays, true};
    // Named years end the repetition, so the search runs a full calendar horizon past the last
    // one. From 2026-06-01 with maxYear 2027 that is 579 + 1830 = 2409 days. With maxYear 2035 it
    // would be 5331, so it is cut to 3660 and periodic becomes false.
    if (expr.maxYear >= from.year()) {
        const auto days = from.daysTo(QDate(expr.maxYear + 1, 1, 1)) + CalendarHorizonDays;
        h.days = static_cast<int>(std::min<qint64>(days, MaxHorizonDays));
        h.periodic = days <= MaxHorizonDays;
    }
    return h;
}

/** Wall-clock @p minute of @p date as a point in time; times skipped by a clock change
 *  become the first time after the gap, so that boundaries never go backwards. */
QDateTime toDateTime(QDate date, int minute, const QTimeZone &tz)
{
    // Midnight itself can be skipped by a clock change, which startOfDay() takes into account.
    if (minute <= 0) {
        return date.startOfDay(tz);
    }
    for (int m = minute; m < MinutesPerDay; ++m) {
        const QTime time(m / 60, m % 60);
        const QDateTime dt(date, time, tz);
        // Qt may shift a skipped time instead of calling it invalid, so the result must also show
        // the requested time. If 02:00 to 03:00 is skipped, 02:30 is tried minute by minute until
        // 03:00 fits.
        if (dt.isValid() && dt.date() == date && dt.time() == time) {
            return dt;
        }
    }
    return date.addDays(1).startOfDay(tz);
}

struct DaySegment {
    QDateTime begin;
    QDateTime end;
    Segment value;
};

/** The non-empty segments of a day in absolute time, contiguous and ascending. */
std::vector<DaySegment> daySegments(const DayEvaluator &evaluator, QDate date, const QTimeZone &tz)
{
    std::vector<DaySegment> result;
    QDateTime begin = date.startOfDay(tz);
    const QDateTime dayEnd = date.addDays(1).startOfDay(tz);
    if (!begin.isValid() || !dayEnd.isValid()) {
        return result;
    }
    const auto timeline = evaluator.day(date);
    for (const auto &s : timeline.segments()) {
        // An end at or past 24:00 becomes the start of the next day, so consecutive days join
        // without a gap.
        auto end = s.end >= MinutesPerDay ? dayEnd : std::min(toDateTime(date, s.end, tz), dayEnd);
        end = std::max(end, begin);
        // A segment inside a clock gap, such as 02:10 to 02:40, has both bounds at 03:00 and is
        // dropped.
        if (end > begin) {
            // Dropping a segment can bring two equal ones together. They are merged, so that in
            // the result neighbours always differ, which interval() relies on.
            if (!result.empty() && result.back().value.sameValue(s)) {
                result.back().end = end;
            } else {
                result.push_back({begin, end, s});
            }
        }
        begin = end;
    }
    return result;
}

}

OpeningHours::OpeningHours()
    : d(std::make_unique<OpeningHoursPrivate>())
{
}

OpeningHours::OpeningHours(const QByteArray &expression, Modes modes)
    : OpeningHours()
{
    d->expr = parseExpression(expression, modes);
}

// Copies the private data, so a later setter on one object does not affect the other.
OpeningHours::OpeningHours(const OpeningHours &other)
    : d(std::make_unique<OpeningHoursPrivate>(*other.d))
{
}
// A moved-from object has no private data left; it may only be destroyed or assigned to.
OpeningHours::OpeningHours(OpeningHours &&other) noexcept = default;
OpeningHours &OpeningHours::operator=(const OpeningHours &other)
{
    if (this != &other) {
        d = std::make_unique<OpeningHoursPrivate>(*other.d);
    }
    return *this;
}
OpeningHours &OpeningHours::operator=(OpeningHours &&other) noexcept = default;
OpeningHours::~OpeningHours() = default;

void OpeningHours::setLocation(float latitude, float longitude)
{
    // Coordinates out of range are stored as NaN, which error() reports as MissingLocation if the
    // expression uses the sun.
    const bool valid = std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90.0f && std::abs(longitude) <= 180.0f;
    d->latitude = valid ? latitude : std::numeric_limits<double>::quiet_NaN();
    d->longitude = valid ? longitude : std::numeric_limits<double>::quiet_NaN();
}

void OpeningHours::setRegion(QStringView region)
{
    d->region = region.toString();
}

void OpeningHours::setTimeZone(const QTimeZone &tz)
{
    d->tz = tz;
}

OpeningHours::Error OpeningHours::error() const
{
    if (d->expr.error != NoError) {
        return d->expr.error;
    }
    if (d->expr.usesSun && (std::isnan(d->latitude) || std::isnan(d->longitude))) {
        return MissingLocation;
    }
    return d->evaluationError;
}

Interval OpeningHours::interval(const QDateTime &dt) const
{
    if (error() != NoError || !dt.isValid()) {
        return {};
    }
    const auto tz = d->zone();
    const DayEvaluator evaluator(d->expr, d->latitude, d->longitude, tz);
    // The day is taken in the zone of the expression, not that of dt: 23:30 UTC already belongs to
    // the next day at UTC+1.
    const QDate date = dt.toTimeZone(tz).date();
    const auto day = daySegments(evaluator, date, tz);
    const auto it = std::find_if(day.begin(), day.end(), [&dt](const auto &s) {
        return dt >= s.begin && dt < s.end;
    });
    // Happens, for one, when daySegments() returns nothing because the bounds of the day are not
    // valid.
    if (it == day.end()) {
        d->evaluationError = EvaluationError;
        return {};
    }
    const auto &value = it->value;
    const auto horizon = forwardHorizon(d->expr, date);

    // Scan whole days on the wall clock and only turn the day with the change into points in time.
    const auto findChange = [&](int step, int limit, QDateTime &bound) {
        // Starts one day away, since the caller has already looked at the day of dt.
        for (int i = 1; i <= limit; ++i) {
            const QDate other = date.addDays(step * i);
            const auto timeline = evaluator.day(other);
            const auto &segments = timeline.segments();
            if (std::all_of(segments.begin(), segments.end(), [&value](const auto &s) {
                    return s.sameValue(value);
                })) {
                continue;
            }
            const auto abs = daySegments(evaluator, other, tz);
            if (step > 0) {
                const auto change = std::find_if(abs.begin(), abs.end(), [&value](const auto &s) {
                    return !s.value.sameValue(value);
                });
                // A differing segment that lies in a clock gap is missing from abs; the search
                // then goes on with the next day.
                if (change != abs.end()) {
                    bound = change->begin;
                    return true;
                }
            } else {
                // Backwards, the last differing segment counts, and its end is where the current
                // state began. For a Monday morning closed since Sunday 18:00, that is the end of
                // Sunday's open segment.
                const auto change = std::find_if(abs.rbegin(), abs.rend(), [&value](const auto &s) {
                    return !s.value.sameValue(value);
                });
                if (change != abs.rend()) {
                    bound = change->end;
                    return true;
                }
            }
        }
        return false;
    };

    QDateTime end = it->end;
    bool endOpen = value.openEnd;
    // Only a segment that reaches the end of the day can go on into the next one; otherwise its
    // own end already is the change.
    if (std::next(it) == day.end() && !findChange(1, horizon.days, end)) {
        if (horizon.periodic) {
            end = {};
            endOpen = true;
        } else {
            // The day at horizon.days was still checked and found unchanged, so the cut is at the
            // start of the day after it.
            end = date.addDays(horizon.days + 1).startOfDay(tz);
        }
    }

    QDateTime begin = it->begin;
    bool beginOpen = false;
    // Named years ahead lengthen only the forward search, so looking back stops after 1830 days at
    // most.
    if (it == day.begin() && !findChange(-1, std::min(horizon.days, CalendarHorizonDays), begin)) {
        begin = {};
        beginOpen = true;
    }

    Interval result;
    result.setState(value.state);
    result.setComment(value.comment);
    result.setBegin(begin, beginOpen);
    result.setEnd(end, endOpen);
    return result;
}

Interval OpeningHours::nextInterval(const Interval &interval) const
{
    if (!interval.isValid() || !interval.end().isValid()) {
        return {};
    }
    // The end is exclusive, so evaluating at that moment gives the interval that follows.
    auto next = this->interval(interval.end());
    if (!next.isValid()) {
        return next;
    }
    // A horizon cut the previous interval short while the state went on: continue from the cut.
    if (!next.begin().isValid() || next.begin() < interval.end()) {
        next.setBegin(interval.end());
    }
    // Each step must move forward, or a caller looping over nextInterval() would never finish.
    if (next.end().isValid() && next.end() <= interval.end()) {
        d->evaluationError = EvaluationError;
        return {};
    }
    return next;
}
