// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/equipmentmodel.h>

#include "geofixture.h"
#include "testdata.h"

#include <QSignalSpy>
#include <QTest>

#include <cfloat>
#include <cmath>

using namespace Vantrel;

namespace {
using Fixture = TestData::GeoFixture;

// "KIND tag=value,tag=value": room is a 4 m square shaft (roomN: N m further north-east), node sits in its middle, far 100 m away, steps a short way
OSM::Id addElement(Fixture &f, const QString &spec)
{
    // The first space ends the kind and commas separate the tags, so a tag value may hold
    // semicolons, as in "level=-1;0", but no comma.
    const auto kind = spec.section(QLatin1Char(' '), 0, 0);
    const auto tags = spec.section(QLatin1Char(' '), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (kind.startsWith(QLatin1String("room"))) {
        // "room3": the shaft drawn 3 m further north-east, as floors mapped one by one drift
        const auto offset = kind.mid(4).toDouble();
        // A plain "room" leaves an empty string, which converts to 0, so it covers 0 to 4 m both
        // ways. "room6" covers 6 to 10 m.
        return f.rectangle(offset, offset, offset + 4, offset + 4, tags);
    }
    if (kind == QLatin1String("node")) {
        return f.node(2, 2, tags);
    }
    if (kind == QLatin1String("far")) {
        return f.node(100, 100, tags);
    }
    // Every other kind word ends up here, as an open way 10 m long. Its two nodes carry no tags.
    return f.way({f.node(10, 10), f.node(20, 10)}, tags);
}

// Packs a record into "type:levels:number of sources:level tag of the synthetic element", with "-"
// for no synthetic element. Levels are in tenths of a floor, while the tag keeps OSM values:
// "E:0,5:2:0;0.5" is an elevator on levels 0 and 0.5, united from two elements.
QString describe(const Equipment &eq)
{
    QStringList levels;
    for (const auto l : eq.levels) {
        levels.push_back(QString::number(l));
    }
    const auto synthetic = eq.syntheticElement ? QString::fromUtf8(eq.syntheticElement.element().tagValue("level")) : QStringLiteral("-");
    return QStringLiteral("%1:%2:%3:%4")
        .arg(eq.type == Equipment::Elevator ? QLatin1Char('E') : QLatin1Char('S'))
        .arg(levels.join(QLatin1Char(',')))
        .arg(eq.sourceElements.size())
        .arg(synthetic);
}

// gives tests the record list
class Inspector : public EquipmentModel
{
public:
    QStringList records() const
    {
        QStringList result;
        for (const auto &eq : m_equipment) {
            result.push_back(describe(eq));
        }
        return result;
    }
    // Returns the model's own list rather than a copy, so that tests can follow a record to its
    // source elements.
    const std::vector<Equipment> &equipment() const { return m_equipment; }
};

// Collects the ids of what the model draws on a floor, in the order in which it hands them out.
QList<OSM::Id> drawn(const EquipmentModel &model, int floor)
{
    QList<OSM::Id> ids;
    // A failing QCOMPARE returns only from the lambda: the test is marked as failed, but the
    // iteration goes on and the ids are still returned.
    model.forEach(floor, [&ids, floor](OSM::Element e, int level) {
        QCOMPARE(level, floor);
        ids.push_back(e.id());
    });
    return ids;
}
}

class EquipmentModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row lists elements in addElement()'s notation and the records expected from them in
    // describe()'s. The records are compared as lists, so their order counts too.
    void testClassification_data()
    {
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("room per floor and a node") << QStringList{QStringLiteral("room indoor=room,elevator=yes,level=0"),
                                                                  QStringLiteral("room indoor=room,elevator=yes,level=1"),
                                                                  QStringLiteral("node highway=elevator,level=2")}
                                                   << QStringList{QStringLiteral("E:0,10,20:3:0;1;2")};
        // The rooms cover 0 to 4, 3 to 7 and 6 to 10 m. The first and last do not overlap, and
        // only the middle one links them into a single elevator.
        QTest::newRow("drifting rooms") << QStringList{QStringLiteral("room indoor=room,elevator=yes,level=0"),
                                                       QStringLiteral("room3 indoor=room,elevator=yes,level=1"),
                                                       QStringLiteral("room6 indoor=room,elevator=yes,level=2")}
                                        << QStringList{QStringLiteral("E:0,10,20:3:0;1;2")};
        // Both nodes are united, hence two sources, but with a single level between them there is
        // no synthetic element.
        QTest::newRow("same level") << QStringList{QStringLiteral("node highway=elevator,level=1"), QStringLiteral("node highway=elevator,level=1")}
                                    << QStringList{QStringLiteral("E:10:2:-")};
        // An elevator without a level tag counts as being on level 0.
        QTest::newRow("no level") << QStringList{QStringLiteral("node highway=elevator")} << QStringList{QStringLiteral("E:0:1:-")};
        QTest::newRow("half level") << QStringList{QStringLiteral("room building:part=elevator,level=0"),
                                                   QStringLiteral("node highway=elevator,level=0.5")}
                                    << QStringList{QStringLiteral("E:0,5:2:0;0.5")};
        // Level 0 occurs in both elements but is listed once, and the negative level sorts first.
        QTest::newRow("range of levels") << QStringList{QStringLiteral("room building=elevator,level=-1;0"),
                                                        QStringLiteral("node highway=elevator,level=0-2")}
                                         << QStringList{QStringLiteral("E:-10,0,10,20:2:-1;0;1;2")};
        // the level parser keeps only the ends of an absurd range
        QTest::newRow("absurd range") << QStringList{QStringLiteral("room building=elevator,level=0-3000"),
                                                     QStringLiteral("node highway=elevator,level=1")}
                                      << QStringList{QStringLiteral("E:0,10,30000:2:0;1;3000")};
        // The two nodes are about 140 m apart, so they stay separate records although their levels
        // differ as those of one shaft would.
        QTest::newRow("apart") << QStringList{QStringLiteral("node highway=elevator,level=0"), QStringLiteral("far highway=elevator,level=1")}
                               << QStringList{QStringLiteral("E:0:1:-"), QStringLiteral("E:10:1:-")};
        // All three lie on the same spot, so they unite. The first has no level tag, yet its level
        // 0 is written into the level tag of the synthetic element.
        QTest::newRow("elevator tags") << QStringList{QStringLiteral("far building:part=yes,elevator=yes"),
                                                      QStringLiteral("far room=elevator,level=1"), QStringLiteral("far stairwell=elevator,level=2")}
                                       << QStringList{QStringLiteral("E:0,10,20:3:0;1;2")};
        // Neither a plain room or building part nor a node with just elevator=yes makes an
        // elevator.
        QTest::newRow("not elevators") << QStringList{QStringLiteral("room indoor=room"), QStringLiteral("room building:part=yes"),
                                                      QStringLiteral("node elevator=yes")}
                                       << QStringList{};
        // Two of the four ways count as escalators. One without a level tag gets an empty level
        // list, "S::1:-", unlike an elevator, which falls back to level 0.
        QTest::newRow("escalators") << QStringList{QStringLiteral("steps highway=steps,conveying=no"),
                                                   QStringLiteral("steps highway=steps,conveying=reversible,level=1"),
                                                   QStringLiteral("steps highway=footway,conveying=forward"),
                                                   QStringLiteral("steps highway=corridor,conveying=yes")}
                                    << QStringList{QStringLiteral("S:10:1:-"), QStringLiteral("S::1:-")};
    }
    void testClassification()
    {
        QFETCH(QStringList, elements);
        QFETCH(QStringList, records);
        Fixture f;
        for (const auto &e : elements) {
            addElement(f, e);
        }
        // A plain room around the shaft near the origin. It has no elevator tag, so it must
        // neither become a record nor raise the source count of one.
        f.rectangle(-10, -10, 10, 10, {QStringLiteral("indoor=room")});
        Inspector model;
        model.setMapData(f.mapData());
        QCOMPARE(model.records(), records);
    }

