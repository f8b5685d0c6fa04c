// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "ambrel_export.h"

#include <QMetaType>
#include <QString>

#include <array>

namespace Ambrel {

/** The operator of a shared mobility system. */
class AMBREL_EXPORT RentalVehicleNetwork
{
    Q_GADGET
    Q_PROPERTY(QString identifier READ identifier)
    Q_PROPERTY(QString name READ name)

public:
    [[nodiscard]] QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    bool operator==(const RentalVehicleNetwork &other) const = default;

private:
    QString m_identifier;
    QString m_name;
};

/** One free-floating vehicle for rent. */
class AMBREL_EXPORT RentalVehicle
{
    Q_GADGET
    Q_PROPERTY(VehicleType type READ type)
    Q_PROPERTY(Ambrel::RentalVehicleNetwork network READ network)
    Q_PROPERTY(int remainingRange READ remainingRange)

public:
    /** Values are bits so that callers can combine them into masks. */
    // a fixed type, so that values outside the list (sources send them) are still valid
    enum VehicleType : int {
        Unknown = 0,
        Bicycle = 1,
        Pedelec = 2,
        ElectricKickScooter = 4,
        ElectricMoped = 8,
        Car = 16,
    };
    Q_ENUM(VehicleType)
    static constexpr std::array<VehicleType, 5> KnownTypes{Bicycle, Pedelec, ElectricKickScooter, ElectricMoped, Car};

    [[nodiscard]] VehicleType type() const { return m_type; }
    void setType(VehicleType type) { m_type = type; }
    [[nodiscard]] RentalVehicleNetwork network() const { return m_network; }
    void setNetwork(const RentalVehicleNetwork &network) { m_network = network; }
    /** Metres, negative when unknown. */
    [[nodiscard]] int remainingRange() const { return m_remainingRange; }
    void setRemainingRange(int metres) { m_remainingRange = metres; }

    bool operator==(const RentalVehicle &other) const = default;

private:
    RentalVehicleNetwork m_network;
    VehicleType m_type = Unknown;
    int m_remainingRange = -1;
};

/** A docking station of a shared mobility system with its live availability. */
class AMBREL_EXPORT RentalVehicleStation
{
    Q_GADGET
    Q_PROPERTY(int capacity READ capacity)
    Q_PROPERTY(int availableVehicles READ availableVehicles)
    Q_PROPERTY(bool isRenting READ isRenting)
    Q_PROPERTY(Ambrel::RentalVehicleNetwork network READ network)

public:
    /** Number of docks, negative when unknown. */
    [[nodiscard]] int capacity() const { return m_capacity; }
    void setCapacity(int capacity) { m_capacity = capacity; }
    /** Vehicles that can be rented now, of all types. */
    [[nodiscard]] int availableVehicles() const { return m_available; }
    void setAvailableVehicles(int count) { m_available = count; }
    /** Vehicles of @p type that can be rented now; 0 for types the station did not report. */
    Q_INVOKABLE int availableVehicles(Ambrel::RentalVehicle::VehicleType type) const;
    void setAvailableVehicles(RentalVehicle::VehicleType type, int count);
    /** A station that does not rent has no vehicles available, whatever stands in its docks. */
    [[nodiscard]] bool isRenting() const { return m_renting; }
    void setIsRenting(bool renting) { m_renting = renting; }
    [[nodiscard]] RentalVehicleNetwork network() const { return m_network; }
    void setNetwork(const RentalVehicleNetwork &network) { m_network = network; }

    bool operator==(const RentalVehicleStation &other) const = default;

private:
    RentalVehicleNetwork m_network;
    std::array<int, RentalVehicle::KnownTypes.size()> m_availableByType{};
    int m_capacity = -1;
    int m_available = 0;
    bool m_renting = true;
};

}
