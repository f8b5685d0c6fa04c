// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "chronel_export.h"
#include "interval.h"

#include <QByteArray>
#include <QFlags>
#include <QMetaType>
#include <QStringView>
#include <QTimeZone>

#include <memory>

namespace Chronel {

class OpeningHoursPrivate;

/** An OSM "opening_hours" expression, evaluated into intervals of constant state.
 *
 *  Rules are separated by ";" (a rule replaces what earlier rules said about the days it
 *  matches), "," (adds to them) and "||" (applies only where no earlier rule said anything).
 *  A closing rule with times ("Mo 00:00-05:00 off") closes only those times. Hours past
 *  midnight belong to the day they start on and are kept when the next day has no rule
 *  with times of its own for them.
 *
 *  No holiday data is built in: hours that depend on whether a day is a public or school
 *  holiday are unknown. Syntax this implementation cannot evaluate is reported as an error,
 *  never guessed. Times are evaluated in the set time zone (the system zone if none is set).
 *  A moved-from object may only be assigned to or destroyed. */
class CHRONEL_EXPORT OpeningHours
{
    Q_GADGET
    Q_PROPERTY(Error error READ error)

public:
    enum Mode {
        IntervalMode = 1,
        PointInTimeMode = 2,
    };
    Q_DECLARE_FLAGS(Modes, Mode)
    Q_FLAG(Modes)

    enum Error {
        Null = 0, ///< no expression
        NoError = 1,
        SyntaxError,
        UnsupportedFeature, ///< valid syntax this implementation cannot evaluate
        MissingLocation, ///< sun times are used but no location is set
        IncompatibleMode, ///< points in time cannot be evaluated as intervals
        EvaluationError,
    };
    Q_ENUM(Error)

    OpeningHours();
    explicit OpeningHours(const QByteArray &expression, Modes modes = IntervalMode);
    OpeningHours(const OpeningHours &other);
    OpeningHours(OpeningHours &&other) noexcept;
    OpeningHours &operator=(const OpeningHours &other);
    OpeningHours &operator=(OpeningHours &&other) noexcept;
    ~OpeningHours();

    /** Degrees; needed for sunrise, sunset, dawn and dusk. */
    void setLocation(float latitude, float longitude);
    /** ISO 3166-1/-2 code. No holiday data is built in, so "PH" and "SH" evaluate to unknown. */
    void setRegion(QStringView region);
    void setTimeZone(const QTimeZone &tz);

    [[nodiscard]] Error error() const;

    /** The interval containing @p dt; an invalid interval if the expression has an error. */
    [[nodiscard]] Interval interval(const QDateTime &dt) const;
    /** The interval following @p interval; an invalid interval after an open end. */
    [[nodiscard]] Interval nextInterval(const Interval &interval) const;

private:
    std::unique_ptr<OpeningHoursPrivate> d;
};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Chronel::OpeningHours::Modes)
