// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <locationqueryoverlayproxymodel.h>

#include "geofixture.h"

#include <ambrel/location.h>

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>

using namespace Vantrel;

namespace {
using Fixture = TestData::GeoFixture;

// Feeds live rental stations and free-floating vehicles into the overlay proxy model and checks
// the map elements it produces. The helpers build one location per source row and read the
// resulting element back through the model's roles. A station may take over a bicycle rental node
// of the map, and then reports that node as hidden; otherwise it stands alone with its own data.
// Conversion needs both a source model and map data, and the last test changes the source step by
// step, so each of its checks depends on the rows left by the steps before.
QStandardItem *item(const Ambrel::Location &loc)
{
    auto *it = new QStandardItem;
    it->setData(QVariant::fromValue(loc), Qt::UserRole);
    return it;
}

// The position is given in metres north of the fixture's origin at 47, 8. Coordinates are floats,
// which near 47 degrees have steps of 2^-18 degrees or roughly 0.4 m, so distances meant to fall
// on one side of a matching limit need more margin than that.
Ambrel::Location station(double north, const QString &name, int capacity, int available)
{
    Ambrel::Location loc;
    loc.setType(Ambrel::Location::Type::RentalVehicleStation);
    loc.setCoordinate(float(47.0 + north * Fixture::MetreLat), 8.0f);
    loc.setName(name);
    Ambrel::RentalVehicleStation s;
    s.setCapacity(capacity);
    s.setAvailableVehicles(available);
    Ambrel::RentalVehicleNetwork network;
    network.setName(QStringLiteral("Velo"));
    s.setNetwork(network);
    loc.setRentalVehicleStation(s);
    return loc;
}

// Takes the type as a plain int and casts it, so a test row can also pass a number that the enum
// does not name. The position is the fixture's origin, the same spot where mapWith() puts its
// node.
Ambrel::Location vehicle(int type, int range)
{
    Ambrel::Location loc;
    loc.setType(Ambrel::Location::Type::RentalVehicle);
    loc.setCoordinate(47.0f, 8.0f);
    Ambrel::RentalVehicle v;
    v.setType(static_cast<Ambrel::RentalVehicle::VehicleType>(type));
    v.setRemainingRange(range);
    loc.setRentalVehicle(v);
    return loc;
}

// An invalid index or a role without an element gives a default-constructed element, so callers
// test the result with node() or isNull().
OSM::Element element(const QAbstractItemModel &model, int row, int role = LocationQueryOverlayProxyModel::ElementRole)
{
    return model.data(model.index(row, 0), role).value<OSM::Element>();
}

QByteArray tag(const QAbstractItemModel &model, int row, const char *key)
{
    return element(model, row).tagValue(key);
}

// a map with the node whose tags are given, 0 m north, and a room so the map has a floor
MapData mapWith(Fixture &f, const QStringList &nodeTags)
{
    // This has to be the first element added to a fresh fixture: testStationMatching looks the
    // node up under id 1.
    f.node(0, 0, nodeTags);
    f.rectangle(-20, -20, 20, 20, {QStringLiteral("indoor=room")});
    return f.mapData();
}
}

class LocationQueryOverlayProxyModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows at 8 m and 12 m enclose the matching distance. The car rental is only 1 m away, so
    // it shows that being near is not enough and the amenity has to fit as well.
    void testStationMatching_data()
    {
        QTest::addColumn<double>("north");
        QTest::addColumn<QString>("amenity");
        QTest::addColumn<bool>("matched");
        QTest::newRow("8 m") << 8.0 << QStringLiteral("bicycle_rental") << true;
        QTest::newRow("12 m") << 12.0 << QStringLiteral("bicycle_rental") << false;
        QTest::newRow("car rental") << 1.0 << QStringLiteral("car_rental") << false;
    }
    void testStationMatching()
    {
        QFETCH(double, north);
        QFETCH(QString, amenity);
        QFETCH(bool, matched);
        Fixture f;
        const auto data = mapWith(f, {QLatin1String("amenity=") + amenity, QStringLiteral("name=X")});
        const auto mapNode = data.dataSet().node(1);
        QVERIFY(mapNode);

        QStandardItemModel source;
        source.appendRow(item(station(north, QStringLiteral("Live"), 10, 3)));
        LocationQueryOverlayProxyModel model;
        // The map is set before the source, so the row already in the source is converted by
        // setSourceModel(). testSourceChanges covers the opposite order.
        model.setMapData(data);
        model.setSourceModel(&source);
        QCOMPARE(model.rowCount(), 1);

        const auto e = element(model, 0);
        QVERIFY(e.node());
        // Even a matched station is a node of its own with a new id, not the map's node; the link
        // back is the mx:oid tag and the hidden element.
        QVERIFY(e.id() != mapNode->id);
        QCOMPARE(tag(model, 0, "mx:realtime_available"), "3");
        QCOMPARE(tag(model, 0, "amenity"), "bicycle_rental");
        const auto hidden = element(model, 0, LocationQueryOverlayProxyModel::HiddenElementRole);
        // On a match the map wins for position and name ("X" rather than "Live"), while the live
        // count of 3 is still added. Without a match the live name and position are used, and
        // neither mx:oid nor a hidden element may appear.
        if (matched) {
            QCOMPARE(e.center(), mapNode->coordinate);
            QCOMPARE(tag(model, 0, "name"), "X");
            QCOMPARE(tag(model, 0, "mx:oid"), QByteArray::number(static_cast<qlonglong>(mapNode->id)));
            QCOMPARE(hidden, OSM::Element(mapNode));
        } else {
            QVERIFY(e.center() != mapNode->coordinate);
            QCOMPARE(tag(model, 0, "name"), "Live");
            QCOMPARE(tag(model, 0, "mx:oid"), QByteArray());
            QVERIFY(hidden.isNull());
        }
    }

    void testStationTags()
    {
        Fixture f;
        const auto data = mapWith(f, {QStringLiteral("shop=bakery")});
        auto loc = station(100, QStringLiteral("Dock"), -1, 2);
        // This is a copy, so the counts per type take effect only once it is written back with
        // setRentalVehicleStation().
        auto s = loc.rentalVehicleStation();
        s.setAvailableVehicles(Ambrel::RentalVehicle::Bicycle, 0);
        s.setAvailableVehicles(Ambrel::RentalVehicle::Pedelec, 2);
        loc.setRentalVehicleStation(s);
        loc.setStreetAddress(QStringLiteral("Bahnhofplatz"));
        loc.setPostalCode(QStringLiteral("8001"));

        QStandardItemModel source;
        source.appendRow(item(loc));
        LocationQueryOverlayProxyModel model;
        model.setMapData(data);
        model.setSourceModel(&source);
        // A capacity of -1 means unknown and gives no tag. The count for bicycles is 0 and is left
        // out too, unlike the total, which testSourceChanges expects as "0" for an empty station.
        QCOMPARE(tag(model, 0, "capacity"), QByteArray());
        QCOMPARE(tag(model, 0, "mx:realtime_available"), "2");
        QCOMPARE(tag(model, 0, "mx:realtime_available:pedelec"), "2");
        QCOMPARE(tag(model, 0, "mx:realtime_available:bike"), QByteArray());
        QCOMPARE(tag(model, 0, "network"), "Velo");
        QCOMPARE(tag(model, 0, "addr:street"), "Bahnhofplatz");
        QCOMPARE(tag(model, 0, "addr:postcode"), "8001");
        // Comparing tagValue() with an empty array could not tell a missing tag from one with an
        // empty value. No city was set, so the key itself must be absent.
        QVERIFY(!element(model, 0).hasTag(data.dataSet().tagKey("addr:city")));
        // the node's tags stay sorted, so that lookups by key find them
        const auto e = element(model, 0);
        QVERIFY(std::is_sorted(e.tagsBegin(), e.tagsEnd()));
    }

    // A remaining range of -1 means unknown and gives no tag, whereas 0 is a real value and gives
    // "0". Type 0 falls back to a bicycle, but 32, which stands for no vehicle type, gets no
    // mx:vehicle tag at all.
    void testVehicleTags_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("range");
        QTest::addColumn<QByteArray>("vehicleTag");
        QTest::addColumn<QByteArray>("rangeTag");
        QTest::newRow("scooter") << 4 << 4000 << QByteArray("scooter_rental") << QByteArray("4000");
        QTest::newRow("unknown type") << 0 << -1 << QByteArray("bicycle_rental") << QByteArray();
        QTest::newRow("pedelec") << 2 << 0 << QByteArray("bicycle_rental") << QByteArray("0");
        QTest::newRow("moped") << 8 << -1 << QByteArray("motorcycle_rental") << QByteArray();
        QTest::newRow("car") << 16 << 100 << QByteArray("car_rental") << QByteArray("100");
        QTest::newRow("no such type") << 32 << -1 << QByteArray() << QByteArray();
    }
    void testVehicleTags()
    {
        QFETCH(int, type);
        QFETCH(int, range);
        QFETCH(QByteArray, vehicleTag);
        QFETCH(QByteArray, rangeTag);
        Fixture f;
        // The node lies exactly where vehicle() puts its location, so a missing match cannot be
        // put down to distance.
        const auto data = mapWith(f, {QStringLiteral("amenity=bicycle_rental")});
        QStandardItemModel source;
        source.appendRow(item(vehicle(type, range)));
        LocationQueryOverlayProxyModel model;
        model.setMapData(data);
        model.setSourceModel(&source);
        QCOMPARE(tag(model, 0, "mx:vehicle"), vehicleTag);
        QCOMPARE(tag(model, 0, "mx:remaining_range"), rangeTag);
        // a vehicle is never matched to a station node
        QVERIFY(element(model, 0, LocationQueryOverlayProxyModel::HiddenElementRole).isNull());
    }

    void testSourceChanges()
    {
        Fixture f;
        const auto data = mapWith(f, {QStringLiteral("amenity=bicycle_rental")});
        QStandardItemModel source;
        LocationQueryOverlayProxyModel model;
        QCOMPARE(model.rowCount(), 0);
        model.setSourceModel(&source);
        // The remaining range equals the row number here, so later checks can tell which source
        // row ended up where.
        for (int i = 0; i < 8; ++i) {
            source.appendRow(item(vehicle(4, i)));
        }
        // nothing is converted before there is a map to match against
        QCOMPARE(model.rowCount(), 0);

        QSignalSpy mapDataSpy(&model, &LocationQueryOverlayProxyModel::mapDataChanged);
        model.setMapData(data);
        // Setting the same map data again must not announce a change, hence one signal for two
        // calls.
        model.setMapData(data);
        QCOMPARE(mapDataSpy.size(), 1);
        QCOMPARE(model.rowCount(), 8);

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // Takes out rows 3, 4 and 5, leaving the ranges 0, 1, 2, 6, 7. Row 3 therefore shows 6,
        // and the removal must arrive as one signal for the whole block.
        source.removeRows(3, 3);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 3);
        QCOMPARE(removed.at(0).at(2).toInt(), 5);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(tag(model, 3, "mx:remaining_range"), "6");

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // At 100 m the station is too far from the bicycle rental node to take over its name, so
        // it keeps "Dock". The vehicle with range 1 moves from row 1 to row 2.
        source.insertRow(1, item(station(100, QStringLiteral("Dock"), 4, 1)));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(tag(model, 1, "name"), "Dock");
        QCOMPARE(tag(model, 2, "mx:remaining_range"), "1");

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        source.item(1)->setData(QVariant::fromValue(station(100, QStringLiteral("Dock"), 4, 0)), Qt::UserRole);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(tag(model, 1, "mx:realtime_available"), "0");

        // kinds we did not ask for give a node without tags
        Ambrel::Location stop;
        stop.setType(Ambrel::Location::Type::Stop);
        stop.setCoordinate(47.0f, 8.0f);
        source.appendRow(item(stop));
        QCOMPARE(model.rowCount(), 7);
        QVERIFY(element(model, 6).node());
        QCOMPARE(element(model, 6).tagsBegin(), element(model, 6).tagsEnd());

        // Elements without tags must have a level too, so the stop in row 6 is checked along with
        // the others.
        for (int i = 0; i < model.rowCount(); ++i) {
            QCOMPARE(model.data(model.index(i, 0), LocationQueryOverlayProxyModel::LevelRole).toInt(), 0);
        }
        // There are 7 rows, so row 7 is the first one past the end.
        QVERIFY(!model.data(model.index(7, 0), LocationQueryOverlayProxyModel::ElementRole).isValid());

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // clear() resets the source instead of removing rows, and the proxy must pass that on as a
        // single reset.
        source.clear();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 0);

        // a source deleted while in use counts as none; the rows stay
        auto *gone = new QStandardItemModel;
        gone->appendRow(item(vehicle(4, 1)));
        model.setSourceModel(gone);
        QCOMPARE(model.rowCount(), 1);
        delete gone;
        QCOMPARE(model.sourceModel(), nullptr);
        model.setSourceModel(&source);
        // The source has been empty since clear(), so attaching it drops the row left behind by
        // the deleted model.
        QCOMPARE(model.rowCount(), 0);

        // anything that is not an item model counts as none
        QObject notAModel;
        // The previous source is a valid model, so a null result shows that it was let go and not
        // kept.
        model.setSourceModel(&notAModel);
        QCOMPARE(model.sourceModel(), nullptr);
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(LocationQueryOverlayProxyModelTest)

#include "tst_locationqueryoverlayproxymodel.moc"
