// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <ambrel/location.h>

#include <QTest>

using namespace Ambrel;

// Checks the location value types: vehicle counts per type, the variant a Location hands out for
// its current type, and equality. Each slot builds its own objects, so the slots share no state
// and need no order.
class LocationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stationAvailabilityByType()
    {
        RentalVehicleStation station;
        station.setAvailableVehicles(2);
        station.setAvailableVehicles(RentalVehicle::Pedelec, 2);
        // The pedelec count is not added to the total, which stays at the 2 set first instead of
        // becoming 4.
        QCOMPARE(station.availableVehicles(), 2);
        QCOMPARE(station.availableVehicles(RentalVehicle::Pedelec), 2);
        QCOMPARE(station.availableVehicles(RentalVehicle::Bicycle), 0);
        // not a single type: must neither count nor write out of bounds
        station.setAvailableVehicles(RentalVehicle::VehicleType(32), 5);
        QCOMPARE(station.availableVehicles(RentalVehicle::VehicleType(32)), 0);
        QCOMPARE(station.capacity(), -1);
    }

    void dataByType()
    {
        Location loc;
        loc.setType(Location::Type::RentalVehicle);
        RentalVehicle vehicle;
        vehicle.setType(RentalVehicle::ElectricKickScooter);
        vehicle.setRemainingRange(4000);
        loc.setRentalVehicle(vehicle);
        const auto v = loc.data();
        QVERIFY(v.canConvert<RentalVehicle>());
        QCOMPARE(v.value<RentalVehicle>().remainingRange(), 4000);

        loc.setType(Location::Type::Stop);
        // The vehicle set above no longer counts once the type is Stop: data() goes by the current
        // type.
        QVERIFY(!loc.data().isValid());
        QCOMPARE(QMetaEnum::fromType<Location::Type>().valueToKey(int(Location::Type::Equipment)), "Equipment");
    }

    void equality()
    {
        // unknown coordinates must not make a record differ from itself
        Location a;
        QVERIFY(!a.hasCoordinate());
        QCOMPARE(a, Location(a));
        auto b = a;
        b.setCoordinate(52.5f, 13.4f);
        QVERIFY(a != b);
        auto c = b;
        RentalVehicleStation station;
        station.setAvailableVehicles(RentalVehicle::Bicycle, 1);
        c.setRentalVehicleStation(station);
        // c differs from b in nothing but its station, so equality has to look beyond the
        // coordinates.
        QVERIFY(b != c);
    }
};

QTEST_GUILESS_MAIN(LocationTest)
#include "tst_location.moc"
