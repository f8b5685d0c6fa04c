// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "../style/mapcsstestutil.h"

#include "testdata.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/openinghourscache.h>
#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssstate.h>

#include <osm/io.h>

#include <QFile>
#include <QTest>

#include <map>

using namespace Vantrel;
using MapCSSTest::Fixture;

namespace {
QString sheetPath(const QString &name)
{
    return QLatin1String(":/org.pellan.vantrel/assets/css/") + name;
}

// A parse error is only printed and the style is returned anyway; parseAndWriteBack is the test
// that fails on it. The style still has to be compiled against a data set before it is evaluated.
MapCSSStyle parseSheet(const QString &name)
{
    MapCSSParser parser;
    auto style = parser.parse(sheetPath(name));
    if (parser.hasError()) {
        qWarning() << parser.errorMessage();
    }
    return style;
}

QColor colorOf(const MapCSSResultLayer &layer, MapCSSProperty property)
{
    const auto decl = layer.declaration(property);
    // An invalid colour means that the layer does not declare the property, so callers can use
    // isValid() to check for its presence.
    return decl ? decl->colorValue() : QColor();
}

// A null name selects the default layer. The returned pointer leads into the result and must not
// be kept across another evaluation.
const MapCSSResultLayer *layerNamed(const MapCSSStyle &style, const MapCSSResult &result, const char *name)
{
    const auto key = name ? style.layerKey(name) : LayerSelectorKey();
    // A name the sheet does not know yields a null key, which could otherwise be taken for the
    // default layer below.
    if (name && key.isNull()) {
        return nullptr;
    }
    for (const auto &layer : result.results()) {
        if (layer.layerSelector() == key) {
            return &layer;
        }
    }
    return nullptr;
}

// Keeps a style together with the result it writes to. The result is reused, so a reference
// returned by evaluate() has to be read before the next call; values needed for longer are copied
// out first, as hover() does with the normal icon colour.
struct Evaluation {
    MapCSSStyle style;
    MapCSSResult result;

    // Returns the default layer. Other layers of the same evaluation remain in the result and are
    // reached through layerNamed(). Without a cache, opening hours have no influence on the
    // outcome.
    const MapCSSResultLayer &evaluate(OSM::Element element, double zoom, int state = 0, OpeningHoursCache *openingHours = nullptr)
    {
        MapCSSState s;
        s.element = element;
        s.zoomLevel = zoom;
        s.state = state;
        s.openingHours = openingHours;
        style.evaluate(std::move(s), result);
        return result[LayerSelectorKey()];
    }
};

// The icon or texture name a declaration yields for an element, as the scene controller reads it.
QString assetName(OSM::Element element, const MapCSSDeclaration *decl)
{
    // A declaration names either a tag key or a fixed string. With the key mx:platform and the tag
    // mx:platform=12 the answer is "12". The declaration must not be null, so callers check it
    // first.
    if (!decl->keyValue().isEmpty()) {
        return QString::fromUtf8(element.tagValue(decl->keyValue().constData()));
    }
    return decl->stringValue();
}
}

