// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fixture.h"
#include "testdata.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/style/mapcssparser.h>

#include <osm/geometry.h>
#include <osm/io.h>

#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace Vantrel;

namespace {
using TestData::Fixture;

MapData load(Fixture &f)
{
    MapData mapData;
    mapData.setDataSet(std::move(f.dataSet));
    return mapData;
}

// Levels of the entries that hold the element with @p id, once per entry, highest first.
std::vector<int> levelsOf(const MapData &mapData, OSM::Id id)
{
    // Compares the bare id, not the type, so a node and a way sharing an id would both be counted.
    // An element on no level gives an empty vector. The order is that of the level map, which is
    // why the expected lists run from the highest floor down.
    std::vector<int> levels;
    for (const auto &[level, elements] : mapData.levelMap()) {
        for (const auto e : elements) {
            if (e.id() == id) {
                levels.push_back(level.numericLevel());
            }
        }
    }
    return levels;
}

// Numeric levels are tenths of a floor: level=1 is 10 and level=0,5 is 5. The map's own order is
// kept, so a wrong sort order fails the comparison just as a missing floor does.
std::vector<int> levelNumbers(const MapData &mapData)
{
    std::vector<int> levels;
    for (const auto &[level, elements] : mapData.levelMap()) {
        levels.push_back(level.numericLevel());
    }
    return levels;
}

// Rooms on every floor from -3 to 3 so that no level is filtered away.
void addRoomsOnAllFloors(Fixture &f)
{
    // The span has to cover each floor that a row of testLevelAssignment expects, at present -2 to
    // 3. A row going beyond it would lose that floor to the level filter and fail for the wrong
    // reason.
    for (int l = -3; l <= 3; ++l) {
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=%1").arg(l)});
    }
}
}

