// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/overlaysource.h>
#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/hitdetector.h>
#include <indoormap/scene/renderpipeline.h>
#include <indoormap/scene/scenecontroller.h>
#include <indoormap/scene/scenegeometry.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>

#include <osm/io.h>

#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>

#include <climits>
#include <map>
#include <set>

using namespace Vantrel;

namespace {
using Tags = std::vector<std::pair<const char *, const char *>>;

// builds a small data set around Zurich main station
class Fixture
{
public:
    // Ids come from one counter for nodes, ways and relations alike, so an id names exactly one
    // element whatever its type. Scene::element() and the lookups in Scene rely on this.
    OSM::Id node(double lat, double lon, const Tags &tags = {})
    {
        OSM::Node n;
        n.id = m_nextId++;
        n.coordinate = OSM::Coordinate(lat, lon);
        setTags(n.tags, tags);
        m_dataSet.addNode(std::move(n));
        // The element has been moved into the data set by now, so its id is worked out from the
        // counter, which is already one ahead.
        return m_nextId - 1;
    }
    // The node ids are stored unchecked. testBadInput makes use of this and passes ids for which
    // no node exists.
    OSM::Id way(std::vector<OSM::Id> &&nodes, const Tags &tags)
    {
        OSM::Way w;
        w.id = m_nextId++;
        w.nodes = std::move(nodes);
        setTags(w.tags, tags);
        m_dataSet.addWay(std::move(w));
        return m_nextId - 1;
    }
    // Turns points in units of Step into a closed way: x runs east, y runs north. Every corner
    // gets a node of its own, so two polygons that touch share a position but no node id. Ways
    // that have to connect at their ends must be built with line() instead.
    OSM::Id polygon(const std::vector<QPointF> &points, const Tags &tags)
    {
        std::vector<OSM::Id> nodes;
        for (const auto &p : points) {
            nodes.push_back(node(Lat + p.y() * Step, Lon + p.x() * Step));
        }
        // A way is closed when its last node id equals its first, so the first id is repeated. A
        // square thus refers to five nodes, of which four are distinct.
        nodes.push_back(nodes.front());
        return way(std::move(nodes), tags);
    }
    // a way through the nodes at fixture positions (units of Step), shared with every other way passing there
    OSM::Id line(const QPolygonF &points, const Tags &tags = {})
    {
        std::vector<OSM::Id> nodes;
        for (const auto &p : points) {
            // operator[] inserts 0 for a position not seen before. Ids start at 1, so 0 can stand
            // for "no node yet". The lookup compares doubles exactly, which works because the
            // tests write the same literals for the same position. A point list that ends where it
            // began gets the same id twice and so becomes a closed way.
            auto &id = m_grid[{p.x(), p.y()}];
            if (id == 0) {
                id = node(Lat + p.y() * Step, Lon + p.x() * Step);
            }
            nodes.push_back(id);
        }
        return way(std::move(nodes), tags);
    }
    // a square room of size units of 1e-4 degree
    OSM::Id room(double x, double y, double size, const Tags &tags)
    {
        // The corners run counter-clockwise from the south-west one, which lies at (x, y).
        return polygon({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, tags);
    }
    // Every member is entered as a way, whatever its id refers to. An id without an element is
    // accepted too, which testMultipolygon needs for its dangling member.
    OSM::Id relation(std::vector<std::pair<OSM::Id, const char *>> &&members, const Tags &tags)
    {
        OSM::Relation r;
        r.id = m_nextId++;
        for (const auto &[id, role] : members) {
            OSM::Member m;
            m.id = id;
            m.setType(OSM::Type::Way);
            m.setRole(m_dataSet.makeRole(role));
            r.members.push_back(m);
        }
        setTags(r.tags, tags);
        m_dataSet.addRelation(std::move(r));
        return m_nextId - 1;
    }
    // Moves the data set out, so this has to be the last call on a fixture. The ids handed out
    // before stay usable with the Scene that receives the data.
    MapData mapData()
    {
        // markers that give the map an extent of about 3 km, so that the zoom levels of the tests are reachable
        node(Lat - 0.015, Lon - 0.02, {{"survey_point", "yes"}});
        node(Lat + 0.015, Lon + 0.02, {{"survey_point", "yes"}});
        MapData data;
        data.setDataSet(std::move(m_dataSet));
        return data;
    }

    static constexpr double Lat = 47.378;
    static constexpr double Lon = 8.54;
    // One step is about 11 m from south to north and, at this latitude, about 7.5 m from west to
    // east. A room of size 1 is therefore square in degrees, not in metres.
    static constexpr double Step = 1e-4;

private:
    // The key is registered with the data set, while the value is copied into a QByteArray.
    // Callers may therefore pass the constData() of a local byte array as a value.
    void setTags(std::vector<OSM::Tag> &tags, const Tags &values)
    {
        for (const auto &[k, v] : values) {
            OSM::setTagValue(tags, m_dataSet.makeTagKey(k), QByteArray(v));
        }
    }

    OSM::DataSet m_dataSet;
    OSM::Id m_nextId = 1;
    // Node id by position in units of Step. Only line() fills and reads it, so nodes made by
    // node() or polygon() are never shared through it.
    std::map<std::pair<double, double>, OSM::Id> m_grid;
};

// a map and a style in the pipeline the map item uses, its parts at hand
class Scene
{
public:
    // Reads the map from a file and hands over to the constructor below, which does the rest of
    // the setup.
    Scene(const QString &o5mFile, const QByteArray &css)
        : Scene(readFile(o5mFile), css)
    {
    }

    // A file that can't be opened gives empty map data and no error, so a test using this has to
    // check isEmpty() itself, as testRealStation does.
    static MapData readFile(const QString &fileName)
    {
        OSM::DataSet dataSet;
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly)) {
            auto reader = OSM::IO::readerForFileName(fileName, &dataSet);
            reader->read(&f);
        }
        MapData data;
        data.setDataSet(std::move(dataSet));
        return data;
    }

    // Gets everything ready but builds no scene: the scene graph stays empty until update() or
    // updateScene() is called. testNothingToDo depends on that.
    Scene(MapData &&data, const QByteArray &css)
        : mapData(std::move(data))
    {
        // The pipeline loads styles by file name, so the text takes a detour through a temporary
        // file. QTemporaryFile deletes it when the constructor returns, which means it has to be
        // loaded before that.
        QTemporaryFile file(QDir::tempPath() + QLatin1String("/XXXXXX.mapcss"));
        file.open();
        file.write(css);
        // Closing flushes the buffered text to disk. Without it the style sheet could be read
        // empty or cut off.
        file.close();
        // A style that fails to load only leaves a warning in the log. The test goes on and then
        // fails at its own checks.
        if (!pipeline.loadStyleSheet(file.fileName())) {
            qWarning() << pipeline.errorMessage();
        }
        view.setScreenSize(QSize(1000, 1000));
        pipeline.setMapData(mapData);
    }

    // Floor levels are given in tenths here, so 15 is level 1.5. The zoom is anchored at the
    // middle of the 1000 by 1000 screen, then the view is centred on fixture position (3, 3),
    // which keeps the small test maps in sight at high zoom. updateScene() comes last because it
    // works from the state of the view.
    void update(int level, double zoom)
    {
        view.setLevel(level);
        view.setZoomLevel(zoom, QPointF(500.0, 500.0));
        view.centerOnGeoCoordinate(QPointF(Fixture::Lon + 3 * Fixture::Step, Fixture::Lat + 3 * Fixture::Step));
        controller.updateScene(sg);
    }

    // Tries ways, then relations, and takes anything else for a node. The order doesn't matter for
    // fixture ids, since no two elements share one.
    OSM::Element element(OSM::Id id) const
    {
        if (const auto w = mapData.dataSet().way(id)) {
            return OSM::Element(w);
        }
        if (const auto r = mapData.dataSet().relation(id)) {
            return OSM::Element(r);
        }
        return OSM::Element(mapData.dataSet().node(id));
    }

