// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "location.h"

#include <algorithm>

using namespace Ambrel;

namespace {
// Keeps a station's per-type counts and compares locations. A vehicle type is a bit value, not an
// index, so both typed count accessors look it up in KnownTypes: ElectricMoped, value 8, gets slot
// 3, while Unknown or a combined mask gives -1.
int typeIndex(RentalVehicle::VehicleType type)
{
    const auto it = std::find(RentalVehicle::KnownTypes.begin(), RentalVehicle::KnownTypes.end(), type);
    return it == RentalVehicle::KnownTypes.end() ? -1 : int(std::distance(RentalVehicle::KnownTypes.begin(), it));
}
}

int RentalVehicleStation::availableVehicles(RentalVehicle::VehicleType type) const
{
    const auto i = typeIndex(type);
    return i < 0 ? 0 : m_availableByType[i];
}

void RentalVehicleStation::setAvailableVehicles(RentalVehicle::VehicleType type, int count)
{
    // A count for a type outside KnownTypes is dropped, and the untyped total in m_available is
    // not adjusted here.
    if (const auto i = typeIndex(type); i >= 0) {
        m_availableByType[i] = count;
    }
}

QVariant Location::data() const
{
    switch (m_type) {
    case Type::RentalVehicle:
        return QVariant::fromValue(m_vehicle);
    case Type::RentalVehicleStation:
        return QVariant::fromValue(m_station);
    case Type::Equipment:
        return QVariant::fromValue(m_equipment);
    case Type::Place:
    case Type::Stop:
    case Type::CarpoolPickupDropoff:
        break;
    }
    return {};
}

bool Location::operator==(const Location &other) const
{
    // NaN never equals itself, so with a plain comparison a location without coordinates would
    // differ from its own copy and every refresh would report it as changed.
    const auto same = [](float a, float b) {
        return a == b || (std::isnan(a) && std::isnan(b));
    };
    return m_type == other.m_type && m_identifier == other.m_identifier && same(m_latitude, other.m_latitude) && same(m_longitude, other.m_longitude)
        && m_name == other.m_name && m_streetAddress == other.m_streetAddress && m_locality == other.m_locality && m_postalCode == other.m_postalCode
        && m_station == other.m_station && m_vehicle == other.m_vehicle && m_equipment == other.m_equipment;
}