// The sheets are read from the application resources, compiled against a small or a real data set,
// and evaluated for single elements at a given zoom and state. The tests then look at the
// declarations in the result, mostly in the default layer, so they fix what a map shows without
// drawing anything. Elements have to be in the data set before the sheet is compiled against it.
class BuiltInStylesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseAndWriteBack_data()
    {
        QTest::addColumn<QString>("sheet");
        for (const auto name : {"veyla-light.mapcss", "veyla-dark.mapcss", "veyla-common.mapcss", "platform-overlay.mapcss", "diagnostic.mapcss",
                                "input-filter.mapcss"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    // the written form of a sheet parses again into the same rules
    void parseAndWriteBack()
    {
        QFETCH(QString, sheet);
        MapCSSParser parser;
        const auto style = parser.parse(sheetPath(sheet));
        // Checked before the round trip, so that a broken sheet is reported with the parser's own
        // message.
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        QVERIFY(!style.isEmpty());

        const auto text = MapCSSTest::written(style);
        MapCSSTest::SheetDir dir;
        // The same parser is used again, so the check below relies on the error state belonging to
        // the latest parse.
        const auto copy = parser.parse(dir.write(QStringLiteral("copy.mapcss"), text));
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        // Compares two written forms instead of the original file, whose comments and layout need
        // not survive. Writing, parsing and writing again must not change the text.
        QCOMPARE(MapCSSTest::written(copy), text);
    }

    // Floor levels count in tenths of a floor: 10 is one floor up and 5 is half a floor. The rows
    // show where the background changes: 5 still has the ground colour, 10 and -10 have their own,
    // and -40 looks the same as -10.
    void canvas_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("floorLevel");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light above ground") << "veyla-light.mapcss" << 10 << QColor(0xeff7ff) << QColor(0x31363b);
        QTest::newRow("light ground") << "veyla-light.mapcss" << 0 << QColor(0xfcfcfc) << QColor(0x31363b);
        QTest::newRow("light half floor up") << "veyla-light.mapcss" << 5 << QColor(0xfcfcfc) << QColor(0x31363b);
        QTest::newRow("light below ground") << "veyla-light.mapcss" << -10 << QColor(0xfffaef) << QColor(0x31363b);
        QTest::newRow("light deep below") << "veyla-light.mapcss" << -40 << QColor(0xfffaef) << QColor(0x31363b);
        QTest::newRow("dark ground") << "veyla-dark.mapcss" << 0 << QColor(0x31363b) << QColor(0xeff0f1);
        QTest::newRow("dark above ground") << "veyla-dark.mapcss" << 20 << QColor(0x2d353e) << QColor(0xeff0f1);
        QTest::newRow("diagnostic") << "diagnostic.mapcss" << -10 << QColor(Qt::white) << QColor(Qt::black);
    }
    void canvas()
    {
        QFETCH(QString, sheet);
        QFETCH(int, floorLevel);
        QFETCH(QColor, background);
        QFETCH(QColor, text);

        auto style = parseSheet(sheet);
        // An empty data set is enough, because the canvas is evaluated without an element.
        style.compile(OSM::DataSet());
        MapCSSState state;
        state.zoomLevel = 19.0;
        state.floorLevel = floorLevel;
        MapCSSResult result;
        style.evaluateCanvas(state, result);
        const auto &layer = result[LayerSelectorKey()];
        QCOMPARE(colorOf(layer, MapCSSProperty::FillColor), background);
        QCOMPARE(colorOf(layer, MapCSSProperty::TextColor), text);
    }

    // Shared rows for tests that must hold in both themes. Qt Test finds data slots by name, so
    // each of those tests has its own small _data slot that forwards here. A slot ending in _data
    // is not run as a test itself.
    void themes_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("light") << "veyla-light.mapcss";
        QTest::newRow("dark") << "veyla-dark.mapcss";
    }

    // a closed way that is not explicitly an area gets both the street and the plaza rules
    void closedPedestrianWay_data() { themes_data(); }
    void closedPedestrianWay()
    {
        QFETCH(QString, sheet);
        Fixture f;
        // The last argument tells whether the way is closed. The three ways differ in that and in
        // area=yes, so every difference in the result comes from one of the two.
        const auto street = f.way({QStringLiteral("highway=pedestrian"), QStringLiteral("name=Bahnhofplatz")}, true);
        const auto plaza = f.way({QStringLiteral("highway=pedestrian"), QStringLiteral("area=yes")}, true);
        const auto open = f.way({QStringLiteral("highway=pedestrian")}, false);
        Evaluation e{parseSheet(sheet), {}};
        // Comes after the three ways were added, so the sheet is compiled against the data set
        // that already holds their tags.
        e.style.compile(f.dataSet);

        const auto &closed = e.evaluate(f.get(street), 20.0);
        QVERIFY(closed.hasLineProperties());
        QVERIFY(closed.hasAreaProperties());
        QVERIFY(closed.declaration(MapCSSProperty::Width));
        QVERIFY(closed.declaration(MapCSSProperty::CasingWidth));
        QVERIFY(colorOf(closed, MapCSSProperty::FillColor).isValid());
        // The label is taken from the name tag when the map is drawn, so the declaration holds the
        // key and not "Bahnhofplatz".
        QCOMPARE(closed.declaration(MapCSSProperty::Text)->keyValue(), QByteArray("name"));

        // Reuses the result behind the previous reference, which is why all checks on the closed
        // way are done by now.
        const auto &area = e.evaluate(f.get(plaza), 20.0);
        QVERIFY(area.hasAreaProperties());
        // An explicit area=yes turns the street off: the plaza is filled but gets no street width.
        QVERIFY(!area.declaration(MapCSSProperty::Width));

        const auto &line = e.evaluate(f.get(open), 20.0);
        QVERIFY(line.hasLineProperties());
        QVERIFY(!line.hasAreaProperties());
    }

    void hover_data() { themes_data(); }
    void hover()
    {
        QFETCH(QString, sheet);
        Fixture f;
        // Has a shop and a name, the contrast to the bare room below, which must not react to the
        // mouse.
        const auto named = f.way({QStringLiteral("indoor=room"), QStringLiteral("shop=bakery"), QStringLiteral("name=Beck")}, true);
        const auto unnamed = f.way({QStringLiteral("indoor=room")}, true);
        Evaluation e{parseSheet(sheet), {}};
        e.style.compile(f.dataSet);

        e.evaluate(f.get(named), 20.0);
        QVERIFY(!layerNamed(e.style, e.result, "hover"));
        // Copied as a value, because the hovered evaluation overwrites the result.
        const auto normalIcon = colorOf(e.result[LayerSelectorKey()], MapCSSProperty::IconColor);
        QVERIFY(normalIcon.isValid());
        // Makes sure that the hover colour checked below is a real change and not the icon's
        // normal colour.
        QVERIFY(normalIcon != QColor(0xf67400));

        e.evaluate(f.get(named), 20.0, Hovered);
        const auto hover = layerNamed(e.style, e.result, "hover");
        QVERIFY(hover);
        QVERIFY(hover->hasLineProperties());
        // The outline lives in a layer of its own, so the element's normal look in the default
        // layer remains. Only the icon colour changes there, to the same orange.
        QCOMPARE(colorOf(*hover, MapCSSProperty::Color), QColor(0xf67400));
        QCOMPARE(hover->declaration(MapCSSProperty::Width)->doubleValue(), 4.0);
        QCOMPARE(hover->declaration(MapCSSProperty::Width)->unit(), MapCSSDeclaration::Pixels);
        QCOMPARE(hover->declaration(MapCSSProperty::Opacity)->doubleValue(), 0.5);
        QCOMPARE(colorOf(e.result[LayerSelectorKey()], MapCSSProperty::IconColor), QColor(0xf67400));

        // Hovering alone is not enough: a room without further tags gets no hover layer.
        e.evaluate(f.get(unnamed), 20.0, Hovered);
        QVERIFY(!layerNamed(e.style, e.result, "hover"));
    }

    // elements of one class share their icon colour; status tags and closed places override it
    void iconColours_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("sameColourAs"); // a reference element's tag, empty: no comparison
        QTest::addColumn<QColor>("colour"); // checked if valid

        // Every case is added once per theme, with the sheet name in front to keep the row names
        // unique.
        for (const auto sheet : {"veyla-light.mapcss", "veyla-dark.mapcss"}) {
            // Returns the row by reference, so that the columns can be streamed into it like after
            // a plain newRow(). Qt Test copies the name, so the temporary string behind it may go
            // away.
            const auto row = [sheet](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QLatin1String(sheet) + QLatin1Char(' ') + QLatin1String(name)));
            };
            const auto s = QString::fromLatin1(sheet);
            row("cafe") << s << "node" << QStringList{QStringLiteral("amenity=cafe")} << "cafe"
                        << "amenity=restaurant" << QColor();
            row("fast food room") << s << "closed" << QStringList{QStringLiteral("indoor=room"), QStringLiteral("amenity=fast_food")} << "fast_food"
                                  << "amenity=restaurant" << QColor();
            row("bakery") << s << "closed" << QStringList{QStringLiteral("indoor=room"), QStringLiteral("shop=bakery")} << "bakery"
                          << "shop=clothes" << QColor();
            // The icon need not be named after the tag value: a kiosk is shown with the newsagent
            // icon.
            row("kiosk") << s << "node" << QStringList{QStringLiteral("shop=kiosk")} << "newsagent"
                         << "shop=clothes" << QColor();
            row("pharmacy") << s << "node" << QStringList{QStringLiteral("amenity=pharmacy")} << "pharmacy"
                            << "amenity=doctors" << QColor();
            // Here the icon name is the value of the vending tag, not that of amenity, while the
            // colour is that of a ticket shop.
            row("ticket machine") << s << "node"
                                  << QStringList{QStringLiteral("amenity=vending_machine"), QStringLiteral("vending=public_transport_tickets")}
                                  << "public_transport_tickets"
                                  << "shop=ticket" << QColor();
            row("toilets") << s << "node" << QStringList{QStringLiteral("amenity=toilets")} << "toilets"
                           << "" << QColor();
            row("bicycle parking") << s << "node" << QStringList{QStringLiteral("amenity=bicycle_parking")} << "bicycle_parking"
                                   << "amenity=parking" << QColor();
            row("information board") << s << "node" << QStringList{QStringLiteral("tourism=information"), QStringLiteral("information=board")}
                                     << "board"
                                     << "amenity=bench" << QColor();
            row("elevator") << s << "node" << QStringList{QStringLiteral("highway=elevator")} << "elevator"
                            << "" << QColor();
            row("elevator broken") << s << "node" << QStringList{QStringLiteral("highway=elevator"), QStringLiteral("mx:realtime_status=0")}
                                   << "elevator"
                                   << "" << QColor(0xda4453);
            row("elevator working") << s << "node" << QStringList{QStringLiteral("highway=elevator"), QStringLiteral("mx:realtime_status=1")}
                                    << "elevator"
                                    << "" << QColor(0x27ae60);
            // The value is 0.0 instead of 0, and the element is an area instead of a node; both
            // must still give the colour of a broken elevator.
            row("elevator area broken") << s << "closed"
                                        << QStringList{QStringLiteral("building:part=elevator"), QStringLiteral("mx:realtime_status=0.0")}
                                        << "elevator"
                                        << "" << QColor(0xda4453);
            // No vehicles left is shown in the red of a broken elevator, and the next row's three
            // vehicles in the green of a working one.
            row("rental empty") << s << "node" << QStringList{QStringLiteral("amenity=bicycle_rental"), QStringLiteral("mx:realtime_available=0")}
                                << "bicycle_rental"
                                << "" << QColor(0xda4453);
            row("rental available") << s << "node" << QStringList{QStringLiteral("amenity=bicycle_rental"), QStringLiteral("mx:realtime_available=3")}
                                    << "bicycle_rental"
                                    << "" << QColor(0x27ae60);
            row("scooter low") << s << "node" << QStringList{QStringLiteral("mx:vehicle=scooter_rental"), QStringLiteral("mx:remaining_range=1200")}
                               << "scooter_rental"
                               << "" << QColor(0xf6c000);
            // What counts as low depends on the vehicle: 20000 is low for a car, as 1200 is for a
            // scooter.
            row("car low") << s << "node" << QStringList{QStringLiteral("mx:vehicle=car_rental"), QStringLiteral("mx:remaining_range=20000")} << "car"
                           << "" << QColor(0xf6c000);
            // With 80000 left the warning colour is gone, and the car looks like a rental bicycle
            // without any range tag.
            row("car fine") << s << "node" << QStringList{QStringLiteral("mx:vehicle=car_rental"), QStringLiteral("mx:remaining_range=80000")}
                            << "car"
                            << "mx:vehicle=bicycle_rental" << QColor();
        }
    }
    void iconColours()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, kind);
        QFETCH(QStringList, tags);
        QFETCH(QString, icon);
        QFETCH(QString, sameColourAs);
        QFETCH(QColor, colour);

        Fixture f;
        const auto id = f.element(kind, tags);
        // Zero stands for no reference. The reference node has to be added here, before the sheet
        // is compiled.
        const auto reference = sameColourAs.isEmpty() ? 0 : f.element(QStringLiteral("node"), {sameColourAs});
        Evaluation e{parseSheet(sheet), {}};
        e.style.compile(f.dataSet);

        const auto &layer = e.evaluate(f.get(id), 21.0);
        const auto iconDecl = layer.declaration(MapCSSProperty::IconImage);
        QVERIFY(iconDecl);
        // Resolves the declaration through the element, so fixed names and names taken from a tag
        // are checked in the same way.
        QCOMPARE(assetName(f.get(id), iconDecl), icon);
        // Copied before the reference is evaluated at the end, since that call refills the result
        // this layer belongs to.
        const auto iconColour = colorOf(layer, MapCSSProperty::IconColor);
        QVERIFY(iconColour.isValid());
        // A row gives a fixed colour, a reference, or neither. In the last case a valid colour is
        // all that is required.
        if (colour.isValid()) {
            QCOMPARE(iconColour, colour);
        }
        if (reference) {
            QCOMPARE(colorOf(e.evaluate(f.get(reference), 21.0), MapCSSProperty::IconColor), iconColour);
        }
    }

    void closedShopIsGrey_data() { themes_data(); }
    void closedShopIsGrey()
    {
        QFETCH(QString, sheet);
        Fixture f;
        // Both bakeries differ only in their hours. At noon the one open from 06:00 to 07:00 is
        // closed, the other is open.
        const auto early = f.node({QStringLiteral("shop=bakery"), QStringLiteral("opening_hours=Mo-Su 06:00-07:00")});
        const auto allDay = f.node({QStringLiteral("shop=bakery"), QStringLiteral("opening_hours=24/7")});
        MapData mapData;
        // The data set moves into the map data, so from here on the nodes are looked up by id in
        // ds and no longer through the fixture.
        mapData.setDataSet(std::move(f.dataSet));
        const auto &ds = mapData.dataSet();
        Evaluation e{parseSheet(sheet), {}};
        e.style.compile(ds);
        OpeningHoursCache openingHours;
        // The cache needs the map data and the time range before the first evaluation asks it for
        // a state.
        openingHours.setMapData(mapData);
        const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0));
        // A range of 1800 seconds, from 12:00 to 12:30, well clear of the early bakery's hours.
        openingHours.setTimeRange(noon, noon.addSecs(1800));

        const auto openColour = colorOf(e.evaluate(OSM::Element(ds.node(allDay)), 20.0, 0, &openingHours), MapCSSProperty::IconColor);
        const auto closedColour = colorOf(e.evaluate(OSM::Element(ds.node(early)), 20.0, 0, &openingHours), MapCSSProperty::IconColor);
        QVERIFY(openColour.isValid());
        QVERIFY(closedColour.isValid());
        QVERIFY(openColour != closedColour);
        // The exact grey is left to the theme; a saturation below 0.15 is enough to count as one.
        QVERIFY2(closedColour.hsvSaturationF() < 0.15, qPrintable(closedColour.name()));
        // without opening hours information every place counts as open
        QCOMPARE(colorOf(e.evaluate(OSM::Element(ds.node(early)), 20.0), MapCSSProperty::IconColor), openColour);
    }

    void platformOverlay_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("text"); // empty: no label
        QTest::addColumn<QColor>("shield");
        QTest::addColumn<QColor>("textColour");
        QTest::addColumn<double>("fontSize"); // NaN: not set
        // Marks rows in which the sheet must not set a font size. No real size could serve as such
        // a marker without hiding a mistake.
        const auto nan = std::nan("");
        // Platform labels start between zoom 16 and 17, section labels one step later, between 17
        // and 18.
        QTest::newRow("platform far") << QStringList{QStringLiteral("mx:platform=12")} << 16.0 << "" << QColor() << QColor() << nan;
        QTest::newRow("platform") << QStringList{QStringLiteral("mx:platform=12")} << 17.0 << "12" << QColor(0x1d99f3) << QColor(0xfcfcfc) << nan;
        QTest::newRow("platform close") << QStringList{QStringLiteral("mx:platform=12")} << 19.0 << "12" << QColor(0x1d99f3) << QColor(0xfcfcfc)
                                        << 16.0;
        QTest::newRow("platform arrival") << QStringList{QStringLiteral("mx:platform=12"), QStringLiteral("mx:arrival=1")} << 17.0 << "12"
                                          << QColor(0x16a085) << QColor(0xeff0f1) << nan;
        QTest::newRow("platform departure") << QStringList{QStringLiteral("mx:platform=3"), QStringLiteral("mx:departure=1")} << 18.0 << "3"
                                            << QColor(0xda4453) << QColor(0xeff0f1) << nan;
        // A departure tag of 0 counts as not set: the colours are those of a plain platform.
        QTest::newRow("platform deselected") << QStringList{QStringLiteral("mx:platform=3"), QStringLiteral("mx:departure=0")} << 18.0 << "3"
                                             << QColor(0x1d99f3) << QColor(0xfcfcfc) << nan;
        QTest::newRow("section far") << QStringList{QStringLiteral("mx:platform_section=A")} << 17.0 << "" << QColor() << QColor() << nan;
        // The small font applies at zoom 18 only; at 19 the section has no font size of its own
        // again.
        QTest::newRow("section") << QStringList{QStringLiteral("mx:platform_section=A")} << 18.0 << "A" << QColor(0x1d99f3) << QColor(0xfcfcfc)
                                 << 7.0;
        QTest::newRow("section close") << QStringList{QStringLiteral("mx:platform_section=A")} << 19.0 << "A" << QColor(0x1d99f3) << QColor(0xfcfcfc)
                                       << nan;
        QTest::newRow("section arrival") << QStringList{QStringLiteral("mx:platform_section=B"), QStringLiteral("mx:arrival=1")} << 18.0 << "B"
                                         << QColor(0x16a085) << QColor(0xeff0f1) << 7.0;
    }
    void platformOverlay()
    {
        QFETCH(QStringList, tags);
        QFETCH(double, zoom);
        QFETCH(QString, text);
        QFETCH(QColor, shield);
        QFETCH(QColor, textColour);
        QFETCH(double, fontSize);

        // The overlay must look the same in both themes and in the separate overlay sheet, so one
        // row is checked against all three.
        for (const auto sheet : {"veyla-light.mapcss", "veyla-dark.mapcss", "platform-overlay.mapcss"}) {
            Fixture f;
            const auto id = f.node(tags);
            Evaluation e{parseSheet(QString::fromLatin1(sheet)), {}};
            e.style.compile(f.dataSet);
            const auto &layer = e.evaluate(f.get(id), zoom);
            const auto textDecl = layer.declaration(MapCSSProperty::Text);
            // Below the first visible zoom there is no label to look at, so the loop goes on with
            // the next sheet.
            if (text.isEmpty()) {
                QVERIFY2(!textDecl, sheet);
                continue;
            }
            QVERIFY2(textDecl, sheet);
            // The text is usually the value of a tag, so it is resolved like an icon name.
            QCOMPARE(assetName(f.get(id), textDecl), text);
            QCOMPARE(colorOf(layer, MapCSSProperty::ShieldColor), shield);
            QCOMPARE(colorOf(layer, MapCSSProperty::TextColor), textColour);
            QCOMPARE(colorOf(layer, MapCSSProperty::ShieldCasingColor), QColor(0xfcfcfc));
            const auto size = layer.declaration(MapCSSProperty::FontSize);
            // QCOMPARE treats two NaN values as equal, unlike the == operator, so a size that is
            // missing as expected passes.
            QCOMPARE(size ? size->doubleValue() : std::nan(""), fontSize);
        }
    }

    void gates_data() { themes_data(); }
    void gates()
    {
        QFETCH(QString, sheet);
        Fixture f;
        // A gate with neither arrival nor departure tag, to be compared with the two marked ones
        // below.
        const auto gate = f.node({QStringLiteral("aeroway=gate"), QStringLiteral("ref=A12")});
        // the gate model's copy for gate A13 of a node serving A13 and A15
        const auto arrival = f.node(
            {QStringLiteral("aeroway=gate"), QStringLiteral("ref=A13;A15"), QStringLiteral("name=A13"), QStringLiteral("mx:arrival=1")});
        const auto departure = f.node({QStringLiteral("aeroway=gate"), QStringLiteral("ref=A14"), QStringLiteral("mx:departure=1")});
        Evaluation e{parseSheet(sheet), {}};
        e.style.compile(f.dataSet);

        // A plain gate is still unlabelled at zoom 17, where the arrival and departure gates
        // already have their shields.
        QVERIFY(!e.evaluate(f.get(gate), 17.0).declaration(MapCSSProperty::ShieldText));
        const auto yellow = colorOf(e.evaluate(f.get(gate), 18.0), MapCSSProperty::ShieldColor);
        QVERIFY(yellow.isValid());
        // Hue is an angle in degrees, so this accepts more than 35 and less than 55. The shade of
        // yellow may differ between the themes.
        QVERIFY(std::abs(yellow.hsvHue() - 45) < 10);
        // Reads the result left by the evaluation at zoom 18 above, so no other evaluation may
        // come in between.
        QCOMPARE(e.result[LayerSelectorKey()].declaration(MapCSSProperty::ShieldText)->keyValue(), QByteArray("ref"));
        QCOMPARE(colorOf(e.evaluate(f.get(arrival), 17.0), MapCSSProperty::ShieldColor), QColor(0x16a085));
        // The label must be the name A13, not the ref A13;A15, which would show both gates on one
        // shield. It reads the result of the line before.
        QCOMPARE(assetName(f.get(arrival), e.result[LayerSelectorKey()].declaration(MapCSSProperty::ShieldText)), QLatin1String("A13"));
        QCOMPARE(colorOf(e.evaluate(f.get(departure), 17.0), MapCSSProperty::ShieldColor), QColor(0xda4453));
    }

    // every icon and texture name the sheets produce on real data is a shipped resource
    void assetNamesResolve_data()
    {
        QTest::addColumn<QString>("file");
        for (const auto name : {"zuerich-hb.o5m", "berlin-hbf-indoor.o5m", "darmstadt-hbf.o5m", "dresden-apb.o5m"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void assetNamesResolve()
    {
        QFETCH(QString, file);
        OSM::DataSet dataSet;
        // Returns the error text, which is empty on success.
        const auto error = TestData::read(TestData::sharedFile(file), dataSet);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // Counts the uses per missing name, so that a name used by many elements is reported in a
        // single line.
        std::map<QString, int> missing;
        int icons = 0;
        int textures = 0;
        for (const auto sheet : {"veyla-light.mapcss", "veyla-dark.mapcss", "diagnostic.mapcss"}) {
            Evaluation e{parseSheet(QString::fromLatin1(sheet)), {}};
            e.style.compile(dataSet);
            // Runs for every element of the data set and captures by reference, so it must not be
            // kept beyond this pass of the loop, when the evaluation it uses is gone.
            const auto check = [&](OSM::Element element) {
                // Skips elements without tags, which saves two evaluations for each plain geometry
                // node.
                if (element.tagsBegin() == element.tagsEnd()) {
                    return;
                }
                for (const auto zoom : {18.0, 21.0}) {
                    // Evaluated as hovered, so that rules applying only in that state are covered
                    // as well.
                    e.evaluate(element, zoom, Hovered);
                    for (const auto &layer : e.result.results()) {
                        if (const auto decl = layer.declaration(MapCSSProperty::IconImage)) {
                            const auto name = assetName(element, decl);
                            // The name is empty if the declaration points to a tag the element
                            // does not have, and then there is no icon to look for.
                            if (!name.isEmpty()) {
                                ++icons;
                                // Icon names come without an extension, as many are plain tag
                                // values. Texture names below already include theirs.
                                if (!QFile::exists(QLatin1String(":/org.pellan.vantrel/assets/icons/") + name + QLatin1String(".svg"))) {
                                    ++missing[QLatin1String("icon ") + name];
                                }
                            }
                        }
                        if (const auto decl = layer.declaration(MapCSSProperty::FillImage)) {
                            ++textures;
                            // Textures are named by fixed strings in the sheet, so the element's
                            // tags are not consulted.
                            if (!QFile::exists(QLatin1String(":/org.pellan.vantrel/assets/textures/") + decl->stringValue())) {
                                ++missing[QLatin1String("texture ") + decl->stringValue()];
                            }
                        }
                    }
                }
            };
            OSM::forEach(dataSet, check);
        }
        // Printed before the checks, so that a failing run lists every missing name at once.
        for (const auto &[name, count] : missing) {
            qWarning() << "not a shipped asset:" << name << count;
        }
        // Without this the test would also pass if no rule matched and nothing had been looked up.
        // Textures are not required in the same way; their number is only logged.
        QVERIFY(icons > 0);
        QVERIFY(missing.empty());
        qDebug() << file << icons << "icon lookups," << textures << "texture lookups";
    }
};

// Colours and style declarations are plain values, so no window system is needed.
QTEST_GUILESS_MAIN(BuiltInStylesTest)

#include "tst_builtinstyles.moc"