    // An element can have several items, such as a polygon and its label, so the payload type
    // selects among them. The result is null if there is no item of that kind. The scene graph
    // owns the payload, so the pointer is good only as long as rebuilds keep the object. The reuse
    // tests compare these pointers to see whether that happened.
    template <typename T>
    T *payload(OSM::Id id) const
    {
        for (const auto &item : sg.items()) {
            if (item.element.id() == id) {
                if (auto p = dynamic_cast<T *>(item.payload.get())) {
                    return p;
                }
            }
        }
        return nullptr;
    }

    // Returns the first item of the element whatever its payload, which is enough for checking
    // level and layer. It is null if the element isn't in the scene, and the pointer must not be
    // kept across an update.
    const SceneGraphItem *item(OSM::Id id) const
    {
        const auto it = std::find_if(sg.items().begin(), sg.items().end(), [id](const auto &item) {
            return item.element.id() == id;
        });
        return it == sg.items().end() ? nullptr : &*it;
    }

    QImage render()
    {
        QImage img(view.screenWidth(), view.screenHeight(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content. Magenta gives a frame that isn't fully painted a
        // fixed colour that stands out in saved images.
        img.fill(Qt::magenta);
        QPainter painter(&img);
        pipeline.render(&painter);
        return img;
    }

    // Takes its point by value and is static, so that it can be passed directly to std::transform.
    static QPointF toScene(QPointF fixturePos)
    {
        return View::mapGeoToScene(OSM::Coordinate(Fixture::Lat + fixturePos.y() * Fixture::Step, Fixture::Lon + fixturePos.x() * Fixture::Step));
    }

    // colour of the frame at a fixture position (units of Fixture::Step)
    QRgb pixel(const QImage &img, double x, double y) const
    {
        const auto p = view.mapSceneToScreen(
            View::mapGeoToScene(OSM::Coordinate(Fixture::Lat + y * Fixture::Step, Fixture::Lon + x * Fixture::Step)));
        // The alpha bits are forced to opaque because the expected values come from qRgb(), which
        // sets them too. Red compares as 0xffff0000.
        return img.pixel(p.toPoint()) | 0xff000000;
    }

    // The order of these members matters. The constructor passes mapData on to the pipeline, and
    // the three references below are bound to parts of the pipeline, so it has to be constructed
    // before them.
    MapData mapData;
    RenderPipeline pipeline;
    View &view = *pipeline.view();
    SceneController &controller = pipeline.sceneController();
    SceneGraph &sg = pipeline.sceneGraph();
};

// An overlay whose content a test sets directly. Each entry in elements is paired with the floor
// it is to appear on, in tenths like all numeric levels here, and that may differ from the level
// the element is tagged with.
class TestOverlay : public AbstractOverlaySource
{
public:
    void forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const override
    {
        // Reports the elements placed on exactly this floor. Nothing is filtered beyond that, so a
        // null element is passed on as well, which testOverlays uses.
        for (const auto &[e, level] : elements) {
            if (level == floorLevel) {
                func(e, level);
            }
        }
    }
    // Appends and never clears, so what is already in the list is kept. Hidden elements aren't
    // tied to a floor.
    void hiddenElements(std::vector<OSM::Element> &list) const override { list.insert(list.end(), hidden.begin(), hidden.end()); }

    std::vector<std::pair<OSM::Element, int>> elements;
    std::vector<OSM::Element> hidden;
};

// the kinds of rules a real style sheet has, without the artwork
const QByteArray RealStyle = R"(
canvas { fill-color: #f0f0f0; text-color: #202020; }
area[building] { fill-color: #d0d0d0; color: #a0a0a0; width: 1px; }
area[indoor=room], area[indoor=area] { fill-color: #e0e0f0; color: #8080a0; width: 1px; text: name; max-width: 100; }
area[indoor=corridor] { fill-color: #ffffff; casing-color: #808080; casing-width: 1px; }
way[indoor=wall] { color: #404040; width: width; }
way[railway=platform], area[railway=platform] { fill-color: #c0c0c0; text: ref; shield-color: #0000ff; text-color: #ffffff; }
way[railway=rail] { color: #606060; width: gauge; casing-color: #303030; casing-width: 1px; dashes: 3, 3; }
way[highway] { color: #ffffff; width: width; casing-color: #909090; casing-width: 1px; text: name; text-position: line; }
node[shop], node[amenity] { icon-image: amenity; icon-width: 16; text: name; text-halo-color: #ffffff; text-halo-radius: 2; }
area[shop]::label, area[amenity]::label { text: name; text-position: center; }
*[layer]::debug { z-index: 10; }
)";

// Canvas, fill and outline have distinct colours, so a check can tell which declaration a value
// came from.
const QByteArray RoomStyle = R"(
canvas { fill-color: #102030; text-color: #405060; }
area[indoor=room] { fill-color: #ff0000; color: #0000ff; width: 2px; }
)";
}

// Tests here mostly follow one pattern: fill a Fixture, move its data into a Scene together with a
// small style, call update(), then look at the items and payloads in the scene graph. Where the
// order of painting or the exact area matters, the frame is rendered and single pixels are
// compared. Qt Test runs the slots in the order of their declaration, and a function ending in
// _data supplies the rows for the test it is named after.
class SceneControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // testPens waits for debug messages, and Qt Test fails a test if a message announced with
        // ignoreMessage() never arrives, so debug output has to be on. testRealStation changes
        // these rules for a while and puts the same ones back.
        QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.debug=true\norg.pellan.vantrel.renderer.debug=false"));
    }

    // levels holds the level tags in the map, viewLevel the floor shown and drawn the floors
    // expected in the scene. The last two are in tenths, so the tag 0.5 appears as 5.
    void testLevelSelection_data()
    {
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<int>("viewLevel");
        QTest::addColumn<QList<int>>("drawn");
        const QStringList five{QStringLiteral("0"), QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
        // A full floor also shows the intermediate levels next to it. Floor 10 brings in 5 and 15
        // but not 0 and 20, which are full floors themselves.
        QTest::newRow("full with neighbours") << five << 10 << QList<int>({5, 10, 15});
        // It doesn't work the other way round: an intermediate level shows no full floor.
        QTest::newRow("intermediate above") << five << 15 << QList<int>({15});
        QTest::newRow("intermediate below") << five << 5 << QList<int>({5});
        // An intermediate level at the edge of the building belongs to the only full floor beside
        // it, even though no other full floor bounds it on the far side.
        QTest::newRow("no full level above") << QStringList({QStringLiteral("1"), QStringLiteral("1.5")}) << 10 << QList<int>({10, 15});
        QTest::newRow("no full level below") << QStringList({QStringLiteral("0.5"), QStringLiteral("1")}) << 10 << QList<int>({5, 10});
        // All intermediate levels between the same two full floors are shown together. Looking at
        // 15 brings in 12 and 17, but not 10 and 20.
        QTest::newRow("intermediates together") << QStringList(
            {QStringLiteral("1"), QStringLiteral("1.2"), QStringLiteral("1.5"), QStringLiteral("1.7"), QStringLiteral("2")})
                                                << 15 << QList<int>({12, 15, 17});
        // A floor that isn't in the map draws nothing, and no nearby floor takes its place.
        QTest::newRow("unknown floor") << five << 30 << QList<int>();
    }
    void testLevelSelection()
    {
        QFETCH(QStringList, levels);
        QFETCH(int, viewLevel);
        QFETCH(QList<int>, drawn);

        Fixture f;
        for (int i = 0; i < levels.size(); ++i) {
            const auto level = levels[i].toUtf8();
            // One room per level, two units apart with size 1, so the rooms never overlap.
            f.room(i * 2, 0, 1, {{"indoor", "room"}, {"level", level.constData()}});
        }
        Scene scene(f.mapData(), RoomStyle);
        scene.update(viewLevel, 19.0);

        // The set drops repeated levels and sorts the rest, so the expected lists have to be in
        // ascending order without duplicates.
        std::set<int> drawnLevels;
        for (const auto &item : scene.sg.items()) {
            drawnLevels.insert(item.level);
        }
        QCOMPARE(QList<int>(drawnLevels.begin(), drawnLevels.end()), drawn);
        // the canvas is there even for an empty scene
        QCOMPARE(scene.sg.backgroundColor(), QColor(0x10, 0x20, 0x30));
        // The scene takes over the requested floor even if the map has no such level, as in the
        // last row.
        QCOMPARE(scene.sg.currentFloorLevel(), viewLevel);
        QCOMPARE(scene.sg.zoomLevel(), 19);
    }

    // Shows when updateScene() may skip its work and when it must not. An item added by hand
    // serves as the marker: a rebuild drops it, a skipped update leaves it in place.
    void testNothingToDo()
    {
        Fixture f;
        const auto room = f.room(0, 0, 1, {{"indoor", "room"}});
        f.room(3, 3, 1, {{"indoor", "room"}});
        Scene scene(f.mapData(), RoomStyle);

        // without view or style nothing is built
        SceneController bare;
        // This controller gets map data and a view but no style. It works on the same scene graph,
        // which is still empty as Scene hasn't been updated yet.
        bare.setMapData(scene.mapData);
        bare.setView(&scene.view);
        bare.updateScene(scene.sg);
        QVERIFY(scene.sg.items().empty());
        // The canvas colour comes from the style, so without one the colour stays a default
        // QColor, which is invalid.
        QVERIFY(!scene.sg.backgroundColor().isValid());

        scene.update(0, 18.7);
        QCOMPARE(scene.sg.items().size(), 2u);
        const auto *polygon = scene.payload<PolygonItem>(room);
        QVERIFY(polygon);
        QCOMPARE(polygon->brush.color(), QColor(Qt::red));
        QCOMPARE(polygon->pen.color(), QColor(Qt::blue));
        // The room has both a fill and a visible outline, so it takes part in both phases.
        QCOMPARE(int(polygon->renderPhases()), SceneGraphItemPayload::FillPhase | SceneGraphItemPayload::StrokePhase);

        // a fractional zoom change alone is no reason to rebuild: a rebuild would drop this marker
        scene.sg.addItem(SceneGraphItem(OSM::Element(), 0, {}, std::make_unique<PolygonItem>()));
        // Rounded down, 18.7 and 18.3 are both zoom level 18, and floor and time are unchanged.
        // The two rooms plus the marker make three items.
        scene.update(0, 18.3);
        QCOMPARE(scene.sg.items().size(), 3u);
        // but a change of the time range is
        scene.view.setBeginTime(QDateTime(QDate(2026, 1, 5), QTime(10, 0)));
        scene.controller.updateScene(scene.sg);
        // The two rooms are back without the marker, so the items were collected anew.
        QCOMPARE(scene.sg.items().size(), 2u);
        // and so is a hover change
        scene.sg.addItem(SceneGraphItem(OSM::Element(), 0, {}, std::make_unique<PolygonItem>()));
        // RoomStyle has no rule for hovered elements, so the rebuild is caused by the new hovered
        // element alone and not by a difference in looks.
        scene.controller.setHoveredElement(scene.element(room));
        scene.controller.updateScene(scene.sg);
        QCOMPARE(scene.sg.items().size(), 2u);

        // no map data: just the canvas
        scene.controller.setMapData(MapData());
        scene.controller.updateScene(scene.sg);
        // Clearing the map has to empty the scene as well. Items left over would still refer to
        // elements of the old map.
        QVERIFY(scene.sg.items().empty());
        QCOMPARE(scene.sg.backgroundColor(), QColor(0x10, 0x20, 0x30));
    }

    // A rebuild may keep an element's payload object and only restyle it. Whatever the new style
    // no longer sets must then be reset, or it would stay visible from the previous zoom level.
    void testPayloadReuse()
    {
        Fixture f;
        const auto room = f.room(0, 0, 1, {{"indoor", "room"}, {"name", "Waiting room"}});
        const auto corridor = f.way({f.node(Fixture::Lat, Fixture::Lon + 0.0003), f.node(Fixture::Lat + 0.0003, Fixture::Lon + 0.0006)},
                                    {{"indoor", "corridor"}, {"level", "0"}});
        // a line at one zoom, an area at the next
        Scene scene(f.mapData(), R"(
area[indoor=room] { text: name; }
area|z-19[indoor=room] { fill-color: #ff0000; icon-image: "test-square"; }
area|z19-[indoor=room] { fill-opacity: 1; }
way|z-19[indoor=corridor] { color: #000000; width: 1px; }
way|z19-[indoor=corridor] { fill-color: #00ff00; }
)");
        // Here the rules for the lower zoom range apply: the room has a fill and an icon, and the
        // corridor is a line.
        scene.update(0, 18.5);
        auto polygon = scene.payload<PolygonItem>(room);
        auto label = scene.payload<LabelItem>(room);
        QVERIFY(polygon && label);
        QCOMPARE(polygon->brush.style(), Qt::SolidPattern);
        QVERIFY(!label->icon.isNull());
        QVERIFY(label->hasText);
        QVERIFY(scene.payload<PolylineItem>(corridor));
        // Position and geometry are copied, because the payloads they come from are modified in
        // place by the next update.
        const auto labelPos = label->pos;
        const auto polygonGeometry = polygon->polygon;

        scene.update(0, 19.5);
        // same objects, restyled: no fill and no icon any more, geometry and position kept
        QCOMPARE(scene.payload<PolygonItem>(room), polygon);
        QCOMPARE(scene.payload<LabelItem>(room), label);
        // The style still sets fill-opacity at this zoom but no fill-color. An opacity alone must
        // not keep the old brush alive.
        QCOMPARE(polygon->brush.style(), Qt::NoBrush);
        QCOMPARE(polygon->polygon, polygonGeometry);
        QVERIFY(label->icon.isNull());
        QCOMPARE(label->pos, labelPos);
        // An icon pushes the text down by its height, as testLabels shows with 24. Now that the
        // icon is gone, a reused label has to drop that shift.
        QCOMPARE(label->offset, 0.0);
        // the line became an area: a new payload of the other kind
        QVERIFY(!scene.payload<PolylineItem>(corridor));
        // The kind of payload follows from the style and not from the geometry: this way isn't
        // closed, but a fill colour makes it a polygon.
        QVERIFY(scene.payload<PolygonItem>(corridor));
    }

    void testPens()
    {
        Fixture f;
        const auto tram = f.way({f.node(Fixture::Lat, Fixture::Lon), f.node(Fixture::Lat + 0.0003, Fixture::Lon + 0.0006)},
                                {{"railway", "tram"}, {"level", "0"}});
        const auto wall = f.way({f.node(Fixture::Lat, Fixture::Lon + 0.0001), f.node(Fixture::Lat + 0.0002, Fixture::Lon + 0.0001)},
                                {{"indoor", "wall"}, {"width", "wide"}});
        const auto road = f.way({f.node(Fixture::Lat, Fixture::Lon + 0.0002), f.node(Fixture::Lat + 0.0002, Fixture::Lon + 0.0002)},
                                {{"highway", "service"}, {"width", "-4"}});
        f.room(0, 0, 1, {{"indoor", "room"}}); // makes floor 0 a floor of its own
        Scene scene(f.mapData(), R"(
way[railway=tram] { dashes: 2, 2; width: 1.5m; color: #ff0000; opacity: 0.5; casing-width: 1px; casing-color: #00000000; }
way[indoor=wall] { color: #000000; width: width; }
way[highway] { color: #000000; width: width; casing-color: #ffffff; casing-width: 2; }
)");
        // ignoreMessage() also works as a check, since the test fails unless a matching message
        // arrives. The two messages stand for two kinds of bad values: text that is no number, and
        // a number below zero.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Failed to parse width from tag value: \"wide\"")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Failed to parse width from tag value: \"-4\"")));
        scene.update(0, 19.0);

        const auto line = scene.payload<PolylineItem>(tram);
        QVERIFY(line);
        QCOMPARE(line->penWidthUnit, Unit::Meter);
        QCOMPARE(line->pen.widthF(), 1.5);
        // Half of 255 is 127.5, which ends up as 128.
        QCOMPARE(line->pen.color().alpha(), 128);
        // dash lengths from the style are in the width's unit: 2 m dash, 2 m gap
        QCOMPARE(line->pen.dashPattern().size(), 2);
        // QPen measures dashes in multiples of the pen width, so the controller has to divide. 2 m
        // at a width of 1.5 m is stored as about 1.33, and multiplying by the width gives the 2 m
        // back.
        QCOMPARE(line->pen.dashPattern()[0] * line->pen.widthF(), 2.0);
        QCOMPARE(line->pen.dashPattern()[1] * line->pen.widthF(), 2.0);
        // a transparent casing is switched off
        QCOMPARE(line->casingPen.style(), Qt::NoPen);
        // With the casing switched off, the line must not ask for the casing phase either.
        QCOMPARE(int(line->renderPhases()), int(SceneGraphItemPayload::StrokePhase));

        // unusable widths turn the pen off, the frame goes on
        QCOMPARE(scene.payload<PolylineItem>(wall)->pen.style(), Qt::NoPen);
        const auto roadLine = scene.payload<PolylineItem>(road);
        QCOMPARE(roadLine->pen.style(), Qt::NoPen);
        // The casing has its own width and stays as it is when the line's width can't be used. A
        // width without a unit counts as pixels.
        QCOMPARE(roadLine->casingPen.widthF(), 2.0);
        QCOMPARE(roadLine->casingPenWidthUnit, Unit::Pixel);
    }

    // each of a line's properties styles its own pen, each casing property the casing
    void testPenProperties_data()
    {
        QTest::addColumn<QByteArray>("css");
        // Tells which of the two pens carries the full set of properties. The other one gets only
        // a width and a colour, so anything that spills over from its neighbour shows up as a
        // difference from the defaults.
        QTest::addColumn<bool>("casingStyled");
        QTest::newRow("line") << QByteArrayLiteral(
            "width: 2m; color: #ff0000; opacity: 0.5; dashes: 4, 2; linecap: round; linejoin: miter; casing-width: 1px; casing-color: #0000ff;")
                              << false;
        QTest::newRow("casing") << QByteArrayLiteral("width: 1px; color: #0000ff; casing-width: 2m; casing-color: #ff0000; casing-opacity: 0.5; "
                                                     "casing-dashes: 4, 2; casing-linecap: round; casing-linejoin: miter;")
                                << true;
    }
    void testPenProperties()
    {
        QFETCH(QByteArray, css);
        QFETCH(bool, casingStyled);
        Fixture f;
        const auto way = f.way({f.node(Fixture::Lat, Fixture::Lon), f.node(Fixture::Lat + 0.0003, Fixture::Lon + 0.0006)},
                               {{"highway", "service"}, {"level", "0"}});
        const auto area = f.room(2, 2, 1, {{"indoor", "room"}});
        // The same declarations are applied to a line and to an area, because PolylineItem and
        // PolygonItem each have their own pair of pens.
        Scene scene(f.mapData(), "way[highway] { " + css + " }\narea[indoor=room] { fill-color: #00ff00; " + css + " }");
        scene.update(0, 19.0);
        const auto line = scene.payload<PolylineItem>(way);
        const auto room = scene.payload<PolygonItem>(area);
        QVERIFY(line);
        QVERIFY(room);
        // Sorts the two pens into the styled and the plain one, so a single set of checks serves
        // both rows.
        const auto verify = [casingStyled](const QPen &pen, Unit unit, const QPen &casing, Unit casingUnit) {
            const auto &styled = casingStyled ? casing : pen;
            const auto &plain = casingStyled ? pen : casing;
            QCOMPARE(styled.widthF(), 2.0);
            QCOMPARE(casingStyled ? casingUnit : unit, Unit::Meter);
            QCOMPARE(styled.color().rgba(), qRgba(255, 0, 0, 128));
            // The lengths 4 and 2 at a width of 2 m become 2 and 1 pen widths.
            QCOMPARE(styled.dashPattern(), QList<qreal>({2.0, 1.0}));
            QCOMPARE(styled.capStyle(), Qt::RoundCap);
            QCOMPARE(styled.joinStyle(), Qt::MiterJoin);
            QCOMPARE(plain.widthF(), 1.0);
            QCOMPARE(casingStyled ? unit : casingUnit, Unit::Pixel);
            QCOMPARE(plain.color().rgba(), qRgb(0, 0, 255));
            QCOMPARE(plain.style(), Qt::SolidLine);
            // The defaults for cap and join differ from the round cap and miter join set on the
            // other pen, so a mix-up can't go unnoticed.
            QCOMPARE(plain.capStyle(), Qt::FlatCap);
            QCOMPARE(plain.joinStyle(), Qt::RoundJoin);
        };
        verify(line->pen, line->penWidthUnit, line->casingPen, line->casingPenWidthUnit);
        // A failing QCOMPARE inside the lambda returns only from the lambda. Without this check
        // the test would go on to the room and report further failures on top of the first.
        if (!QTest::currentTestFailed()) {
            verify(room->pen, room->penWidthUnit, room->casingPen, room->casingPenWidthUnit);
        }
    }

    // A texture and a plain colour are kept in two separate brushes, and each room here uses just
    // one of them. The two labels cover both units of font-size.
    void testFillsAndFonts()
    {
        Fixture f;
        const auto textured = f.room(0, 0, 1, {{"indoor", "room"}, {"name", "Garden"}});
        const auto translucent = f.room(2, 0, 1, {{"indoor", "area"}});
        const auto cased = f.room(4, 0, 1, {{"indoor", "corridor"}, {"name", "Hall"}});
        Scene scene(f.mapData(), R"(
area[indoor=room] { fill-image: "test-stripes.svg"; fill-opacity: 0.5; text: name; font-size: 20px; font-weight: bold; font-style: italic; }
area[indoor=area] { fill-color: #ff0000; fill-opacity: 0.5; color: #000000; width: 1px; }
area[indoor=corridor] { fill-color: #ffffff; casing-color: #000000; casing-width: 2; text: name; font-size: 12; text-decoration: underline; }
)");
        scene.update(0, 19.0);

        const auto texture = scene.payload<PolygonItem>(textured);
        QCOMPARE(texture->textureBrush.style(), Qt::TexturePattern);
        // The size shows that the image has been loaded, which the brush style alone wouldn't
        // prove.
        QCOMPARE(texture->textureBrush.textureImage().size(), QSize(8, 6));
        QCOMPARE(texture->textureBrush.color().alpha(), 128); // painting opacity of the texture
        QCOMPARE(texture->brush.style(), Qt::NoBrush);
        QCOMPARE(int(texture->renderPhases()), int(SceneGraphItemPayload::FillPhase));
        const auto font = scene.payload<LabelItem>(textured)->font;
        // A font size with px sets the pixel size. The corridor's size has no unit and is taken as
        // points further down.
        QCOMPARE(font.pixelSize(), 20);
        QCOMPARE(font.weight(), QFont::Bold);
        QVERIFY(font.italic());

        const auto area = scene.payload<PolygonItem>(translucent);
        QCOMPARE(area->brush.color().alpha(), 128);
        QCOMPARE(area->textureBrush.style(), Qt::NoBrush);

        const auto corridor = scene.payload<PolygonItem>(cased);
        // An area with both a fill and a casing reports the casing and stroke phases instead of
        // the fill phase, although its style has no line of its own.
        QVERIFY(corridor->useCasingAndFill());
        QCOMPARE(int(corridor->renderPhases()), SceneGraphItemPayload::CasingPhase | SceneGraphItemPayload::StrokePhase);
        const auto corridorFont = scene.payload<LabelItem>(cased)->font;
        QCOMPARE(corridorFont.pointSizeF(), 12.0);
        QVERIFY(corridorFont.underline());
        // Bold is set for the other room only, so it must not carry over from one label's font to
        // the next.
        QCOMPARE(corridorFont.weight(), QFont::Normal);
    }

    // expected is the layer the item should end up with, invalid says whether a warning about the
    // tag is due.
    void testLayers_data()
    {
        QTest::addColumn<QByteArray>("level");
        QTest::addColumn<QByteArray>("layer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("layer on floor 0") << QByteArray("0") << QByteArray("1") << 1 << false;
        // A layer tag that merely repeats the floor says nothing about the order within that
        // floor, so it counts as 0. On floor 0 the same value is a real layer, as the row above
        // shows.
        QTest::newRow("layer repeating the floor") << QByteArray("1") << QByteArray("1") << 0 << false;
        QTest::newRow("negative") << QByteArray("0") << QByteArray("-2") << -2 << false;
        QTest::newRow("invalid") << QByteArray("0") << QByteArray("top") << 0 << true;
        // 999999999 still fits into a 32 bit int, whose maximum is 2147483647. The value in the
        // next row doesn't, so it is handled like text: layer 0 and a warning.
        QTest::newRow("huge") << QByteArray("0") << QByteArray("999999999") << 999999999 << false;
        QTest::newRow("overflow") << QByteArray("0") << QByteArray("99999999999") << 0 << true;
    }
    void testLayers()
    {
        QFETCH(QByteArray, level);
        QFETCH(QByteArray, layer);
        QFETCH(int, expected);
        QFETCH(bool, invalid);
        Fixture f;
        const auto room = f.room(0, 0, 1, {{"indoor", "room"}, {"level", level.constData()}, {"layer", layer.constData()}});
        Scene scene(f.mapData(), RoomStyle);
        if (invalid) {
            // The warning has to name the way as well as the bad value, so that the object can be
            // found in the map.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Invalid layer: .*way/%1.*%2").arg(room).arg(QString::fromUtf8(layer))));
        }
        // The tag holds a plain level while the view wants tenths: "1" becomes 10.
        scene.update(level.toInt() * 10, 19.0);
        QVERIFY(scene.item(room));
        QCOMPARE(scene.item(room)->layer, expected);
    }

    // The room has no layer tag, so the 3 can only come from the style's set instruction.
    void testStyleLayerOverride()
    {
        Fixture f;
        const auto room = f.room(0, 0, 1, {{"indoor", "room"}});
        Scene scene(f.mapData(), R"(
area[indoor=room] { fill-color: #ff0000; set layer = 3; }
)");
        scene.update(0, 19.0);
        QVERIFY(scene.item(room));
        QCOMPARE(scene.item(room)->layer, 3);
    }

    void testLabels()
    {
        Fixture f;
        // 5 corners plus the closing node: centroid
        const auto small = f.polygon({{0, 0}, {2, 0}, {2, 1}, {1, 2}, {0, 1}}, {{"indoor", "room"}, {"name", "Kiosk"}});
        // a U: its centroid lies outside, the pole of inaccessibility inside
        const auto u = f.polygon({{4, 0}, {8, 0}, {8, 6}, {7, 6}, {7, 1}, {5, 1}, {5, 6}, {4, 6}}, {{"indoor", "room"}, {"name", "Hall"}});
        const auto nodeLabel = f.node(Fixture::Lat + 0.0005, Fixture::Lon, {{"amenity", "toilets"}, {"name", "WC"}});
        const auto hidden = f.node(Fixture::Lat + 0.0006, Fixture::Lon, {{"amenity", "bench"}});
        Scene scene(f.mapData(), R"(
area[indoor=room] { fill-color: #ff0000; text: name; text-color: #00ff00; text-opacity: 0.5; max-width: 50; }
node[amenity=toilets] { icon-image: "test-square"; icon-width: 24; text: name; shield-color: #0000ff; shield-opacity: 0.5; }
node[amenity=bench] { icon-image: "test-no-such-icon"; icon-opacity: 0.0; }
)");
        // the invisible icon is not even looked up
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Failed to find icon")));
        scene.update(0, 19.0);

        const auto smallLabel = scene.payload<LabelItem>(small);
        QVERIFY(smallLabel);
        // The label has to sit at the centroid of the polygon that is actually drawn, so the
        // expected value is computed from that payload in scene coordinates.
        QCOMPARE(smallLabel->pos, SceneGeometry::polygonCentroid(scene.payload<PolygonItem>(small)->polygon));
        QCOMPARE(smallLabel->color.rgb(), qRgb(0, 255, 0));
        QCOMPARE(smallLabel->color.alpha(), 128);
        // a single word is never wrapped
        QCOMPARE(smallLabel->text.textWidth(), -1.0);

        const auto uPolygon = scene.payload<PolygonItem>(u)->polygon;
        const auto uLabel = scene.payload<LabelItem>(u);
        // This checks the test data first. If the centroid were inside the U, the next line would
        // pass for a plain centroid as well and prove nothing.
        QVERIFY(!uPolygon.containsPoint(SceneGeometry::polygonCentroid(uPolygon), Qt::OddEvenFill));
        QVERIFY(uPolygon.containsPoint(uLabel->pos, Qt::OddEvenFill));

        const auto wc = scene.payload<LabelItem>(nodeLabel);
        QVERIFY(wc);
        QVERIFY(!wc->icon.isNull());
        QCOMPARE(wc->pos, View::mapGeoToScene(scene.element(nodeLabel).center()));
        // width given, height from the icon's aspect ratio; text below the icon
        QCOMPARE(wc->iconSize, QSizeF(24, 24));
        QCOMPARE(wc->offset, 24.0);
        QCOMPARE(wc->shieldColor.rgb(), qRgb(0, 0, 255));
        QCOMPARE(wc->shieldColor.alpha(), 128);
        // A label with both an icon and a text reports the icon phase alone.
        QCOMPARE(int(wc->renderPhases()), int(SceneGraphItemPayload::IconPhase));
        // the icon colour defaults to the text colour of the palette
        QCOMPARE(wc->iconOpacity, 1.0);

        // An icon with zero opacity and no text leaves nothing to show, so no label is created for
        // the bench.
        QVERIFY(!scene.payload<LabelItem>(hidden));
    }

    // A label along a line is shown only when the line is long enough on screen. Each zoom level
    // doubles that length, so the corridor is 16 times as long at zoom 21 as at 17, and only then
    // does its name appear.
    void testLineLabel()
    {
        Fixture f;
        f.room(0, 0, 1, {{"indoor", "room"}});
        // about 22 m long, diagonal
        const auto corridor = f.way({f.node(Fixture::Lat, Fixture::Lon + 0.0003), f.node(Fixture::Lat + 0.00015, Fixture::Lon + 0.00045)},
                                    {{"indoor", "corridor"}, {"name", "Passage south"}});
        Scene scene(f.mapData(), R"(
way[indoor=corridor] { color: #000000; width: 1px; text: name; text-position: line; }
)");
        scene.update(0, 17.0);
        QVERIFY(!scene.payload<LabelItem>(corridor));
        QVERIFY(scene.payload<PolylineItem>(corridor)); // the line itself stays

        scene.update(0, 21.0);
        const auto label = scene.payload<LabelItem>(corridor);
        QVERIFY(label);
        QVERIFY(label->hasText);
        // The corridor runs diagonally. An angle of zero would mean that the text doesn't follow
        // the line.
        QVERIFY(label->angle != 0.0);
        QCOMPARE(label->pos, SceneGeometry::polylineMidPoint(scene.payload<PolylineItem>(corridor)->path));
    }

    void testMultipolygon()
    {
        Fixture f;
        const auto outer = f.room(0, 0, 4, {});
        const auto inner = f.room(1, 1, 2, {});
        // No way has the id 999999. A relation with a member that can't be resolved must still be
        // assembled from the others.
        const auto mp = f.relation({{outer, "outer"}, {inner, "inner"}, {999999, "outer"}},
                                   {{"type", "multipolygon"}, {"building", "train_station"}});
        // broken: its only outer ring is not closed
        const auto brokenOuter = f.way({f.node(Fixture::Lat, Fixture::Lon + 0.001), f.node(Fixture::Lat + 0.0001, Fixture::Lon + 0.001),
                                        f.node(Fixture::Lat + 0.0001, Fixture::Lon + 0.0011)},
                                       {});
        const auto broken = f.relation({{brokenOuter, "outer"}}, {{"type", "multipolygon"}, {"building", "yes"}});
        Scene scene(f.mapData(), R"(
area[building] { fill-color: #808080; }
area[building=train_station] { text: "Station"; }
)");
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Unclosed multipolygon ring: .*/relation/%1: outer ways %2 ").arg(broken).arg(brokenOuter)));
        scene.update(0, 19.0);
        const auto item = scene.payload<MultiPolygonItem>(mp);
        QVERIFY(item);
        const auto label = scene.payload<LabelItem>(mp);
        QVERIFY(label);
        const auto labelPos = label->pos;
        // The centre of the outer square, (2, 2), lies in the hole, so a simple centroid would
        // fail here. The label has to move into the filled part.
        QVERIFY(item->path.contains(labelPos));
        // reused with its geometry and label position at the next zoom level
        scene.update(0, 20.0);
        QCOMPARE(scene.payload<MultiPolygonItem>(mp), item);
        QCOMPARE(scene.payload<LabelItem>(mp), label);
        QCOMPARE(label->pos, labelPos);
        // The rings are drawn into one path, and the odd-even rule is what turns the inner ring
        // into a hole whichever way it runs.
        QCOMPARE(item->path.fillRule(), Qt::OddEvenFill);
        const auto ring = [](double x, double y) {
            return View::mapGeoToScene(OSM::Coordinate(Fixture::Lat + y * Fixture::Step, Fixture::Lon + x * Fixture::Step));
        };
        QVERIFY(item->path.contains(ring(0.5, 0.5)));
        QVERIFY(!item->path.contains(ring(2, 2))); // in the hole
        // An unclosed ring leads to a warning, but the element still gets its item.
        QVERIFY(scene.payload<MultiPolygonItem>(broken));
    }

    void testMultipolygonLineLabel()
    {
        // a label along the outline of two separate rooms stays put when the scene is rebuilt
        Fixture f;
        // The list ends where it starts, and line() gives both ends the same node, so each of
        // these ways is a closed ring by itself.
        const auto wide = f.line({{0, 0}, {6, 0}, {6, 1}, {0, 1}, {0, 0}});
        const auto tall = f.line({{8, 0}, {9, 0}, {9, 5}, {8, 5}, {8, 0}});
        const auto mp = f.relation({{wide, "outer"}, {tall, "outer"}}, {{"type", "multipolygon"}, {"indoor", "area"}, {"name", "Hall"}});
        Scene scene(f.mapData(), R"(
area[indoor=area] { fill-color: #ff0000; text: name; text-position: line; }
)");
        scene.update(0, 20.0);
        const auto label = scene.payload<LabelItem>(mp);
        QVERIFY(label);
        const auto angle = label->angle;
        const auto pos = label->pos;
        scene.update(0, 21.0);
        QCOMPARE(scene.payload<LabelItem>(mp), label);
        // The label object is reused at the next zoom level. Its angle and position have to
        // survive together, or the text would turn or jump while zooming.
        QCOMPARE(label->angle, angle);
        QCOMPARE(label->pos, pos);
        // half-way round the first ring
        QPolygonF first;
        for (const auto &p : {QPointF(0, 0), QPointF(6, 0), QPointF(6, 1), QPointF(0, 1), QPointF(0, 0)}) {
            first.push_back(Scene::toScene(p));
        }
        // Half-way round a rectangle lies the corner opposite the start, here (6, 1). The result
        // comes from the first ring only and not from both joined into one line.
        QCOMPARE(pos, SceneGeometry::polylineMidPoint(first));
        QCOMPARE(angle, SceneGeometry::polylineMidPointAngle(first));
    }

    void testMultipolygonRings_data()
    {
        // ways and roles belong together by index, so a row needs exactly one role per way.
        QTest::addColumn<QList<QPolygonF>>("ways");
        QTest::addColumn<QStringList>("roles");
        // what must be filled, by the odd-even rule
        QTest::addColumn<QList<QPolygonF>>("area");
        QTest::addColumn<bool>("broken");

        using Ways = QList<QPolygonF>;
        // The three shapes leave out the closing point because the test closes them itself. The
        // split versions below have to meet at equal coordinates, since that is what makes line()
        // share their end nodes.
        const QPolygonF square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        const QPolygonF hole{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
        const QPolygonF beside{{5, 0}, {7, 0}, {7, 2}, {5, 2}};
        const Ways squareWays{{{0, 0}, {4, 0}, {4, 4}}, {{4, 4}, {0, 4}}, {{0, 4}, {0, 0}}};
        const Ways holeWays{{{1, 1}, {3, 1}, {3, 3}}, {{3, 3}, {1, 3}, {1, 1}}};
        const Ways besideWays{{{5, 0}, {7, 0}}, {{7, 0}, {7, 2}, {5, 2}}, {{5, 2}, {5, 0}}};
        const QString outer = QStringLiteral("outer");
        const QString inner = QStringLiteral("inner");

        QTest::newRow("three-way outer, two-way hole")
            << (squareWays + holeWays) << QStringList{outer, outer, outer, inner, inner} << Ways{square, hole} << false;
        // Members of a relation may come in any order and run in either direction. The ring can
        // only be closed by matching end nodes and reversing pieces where needed.
        QTest::newRow("reversed ways out of order")
            << Ways{{{4, 4}, {4, 0}, {0, 0}}, {{1, 1}, {1, 3}, {3, 3}}, {{0, 4}, {4, 4}}, {{0, 0}, {0, 4}}, {{3, 3}, {3, 1}, {1, 1}}}
            << QStringList{outer, inner, outer, outer, inner} << Ways{square, hole} << false;
        // A member with an empty role counts as outer.
        QTest::newRow("outer piece without role") << (squareWays + holeWays) << QStringList{outer, QString(), outer, inner, inner}
                                                  << Ways{square, hole} << false;
        QTest::newRow("two outers") << (squareWays + besideWays) << QStringList(6, outer) << Ways{square, beside} << false;
        // The hole starts and ends at (0, 0), where two outer ways end as well. Pieces must be
        // joined only with others of the same role, or the hole would become part of the outer
        // ring.
        QTest::newRow("hole touching the outer ring")
            << (squareWays + Ways{{{0, 0}, {2, 1}}, {{2, 1}, {1, 2}, {0, 0}}}) << QStringList{outer, outer, outer, inner, inner}
            << Ways{square, QPolygonF{{0, 0}, {2, 1}, {1, 2}}} << false;
        // what can be closed is still drawn
        QTest::newRow("gap") << (squareWays.mid(0, 2) + besideWays) << QStringList(5, outer) << Ways{beside} << true;
        // Three ways end at (4, 4), and one of them leads nowhere. The square has to be closed
        // without it, and the leftover piece is reported.
        QTest::newRow("dangling piece") << Ways{squareWays[0], {{4, 4}, {5, 3}}, squareWays[1], squareWays[2]} << QStringList(4, outer)
                                        << Ways{square} << true;
    }
    void testMultipolygonRings()
    {
        QFETCH(QList<QPolygonF>, ways);
        QFETCH(QStringList, roles);
        QFETCH(QList<QPolygonF>, area);
        QFETCH(bool, broken);

        Fixture f;
        std::vector<QByteArray> roleNames;
        std::vector<std::pair<OSM::Id, const char *>> members;
        for (qsizetype i = 0; i < ways.size(); ++i) {
            // The members hold plain pointers into these byte arrays. All roles are converted
            // before the first pointer is taken, and the vector outlives the call to relation().
            roleNames.push_back(roles[i].toUtf8());
        }
        for (qsizetype i = 0; i < ways.size(); ++i) {
            members.emplace_back(f.line(ways[i]), roleNames[i].constData());
        }
        const auto mp = f.relation(std::move(members), {{"type", "multipolygon"}, {"indoor", "area"}, {"name", "Hall"}});
        // With zero text opacity the name can't colour any of the sampled pixels, yet the label
        // still exists, so its position can be checked at the end.
        Scene scene(f.mapData(), R"(
canvas { fill-color: #000000; }
area[indoor=area] { fill-color: #ff0000; text: name; text-opacity: 0; }
)");
        const QRegularExpression unclosed(QStringLiteral("^Unclosed multipolygon ring: .*/relation/%1: ").arg(mp));
        if (broken) {
            QTest::ignoreMessage(QtWarningMsg, unclosed);
        } else {
            QTest::failOnWarning(unclosed);
        }
        scene.update(0, 20.0);
        // logged once, not again on every rebuild
        QTest::failOnWarning(unclosed);
        // Changing the hovered element and the zoom level forces real rebuilds. Otherwise the
        // updates could be skipped, and the absence of a second warning would prove nothing. The
        // last update returns to zoom 20 for the frame.
        scene.controller.setHoveredElement(scene.element(mp));
        scene.update(0, 21.0);
        scene.controller.setHoveredElement({});
        scene.update(0, 20.0);
        const auto img = scene.render();
        // A failing check leaves the function early, so saving is tied to the scope. The guard is
        // declared after the image and therefore runs while the image still exists.
        const auto saveOnFailure = qScopeGuard([&img]() {
            if (QTest::currentTestFailed()) {
                img.save(QDir::tempPath() + QStringLiteral("/tst_scenecontroller_multipolygon-%1.png").arg(QLatin1String(QTest::currentDataTag())));
            }
        });

        // The same rings are kept twice: in fixture units for the sample points, and in scene
        // coordinates for the label. QPainterPath fills by the odd-even rule unless told
        // otherwise, so a ring inside another one is a hole here too.
        QPainterPath expected;
        QPainterPath expectedScene;
        for (const auto &ring : area) {
            expected.addPolygon(ring);
            expected.closeSubpath();
            QPolygonF sceneRing;
            std::transform(ring.begin(), ring.end(), std::back_inserter(sceneRing), &Scene::toScene);
            expectedScene.addPolygon(sceneRing);
            expectedScene.closeSubpath();
        }
        // Right at an edge, rounding and antialiasing decide the colour, so points closer than 0.1
        // are left out. The modulo adds the edge from the last point back to the first, as these
        // rings don't repeat their start.
        const auto nearOutline = [&area](QPointF p) {
            return std::any_of(area.begin(), area.end(), [p](const QPolygonF &ring) {
                for (qsizetype i = 0; i < ring.size(); ++i) {
                    if (SceneGeometry::distanceToLine(QLineF(ring[i], ring[(i + 1) % ring.size()]), p) < 0.1) {
                        return true;
                    }
                }
                return false;
            });
        };

        // painted and hit exactly where the rings say
        const HitDetector detector;
        QStringList wrongPixels;
        QStringList wrongHits;
        // Starting at -0.75 in steps of 0.5 keeps the samples 0.25 away from whole numbers, where
        // the edges of the squares lie. Slanted edges can still be hit: (1.25, 1.75) is exactly on
        // the one from (2, 1) to (1, 2), and nearOutline() skips it.
        for (double y = -0.75; y < 5.0; y += 0.5) {
            for (double x = -0.75; x < 8.0; x += 0.5) {
                const QPointF p(x, y);
                if (nearOutline(p)) {
                    continue;
                }
                const auto inside = expected.contains(p);
                const auto where = QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(inside ? QStringLiteral("inside") : QStringLiteral("outside"));
                if ((scene.pixel(img, x, y) == qRgb(255, 0, 0)) != inside) {
                    wrongPixels.push_back(where);
                }
                const auto hits = detector.itemsAt(scene.view.mapSceneToScreen(Scene::toScene(p)), scene.sg, &scene.view);
                // The label belongs to the same element, so the payload type is checked too. A hit
                // on the label alone must not count as a hit on the area.
                const auto hit = std::any_of(hits.begin(), hits.end(), [mp](const SceneGraphItem *item) {
                    return item->element.id() == mp && dynamic_cast<const MultiPolygonItem *>(item->payload.get());
                });
                if (hit != inside) {
                    wrongHits.push_back(where);
                }
            }
        }
        // Comparing the collected lists reports all wrong positions at once instead of stopping at
        // the first.
        QCOMPARE(wrongPixels, QStringList());
        QCOMPARE(wrongHits, QStringList());

        const auto label = scene.payload<LabelItem>(mp);
        QVERIFY(label);
        QVERIFY2(expectedScene.contains(label->pos), "the label lies outside the filled area");
    }

    void testOverlays()
    {
        Fixture f;
        const auto room = f.room(0, 0, 1, {{"indoor", "room"}});
        const auto replaced = f.room(2, 0, 1, {{"indoor", "room"}});
        const auto other = f.room(4, 0, 1, {{"indoor", "room"}, {"level", "1"}});
        Scene scene(f.mapData(), RoomStyle);

        TestOverlay overlay;
        // Three cases: an element tagged with level 1 but placed on floor 0, a null element that
        // has to be skipped, and a room placed on floor 1, which must not affect how it appears on
        // floor 0.
        overlay.elements = {{scene.element(other), 0}, {OSM::Element(), 0}, {scene.element(room), 10}};
        overlay.hidden = {scene.element(replaced)};
        auto gone = std::make_unique<TestOverlay>();
        std::vector<QPointer<AbstractOverlaySource>> sources{&overlay, gone.get()};
        scene.controller.setOverlaySources(std::move(sources));
        gone.reset(); // a destroyed source is skipped
        scene.update(0, 19.0);

        QVERIFY(scene.item(room));
        // The room is drawn as an ordinary map element. As an overlay element it would have the
        // layer INT_MAX.
        QCOMPARE(scene.item(room)->layer, 0);
        QVERIFY(!scene.item(replaced));
        QVERIFY(scene.item(other));
        // Overlay elements get the highest possible layer, which puts them after everything from
        // the map. They carry the level the overlay gave them, 0, and not the 1 from their tag.
        QCOMPARE(scene.item(other)->layer, INT_MAX);
        QCOMPARE(scene.item(other)->level, 0);
        QCOMPARE(scene.sg.items().back().element.id(), other);
    }

    // Broken geometry and unusable style values must neither crash the controller nor stop the
    // rest of the scene from being built.
    void testBadInput()
    {
        Fixture f;
        f.room(0, 0, 1, {{"indoor", "room"}});
        const auto oneNode = f.way({f.node(Fixture::Lat, Fixture::Lon)}, {{"indoor", "corridor"}});
        // These ids are far above those the fixture hands out, so none of them has a node.
        const auto missingNodes = f.way({123456, 123457, 123458}, {{"indoor", "room"}});
        const auto partlyMissing = f.way({f.node(Fixture::Lat, Fixture::Lon), 123459, f.node(Fixture::Lat + 0.0001, Fixture::Lon + 0.0001)},
                                         {{"indoor", "corridor"}});
        const auto bowTie = f.polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0.5, 2}, {0, 3}, {1, 3}}, {{"indoor", "room"}, {"name", "Twisted"}});
        Scene scene(f.mapData(), R"(
canvas { fill-color: nonsense; }
area[indoor=room] { fill-color: nonsense; width: 99999999999999999999999999; color: #000000; text: name; font-size: -5px; icon-image: "test-broken"; icon-height: 999999999999; }
way[indoor=corridor] { color: #000000; width: -3; dashes: 0, 0; }
)");
        scene.update(0, 19.0);
        // The second update goes through the rebuild with payloads that already exist, which is a
        // different path from creating them.
        scene.update(0, 20.0);
        QVERIFY(!scene.sg.items().empty());
        const auto dot = scene.payload<PolylineItem>(oneNode);
        QVERIFY(dot);
        QCOMPARE(dot->path.size(), 1);
        QVERIFY(!scene.item(missingNodes)); // no extent, so never in view
        const auto corridor = scene.payload<PolylineItem>(partlyMissing);
        QVERIFY(corridor);
        // The node that doesn't exist is left out, and the line joins the two that do.
        QCOMPARE(corridor->path.size(), 2);
        QCOMPARE(corridor->pen.style(), Qt::NoPen);
        QVERIFY(scene.payload<LabelItem>(bowTie));
        for (const auto &item : scene.sg.items()) {
            const auto r = item.payload->boundingRect(&scene.view);
            // A width that isn't a number would spread into every rectangle it is combined with,
            // so each item is checked by itself.
            QVERIFY(!std::isnan(r.width()) && !std::isnan(r.height()));
        }
        // and the frame paints
        QVERIFY(!scene.render().isNull());
    }

    // Checks the order of painting by pixels. Each sample point is covered by the areas in
    // question, so its colour shows which of them was painted last.
    void testFrameOrder()
    {
        Fixture f;
        const auto big = f.room(0, 0, 6, {{"indoor", "area"}});
        const auto small = f.room(1, 1, 1, {{"indoor", "room"}});
        // above the others through its layer, although larger than the small room
        const auto bridge = f.room(2, 0, 2, {{"indoor", "corridor"}, {"layer", "1"}});
        // z-index beats size within a layer
        const auto raised = f.room(4, 4, 2, {{"indoor", "area"}, {"raised", "yes"}});
        const auto replaced = f.room(0, 4, 1, {{"indoor", "room"}});
        // The room belongs to floor 1. Only the overlay brings it to floor 0, so its colour in the
        // frame proves that overlay elements are drawn.
        const auto synthetic = f.room(4, 0, 1, {{"indoor", "room"}, {"level", "1"}});
        Scene scene(f.mapData(), R"(
canvas { fill-color: #000000; }
area[indoor=area] { fill-color: #ff0000; }
area[indoor=area][raised] { fill-color: #ff00ff; z-index: 5; }
area[indoor=room] { fill-color: #0000ff; }
area[indoor=room]:hovered { fill-color: #ffffff; }
area[indoor=corridor] { fill-color: #00ff00; }
)");
        TestOverlay overlay;
        overlay.elements = {{scene.element(synthetic), 0}};
        overlay.hidden = {scene.element(replaced)};
        scene.controller.setOverlaySources({QPointer<AbstractOverlaySource>(&overlay)});
        scene.update(0, 20.0);
        const auto img = scene.render();
        const auto saveOnFailure = qScopeGuard([&img]() {
            if (QTest::currentTestFailed()) {
                img.save(QDir::tempPath() + QLatin1String("/tst_scenecontroller_frameorder.png"));
            }
        });

        QCOMPARE(scene.pixel(img, 0.5, 0.5), qRgb(255, 0, 0));
        // The point is inside the small room, which spans 1 to 2, but west of the corridor, which
        // starts at 2. The larger area was painted first.
        QCOMPARE(scene.pixel(img, 1.2, 1.5), qRgb(0, 0, 255)); // small on top of big
        QCOMPARE(scene.pixel(img, 2.5, 0.5), qRgb(0, 255, 0)); // layer 1 over layer 0
        QCOMPARE(scene.pixel(img, 2.5, 1.5), qRgb(0, 255, 0)); // ... also over the small room
        QCOMPARE(scene.pixel(img, 4.5, 4.5), qRgb(255, 0, 255)); // z-index over the larger area below
        QCOMPARE(scene.pixel(img, 0.5, 4.5), qRgb(255, 0, 0)); // hidden room: the area below shows
        QCOMPARE(scene.pixel(img, 4.5, 0.5), qRgb(0, 0, 255)); // overlay element drawn on this floor
        QCOMPARE(scene.pixel(img, 8, 8), qRgb(0, 0, 0)); // canvas
        Q_UNUSED(big);
        Q_UNUSED(small);
        Q_UNUSED(bridge);
        Q_UNUSED(raised);

        // restyled in a rebuild: same payload, new colour
        const auto polygon = scene.payload<PolygonItem>(small);
        // The style has a rule for hovered rooms, so this changes the look of one element only.
        // The object must stay the same while its colour turns white, and the area around it keeps
        // its own.
        scene.controller.setHoveredElement(scene.element(small));
        scene.controller.updateScene(scene.sg);
        QCOMPARE(scene.payload<PolygonItem>(small), polygon);
        const auto hovered = scene.render();
        QCOMPARE(scene.pixel(hovered, 1.2, 1.5), qRgb(255, 255, 255));
        QCOMPARE(scene.pixel(hovered, 0.5, 0.5), qRgb(255, 0, 0));
    }

    void testRealStation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("darmstadt") << QStringLiteral("darmstadt-hbf.o5m");
        QTest::newRow("berlin") << QStringLiteral("berlin-hbf-indoor.o5m");
        QTest::newRow("dresden") << QStringLiteral("dresden-apb.o5m");
    }
    // Builds and paints every floor of real maps. Nothing about their content is assumed, so the
    // checks cover only what holds for any map: there are items, they are in order, and rebuilding
    // keeps the payloads.
    void testRealStation()
    {
        QFETCH(QString, file);
        // the test style names icons that do not exist
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false\norg.pellan.vantrel.debug=false"));
        // The rules apply to the whole process and not just to this test. They have to be restored
        // even after a failed check, because testBadInputFrame runs later and waits for a warning.
        const auto restoreRules = qScopeGuard([]() {
            QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.debug=true\norg.pellan.vantrel.renderer.debug=false"));
        });

        Scene scene(QStringLiteral(SHARED_DATA_DIR "/") + file, RealStyle);
        // Catches a data file that can't be opened, which readFile() doesn't report.
        QVERIFY(!scene.mapData.isEmpty());
        scene.view.setScreenSize(QSize(800, 600));
        scene.view.setSceneBoundingBox(scene.mapData.boundingBox());
        for (const auto &[level, elements] : scene.mapData.levelMap()) {
            scene.view.setLevel(level.numericLevel());
            scene.view.centerOnGeoCoordinate(scene.mapData.center());
            scene.view.setZoomLevel(19.0, QPointF(400, 300));
            scene.controller.updateScene(scene.sg);
            QVERIFY(!scene.sg.items().empty());
            QVERIFY(!scene.sg.layerOffsets().empty());
            for (std::size_t i = 1; i < scene.sg.items().size(); ++i) {
                // No item may sort before its predecessor. Asking in this direction allows
                // neighbours that rank equally.
                QVERIFY(!SceneGraph::zOrderCompare(scene.sg.items()[i], scene.sg.items()[i - 1]));
            }
            const auto img = scene.render();
            QVERIFY(!img.isNull());
            // for a human to look at
            if (qEnvironmentVariableIsSet("VANTREL_SAVE_FRAMES")) {
                img.save(QDir::tempPath() + QStringLiteral("/tst_scenecontroller-%1-%2.png").arg(file).arg(level.numericLevel()));
            }

            // a rebuild with the same style keeps every payload
            std::vector<const SceneGraphItemPayload *> before;
            for (const auto &item : scene.sg.items()) {
                before.push_back(item.payload.get());
            }
            // The hovered node only serves to trigger a rebuild. RealStyle has no rule for hovered
            // elements, so the result has to look the same as before.
            scene.controller.setHoveredElement(OSM::Element(&scene.mapData.dataSet().nodes.front()));
            scene.controller.updateScene(scene.sg);
            scene.controller.setHoveredElement({});
            std::vector<const SceneGraphItemPayload *> after;
            for (const auto &item : scene.sg.items()) {
                after.push_back(item.payload.get());
            }
            // The test is about which objects survive and not about their order, so both lists are
            // sorted by address before they are compared.
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            QCOMPARE(after.size(), before.size());
            QVERIFY(after == before);
        }
    }

    // Like testBadInput, but judged by the painted frame: the broken elements must not keep the
    // intact room from being drawn.
    void testBadInputFrame()
    {
        Fixture f;
        f.room(0, 0, 2, {{"indoor", "room"}});
        f.way({f.node(Fixture::Lat, Fixture::Lon)}, {{"indoor", "room"}});
        f.way({123456, 123457, 123458}, {{"indoor", "room"}});
        f.polygon({{3, 0}, {4, 1}, {4, 0}, {3, 1}}, {{"indoor", "room"}, {"name", "Twisted"}});
        f.polygon({{0, 3}, {1, 3}, {1, 4}}, {{"indoor", "room"}, {"fill", "nonsense"}});
        Scene scene(f.mapData(), R"(
canvas { fill-color: #000000; }
area[indoor=room] { fill-color: #0000ff; text: name; icon-image: "test-broken"; fill-image: "no-such-texture.png"; }
area[fill=nonsense] { fill-color: nonsense; color: nonsense; width: 2; }
)");
        // The texture can't be loaded, which has to be reported. The room then falls back to its
        // fill colour, as the first pixel below shows.
        QTest::ignoreMessage(QtWarningMsg, "failed to load texture: \"no-such-texture.png\"");
        scene.update(0, 20.0);
        const auto img = scene.render();
        QCOMPARE(scene.pixel(img, 1, 1), qRgb(0, 0, 255));
        QCOMPARE(scene.pixel(img, 8, 8), qRgb(0, 0, 0));
    }
};

// Supplies main() with the Qt application object that fonts and painting need. The moc file is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(SceneControllerTest)
#include "tst_scenecontroller.moc"
