// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fixture.h"
#include "testdata.h"

#include <indoormap/content/floorlevelmodel.h>
#include <indoormap/loader/mapdata.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Vantrel;

namespace {
// a room on each of the given levels (OSM level values) so that none is filtered away
MapData mapWithLevels(const QStringList &levels, const QStringList &extraTags = {})
{
    // Each level gets an area of its own, and the extra tags are repeated on every one of them.
    TestData::Fixture f;
    for (const auto &level : levels) {
        f.area(QStringList{QStringLiteral("indoor=room"), QStringLiteral("level=") + level} + extraTags);
    }
    MapData data;
    data.setDataSet(std::move(f.dataSet));
    return data;
}

// Reads the levels through the model's rows, from the first row down, so comparing the result
// checks order as well as content.
std::vector<int> rows(const FloorLevelModel &model)
{
    std::vector<int> levels;
    for (int row = 0; row < model.rowCount(); ++row) {
        levels.push_back(model.levelForRow(row));
    }
    return levels;
}
}

class FloorLevelModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testFullLevelsOnly()
    {
        FloorLevelModel model;
        // The tester is attached before any data is set, so it also watches the change from an
        // empty to a filled model.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto data = mapWithLevels({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0.5"), QStringLiteral("0"), QStringLiteral("-1")});
        QSignalSpy contentSpy(&model, &FloorLevelModel::contentChanged);
        model.setMapData(&data);
        QCOMPARE(contentSpy.size(), 1);
        // Levels are in tenths, highest first. "0.5" would be 5 and gets no row, because only
        // whole floors are listed.
        QCOMPARE(rows(model), (std::vector<int>{20, 10, 0, -10}));
        // -1 means that the level has no row. It is not a level itself: the floor below ground is
        // -10, in row 3.
        QCOMPARE(model.rowForLevel(5), -1);
        QCOMPARE(model.rowForLevel(-10), 3);
        QVERIFY(model.hasFloorLevels());

        QCOMPARE(model.data(model.index(3), Qt::DisplayRole).toString(), QStringLiteral("-1"));
        QCOMPARE(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("0"));
        const auto level = model.data(model.index(0), Qt::UserRole);
        QCOMPARE(level.metaType().name(), "Vantrel::MapLevel");
        QCOMPARE(level.value<MapLevel>().numericLevel(), 20);
        QVERIFY(!model.data(model.index(0), Qt::EditRole).isValid());
        QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
        // The list is flat, so a valid parent index has no children.
        QCOMPARE(model.rowCount(model.index(0)), 0);

        // Watches the same signal as the first spy, but counts from here on, so exactly one
        // emission belongs to the removal of the map data.
        QSignalSpy hasLevelsSpy(&model, &FloorLevelModel::contentChanged);
        model.setMapData(nullptr);
        QCOMPARE(hasLevelsSpy.size(), 1);
        QCOMPARE(model.rowCount(), 0);
    }

    // A neighbour of 0 has two meanings: for "bottom" it is the real level 0 above -10, for "top"
    // it says that there is none. The boolean columns tell the two apart.
    void testNeighbours_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("hasAbove");
        QTest::addColumn<int>("above");
        QTest::addColumn<bool>("hasBelow");
        QTest::addColumn<int>("below");
        // the list is 20, 10, 0, -10
        QTest::newRow("top") << 20 << false << 0 << true << 10;
        QTest::newRow("ground") << 0 << true << 10 << true << -10;
        QTest::newRow("bottom") << -10 << true << 0 << false << 0;
        // a half level is no row: there is something below and above it, but no neighbour
        QTest::newRow("half level") << 5 << true << 0 << true << 0;
        // Level 70 is above the whole list, yet both flags are true. For a level without a row
        // they do not promise a neighbour, and both neighbour calls give 0.
        QTest::newRow("not in the data") << 70 << true << 0 << true << 0;
    }
    void testNeighbours()
    {
        QFETCH(int, level);
        FloorLevelModel model;
        auto data = mapWithLevels({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0.5"), QStringLiteral("0"), QStringLiteral("-1")});
        model.setMapData(&data);
        QFETCH(bool, hasAbove);
        QFETCH(int, above);
        QFETCH(bool, hasBelow);
        QFETCH(int, below);
        QCOMPARE(model.hasFloorLevelAbove(level), hasAbove);
        QCOMPARE(model.floorLevelAbove(level), above);
        QCOMPARE(model.hasFloorLevelBelow(level), hasBelow);
        QCOMPARE(model.floorLevelBelow(level), below);
    }

    // A model without data must answer every query with false, 0 or a null string, and a single
    // floor has no neighbours.
    void testEmptyAndSingle()
    {
        FloorLevelModel model;
        for (const int level : {-10, 0, 10}) {
            QVERIFY(!model.hasFloorLevelAbove(level));
            QVERIFY(!model.hasFloorLevelBelow(level));
            QCOMPARE(model.floorLevelAbove(level), 0);
            QCOMPARE(model.floorLevelBelow(level), 0);
            QVERIFY(!model.hasName(level));
            QVERIFY(model.name(level).isNull());
        }
        QVERIFY(!model.hasFloorLevels());

        auto single = mapWithLevels({QStringLiteral("0")});
        model.setMapData(&single);
        QCOMPARE(model.rowCount(), 1);
        // One row is not enough: with a single floor there is nothing to switch between, so this
        // stays false although rowCount() is 1.
        QVERIFY(!model.hasFloorLevels());
        QVERIFY(!model.hasFloorLevelAbove(0));
        QVERIFY(!model.hasFloorLevelBelow(0));
    }

    // A floor's name comes from level:ref. The second map has no such tag, which shows that names
    // of the previous map do not linger.
    void testNames()
    {
        FloorLevelModel model;
        auto data = mapWithLevels({QStringLiteral("0")}, {QStringLiteral("level:ref=EG")});
        auto other = mapWithLevels({QStringLiteral("1")});
        model.setMapData(&data);
        QVERIFY(model.hasName(0));
        QCOMPARE(model.name(0), QStringLiteral("EG"));
        QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("EG"));
        model.setMapData(&other);
        QVERIFY(!model.hasName(10));
        // A listed floor without a name gives its number, level 10 as "1", while hasName() stays
        // false. A model without data gives a null string instead.
        QCOMPARE(model.name(10), QStringLiteral("1"));
    }

    void testRealStation()
    {
        OSM::DataSet dataSet;
        const auto error = TestData::read(TestData::sharedFile(QStringLiteral("zuerich-hb.o5m")), dataSet);
        // Without a readable station file the test is skipped rather than failed, with the error
        // text as the reason.
        if (!error.isEmpty()) {
            QSKIP(qPrintable(error));
        }
        MapData data;
        data.setDataSet(std::move(dataSet));
        FloorLevelModel model;
        model.setMapData(&data);
        const auto levels = rows(model);
        QVERIFY(levels.size() > 1);
        // std::greater makes this a check for descending order, the highest floor first.
        QVERIFY(std::is_sorted(levels.begin(), levels.end(), std::greater<>()));
        // Whole floors are multiples of 10. The check holds below ground too, as the remainder for
        // -5 is -5 and not 0.
        QVERIFY(std::all_of(levels.begin(), levels.end(), [](int l) {
            return l % 10 == 0;
        }));
        QVERIFY(model.rowForLevel(0) >= 0);
        QVERIFY(model.rowForLevel(-10) >= 0);
    }
};

QTEST_GUILESS_MAIN(FloorLevelModelTest)
#include "tst_floorlevelmodel.moc"
