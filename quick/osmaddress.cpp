// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "osmaddress.h"

#include <lingra/lingralocaledata.h>

#include <initializer_list>

using namespace Vantrel;

namespace {
// Returns the first non-empty value in the order of the keys, so the order is the preference. A
// tag with an empty value counts as missing.
QString firstTagValue(OSM::Element e, std::initializer_list<const char *> keys)
{
    if (e.isNull()) {
        return {};
    }
    for (const auto key : keys) {
        if (auto value = e.tagValue(key); !value.isEmpty()) {
            return QString::fromUtf8(value);
        }
    }
    return {};
}
}

OSMAddress::OSMAddress(OSM::Element element)
    : m_element(element)
{
}

QString OSMAddress::street() const
{
    // The house name serves as the street only if neither street tag has a value.
    return firstTagValue(m_element, {"addr:street", "contact:street", "addr:housename"});
}

QString OSMAddress::houseNumber() const
{
    return firstTagValue(m_element, {"addr:housenumber", "contact:housenumber"});
}

QString OSMAddress::postalCode() const
{
    return firstTagValue(m_element, {"addr:postcode", "contact:postcode"});
}

QString OSMAddress::city() const
{
    return firstTagValue(m_element, {"addr:city", "contact:city"});
}

QString OSMAddress::state() const
{
    // The null check also ends the method here for a null element, before its centre is asked for.
    if (auto state = firstTagValue(m_element, {"addr:state"}); !state.isEmpty() || m_element.isNull()) {
        return state;
    }
    const auto center = m_element.center();
    if (!center.isValid()) {
        return {};
    }
    // "DE-BE" → "BE"
    const auto code = LingraLocaleData::subdivisionAt(static_cast<float>(center.latF()), static_cast<float>(center.lonF()));
    // Skips the two-letter country code and the hyphen. A code of three characters or fewer has
    // nothing after that prefix and gives an empty string.
    return code.size() > 3 ? code.mid(3) : QString();
}

QString OSMAddress::country() const
{
    // A tagged country wins over the one looked up from the position.
    if (auto country = firstTagValue(m_element, {"addr:country", "contact:country"}); !country.isEmpty() || m_element.isNull()) {
        return country;
    }
    const auto center = m_element.center();
    // Without a valid centre there is no position to look up, so the country stays empty.
    if (!center.isValid()) {
        return {};
    }
    return LingraLocaleData::countryAt(static_cast<float>(center.latF()), static_cast<float>(center.lonF()));
}

#include "moc_osmaddress.cpp"
