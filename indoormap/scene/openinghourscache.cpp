// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "openinghourscache.h"

#include <indoormap/logging.h>

#include <chronel/openinghours.h>

#include <QMetaEnum>

#include <algorithm>

using namespace Vantrel;

namespace {
// Answers whether an element is closed for the whole of a time range, and keeps the answers in a
// vector sorted by element id. A lookup searches that vector by bisection and, on a miss, has the
// expression evaluated by walking its intervals from the begin time. The answers depend on the
// map's region and time zone and on the range, so a change of either the map or the range empties
// the vector.
const char *errorName(Chronel::OpeningHours::Error error)
{
    const auto &mo = Chronel::OpeningHours::staticMetaObject;
    const auto name = mo.enumerator(mo.indexOfEnumerator("Error")).valueToKey(error);
    return name ? name : "?";
}
}

OpeningHoursCache::OpeningHoursCache()
{
    setTimeRange({}, {});
}

void OpeningHoursCache::setMapData(const MapData &mapData)
{
    if (m_mapData == mapData) {
        return;
    }
    m_mapData = mapData;
    m_cache.clear();
}

void OpeningHoursCache::setTimeRange(const QDateTime &begin, const QDateTime &end)
{
    const auto effectiveBegin = begin.isValid() ? begin : QDateTime::currentDateTime();
    const auto effectiveEnd = (end.isValid() && end > effectiveBegin) ? end : effectiveBegin.addYears(1);
    if (effectiveBegin == m_begin && effectiveEnd == m_end) {
        return;
    }
    m_begin = effectiveBegin;
    m_end = effectiveEnd;
    m_cache.clear();
}

bool OpeningHoursCache::isClosed(OSM::Element element, const QByteArray &expression) const
{
    const auto id = element.id();
    auto it = std::lower_bound(m_cache.begin(), m_cache.end(), id, [](const Entry &e, OSM::Id key) {
        return e.id < key;
    });
    if (it != m_cache.end() && it->id == id) {
        return it->closed;
    }
    const bool closed = evaluate(element, expression);
    // The search gave the first entry whose id is not smaller, so inserting there keeps the order
    // it needs. evaluate() does not touch m_cache, which keeps the iterator valid.
    m_cache.insert(it, Entry{id, closed});
    return closed;
}

bool OpeningHoursCache::evaluate(OSM::Element element, const QByteArray &expression) const
{
    Chronel::OpeningHours oh(expression, Chronel::OpeningHours::IntervalMode);
    const auto center = element.center();
    oh.setLocation(static_cast<float>(center.latF()), static_cast<float>(center.lonF()));
    oh.setRegion(m_mapData.regionCode());
    oh.setTimeZone(m_mapData.timeZone());

    if (oh.error() != Chronel::OpeningHours::NoError) {
        qCDebug(Log) << "opening hours expression error:" << errorName(oh.error()) << expression << element.url();
        return false;
    }

    auto interval = oh.interval(m_begin);
    // The first interval that is not closed ends the walk, as does a closed one without an end or
    // reaching m_end. For a range from 08:00 to 20:00, closed until 09:00 and then open gives
    // false.
    while (interval.state() == Chronel::Interval::Closed) {
        if (interval.hasOpenEnd()) {
            break;
        }
        if (interval.end() >= m_end && m_end.isValid()) {
            break;
        }
        interval = oh.nextInterval(interval);
    }
    if (oh.error() != Chronel::OpeningHours::NoError) {
        qCDebug(Log) << "opening hours expression runtime error:" << errorName(oh.error()) << expression << interval << element.url();
    }
    return interval.state() == Chronel::Interval::Closed;
}
