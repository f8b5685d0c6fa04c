// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "ambrel_export.h"
#include "equipment.h"
#include "rentalvehicle.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cmath>

namespace Ambrel {

/** A place a public-transport data source reports: a rental station, a vehicle, an elevator, ... */
class AMBREL_EXPORT Location
{
    Q_GADGET
    Q_PROPERTY(Type type READ type)
    Q_PROPERTY(QString identifier READ identifier)
    Q_PROPERTY(float latitude READ latitude)
    Q_PROPERTY(float longitude READ longitude)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString streetAddress READ streetAddress)
    Q_PROPERTY(QString locality READ locality)
    Q_PROPERTY(QString postalCode READ postalCode)
    Q_PROPERTY(Ambrel::RentalVehicleStation rentalVehicleStation READ rentalVehicleStation)
    Q_PROPERTY(Ambrel::Equipment equipment READ equipment)
    Q_PROPERTY(QVariant data READ data)

public:
    /** Values are bits so that callers can combine them into masks. */
    enum class Type {
        Place = 0,
        Stop = 1,
        RentalVehicleStation = 2,
        RentalVehicle = 4,
        Equipment = 8,
        CarpoolPickupDropoff = 16,
    };
    Q_ENUM(Type)

    [[nodiscard]] Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    /** Unique within the source that reported the location. */
    [[nodiscard]] QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

    /** Degrees; NaN when unknown. */
    [[nodiscard]] float latitude() const { return m_latitude; }
    [[nodiscard]] float longitude() const { return m_longitude; }
    void setCoordinate(float latitude, float longitude)
    {
        m_latitude = latitude;
        m_longitude = longitude;
    }
    [[nodiscard]] bool hasCoordinate() const { return !std::isnan(m_latitude) && !std::isnan(m_longitude); }

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    [[nodiscard]] QString streetAddress() const { return m_streetAddress; }
    void setStreetAddress(const QString &address) { m_streetAddress = address; }
    [[nodiscard]] QString locality() const { return m_locality; }
    void setLocality(const QString &locality) { m_locality = locality; }
    [[nodiscard]] QString postalCode() const { return m_postalCode; }
    void setPostalCode(const QString &code) { m_postalCode = code; }

    /** Meaningful for a location of type RentalVehicleStation. */
    [[nodiscard]] RentalVehicleStation rentalVehicleStation() const { return m_station; }
    void setRentalVehicleStation(const RentalVehicleStation &station) { m_station = station; }
    /** Meaningful for a location of type Equipment. */
    [[nodiscard]] Equipment equipment() const { return m_equipment; }
    void setEquipment(const Equipment &equipment) { m_equipment = equipment; }
    /** Meaningful for a location of type RentalVehicle. */
    [[nodiscard]] RentalVehicle rentalVehicle() const { return m_vehicle; }
    void setRentalVehicle(const RentalVehicle &vehicle) { m_vehicle = vehicle; }

    /** The record that belongs to the type: the RentalVehicle of a vehicle, the station of a
     *  station, the equipment of an equipment; invalid for the other types. */
    [[nodiscard]] QVariant data() const;

    /** Unknown coordinates compare equal, so that an unchanged record never counts as changed. */
    bool operator==(const Location &other) const;

private:
    QString m_identifier;
    QString m_name;
    QString m_streetAddress;
    QString m_locality;
    QString m_postalCode;
    RentalVehicleStation m_station;
    RentalVehicle m_vehicle;
    Equipment m_equipment;
    float m_latitude = NAN;
    float m_longitude = NAN;
    Type m_type = Type::Place;
};

}