    // Follows a united elevator from its tags to what is drawn and hidden, with a second, lone
    // elevator on level 1 as a contrast.
    void testSyntheticElement()
    {
        Fixture f;
        // Name and level clash with those of the room below, while the wheelchair tag exists only
        // here. This shows which source wins and that gaps are filled from the other one.
        const auto node = f.node(
            2, 2, {QStringLiteral("highway=elevator"), QStringLiteral("level=2"), QStringLiteral("name=Lift B"), QStringLiteral("wheelchair=yes")});
        const auto room = f.rectangle(
            0, 0, 4, 4, {QStringLiteral("indoor=room"), QStringLiteral("elevator=yes"), QStringLiteral("level=0;1"), QStringLiteral("name=Lift A")});
        f.node(100, 100, {QStringLiteral("highway=elevator"), QStringLiteral("level=1")});
        Inspector model;
        QSignalSpy dataSpy(&model, &EquipmentModel::mapDataChanged);
        QSignalSpy updateSpy(&model, &AbstractOverlaySource::update);
        const auto data = f.mapData();
        model.setMapData(data);
        // Setting the same data again must have no effect, so each spy counts one signal for the
        // two calls.
        model.setMapData(data);
        QCOMPARE(dataSpy.size(), 1);
        QCOMPARE(updateSpy.size(), 1);

        // the node comes first in the data set, but the room leads the united elevator
        QCOMPARE(model.records(), (QStringList{QStringLiteral("E:0,10,20:2:0;1;2"), QStringLiteral("E:10:1:-")}));
        const auto &eq = model.equipment().front();
        QCOMPARE(eq.sourceElements.front().id(), room);
        const auto synthetic = eq.syntheticElement.element();
        // The fixture hands out positive ids only, so a negative one cannot collide with a real
        // element. The id of the leading source is kept in the mx:oid tag.
        QVERIFY(synthetic.id() < 0);
        QCOMPARE(synthetic.type(), OSM::Type::Way);
        QCOMPARE(synthetic.tagValue("mx:oid"), QByteArray::number(room));
        QCOMPARE(synthetic.tagValue("name"), QByteArray("Lift A"));
        QCOMPARE(synthetic.tagValue("wheelchair"), QByteArray("yes"));
        QCOMPARE(synthetic.tagValue("indoor"), QByteArray("room"));
        // The room still has its four own tags: the merged ones went to the synthetic element and
        // left the source as it was.
        QCOMPARE(data.dataSet().way(room)->tags.size(), 4u);

        // The second elevator is on floor 10 as well but is not listed there, as it has no
        // synthetic element. It is missing from the hidden elements below for the same reason.
        for (const auto floor : {0, 10, 20}) {
            QCOMPARE(drawn(model, floor), QList<OSM::Id>{synthetic.id()});
        }
        QVERIFY(drawn(model, 30).isEmpty());
        std::vector<OSM::Element> hidden;
        model.hiddenElements(hidden);
        QCOMPARE(hidden.size(), 2u);
        QCOMPARE(hidden[0].id(), room);
        QCOMPARE(hidden[1].id(), node);

        // Empty map data counts as a change: it signals an update and clears what was drawn
        // before.
        model.setMapData(MapData());
        QCOMPARE(updateSpy.size(), 2);
        QVERIFY(drawn(model, 0).isEmpty());
    }

