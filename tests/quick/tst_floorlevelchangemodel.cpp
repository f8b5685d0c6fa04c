// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fixture.h"
#include "testdata.h"

#include <indoormap/content/floorlevelmodel.h>
#include <indoormap/loader/mapdata.h>
#include <quick/floorlevelchangemodel.h>

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Vantrel;

namespace {
// Checks FloorLevelChangeModel, which lists the floors an elevator or staircase connects, one row
// per floor from the top down. Floors are integers in tenths, so level=1 is 10. An attached
// FloorLevelModel supplies floor names and limits the rows to floors the map has, but that filter
// works when an element is set, so the order of setFloorLevelModel() and setElement() matters.
// Setting the element already held changes nothing, which is why some tests set a null element in
// between to get the rows computed again. The current floor then decides which row is the
// destination.
std::vector<int> levels(const FloorLevelChangeModel &model)
{
    std::vector<int> result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result.push_back(model.data(model.index(row), FloorLevelChangeModel::FloorLevelRole).toInt());
    }
    return result;
}

// rooms on floors 0 (named "EG"), 1 and 2, and the element to pick, all in one map
struct Station {
    // The node is looked up in data after the move, because f and whatever it still holds are gone
    // when the constructor returns.
    explicit Station(const QStringList &elementTags)
    {
        TestData::Fixture f;
        // level:ref gives this floor its name; the two below have none and are shown by their
        // number.
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=0"), QStringLiteral("level:ref=EG")});
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=1")});
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=2")});
        const auto id = f.node(elementTags);
        data.setDataSet(std::move(f.dataSet));
        element = OSMElement(OSM::Element(data.dataSet().node(id)));
        floors.setMapData(&data);
    }
    // Comes first so that it is destroyed last, after floors and element, which were set up from
    // it.
    MapData data;
    FloorLevelModel floors;
    OSMElement element;
};
}

class FloorLevelChangeModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each entry of warnings is a pattern that has to be logged, or the row fails. The title
    // column can be filled while levels is empty, since the two are worked out apart.
    void testLevelsFromTags_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<std::vector<int>>("levels");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("elevator node") << QStringList{QStringLiteral("highway=elevator"), QStringLiteral("level=0;1")} << std::vector<int>{10, 0}
                                       << "Elevator" << QStringList{};
        // Between two floors means access to both, so 0.5 gives 1 and 0.
        QTest::newRow("half level") << QStringList{QStringLiteral("highway=elevator"), QStringLiteral("level=0.5")} << std::vector<int>{10, 0}
                                    << "Elevator" << QStringList{};
        // The same below ground: -0.5 lies between 0 and -1, so plain truncation to 0 would lose a
        // floor.
        QTest::newRow("negative half level") << QStringList{QStringLiteral("elevator=yes"), QStringLiteral("level=-0.5")} << std::vector<int>{0, -10}
                                             << "Elevator" << QStringList{};
        // The list expands to 2, 0, 1 and 1; the double 1 appears once and the rows are sorted.
        QTest::newRow("range, repeated and unsorted") << QStringList{QStringLiteral("room=elevator"), QStringLiteral("level=2;0-1;1")}
                                                      << std::vector<int>{20, 10, 0} << "Elevator" << QStringList{};
        // Without a level tag repeat_on counts. It lists two floors and is not a range, so 0 is
        // absent.
        QTest::newRow("repeat_on") << QStringList{QStringLiteral("levelpart=elevator_platform"), QStringLiteral("repeat_on=-1;1")}
                                   << std::vector<int>{10, -10} << "Elevator" << QStringList{};
        QTest::newRow("level before repeat_on") << QStringList{QStringLiteral("building:part=elevator"), QStringLiteral("level=3"),
                                                               QStringLiteral("repeat_on=-1;1")}
                                                << std::vector<int>{30} << "Elevator" << QStringList{};
        // Three levels are floors 0 to 2, and min_level=1 cuts off floor 0, leaving 20 and 10. The
        // two underground levels add -10 and -20.
        QTest::newRow("building levels") << QStringList{QStringLiteral("building=elevator"), QStringLiteral("building:levels=3"),
                                                        QStringLiteral("building:min_level=1"), QStringLiteral("building:levels:underground=2")}
                                         << std::vector<int>{20, 10, -10, -20} << "Elevator" << QStringList{};
        // With no building:min_level, a numeric level stands in as the lowest floor: two levels
        // are 0 and 1, and starting at 1 leaves only 10.
        QTest::newRow("building levels from level")
            << QStringList{QStringLiteral("building:part=elevator"), QStringLiteral("building:levels=2"), QStringLiteral("level=1")}
            << std::vector<int>{10} << "Elevator" << QStringList{};
        // 0;1 is not one number and cannot serve as the lowest floor. The rows are 10 and 0, the
        // same that two levels counted from the ground give.
        QTest::newRow("building levels, min level no number")
            << QStringList{QStringLiteral("building:part=elevator"), QStringLiteral("building:levels=2"), QStringLiteral("level=0;1")}
            << std::vector<int>{10, 0} << "Elevator" << QStringList{};
        // Nothing is left of floors 0 and 1 when counting starts at 5, and the result is an empty
        // list, not a reversed range.
        QTest::newRow("building levels, min above count")
            << QStringList{QStringLiteral("building:part=elevator"), QStringLiteral("building:levels=2"), QStringLiteral("building:min_level=5")}
            << std::vector<int>{} << "Elevator" << QStringList{};
        // Each refused count logs its own warning and the level tag supplies the rows. 4000000000
        // does not fit a signed 32-bit integer; 99999 does, and is refused all the same.
        QTest::newRow("absurd building levels")
            << QStringList{QStringLiteral("building:part=elevator"), QStringLiteral("building:levels=4000000000"),
                           QStringLiteral("building:levels:underground=99999"), QStringLiteral("level=0;1")}
            << std::vector<int>{10, 0} << "Elevator"
            << QStringList{QStringLiteral("^Ignoring implausible floor count: building:levels=4000000000 https://"),
                           QStringLiteral("^Ignoring implausible floor count: building:levels:underground=99999 https://")};
        QTest::newRow("stairwell") << QStringList{QStringLiteral("stairwell=stair_landing"), QStringLiteral("level=-1;0")} << std::vector<int>{0, -10}
                                   << "Staircase" << QStringList{};
        // stairs=yes counts here because of the indoor tag; the row for stairs without it gets no
        // levels.
        QTest::newRow("indoor stairs") << QStringList{QStringLiteral("indoor=area"), QStringLiteral("stairs=yes"), QStringLiteral("level=1;2")}
                                       << std::vector<int>{20, 10} << "Staircase" << QStringList{};
        QTest::newRow("stairs room") << QStringList{QStringLiteral("room=stairs"), QStringLiteral("level=0;1")} << std::vector<int>{10, 0}
                                     << "Staircase" << QStringList{};
        // counts as a level changer, but the UI cannot name it
        QTest::newRow("steps") << QStringList{QStringLiteral("highway=steps"), QStringLiteral("level=0;1")} << std::vector<int>{10, 0} << ""
                               << QStringList{QStringLiteral("^Unknown floor level change element type: https://")};
        // The title goes by stairs=yes alone, so it is set even though the element has no rows.
        QTest::newRow("stairs without indoor") << QStringList{QStringLiteral("stairs=yes"), QStringLiteral("level=0;1")} << std::vector<int>{}
                                               << "Staircase" << QStringList{};
        QTest::newRow("no level changer") << QStringList{QStringLiteral("shop=bakery"), QStringLiteral("level=0;1")} << std::vector<int>{} << ""
                                          << QStringList{QStringLiteral("^Unknown floor level change element type: https://")};
    }
    void testLevelsFromTags()
    {
        QFETCH(QStringList, tags);
        QFETCH(std::vector<int>, levels);
        QFETCH(QString, title);
        QFETCH(QStringList, warnings);

        TestData::Fixture f;
        const auto id = f.node(tags);
        FloorLevelChangeModel model;
        // Checks the model's index and signal rules on each change and reports a breach as a test
        // failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy contentSpy(&model, &FloorLevelChangeModel::contentChanged);
        // QtTest has to know the messages before they are logged, which happens in setElement()
        // for floor counts and in title() for unknown kinds.
        for (const auto &warning : warnings) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        }
        model.setElement(OSMElement(f.get(id)));
        QCOMPARE(contentSpy.size(), 1);
        // The leading colons reach the helper function, which the fetched variable of the same
        // name hides.
        QCOMPARE(::levels(model), levels);
        QCOMPARE(model.hasMultipleLevelChanges(), levels.size() > 1);

        QCOMPARE(model.title(), title);

        // the same element again changes nothing
        model.setElement(OSMElement(f.get(id)));
        QCOMPARE(contentSpy.size(), 1);
    }

    void testSingleLevelChange()
    {
        // The current floor starts at 0, so floor 1 is the one place to go.
        Station station({QStringLiteral("highway=elevator"), QStringLiteral("level=0;1")});
        FloorLevelChangeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setFloorLevelModel(&station.floors);
        model.setElement(station.element);
        QCOMPARE(levels(model), (std::vector<int>{10, 0}));
        QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), QStringLiteral("EG"));
        QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("1"));
        QVERIFY(!model.data(model.index(0), Qt::EditRole).isValid());
        QCOMPARE(model.roleNames().value(FloorLevelChangeModel::FloorLevelRole), "floorLevel");
        QCOMPARE(model.roleNames().value(FloorLevelChangeModel::CurrentFloorRole), "isCurrentFloor");
        QCOMPARE(model.roleNames().value(Qt::DisplayRole), "display");

        // Both hold for two floors: single means one possible destination, multiple means more
        // than one row.
        QVERIFY(model.hasSingleLevelChange());
        QVERIFY(model.hasMultipleLevelChanges());
        QCOMPARE(model.destinationLevel(), 10);
        QCOMPARE(model.destinationLevelName(), QStringLiteral("1"));
        QVERIFY(model.data(model.index(1), FloorLevelChangeModel::CurrentFloorRole).toBool());
        QVERIFY(!model.data(model.index(0), FloorLevelChangeModel::CurrentFloorRole).toBool());

        QSignalSpy contentSpy(&model, &FloorLevelChangeModel::contentChanged);
        QSignalSpy dataSpy(&model, &QAbstractItemModel::dataChanged);
        model.setCurrentFloorLevel(10);
        QCOMPARE(contentSpy.size(), 1);
        // One signal spans both rows, as the current flag moves from row 1 to row 0.
        QCOMPARE(dataSpy.size(), 1);
        QCOMPARE(dataSpy.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(dataSpy.at(0).at(1).toModelIndex().row(), 1);
        QCOMPARE(model.destinationLevel(), 0);
        QCOMPARE(model.destinationLevelName(), QStringLiteral("EG"));
        QVERIFY(model.data(model.index(0), FloorLevelChangeModel::CurrentFloorRole).toBool());
        model.setCurrentFloorLevel(10);
        QCOMPARE(contentSpy.size(), 1);

        // on neither floor: no single change, but the first row is still the destination
        model.setCurrentFloorLevel(20);
        QVERIFY(!model.hasSingleLevelChange());
        QCOMPARE(model.destinationLevel(), 10);
        QCOMPARE(model.destinationLevelName(), QStringLiteral("1"));
    }

    void testMoreThanTwoLevels()
    {
        Station station({QStringLiteral("highway=elevator"), QStringLiteral("level=0;1;2")});
        FloorLevelChangeModel model;
        model.setFloorLevelModel(&station.floors);
        model.setElement(station.element);
        QCOMPARE(levels(model), (std::vector<int>{20, 10, 0}));
        QVERIFY(!model.hasSingleLevelChange());
        QVERIFY(model.hasMultipleLevelChanges());
        // 0 stands for no destination here, which looks the same as floor 0; the empty name tells
        // them apart.
        QCOMPARE(model.destinationLevel(), 0);
        QVERIFY(model.destinationLevelName().isEmpty());

        // a single level is no change at all
        TestData::Fixture f;
        model.setFloorLevelModel(nullptr);
        model.setElement(OSMElement(f.get(f.node({QStringLiteral("highway=elevator"), QStringLiteral("level=1")}))));
        QCOMPARE(levels(model), (std::vector<int>{10}));
        QVERIFY(!model.hasSingleLevelChange());
        QVERIFY(!model.hasMultipleLevelChanges());
        QCOMPARE(model.destinationLevel(), 0);
    }

    void testFloorLevelModel()
    {
        // Of -1, 0 and 3 the station's map only has 0, so filtering shows clearly in the rows.
        Station station({QStringLiteral("highway=elevator"), QStringLiteral("level=-1;0;3")});
        FloorLevelChangeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // attached after the element: no filtering of what was computed before
        model.setElement(station.element);
        QSignalSpy contentSpy(&model, &FloorLevelChangeModel::contentChanged);
        model.setFloorLevelModel(&station.floors);
        QCOMPARE(contentSpy.size(), 1);
        QCOMPARE(model.floorLevelModel(), &station.floors);
        QCOMPARE(levels(model), (std::vector<int>{30, 0, -10}));

        // floors missing from the map are dropped
        model.setElement({});
        // The null element set just before makes the model compute again; setting station.element
        // twice in a row would keep the old rows.
        model.setElement(station.element);
        QCOMPARE(levels(model), (std::vector<int>{0}));
        QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("EG"));

        // a new map invalidates the element, quietly
        contentSpy.clear();
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        station.floors.setMapData(nullptr);
        QCOMPARE(resetSpy.size(), 1);
        // Views learn of this through modelReset; contentChanged stays silent.
        QCOMPARE(contentSpy.size(), 0);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.element().isNull());

        // a replaced model no longer resets this one
        FloorLevelModel other;
        model.setFloorLevelModel(&other);
        model.setElement(station.element);
        resetSpy.clear();
        // This would reset the model if it were still connected to the floors it had before.
        station.floors.setMapData(&station.data);
        QCOMPARE(resetSpy.size(), 0);
        QCOMPARE(model.rowCount(), 0); // the other model is empty: no floor exists
        model.setFloorLevelModel(nullptr);
        model.setElement({});
        model.setElement(station.element);
        // No floor model means no filter, whereas the empty one above let nothing through.
        QCOMPARE(levels(model), (std::vector<int>{30, 0, -10}));

        // nor does a destroyed one leave anything dangling
        {
            FloorLevelModel gone;
            model.setFloorLevelModel(&gone);
        }
        // The model must notice that its floor model was destroyed and hand out null.
        QCOMPARE(model.floorLevelModel(), nullptr);
        model.setElement({});
        model.setElement(station.element);
        QCOMPARE(model.rowCount(), 3);
    }

    void testInvalidIndexes()
    {
        FloorLevelChangeModel model;
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
        QVERIFY(model.title().isEmpty());
        QVERIFY(model.element().isNull());
        QCOMPARE(model.currentFloorLevel(), 0);
    }

    void testZurichHB_data()
    {
        // n is a node and w a way, as their ids are counted separately and need their own lookup.
        QTest::addColumn<char>("type");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<std::vector<int>>("levels");
        QTest::addColumn<QString>("title");
        QTest::newRow("elevator to the lower hall") << 'n' << qint64(1236455409) << std::vector<int>{0, -10, -40} << "Elevator";
        // the upper floors it lists are not in the map
        QTest::newRow("elevator to floors outside the map") << 'n' << qint64(3928946802) << std::vector<int>{0, -20} << "Elevator";
        // steps carry no hint at their kind that the title could name
        QTest::newRow("steps") << 'w' << qint64(31823281) << std::vector<int>{0, -10} << "";
    }
    void testZurichHB()
    {
        QFETCH(char, type);
        QFETCH(qint64, id);
        QFETCH(std::vector<int>, levels);
        QFETCH(QString, title);

        OSM::DataSet ds;
        const auto error = TestData::read(TestData::sharedFile(QStringLiteral("zuerich-hb.o5m")), ds);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        MapData data;
        data.setDataSet(std::move(ds));
        FloorLevelModel floors;
        floors.setMapData(&data);

        // ds was moved from, so elements have to come from the set that data holds.
        const auto &set = data.dataSet();
        const auto element = type == 'n' ? OSM::Element(set.node(id)) : OSM::Element(set.way(id));
        // Stops if the extract lacks the id, which would otherwise look like an element without
        // levels.
        QVERIFY(!element.isNull());
        FloorLevelChangeModel model;
        // Attached before the element, so the expected rows are limited to floors of this map.
        model.setFloorLevelModel(&floors);
        model.setElement(OSMElement(element));
        QCOMPARE(::levels(model), levels);
        if (title.isEmpty()) {
            // Given as plain text this has to match the whole message, so the URL of the element
            // is checked too.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Unknown floor level change element type: ") + element.url()));
        }
        QCOMPARE(model.title(), title);
    }
};

QTEST_GUILESS_MAIN(FloorLevelChangeModelTest)

#include "tst_floorlevelchangemodel.moc"
