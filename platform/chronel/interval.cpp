// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "interval.h"

#include <QDebug>
#include <QMetaEnum>

using namespace Chronel;

// Stores the bounds of an interval, tests points in time against them and prints the result for
// debugging. An invalid date stands for a side without limit, and the end is exclusive, so two
// neighbouring intervals can share a bound without both containing it.
void Interval::setBegin(const QDateTime &begin, bool open)
{
    m_begin = begin;
    m_openBegin = open;
}

void Interval::setEnd(const QDateTime &end, bool open)
{
    m_end = end;
    m_openEnd = open;
}

bool Interval::contains(const QDateTime &dt) const
{
    if (!isValid() || !dt.isValid()) {
        return false;
    }
    // From 09:00 to 17:00, 09:00 is inside and 17:00 is not. The open flags play no part.
    const bool afterBegin = !m_begin.isValid() || m_begin <= dt;
    const bool beforeEnd = !m_end.isValid() || dt < m_end;
    return afterBegin && beforeEnd;
}

QDebug Chronel::operator<<(QDebug debug, const Interval &interval)
{
    // Gives the caller's stream its spacing and quoting back on return.
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Interval(" << QMetaEnum::fromType<Interval::State>().valueToKey(interval.state()) << ", ";
    if (interval.begin().isValid()) {
        debug << interval.begin().toString(Qt::ISODate);
    } else {
        debug << "-inf";
    }
    debug << " - ";
    if (interval.end().isValid()) {
        debug << interval.end().toString(Qt::ISODate);
    } else {
        debug << "inf";
    }
    if (interval.hasOpenEnd()) {
        debug << "+";
    }
    if (!interval.comment().isEmpty()) {
        debug.quote() << ", " << interval.comment();
    }
    debug << ")";
    return debug;
}