    // The elevator has the levels 0 and 5. The half level lies between the floors 0 and 10, so the
    // elevator is drawn on both, but not on 20 or -10.
    void testHalfLevelFloors()
    {
        Fixture f;
        f.rectangle(0, 0, 4, 4, {QStringLiteral("building:part=elevator"), QStringLiteral("level=0")});
        f.node(2, 2, {QStringLiteral("highway=elevator"), QStringLiteral("level=0.5")});
        EquipmentModel model;
        model.setMapData(f.mapData());
        QCOMPARE(drawn(model, 0).size(), 1);
        QCOMPARE(drawn(model, 10).size(), 1);
        QVERIFY(drawn(model, 20).isEmpty());
        QVERIFY(drawn(model, -10).isEmpty());
    }

    void testDistance()
    {
        Fixture f;
        const auto shaft = f.rectangle(0, 0, 10, 10, {QStringLiteral("building=elevator")});
        const auto node = f.node(50, 50, {QStringLiteral("highway=elevator")});
        auto data = f.mapData();
        const auto &ds = data.dataSet();
        Equipment eq;
        // Without source elements the distance is the largest float, so such a record never wins a
        // search for the nearest one.
        QCOMPARE(eq.distanceTo(ds, 47.0f, 8.0f), FLT_MAX);
        eq.sourceElements = {OSM::Element(ds.way(shaft))};
        // The point is inside the shaft, 5 m north and 2 m east of its corner. The expected 2 m
        // show that the distance runs to the nearest wall and is not 0 inside.
        const auto inside = static_cast<float>(47.0 + 5 * Fixture::MetreLat);
        const auto nearWall = static_cast<float>(8.0 + 2 * Fixture::MetreLon);
        // Floats near 47 are about 0.4 m of latitude apart, so the result can only be compared
        // with some tolerance.
        QVERIFY(std::abs(eq.distanceTo(ds, inside, nearWall) - 2.0f) < 0.3f);
        eq.sourceElements = {OSM::Element(ds.node(node))};
        QVERIFY(
            std::abs(eq.distanceTo(ds, static_cast<float>(47.0 + 50 * Fixture::MetreLat), static_cast<float>(8.0 + 47 * Fixture::MetreLon)) - 3.0f)
            < 0.3f);
    }