// Feeds small hand-built data sets and some station extracts to MapData and checks what it derives
// from them: which elements lie on which floor, which floors remain, their names, the region code,
// the extent and the boxes of ways and relations. Qt Test runs each private slot, and repeats one
// for each row its "_data" partner adds. The fixtures are local to the slots and load() uses them
// up, so the tests do not depend on each other's order.
class MapDataTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Checks the style on its own, so that a missing resource or a syntax error shows up here and
    // not as a puzzling failure of the filter tests. Existence is checked first, as otherwise a
    // wrong path would look like a parser problem.
    void testInputFilterResource()
    {
        const QString fileName = QStringLiteral(":/org.pellan.vantrel/assets/css/input-filter.mapcss");
        QVERIFY(QFile::exists(fileName));
        MapCSSParser parser;
        const auto style = parser.parse(fileName);
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        QVERIFY(!style.isEmpty());
    }

    void testDefault()
    {
        const MapData mapData;
        QVERIFY(mapData.isEmpty());
        QVERIFY(!mapData.boundingBox().isValid());
        QVERIFY(mapData.regionCode().isEmpty());
        QCOMPARE(mapData.radius(), 0.0f);
        // MapData is a gadget, not a QObject, so its properties are read through the meta object
        // with readOnGadget. They are looked up by string, which means that renaming one is
        // noticed at run time and not by the compiler.
        const auto mo = MapData::staticMetaObject;
        QCOMPARE(mo.property(mo.indexOfProperty("timeZone")).readOnGadget(&mapData).toString(), QString());
        // The meta type name includes the namespace; code that finds the type by name depends on
        // that spelling.
        QCOMPARE(QMetaType::fromType<MapData>().name(), "Vantrel::MapData");

        // copies share the record
        MapData copy = mapData;
        QVERIFY(copy == mapData);
        // Writing to a copy does not detach it: the region set here is seen through the original
        // as well. Code that wants an independent MapData can't get one by copying.
        copy.setRegionCode(QStringLiteral("CH"));
        QCOMPARE(mapData.regionCode(), QStringLiteral("CH"));
        // Equality means sharing one record, not having equal contents. Two default-constructed
        // objects are both empty and still differ.
        QVERIFY(!(MapData() == mapData));
    }

    // Each row gives the shape of one element, its tags and the numeric levels it must be listed
    // on, highest first. An empty list means that the element is on no floor.
    void testLevelAssignment_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<std::vector<int>>("levels");

        using L = std::vector<int>;
        const auto corridor = QStringLiteral("indoor=corridor");
        // Without a level tag the element belongs to floor 0. Compare the "G" row below, where a
        // tag that is present but holds no number gives no floor.
        QTest::newRow("no level") << "line" << QStringList{corridor} << L{0};
        QTest::newRow("single") << "line" << QStringList{corridor, QStringLiteral("level=1")} << L{10};
        QTest::newRow("list") << "line" << QStringList{corridor, QStringLiteral("level=1;2")} << L{20, 10};
        // The first minus is a sign and the second the range separator, so "-1-1" runs from -1 to
        // 1 and gives 10, 0 and -10, both ends included.
        QTest::newRow("range") << "line" << QStringList{corridor, QStringLiteral("level=-1-1")} << L{10, 0, -10};
        // The comma is taken as a decimal point: 0,5 is half a floor, hence 5. Read as a list
        // separator it would give floors 0 and 5 instead.
        QTest::newRow("decimal comma") << "line" << QStringList{corridor, QStringLiteral("level=0,5")} << L{5};
        QTest::newRow("no number gives no level") << "line" << QStringList{corridor, QStringLiteral("level=G")} << L{};
        // Only the floors listed count; floor 1 between them is not filled in.
        QTest::newRow("repeat_on") << "area" << QStringList{QStringLiteral("room=stairs"), QStringLiteral("repeat_on=0;2")} << L{20, 0};
        // With both tags present level decides alone: the result is 10, without the 20 and 0 of
        // repeat_on.
        QTest::newRow("level before repeat_on") << "area"
                                                << QStringList{QStringLiteral("room=stairs"), QStringLiteral("level=1"),
                                                               QStringLiteral("repeat_on=0;2")}
                                                << L{10};
        // An empty level value counts as a missing one, so repeat_on is used here, and the floor 0
        // default is not.
        QTest::newRow("empty level, repeat_on") << "area"
                                                << QStringList{QStringLiteral("room=stairs"), QStringLiteral("level="),
                                                               QStringLiteral("repeat_on=-1")}
                                                << L{-10};
        // Three levels counted from min_level 1 are floors 1, 2 and 3. The value is a number of
        // floors and not the highest one, which would stop at 2 if counting began at 0.
        QTest::newRow("building levels") << "area"
                                         << QStringList{QStringLiteral("building=yes"), QStringLiteral("building:levels=3"),
                                                        QStringLiteral("building:min_level=1")}
                                         << L{30, 20, 10};
        // With no min_level a single level value is the start: two floors from -1 up are -1 and 0.
        QTest::newRow("building levels from level")
            << "area" << QStringList{QStringLiteral("building=yes"), QStringLiteral("building:levels=2"), QStringLiteral("level=-1")} << L{0, -10};
        // A list cannot serve as the start, so counting begins at 0, and one level gives just
        // floor 0. Neither 3 nor 2 survives from the level tag.
        QTest::newRow("building levels override level")
            << "area" << QStringList{QStringLiteral("building=yes"), QStringLiteral("building:levels=1"), QStringLiteral("level=3;2")} << L{0};
        // In contrast to building:levels, max_level names the top floor itself, so 1 to 2
        // inclusive gives two floors.
        QTest::newRow("max_level") << "area"
                                   << QStringList{QStringLiteral("building=yes"), QStringLiteral("max_level=2"), QStringLiteral("min_level=1")}
                                   << L{20, 10};
        // Underground floors are counted down from -1. With no tag for floors above ground, floor
        // 0 is not added.
        QTest::newRow("underground") << "area" << QStringList{QStringLiteral("building=yes"), QStringLiteral("building:levels:underground=2")}
                                     << L{-10, -20};
        // Two floors above ground are 0 and 1, and one below is -1; the two counts join without a
        // gap.
        QTest::newRow("above and underground") << "area"
                                               << QStringList{QStringLiteral("building=yes"), QStringLiteral("building:levels=2"),
                                                              QStringLiteral("building:levels:underground=1")}
                                               << L{10, 0, -10};
        // A count that is not a whole number is ignored, not rounded. Cut to 2 it would give
        // floors 0 and 1, whereas the building is treated like one without the tag.
        QTest::newRow("fractional building levels")
            << "area" << QStringList{QStringLiteral("building=yes"), QStringLiteral("building:levels=2.5")} << L{0};
        // A negative count is ignored too; its sign is not dropped to make two underground floors.
        QTest::newRow("negative underground") << "area"
                                              << QStringList{QStringLiteral("building=yes"), QStringLiteral("building:levels:underground=-2")}
                                              << L{0};
    }
    void testLevelAssignment()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, tags);
        QFETCH(std::vector<int>, levels);

        Fixture f;
        // Building outlines do not make floors, so without these rooms the rows with several
        // building levels would lose them to the filter. With a room on each floor the result
        // depends on the element's tags alone.
        addRoomsOnAllFloors(f);
        const auto id = f.element(kind, tags);
        const auto mapData = load(f);
        QCOMPARE(levelsOf(mapData, id), levels);
    }

    // The effects are told apart by two observations in testInputFilter. "kept" is on a level and
    // extends the map, "dependent" is on no level but still extends it, and "dropped" does
    // neither.
    void testInputFilter_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("effect");

        const QString kept = QStringLiteral("kept"), dependent = QStringLiteral("dependent"), dropped = QStringLiteral("dropped");
        QTest::newRow("room") << "area" << QStringList{QStringLiteral("indoor=room")} << kept;
        QTest::newRow("node") << "node" << QStringList{QStringLiteral("amenity=bench")} << dependent;
        // This row and the next two show that the value of railway decides: a rail needs something
        // else to make its floor, while a platform makes one itself, as a line or as an area.
        QTest::newRow("track") << "line" << QStringList{QStringLiteral("railway=rail")} << dependent;
        QTest::newRow("platform") << "line" << QStringList{QStringLiteral("railway=platform")} << kept;
        QTest::newRow("platform area") << "area" << QStringList{QStringLiteral("railway=platform")} << kept;
        // The roof rows cover a rule with an exception: a closed roof is dropped, even with
        // amenity=shelter, but amenity=parking saves it. Drawn as an open way the same tag is
        // kept, since the rule applies to areas.
        QTest::newRow("roof") << "area" << QStringList{QStringLiteral("building=roof")} << dropped;
        QTest::newRow("roof shelter") << "area" << QStringList{QStringLiteral("building=roof"), QStringLiteral("amenity=shelter")} << dropped;
        QTest::newRow("roof with amenity") << "area" << QStringList{QStringLiteral("building=roof"), QStringLiteral("amenity=parking")} << kept;
        QTest::newRow("roof open way") << "line" << QStringList{QStringLiteral("building=roof")} << kept;
        // For building:part=roof an amenity is no rescue, at least not the cafe used here, unlike
        // the parking on building=roof above.
        QTest::newRow("roof part") << "area" << QStringList{QStringLiteral("building:part=roof"), QStringLiteral("amenity=cafe")} << dropped;
        // Waterways in tunnels are dropped by kind: stream culverts, canals and drains go, whereas
        // a river in a tunnel stays.
        QTest::newRow("culvert") << "line" << QStringList{QStringLiteral("waterway=stream"), QStringLiteral("tunnel=culvert")} << dropped;
        QTest::newRow("canal tunnel") << "line" << QStringList{QStringLiteral("waterway=canal"), QStringLiteral("tunnel=yes")} << dropped;
        QTest::newRow("drain tunnel") << "line" << QStringList{QStringLiteral("waterway=drain"), QStringLiteral("tunnel=yes")} << dropped;
        QTest::newRow("river tunnel") << "line" << QStringList{QStringLiteral("waterway=river"), QStringLiteral("tunnel=yes")} << kept;
        QTest::newRow("underground cable") << "line" << QStringList{QStringLiteral("power=cable"), QStringLiteral("location=underground")} << dropped;
        QTest::newRow("overhead cable") << "line" << QStringList{QStringLiteral("power=cable")} << kept;
        // For railway=construction either sign of being underground, a tunnel or a negative level,
        // is enough to drop it. On level 1 it stays, but like other tracks it makes no floor.
        QTest::newRow("construction tunnel") << "line" << QStringList{QStringLiteral("railway=construction"), QStringLiteral("tunnel=yes")}
                                             << dropped;
        QTest::newRow("construction below ground") << "line" << QStringList{QStringLiteral("railway=construction"), QStringLiteral("level=-1")}
                                                   << dropped;
        QTest::newRow("construction above ground") << "line" << QStringList{QStringLiteral("railway=construction"), QStringLiteral("level=1")}
                                                   << dependent;
        QTest::newRow("disused tunnel") << "line" << QStringList{QStringLiteral("railway=disused"), QStringLiteral("tunnel=yes")} << dropped;
        QTest::newRow("proposed road") << "line" << QStringList{QStringLiteral("highway=proposed")} << dropped;
        QTest::newRow("proposed rail") << "line" << QStringList{QStringLiteral("railway=proposed")} << dropped;
        QTest::newRow("razed rail") << "line" << QStringList{QStringLiteral("railway=razed")} << dropped;
        QTest::newRow("razed building") << "area" << QStringList{QStringLiteral("razed:building=yes")} << dropped;
        // Tied to the closed shape, as the next row shows: the same tag on an open way is kept.
        QTest::newRow("clipped land") << "area" << QStringList{QStringLiteral("tolvern_land=yes")} << dropped;
        QTest::newRow("clipped land open way") << "line" << QStringList{QStringLiteral("tolvern_land=yes")} << kept;
    }
    void testInputFilter()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, tags);
        QFETCH(QString, effect);

        // alone on a floor above ground: kept elements make that floor, dependent ones do not,
        // dropped ones do not even extend the map
        Fixture f;
        // Floor 0 is kept whatever lies on it, so a dependent element there would look kept.
        // Elements without a level are therefore put on floor 2, where nothing else makes the
        // floor. A bench then ends on no level but with a valid box, which is "dependent". Rows
        // that bring their own level are left alone, as it is part of what they test.
        if (!std::any_of(tags.begin(), tags.end(), [](const auto &t) {
                return t.startsWith(QLatin1String("level="));
            })) {
            tags.push_back(QStringLiteral("level=2"));
        }
        const auto id = f.element(kind, tags);
        const auto mapData = load(f);
        const bool onLevel = !levelsOf(mapData, id).empty();
        QCOMPARE(onLevel, effect == QLatin1String("kept"));
        QCOMPARE(mapData.boundingBox().isValid(), effect != QLatin1String("dropped"));
    }

    // Mixes elements that make a floor with ones that do not, so that each floor's fate has one
    // cause.
    void testFilterLevels()
    {
        Fixture f;
        f.node({QStringLiteral("amenity=bench"), QStringLiteral("level=2")});
        f.node({QStringLiteral("entrance=yes")});
        f.line({QStringLiteral("railway=rail"), QStringLiteral("level=-2")});
        // The outline covers floors 0 to 3. It stays listed on 0 and 1, which exist for other
        // reasons, and disappears from 2 and 3 together with those floors.
        f.area({QStringLiteral("building=yes"), QStringLiteral("building:levels=4")});
        const auto room = f.area({QStringLiteral("indoor=room"), QStringLiteral("level=1")});
        // The same kind of node as the bench on floor 2, but this one shares its floor with the
        // room and so remains listed.
        const auto bench = f.node({QStringLiteral("amenity=bench"), QStringLiteral("level=1")});
        const auto mapData = load(f);

        // floor 1 has a room, floor 0 is always kept; the nodes on 2, the track on -2 and the
        // building outline on 2 and 3 make no floor
        QCOMPARE(levelNumbers(mapData), (std::vector<int>{10, 0}));
        QCOMPARE(levelsOf(mapData, room), std::vector<int>{10});
        QCOMPARE(levelsOf(mapData, bench), std::vector<int>{10});
        QCOMPARE(mapData.levelMap().at(MapLevel(10)).size(), 3u); // building outline, room, bench
        QCOMPARE(mapData.levelMap().at(MapLevel(0)).size(), 2u); // building outline, entrance

        // Even when nodes are all there is, floor 0 stays. Otherwise a map made of points would
        // have no floor to show.
        Fixture nodesOnly;
        nodesOnly.node({QStringLiteral("amenity=bench")});
        QCOMPARE(levelNumbers(load(nodesOnly)), std::vector<int>{0});
    }

    // The order in which the elements are added is part of the test, because the first name found
    // for a floor wins. The two rooms on floor 0 compete that way, and EG beats UG.
    void testLevelNames()
    {
        Fixture f;
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=0"), QStringLiteral("level:ref=EG")});
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=0"), QStringLiteral("level:ref=UG")});
        // The room on two floors has two refs in one value. They are not matched up with the
        // floors, so floor 1 stays unnamed and floor 2 is still free to become OG2 by the next
        // room.
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=1;2"), QStringLiteral("level:ref=1;2")});
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=2"), QStringLiteral("level:ref=OG2")});
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=-1")});
        const auto outline = f.area({QStringLiteral("building=yes")});
        // One level counted from 3 is exactly floor 3, so the relation's name can stand for a
        // floor.
        f.relation({QStringLiteral("type=building"), QStringLiteral("name=North Hall"), QStringLiteral("building:levels=1"),
                    QStringLiteral("building:min_level=3")},
                   {{outline, "shell"}});
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=3")});
        const auto part = f.area({QStringLiteral("building:part=yes")});
        // Also covers a single level, but this relation is a site and not a building, so its name
        // must not reach floor -2.
        f.relation({QStringLiteral("type=site"), QStringLiteral("name=Not a floor"), QStringLiteral("level=-2")},
                   {{part, "shell"}, {outline, "entrance"}});
        f.area({QStringLiteral("indoor=room"), QStringLiteral("level=-2")});
        const auto mapData = load(f);

        QStringList names;
        for (const auto &[level, elements] : mapData.levelMap()) {
            // An unnamed level returns its number as its name. The asterisk marks that fallback,
            // so that "10=1*" differs from a floor really named "1".
            names.push_back(QString::number(level.numericLevel()) + QLatin1Char('=') + level.name()
                            + (level.hasName() ? QString() : QStringLiteral("*")));
        }
        // relations come first, so the building names floor 3; a list is no name; the first name sticks
        QCOMPARE(names,
                 (QStringList{QStringLiteral("30=North Hall"), QStringLiteral("20=OG2"), QStringLiteral("10=1*"), QStringLiteral("0=EG"),
                              QStringLiteral("-10=-1*"), QStringLiteral("-20=-2*")}));
    }

    // A usable code is two capital letters. Others are skipped without being converted: "de" does
    // not turn into "DE", and "DEU" is not shortened.
    void testRegionCode_data()
    {
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<QString>("region");
        QTest::newRow("capitals") << QStringList{QStringLiteral("DE")} << "DE";
        QTest::newRow("lower case") << QStringList{QStringLiteral("de")} << "";
        QTest::newRow("three letters") << QStringList{QStringLiteral("DEU")} << "";
        // "de" is passed over, CH is taken, and the valid AT after it changes nothing.
        QTest::newRow("first usable wins") << QStringList{QStringLiteral("de"), QStringLiteral("CH"), QStringLiteral("AT")} << "CH";
    }
    void testRegionCode()
    {
        QFETCH(QStringList, countries);
        QFETCH(QString, region);
        Fixture f;
        for (const auto &c : countries) {
            // Each country goes on a node of its own, in the order of the row, which is what gives
            // "first" its meaning.
            f.node({QStringLiteral("addr:street=Bahnhofplatz"), QStringLiteral("addr:country=") + c});
        }
        QCOMPARE(load(f).regionCode(), region);
    }

    void testExtent()
    {
        Fixture f;
        f.node({QStringLiteral("amenity=bench")}, 0.0, 0.0);
        f.node({QStringLiteral("amenity=bench")}, 0.0, 1.0);
        f.node({}, 10.0, 10.0); // untagged: no extent
        // The input filter drops this roof. Its nodes are moved far from the benches, so that the
        // box would reach down to -6 if the roof were still counted.
        const auto roof = f.area({QStringLiteral("building=roof")});
        const auto corner = f.node({}, -5.0, -5.0);
        // The corner is both first and last, which keeps the way closed. As an open way a roof is
        // kept by the filter, and the test would no longer show anything.
        f.dataSet.way(roof)->nodes = {corner, f.node({}, -5.0, -6.0), f.node({}, -6.0, -6.0), corner};
        const auto mapData = load(f);

        QCOMPARE(mapData.boundingBox().min, OSM::Coordinate(0.0, 0.0));
        QCOMPARE(mapData.boundingBox().max, OSM::Coordinate(0.0, 1.0));
        // The centre is a point with x as longitude and y as latitude, the reverse of the argument
        // order of OSM::Coordinate.
        QCOMPARE(mapData.center(), QPointF(0.5, 0.0));
        // The radius is in metres. One degree along the equator is about 111195 m, and the box is
        // one degree wide and has no height, so half of that is expected, within a metre.
        QVERIFY(qAbs(mapData.radius() - 111195.0f / 2.0f) < 1.0f);
        const auto mo = MapData::staticMetaObject;
        QCOMPARE(mo.property(mo.indexOfProperty("radius")).readOnGadget(&mapData).toFloat(), mapData.radius());
    }

    // Builds two relations that contain each other and checks that both get the box of everything
    // they reach. The recomputation has to stop at the cycle and to pass over a member that does
    // not exist.
    void testBoundingBoxesAreRecomputed()
    {
        Fixture f;
        const auto room = f.area({QStringLiteral("indoor=room")});
        const auto far = f.node({}, 48.0, 9.0);
        const auto inner = f.relation({QStringLiteral("type=site")}, {{room, "outer"}});
        // A reference into the data set's container. It is used up before the next f.relation()
        // adds to that container, which could move the elements and leave it dangling.
        auto &innerRel = f.dataSet.relations.back();
        OSM::Member nodeMember;
        nodeMember.id = far;
        nodeMember.setType(OSM::Type::Node);
        innerRel.members.push_back(nodeMember);
        // a cycle, and a member that is not in the data set
        const auto outer = f.relation({QStringLiteral("type=group")}, {{room, ""}, {9999, "outer"}});
        for (auto &r : f.dataSet.relations) {
            OSM::Member m;
            // Each relation gets the other as a member. By itself outer has only the room, so it
            // can reach 48, 9 only through inner.
            m.id = r.id == inner ? outer : inner;
            m.setType(OSM::Type::Relation);
            r.members.push_back(m);
        }
        auto mapData = load(f);

        const auto &ds = mapData.dataSet();
        QCOMPARE(ds.way(room)->bbox, OSM::BoundingBox(OSM::Coordinate(47.0, 8.0), OSM::Coordinate(47.001, 8.001)));
        const OSM::BoundingBox all(OSM::Coordinate(47.0, 8.0), OSM::Coordinate(48.0, 9.0));
        QCOMPARE(ds.relation(inner)->bbox, all);
        QCOMPARE(ds.relation(outer)->bbox, all);
        // The far node has no tags and would not extend the map on its own, as testExtent shows;
        // here it counts through the relations.
        QCOMPARE(mapData.boundingBox(), all);
    }

    // Floors as a traveller knows them: every floor with rooms, platforms, corridors or steps;
    // half levels only where paths or steps run (Darmstadt's underpass ramps, Berlin's landing);
    // none from loose nodes (Zürich's upper-floor shops and doctors) or tracks alone.
    void testRealStations_data()
    {
        // Levels are in tenths here too, so -2, -3 and -5 are ramps at -0.2, -0.3 and -0.5, and
        // the 5 is a landing at half a floor.
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::vector<int>>("levels");
        QTest::addColumn<QString>("region");

        using L = std::vector<int>;
        QTest::newRow("zuerich-hb") << "zuerich-hb.o5m" << L{0, -10, -20, -30, -40} << "CH";
        QTest::newRow("darmstadt-hbf") << "darmstadt-hbf.o5m" << L{10, 0, -2, -3, -5, -7, -8, -10} << "DE";
        QTest::newRow("berlin-hbf-indoor") << "berlin-hbf-indoor.o5m" << L{20, 10, 5, 0, -10, -20} << "DE";
        QTest::newRow("dresden-apb") << "dresden-apb.o5m" << L{30, 20, 10, 0, -10} << "DE";
    }
    void testRealStations()
    {
        QFETCH(QString, file);
        QFETCH(std::vector<int>, levels);
        QFETCH(QString, region);

        OSM::DataSet dataSet;
        const auto error = TestData::read(TestData::sharedFile(file), dataSet);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        MapData mapData;
        mapData.setDataSet(std::move(dataSet));
        QCOMPARE(levelNumbers(mapData), levels);
        QCOMPARE(mapData.regionCode(), region);
        QVERIFY(mapData.boundingBox().isValid());
        // the boxes computed in bulk are those of the per-element recomputation
        auto &ds = mapData.dataSet();
        for (const auto *elements : {&ds.ways}) {
            for (const auto &w : *elements) {
                // A copy is taken because the recomputation overwrites the box in the element
                // itself. Ways are checked before relations, whose boxes are made up from those of
                // their members.
                const auto bbox = w.bbox;
                OSM::Element(&w).recomputeBoundingBox(ds);
                QCOMPARE(w.bbox, bbox);
            }
        }
        for (const auto &r : ds.relations) {
            const auto bbox = r.bbox;
            OSM::Element(&r).recomputeBoundingBox(ds);
            QCOMPARE(r.bbox, bbox);
        }
        // the extracts hold complete ways, reaching a few kilometres out
        QVERIFY(mapData.radius() > 50.0f && mapData.radius() < 5000.0f);
    }

    // Runs the built tool as a user would and compares its standard output byte for byte, so tabs,
    // line order and the final region line are all fixed by this test. Waiting in a blocking way
    // is fine, as the tool reads a local file and needs nothing from this process.
    void testLevelsCommand()
    {
        QProcess tool;
        tool.start(QStringLiteral(BIN_DIR "/vantrel"), {QStringLiteral("levels"), QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m")});
        QVERIFY(tool.waitForFinished(60'000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(tool.readAllStandardOutput(), QByteArray("30\t3\t558\n20\t2\t557\n10\t1\t550\n0\t0\t634\n-10\t-1\t7\nregion: DE\n"));

        // The same process object can be started again because the first run has finished. A
        // missing file must give exit code 1 and leave standard output empty, so that scripts do
        // not take a message for data.
        tool.start(QStringLiteral(BIN_DIR "/vantrel"), {QStringLiteral("levels"), QStringLiteral(TEST_SOURCE_DIR "/missing.o5m")});
        QVERIFY(tool.waitForFinished(60'000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tool.readAllStandardOutput().isEmpty());
    }

    void testImplausibleBuildingLevels()
    {
        Fixture f;
        // Has to be registered before load(), which gives the warning. Qt Test also fails the test
        // if the message never comes, so this checks the warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^implausible number of building levels: \"2000000000\"")));
        // Taken literally the tag would ask for two billion floors, one map entry each, exhausting
        // memory long before any filtering.
        const auto id = f.area({QStringLiteral("building=yes"), QStringLiteral("building:levels=2000000000")});
        const auto mapData = load(f);
        QCOMPARE(levelsOf(mapData, id).size(), 1u); // only floor 0 survives the filtering
        QCOMPARE(levelNumbers(mapData), std::vector<int>{0});
    }
};

// Creates a QCoreApplication without a GUI, so the test runs on machines with no display.
QTEST_GUILESS_MAIN(MapDataTest)

#include "tst_mapdata.moc"
