// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <realtimeequipmentmodel.h>

#include "geofixture.h"

#include <ambrel/location.h>

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace Vantrel;

namespace {
using Fixture = TestData::GeoFixture;

// Matches live elevator records against elevators in the map and checks the status they are drawn
// with. The helpers place records in metres around the fixture's origin, put them into an item
// model and list what the equipment model draws on two floors. A model that already holds records
// is evaluated as soon as it is set; later additions and changes are gathered into an update from
// the event loop, while a removal takes effect at once. The tests therefore tell apart what must
// hold immediately from what has to be waited for.
Ambrel::Location equipmentAt(double north, double east, int type, int effect)
{
    Ambrel::Location loc;
    loc.setType(Ambrel::Location::Type::Equipment);
    loc.setCoordinate(float(47.0 + north * Fixture::MetreLat), float(8.0 + east * Fixture::MetreLon));
    Ambrel::Equipment eq;
    eq.setType(static_cast<Ambrel::Equipment::Type>(type));
    eq.setDisruptionEffect(static_cast<Ambrel::Equipment::DisruptionEffect>(effect));
    loc.setEquipment(eq);
    return loc;
}

// The caller has to hand the item to a model, which then owns it.
QStandardItem *liveRecord(double north, double east, int type, int effect)
{
    const auto loc = equipmentAt(north, east, type, effect);
    auto *item = new QStandardItem;
    item->setData(QVariant::fromValue(loc), Qt::UserRole);
    return item;
}

// "status@floor" of every element drawn on the floors 0 and 10, in drawing order
QStringList drawn(const EquipmentModel &model)
{
    QStringList result;
    for (const auto floor : {0, 10}) {
        model.forEach(floor, [&result, floor](OSM::Element e, int) {
            const auto status = e.tagValue("mx:realtime_status");
            // "-" stands for an element that is drawn without a status, which is not the same as
            // an empty list, where nothing is drawn.
            result.push_back(QString::fromUtf8(status.isEmpty() ? QByteArray("-") : status) + QLatin1Char('@') + QString::number(floor));
        });
    }
    return result;
}

// The tests add their elevators to the fixture before calling this, so that the map data returned
// here contains them.
MapData withFloor(Fixture &f)
{
    f.rectangle(-20, -20, 20, 20, {QStringLiteral("indoor=room")});
    return f.mapData();
}

// Plain ints fit into int test columns without registering the enums; equipmentAt() casts them
// back.
constexpr int Elevator = 1;
constexpr int Escalator = 2;
constexpr int NoService = 1024;
}

class RealtimeEquipmentModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows at 1.5 m and 2.5 m lie on either side of the 2 m limit. An effect of 0 gives status
    // 1 and no service gives status 0. The escalator record is at the elevator's exact position,
    // so only its type keeps it from matching.
    void testSingleElevator_data()
    {
        QTest::addColumn<double>("north");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("effect");
        QTest::addColumn<QStringList>("drawn");
        QTest::newRow("out of service") << 1.5 << Elevator << NoService << QStringList{QStringLiteral("0@0")};
        QTest::newRow("in service") << 0.0 << Elevator << 0 << QStringList{QStringLiteral("1@0")};
        QTest::newRow("too far") << 2.5 << Elevator << NoService << QStringList{};
        QTest::newRow("escalator") << 0.0 << Escalator << NoService << QStringList{};
    }
    void testSingleElevator()
    {
        QFETCH(double, north);
        QFETCH(int, type);
        QFETCH(int, effect);
        QFETCH(QStringList, drawn);
        Fixture f;
        const auto elevator = f.node(0, 0, {QStringLiteral("highway=elevator")});
        RealtimeEquipmentModel model;
        model.setMapData(withFloor(f));

        QStandardItemModel live;
        live.appendRow(liveRecord(north, 0, type, effect));
        QSignalSpy updateSpy(&model, &AbstractOverlaySource::update);
        model.setRealtimeModel(&live);
        // One update is expected in every row, also in those where no record matches and nothing
        // is drawn.
        QCOMPARE(updateSpy.size(), 1);
        // The fetched variable hides the helper of the same name, hence the leading colons.
        QCOMPARE(::drawn(model), drawn);

        std::vector<OSM::Element> hidden;
        model.hiddenElements(hidden);
        // The map's elevator is to be hidden exactly when this model draws one with a status.
        QCOMPARE(hidden.size(), std::size_t(drawn.isEmpty() ? 0 : 1));
        if (!hidden.empty()) {
            QCOMPARE(hidden.front().id(), elevator);
        }
    }

    // elevators A (0, 0) and B (0, 2) with live records x and y; status of A then B
    void testPairs_data()
    {
        // The points hold north in x() and east in y(). Record x is out of service and y in
        // service, so a status of 0 or 1 also tells which record an elevator got.
        QTest::addColumn<QPointF>("x");
        QTest::addColumn<QPointF>("y");
        QTest::addColumn<QString>("levelB");
        QTest::addColumn<QStringList>("drawn");
        QTest::newRow("nearer pairing") << QPointF(0, 0.5) << QPointF(0, 1.5) << QStringLiteral("0")
                                        << QStringList{QStringLiteral("0@0"), QStringLiteral("1@0")};
        // A at 0 m is 0.5 m from y and 1.5 m from x, and for B at 2 m it is the reverse. The order
        // of the records in the live model must not matter.
        QTest::newRow("crossed pairing") << QPointF(0, 1.5) << QPointF(0, 0.5) << QStringLiteral("0")
                                         << QStringList{QStringLiteral("1@0"), QStringLiteral("0@0")};
        // only B is within 2 m of y, both are of x
        QTest::newRow("one shared record") << QPointF(0, 1.2) << QPointF(0, 2.5) << QStringLiteral("0")
                                           << QStringList{QStringLiteral("0@0"), QStringLiteral("1@0")};
        // Each elevator is 1 m from x and about 1.8 m from y (the root of 1.5² + 1²). Both prefer
        // the same record, so the pairing is ambiguous and neither gets a status.
        QTest::newRow("both nearer to x") << QPointF(0, 1) << QPointF(1.5, 1) << QStringLiteral("0") << QStringList{};
        // The records lie as in the first row, so the different level of B alone prevents the
        // match.
        QTest::newRow("different floors") << QPointF(0, 0.5) << QPointF(0, 1.5) << QStringLiteral("1") << QStringList{};
    }
    void testPairs()
    {
        QFETCH(QPointF, x);
        QFETCH(QPointF, y);
        QFETCH(QString, levelB);
        QFETCH(QStringList, drawn);
        Fixture f;
        f.node(0, 0, {QStringLiteral("highway=elevator"), QStringLiteral("level=0")});
        f.node(0, 2, {QStringLiteral("highway=elevator"), QStringLiteral("level=") + levelB});
        RealtimeEquipmentModel model;
        model.setMapData(withFloor(f));
        QStandardItemModel live;
        live.appendRow(liveRecord(x.x(), x.y(), Elevator, NoService));
        live.appendRow(liveRecord(y.x(), y.y(), Elevator, 0));
        model.setRealtimeModel(&live);
        QCOMPARE(::drawn(model), drawn);
    }

    // Works through the life of one live model. The update count runs on from step to step, so a
    // step added in between shifts the numbers expected later.
    void testUpdates()
    {
        Fixture f;
        f.node(0, 0, {QStringLiteral("highway=elevator")});
        const auto data = withFloor(f);
        RealtimeEquipmentModel model;
        model.setMapData(data);

        QStandardItemModel live;
        QSignalSpy updateSpy(&model, &AbstractOverlaySource::update);
        QSignalSpy changedSpy(&model, &RealtimeEquipmentModel::realtimeModelChanged);
        model.setRealtimeModel(&live);
        model.setRealtimeModel(&live);
        QCOMPARE(changedSpy.size(), 1);
        // an empty model updates nothing yet
        QCOMPARE(updateSpy.size(), 0);

        live.appendRow(liveRecord(0, 0, Elevator, 0));
        // Nothing may happen within appendRow() itself; the next line runs the event loop until
        // the delayed update arrives.
        QCOMPARE(updateSpy.size(), 0);
        QTRY_COMPARE(updateSpy.size(), 1);
        QCOMPARE(drawn(model), QStringList{QStringLiteral("1@0")});

        // a burst of changes is one update
        for (int i = 0; i < 10; ++i) {
            // Odd rounds are in service, so the last one, i = 9, leaves status 1. An update that
            // used an earlier state could show 0.
            live.item(0)->setData(QVariant::fromValue(equipmentAt(0, 0, Elevator, i % 2 ? 0 : NoService)), Qt::UserRole);
        }
        QCOMPARE(updateSpy.size(), 1);
        QTRY_COMPARE(updateSpy.size(), 2);
        // Gives a surplus second update the time to show up before the count is checked again.
        QTest::qWait(10);
        QCOMPARE(updateSpy.size(), 2);
        QCOMPARE(drawn(model), QStringList{QStringLiteral("1@0")});

        // rows that are no equipment schedule nothing
        auto *other = new QStandardItem;
        other->setData(QVariant::fromValue(Ambrel::Location()), Qt::UserRole);
        live.appendRow(other);
        QTest::qWait(10);
        QCOMPARE(updateSpy.size(), 2);

        // removing the live record drops the status at once
        live.removeRow(0);
        // Checked without running the event loop, so the update must come from the removal itself.
        // The elevator is still drawn, only without a status.
        QCOMPARE(updateSpy.size(), 3);
        QCOMPARE(drawn(model), QStringList{QStringLiteral("-@0")});

        // new map data carries no status until the live model changes
        live.insertRow(0, liveRecord(0, 0, Elevator, NoService));
        QTRY_COMPARE(drawn(model), QStringList{QStringLiteral("0@0")});
        // A second fixture gives a data set in which the status key has not been used yet, as the
        // reset check below requires.
        Fixture g;
        g.node(0, 0, {QStringLiteral("highway=elevator")});
        QSignalSpy resetSpy(&model, &AbstractOverlaySource::reset);
        model.setMapData(withFloor(g));
        // The live model still has a matching record at this position, but setting map data alone
        // does not apply it.
        QCOMPARE(drawn(model), QStringList{});
        // the status key is new to the data set, so the map's style must be compiled again
        QCOMPARE(resetSpy.size(), 1);

        // a deleted live model counts as none
        auto *gone = new QStandardItemModel;
        model.setRealtimeModel(gone);
        delete gone;
        QCOMPARE(model.realtimeModel(), nullptr);
    }
};

// The application object this creates is needed for the event loop that delivers the delayed
// updates.
QTEST_GUILESS_MAIN(RealtimeEquipmentModelTest)

#include "tst_realtimeequipmentmodel.moc"
