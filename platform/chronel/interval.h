// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "chronel_export.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

class QDebug;

namespace Chronel {

/** A stretch of time with one state of an opening hours expression, [begin, end). */
class CHRONEL_EXPORT Interval
{
    Q_GADGET
    Q_PROPERTY(State state READ state)
    Q_PROPERTY(QDateTime begin READ begin)
    Q_PROPERTY(QDateTime end READ end)
    Q_PROPERTY(bool hasOpenBegin READ hasOpenBegin)
    Q_PROPERTY(bool hasOpenEnd READ hasOpenEnd)
    Q_PROPERTY(QString comment READ comment)

public:
    enum State {
        Invalid = 0,
        Open = 1,
        Closed = 2,
        Unknown = 3,
    };
    Q_ENUM(State)

    [[nodiscard]] State state() const { return m_state; }
    void setState(State state) { m_state = state; }

    /** Invalid when the interval reaches back indefinitely. */
    [[nodiscard]] QDateTime begin() const { return m_begin; }
    [[nodiscard]] bool hasOpenBegin() const { return m_openBegin; }
    void setBegin(const QDateTime &begin, bool open = false);

    /** Exclusive. With an open end this is either invalid (the state never changes again) or the
     *  end the expression implies for an "hh:mm+" range, which only says when it is open at least. */
    [[nodiscard]] QDateTime end() const { return m_end; }
    [[nodiscard]] bool hasOpenEnd() const { return m_openEnd; }
    void setEnd(const QDateTime &end, bool open = false);

    [[nodiscard]] QString comment() const { return m_comment; }
    void setComment(const QString &comment) { m_comment = comment; }

    [[nodiscard]] bool isValid() const { return m_state != Invalid; }
    [[nodiscard]] bool contains(const QDateTime &dt) const;

    bool operator==(const Interval &) const = default;

private:
    QDateTime m_begin;
    QDateTime m_end;
    QString m_comment;
    State m_state = Invalid;
    bool m_openBegin = false;
    bool m_openEnd = false;
};

CHRONEL_EXPORT QDebug operator<<(QDebug debug, const Interval &interval);

}

Q_DECLARE_METATYPE(Chronel::Interval)