    // The counts cover a whole station, while shaft, record and name describe one elevator, found
    // by the id of its leading source element.
    void testRealStations_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("elevators");
        QTest::addColumn<int>("united");
        QTest::addColumn<int>("escalators");
        QTest::addColumn<qint64>("shaft");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("name");
        // each escalator is one conveying way; the shafts below are mapped as a building part per
        // floor range plus a node (Berlin, named only on the node) or as rooms per floor (Zürich)
        QTest::newRow("zuerich") << "zuerich-hb.o5m" << 35 << 15 << 115 << qint64(389727108) << "E:-40,-30,-20:4:-4;-3;-2"
                                 << "";
        QTest::newRow("berlin") << "berlin-hbf-indoor.o5m" << 15 << 9 << 53 << qint64(440217887) << "E:-20,-10,0:2:-2;-1;0"
                                << "Aufzug Bahnsteig U5";
        QTest::newRow("darmstadt") << "darmstadt-hbf.o5m" << 6 << 6 << 0 << qint64(397078014) << "E:-10,-5,0:2:-1;-0.5;0"
                                   << "";
        QTest::newRow("dresden") << "dresden-apb.o5m" << 1 << 1 << 0 << qint64(870541349) << "E:0,10,20,30:2:0;1;2;3"
                                 << "";
    }
    void testRealStations()
    {
        QFETCH(QString, file);
        QFETCH(int, elevators);
        QFETCH(int, united);
        QFETCH(int, escalators);
        QFETCH(qint64, shaft);
        QFETCH(QString, record);
        QFETCH(QString, name);
        OSM::DataSet ds;
        // read() yields an error text that is empty on success, so an unreadable file fails the
        // test here and shows the reason.
        QCOMPARE(TestData::read(TestData::sharedFile(file), ds), QString());
        MapData data;
        data.setDataSet(std::move(ds));
        Inspector model;
        model.setMapData(data);
        int e = 0;
        int u = 0;
        int s = 0;
        bool shaftFound = false;
        for (const auto &eq : model.equipment()) {
            if (eq.type == Equipment::Escalator) {
                ++s;
            } else {
                ++e;
                // Only elevators with a synthetic element count as united, so this number is at
                // most that of all elevators.
                u += eq.syntheticElement ? 1 : 0;
            }
            if (eq.sourceElements.front().id() == shaft) {
                shaftFound = true;
                QCOMPARE(describe(eq), record);
                QCOMPARE(QString::fromUtf8(eq.syntheticElement.element().tagValue("name")), name);
            }
        }
        // The checks of record and name run only if the shaft turns up in the loop. Without this
        // line they could be skipped unnoticed.
        QVERIFY(shaftFound);
        QCOMPARE(e, elevators);
        QCOMPARE(u, united);
        QCOMPARE(s, escalators);
    }
};

QTEST_GUILESS_MAIN(EquipmentModelTest)

#include "tst_equipmentmodel.moc"
