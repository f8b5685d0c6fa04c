// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "decimalcommalocale.h"
#include "mapcsstestutil.h"

#include <indoormap/style/mapcsscondition.h>
#include <indoormap/style/mapcssopeninghours.h>
#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssrule.h>
#include <indoormap/style/mapcssselector.h>
#include <indoormap/style/mapcssstate.h>
#include <indoormap/scene/openinghourscache.h>

#include <QTest>

using namespace Vantrel;
using namespace MapCSSTest;

// Most tests follow one path: fill a Fixture with elements, parse a small sheet, compile it
// against the fixture's data set, evaluate one element and inspect the result by layer. Compiling
// has to come after the elements are added, since keys are resolved against what the data set
// knows at that moment.
class MapCSSStyleTest : public QObject
{
    Q_OBJECT
private:
    SheetDir m_dir;

    // A parse error is only logged and the style is returned regardless, so a broken sheet shows
    // up through the caller's own checks. QVERIFY2 does not fit here because it leaves the
    // function with a plain return.
    MapCSSStyle parse(const QByteArray &sheet)
    {
        MapCSSParser parser;
        auto style = parser.parse(m_dir.write(QStringLiteral("test.mapcss"), sheet));
        if (parser.hasError()) {
            qWarning() << parser.errorMessage();
        }
        return style;
    }

    // The object type is left unset because evaluate() derives it from the element. No source of
    // opening hours is set either; tests that need one add it to the returned state.
    static MapCSSState stateFor(OSM::Element e, double zoom = 0.0, int flags = NoPseudoClass)
    {
        MapCSSState state;
        state.element = e;
        state.zoomLevel = zoom;
        state.state = flags;
        return state;
    }

private Q_SLOTS:
    void testMatch_data()
    {
        QTest::addColumn<QByteArray>("selector");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("match");

        // The match argument stands before zoom and flags so that those two can have defaults. The
        // values must still be streamed in the order of the columns above, with match last.
        const auto row = [](const char *name, const char *selector, const char *kind, const QStringList &tags, bool match, double zoom = 0.0,
                            int flags = 0) {
            QTest::newRow(name) << QByteArray(selector) << QString::fromLatin1(kind) << tags << zoom << flags << match;
        };

        // object types and the way/relation classification
        row("node on node", "node", "node", {}, true);
        row("node on way", "node", "line", {}, false);
        row("way on closed way", "way", "closed", {}, true);
        row("area on closed way", "area", "closed", {}, true);
        // Together with the row above, this shows that a closed way without an area tag is both a
        // line and an area.
        row("line on closed way", "line", "closed", {}, true);
        row("line on closed way area=yes", "line", "closed", {QStringLiteral("area=yes")}, false);
        row("area on closed way area=yes", "area", "closed", {QStringLiteral("area=yes")}, true);
        // area=no does not take the area meaning away; only area=yes narrows a closed way down,
        // and then to area.
        row("area on closed way area=no", "area", "closed", {QStringLiteral("area=no")}, true);
        row("area on open way", "area", "line", {}, false);
        row("line on open way", "line", "line", {}, true);
        row("area on multipolygon", "area", "relation", {QStringLiteral("type=multipolygon")}, true);
        row("area on route", "area", "relation", {QStringLiteral("type=route")}, false);
        row("relation on multipolygon", "relation", "relation", {QStringLiteral("type=multipolygon")}, true);
        row("relation on route", "relation", "relation", {QStringLiteral("type=route")}, true);
        row("unknown type matches all", "bogus", "relation", {}, true);
        row("star", "*", "line", {}, true);
        row("canvas never an element", "canvas", "node", {}, false);

        // conditions
        row("key set", "*[railway]", "node", {QStringLiteral("railway=rail")}, true);
        row("key set missing", "*[railway]", "node", {QStringLiteral("name=x")}, false);
        row("key not set", "*[!roof:shape]", "node", {QStringLiteral("roof:shape=flat")}, false);
        row("key not set missing", "*[!roof:shape]", "node", {QStringLiteral("name=x")}, true);
        // The element itself has just name=x, while railway=rail goes to a second node. The key is
        // thus known to the data set but absent from the element, unlike the later row where no
        // element has it at all.
        row("not equal, element without the tag", "*[railway!=platform_edge]", "node", {QStringLiteral("name=x"), QStringLiteral("railway=rail")},
            true);
        row("not equal other tag", "*[railway!=platform_edge]", "node", {QStringLiteral("railway=rail")}, true);
        row("not equal same", "*[railway!=platform_edge]", "node", {QStringLiteral("railway=platform_edge")}, false);
        row("not equal key unknown to data set", "*[railway!=platform_edge]", "node", {QStringLiteral("name=x")}, true);
        row("equal string", "*[name=Foo]", "node", {QStringLiteral("name=Foo")}, true);
        row("equal string is case sensitive", "*[name=Foo]", "node", {QStringLiteral("name=foo")}, false);
        row("equal quoted", "*[name=\"Foo Bar\"]", "node", {QStringLiteral("name=Foo Bar")}, true);
        // An unquoted number in the sheet compares by value, so 0 equals the text 0.0. A value
        // that is no number, such as off, fails the equality and fulfils the inequality, as the
        // next two rows show.
        row("equal numeric", "*[mx:realtime_status=0]", "node", {QStringLiteral("mx:realtime_status=0.0")}, true);
        row("equal numeric non-number", "*[mx:realtime_status=0]", "node", {QStringLiteral("mx:realtime_status=off")}, false);
        row("not equal numeric non-number", "*[mx:realtime_status!=0]", "node", {QStringLiteral("mx:realtime_status=off")}, true);
        row("less than", "*[layer<0]", "node", {QStringLiteral("layer=-1")}, true);
        row("less than equal value", "*[layer<0]", "node", {QStringLiteral("layer=0")}, false);
        row("less than non-number", "*[layer<0]", "node", {QStringLiteral("layer=abc")}, false);
        // layer=-1 would match, but it sits on the other node. A missing tag must not be treated
        // as a number below zero.
        row("less than missing", "*[layer<0]", "node", {QStringLiteral("name=x"), QStringLiteral("layer=-1")}, false);
        row("greater or equal", "*[level>=1]", "node", {QStringLiteral("level=1")}, true);
        row("less or equal negative", "*[level<=-1.5]", "node", {QStringLiteral("level=-2")}, true);
        row("greater than range value", "*[mx:remaining_range>5000]", "node", {QStringLiteral("mx:remaining_range=5000.5")}, true);
        row("fractions on both sides", "*[width>2.25]", "line", {QStringLiteral("width=2.5")}, true);
        row("fraction below", "*[width<2.75]", "line", {QStringLiteral("width=2.5")}, true);
        // The whole value has to be a number. Reading just the leading 2 would also give false
        // here, but reading 2,5 as two and a half would wrongly match.
        row("decimal comma is no number", "*[width>2]", "line", {QStringLiteral("width=2,5")}, false);
        row("two conditions", "*[amenity=parking][access=private]", "node", {QStringLiteral("amenity=parking"), QStringLiteral("access=private")},
            true);
        row("two conditions one fails", "*[amenity=parking][access=private]", "node",
            {QStringLiteral("amenity=parking"), QStringLiteral("access=yes")}, false);
        // With no source of opening hours nothing counts as closed, so the plain test fails and
        // its negation holds whatever the tag says.
        row("closed without cache", "*[mx:closed]", "node", {QStringLiteral("opening_hours=Mo off")}, false);
        row("not closed without cache", "*[!mx:closed]", "node", {QStringLiteral("opening_hours=Mo off")}, true);

        // zoom ranges, upper bound exclusive
        row("zoom from below", "node|z18-", "node", {}, false, 17.9);
        // The lower bound belongs to the range, so 18.0 matches z18-, whereas 19.0 no longer
        // matches z-19.
        row("zoom from", "node|z18-", "node", {}, true, 18.0);
        row("zoom to", "node|z-19", "node", {}, true, 18.99);
        row("zoom to bound", "node|z-19", "node", {}, false, 19.0);
        row("zoom range", "node|z17-20", "node", {}, true, 19.5);
        // A lone number is not short for an open range: z18 does not match even at exactly 18.0.
        row("zoom single number", "node|z18", "node", {}, false, 18.0);

        // pseudo classes
        row("hovered unset", "node:hovered", "node", {}, false);
        row("hovered set", "node:hovered", "node", {}, true, 0.0, Hovered);
        row("active by hovered", "node:active", "node", {}, false, 0.0, Hovered);
        // The unknown pseudo class is dropped instead of failing the selector, so the node matches
        // with no flags set.
        row("unknown pseudo class ignored", "node:visited", "node", {}, true);
    }

    // Each row gets its own data set and a sheet with one rule. Whether the selector matched is
    // read from the presence of the opacity declaration in the default layer.
    void testMatch()
    {
        QFETCH(QByteArray, selector);
        QFETCH(QString, kind);
        QFETCH(QStringList, tags);
        QFETCH(double, zoom);
        QFETCH(int, flags);
        QFETCH(bool, match);

        Fixture f;
        // tags listed after the first "name=x" only register the key in the data set
        const auto nameIndex = tags.indexOf(QStringLiteral("name=x"));
        // With {name=x, layer=-1} the element receives name=x alone and an extra node receives
        // layer=-1. Without name=x in the list, all tags go to the element and no extra node is
        // made.
        QStringList elementTags = nameIndex >= 0 ? tags.mid(0, nameIndex + 1) : tags;
        if (nameIndex >= 0) {
            f.node(tags.mid(nameIndex + 1));
        }
        const auto id = f.element(kind, elementTags);

        auto style = parse(selector + " { opacity: 0.5; }");
        QVERIFY(!style.isEmpty());
        // This has to wait until the extra node is in as well, or the key it registers would still
        // be unknown to the style.
        style.compile(f.dataSet);
        MapCSSResult result;
        style.evaluate(stateFor(f.get(id), zoom, flags), result);
        // A null pointer means that no rule set the property. The selectors in the table name no
        // layer, so the default one, with its null key, is the place to look.
        QCOMPARE(result[LayerSelectorKey()].declaration(MapCSSProperty::Opacity) != nullptr, match);
    }

    // the same matches where the C library writes "2,5"
    void testMatchIgnoresLocale_data() { testMatch_data(); }
    void testMatchIgnoresLocale()
    {
        // The object has to stay alive while testMatch() runs, as both parsing the sheet and
        // comparing tag values convert numbers. A conversion that followed such a locale would
        // stop at the dot, reading 2.5 as 2 and failing width>2.25, and would accept 2,5 as a
        // number.
        const TestSupport::DecimalCommaLocale locale;
        if (!locale.isActive()) {
            QSKIP(TestSupport::DecimalCommaLocale::MissingMessage);
        }
        testMatch();
    }

    void testClosedWithCache_data()
    {
        QTest::addColumn<QByteArray>("selector");
        QTest::addColumn<QString>("openingHours");
        QTest::addColumn<bool>("match");
        QTest::newRow("closed, always off") << QByteArray("*[mx:closed]") << QStringLiteral("opening_hours=off") << true;
        QTest::newRow("closed, always open") << QByteArray("*[mx:closed]") << QStringLiteral("opening_hours=24/7") << false;
        QTest::newRow("not closed, always off") << QByteArray("*[!mx:closed]") << QStringLiteral("opening_hours=off") << false;
        QTest::newRow("not closed, always open") << QByteArray("*[!mx:closed]") << QStringLiteral("opening_hours=24/7") << true;
        // An empty value behaves like a missing tag: there is no expression to judge, so the
        // element does not count as closed.
        QTest::newRow("closed, empty value") << QByteArray("*[mx:closed]") << QStringLiteral("opening_hours=") << false;
        QTest::newRow("closed, no tag") << QByteArray("*[mx:closed]") << QStringLiteral("name=x") << false;
    }

    void testClosedWithCache()
    {
        QFETCH(QByteArray, selector);
        QFETCH(QString, openingHours);
        QFETCH(bool, match);
        Fixture f;
        // This extra node keeps opening_hours known to the data set even in the row whose element
        // has only name=x. That row then tests a missing tag and not an unknown key.
        f.node({QStringLiteral("opening_hours=24/7")});
        const auto id = f.node({openingHours});
        auto style = parse(selector + " { opacity: 0.5; }");
        style.compile(f.dataSet);
        OpeningHoursCache cache;
        cache.setTimeRange(QDateTime(QDate(2026, 3, 2), QTime(10, 0)), QDateTime(QDate(2026, 3, 2), QTime(12, 0)));
        auto state = stateFor(f.get(id));
        // The state holds a plain pointer, so the cache has to outlive the evaluation.
        state.openingHours = &cache;
        MapCSSResult result;
        style.evaluate(std::move(state), result);
        QCOMPARE(result[LayerSelectorKey()].declaration(MapCSSProperty::Opacity) != nullptr, match);
    }

    void testClosedAsksItsSource()
    {
        // whatever answers for opening hours is asked with the element and its expression, only
        // where the test reaches an expression, and its answer decides
        struct Answers : MapCSSOpeningHours {
            // The answer depends on the expression alone, which keeps the test independent of any
            // clock: off is closed, and the weekday hours count as open whatever the time.
            bool isClosed(OSM::Element element, const QByteArray &expression) const override
            {
                asked.emplace_back(element.id(), expression);
                return expression == "off";
            }
            // It is mutable because isClosed() is const and still has to record the call.
            mutable std::vector<std::pair<OSM::Id, QByteArray>> asked;
        };
        Fixture f;
        const auto closed = f.node({QStringLiteral("opening_hours=off")});
        const auto open = f.node({QStringLiteral("opening_hours=Mo-Fr 08:00-18:00")});
        const auto untagged = f.node({QStringLiteral("name=x")});
        auto style = parse("node[mx:closed] { opacity: 0.5; }");
        style.compile(f.dataSet);
        const Answers answers;
        MapCSSResult result;
        // The state is built anew in every round since evaluate() takes it by move, while the
        // result object is reused and must not keep the opacity of the first node.
        for (const auto id : {closed, open, untagged}) {
            auto state = stateFor(f.get(id));
            state.openingHours = &answers;
            style.evaluate(std::move(state), result);
            QCOMPARE(result[LayerSelectorKey()].declaration(MapCSSProperty::Opacity) != nullptr, id == closed);
        }
        // The comparison covers order and number of calls too: one question for each node with an
        // expression, and none for the untagged one.
        const std::vector<std::pair<OSM::Id, QByteArray>> expected{{closed, "off"}, {open, "Mo-Fr 08:00-18:00"}};
        QCOMPARE(answers.asked, expected);
    }

    // The rule is put together by hand from selector, declaration and rule objects, each handed on
    // by move to its new owner. The local pointers are empty afterwards and must not be used
    // again.
    void testBothPseudoClasses()
    {
        // the grammar takes one pseudo class per selector; several are a flag set
        Fixture f;
        const auto id = f.node();
        MapCSSStyle style;
        auto selector = std::make_unique<MapCSSBasicSelector>();
        selector->objectType = ObjectType::Node;
        selector->pseudoClass = Active | Hovered;
        auto decl = std::make_unique<MapCSSDeclaration>(MapCSSDeclaration::PropertyDeclaration);
        // The second argument is the length of the name, 7 characters for opacity, and has to
        // change along with it.
        decl->setPropertyName("opacity", 7);
        decl->setDoubleValue(1.0);
        auto rule = std::make_unique<MapCSSRule>();
        rule->setSelector(std::move(selector));
        rule->addDeclaration(std::move(decl));
        style.addRule(std::move(rule));
        style.compile(f.dataSet);
        MapCSSResult result;
        // One shared flag is enough: a selector asking for both matches when the state is just
        // active or just hovered. With no flag set it does not match, hence the expectation of
        // flags != 0.
        for (const int flags : {int(NoPseudoClass), int(Active), int(Hovered), Active | Hovered}) {
            style.evaluate(stateFor(f.get(id), 0.0, flags), result);
            QCOMPARE(result[LayerSelectorKey()].declaration(MapCSSProperty::Opacity) != nullptr, flags != 0);
        }
        // Writing the style back lists both flags, although the parser itself would not read two
        // in one selector.
        QCOMPARE(written(style), QByteArray("node:active:hovered\n{\n    opacity: 1;\n}\n\n"));
    }

    // Overriding works property by property. The second rule replaces the red with green but
    // leaves the width of 2 from the first, and the node rule leaves the way alone.
    void testLaterRuleWins()
    {
        Fixture f;
        const auto id = f.way({QStringLiteral("highway=service")}, false);
        auto style = parse("way { color: #ff0000; width: 2; }\nway[highway] { color: #00ff00; }\nnode { color: #0000ff; }");
        style.compile(f.dataSet);
        MapCSSResult result;
        style.evaluate(stateFor(f.get(id)), result);
        QCOMPARE(result.results().size(), 1u);
        const auto &layer = result[LayerSelectorKey()];
        QCOMPARE(layer.declaration(MapCSSProperty::Color)->colorValue(), QColor(0, 255, 0));
        QCOMPARE(layer.declaration(MapCSSProperty::Width)->doubleValue(), 2.0);
        QVERIFY(layer.hasLineProperties());
        QVERIFY(!layer.hasAreaProperties());
        QVERIFY(!layer.hasLabelProperties());
        const auto &decls = layer.declarations();
        // Declarations in a result are ordered by property, not by the order of the rules that set
        // them.
        QVERIFY(std::is_sorted(decls.begin(), decls.end(), [](auto a, auto b) {
            return a->property() < b->property();
        }));
    }

    // Classes belong to one layer. The third rule sets .elevator in the default layer, so the
    // fourth finds it there and adds the text, while the same class test in ::road fails.
    void testLayersAndClasses()
    {
        Fixture f;
        const auto elevator = f.way({QStringLiteral("highway=elevator"), QStringLiteral("name=Lift"), QStringLiteral("mx:realtime_status=0")}, true);
        const auto room = f.way({QStringLiteral("indoor=room")}, true);
        auto style = parse("area[name]:hovered::hover { color: #f67400; width: 4px; }\n"
                           "area.elevator { fill-color: #ff0000; }\n"
                           "area[highway=elevator] { set .elevator; set .amenity; set .elevator; }\n"
                           "area.elevator[mx:realtime_status=0] { text: name; }\n"
                           "area.elevator::road { text: ref; }\n"
                           "*.unused { text: ref; }\n"
                           "node::unused { text: ref; }\n");
        style.compile(f.dataSet);
        MapCSSResult result;

        // The hovered flag and the name tag are both needed for the first rule, which is what
        // brings the hover layer into the result.
        style.evaluate(stateFor(f.get(elevator), 20.0, Hovered), result);
        const auto hover = style.layerKey("hover");
        const auto road = style.layerKey("road");
        QVERIFY(!hover.isNull());
        QVERIFY(!road.isNull());
        // An unknown name gives the null key, which is also the key of the default layer. A caller
        // has to check isNull() first, or it would read the default layer by mistake.
        QCOMPARE(style.layerKey("nope"), LayerSelectorKey());
        // first touched order: hover, default (class test), road (class test that fails)
        QCOMPARE(result.results().size(), 3u);
        QCOMPARE(result.results()[0].layerSelector(), hover);
        QCOMPARE(result.results()[1].layerSelector(), LayerSelectorKey());
        QCOMPARE(result.results()[2].layerSelector(), road);
        // A layer can be present without any declaration, so its presence in the results does not
        // show that a rule applied to it.
        QVERIFY(result.results()[2].declarations().empty());
        QVERIFY(!result.results()[2].hasLabelProperties());

        const auto &def = result[LayerSelectorKey()];
        // the class set after the first class test does not retroactively apply
        QVERIFY(!def.declaration(MapCSSProperty::FillColor));
        QCOMPARE(def.declaration(MapCSSProperty::Text)->keyValue(), QByteArray("name"));
        QVERIFY(def.hasClass(style.classKey("elevator")));
        QVERIFY(def.hasClass(style.classKey("amenity")));
        // The sheet sets .elevator twice, yet it is stored once: two entries for elevator and
        // amenity, kept sorted.
        QCOMPARE(def.classes().size(), 2u);
        QVERIFY(std::is_sorted(def.classes().begin(), def.classes().end()));
        QCOMPARE(result.results()[0].declaration(MapCSSProperty::Width)->unit(), MapCSSDeclaration::Pixels);

        // the const lookup of an unused layer does not make it active
        const auto &constResult = std::as_const(result);
        // The key exists because the sheet names this layer, but its one rule is for nodes and so
        // left no layer behind for the way.
        const auto unknown = style.layerKey("unused");
        QVERIFY(!unknown.isNull());
        QVERIFY(constResult[unknown].declarations().empty());
        QCOMPARE(result.results().size(), 3u);

        // evaluating another element recycles the layers and leaves nothing behind
        style.evaluate(stateFor(f.get(room), 20.0), result);
        QCOMPARE(result.results().size(), 2u); // default and road, both touched by class tests only
        for (const auto &layer : result.results()) {
            QVERIFY(layer.declarations().empty());
            QVERIFY(layer.classes().empty());
        }
    }

    // Three of the four selectors match this way, two of them in the default layer. The
    // declarations are applied once per layer, which leaves two layers with one width and one
    // class each.
    void testUnionGroupsByLayer()
    {
        Fixture f;
        const auto id = f.way({QStringLiteral("highway=service")}, false);
        auto style = parse("way[highway=service]::road, way[highway], line, node { width: 3; set .road; }");
        style.compile(f.dataSet);
        MapCSSResult result;
        style.evaluate(stateFor(f.get(id)), result);
        QCOMPARE(result.results().size(), 2u);
        const auto road = style.layerKey("road");
        // The ::road selector comes first in the union, so its layer is touched first.
        QCOMPARE(result.results()[0].layerSelector(), road);
        for (const auto &layer : result.results()) {
            QCOMPARE(layer.declaration(MapCSSProperty::Width)->doubleValue(), 3.0);
            QCOMPARE(layer.classes().size(), 1u);
        }
        // written back member by member in group order
        QCOMPARE(written(style), QByteArray("way[highway=service]::road,\nway[highway],\nline,\nnode\n{\n    width: 3;\n    set .road;\n}\n\n"));
    }

    // The last part, line[highway=steps], would match this way by itself. The chain in front makes
    // the whole selector fail, and not even an empty layer is left in the result.
    void testChainedSelectorNeverMatches()
    {
        Fixture f;
        const auto id = f.way({QStringLiteral("highway=steps")}, false);
        auto style = parse("relation line[highway=steps] { color: #ff0000; }");
        style.compile(f.dataSet);
        MapCSSResult result;
        style.evaluate(stateFor(f.get(id)), result);
        QVERIFY(result.results().empty());
        // The chain survives being written back. The colour comes out with its alpha value in
        // front, so #ff0000 turns into #ffff0000.
        QCOMPARE(written(style), QByteArray("relation line[highway=steps]\n{\n    color: #ffff0000;\n}\n\n"));
    }

    // The first data set knows only building and layer. Of the five tags set by the sheet, layer
    // gets its own entry, and group, level, flag and never_seen all fall on the null key and share
    // one, hence two entries.
    void testTagOverrides()
    {
        Fixture f;
        const auto id = f.way({QStringLiteral("building=yes"), QStringLiteral("layer=3")}, true);
        auto style = parse("area[building] { set layer=0; set group = \"amenity\"; set level = -1.5; set flag; set never_seen = 1; }");
        style.compile(f.dataSet);
        MapCSSResult result;
        style.evaluate(stateFor(f.get(id)), result);
        const auto &layer = result[LayerSelectorKey()];
        // The override is stored in the layer and replaces the element's own layer=3 for readers
        // of the result.
        QCOMPARE(layer.tagValue(f.dataSet.tagKey("layer")), QByteArray("0"));
        // keys the data set does not know end up under the null key, where no reader finds them
        QCOMPARE(layer.tagValue(f.dataSet.tagKey("building")), QByteArray());
        QCOMPARE(layer.tags().size(), 2u);
        // Entries are sorted by key, and the null key comes first.
        QVERIFY(layer.tags().front().key.isNull());

        Fixture g;
        const auto id2 = g.node({QStringLiteral("group=x"), QStringLiteral("level=0"), QStringLiteral("flag=x"), QStringLiteral("layer=1")});
        // The same style can be compiled again for another data set, which resolves its keys anew.
        // This second set knows group, level, flag and layer.
        style.compile(g.dataSet);
        style.evaluate(stateFor(g.get(id2)), result);
        const auto &layer2 = result[LayerSelectorKey()];
        QVERIFY(layer2.tags().empty()); // area selector, node
        const auto id3 = g.way({QStringLiteral("building=yes")}, true);
        // Adding the way has brought the building key into the data set after the last compile.
        // Without compiling again, the selector would still treat that key as unknown.
        style.compile(g.dataSet);
        style.evaluate(stateFor(g.get(id3)), result);
        const auto &layer3 = result[LayerSelectorKey()];
        QCOMPARE(layer3.tagValue(g.dataSet.tagKey("group")), QByteArray("amenity"));
        QCOMPARE(layer3.tagValue(g.dataSet.tagKey("level")), QByteArray("-1.5"));
        // A tag set without a value reads as empty, just like one that is absent, but it still has
        // an entry of its own.
        QCOMPARE(layer3.tagValue(g.dataSet.tagKey("flag")), QByteArray());
        // Four keys are known now, and never_seen alone is left for the null key: 4 + 1 = 5.
        QCOMPARE(layer3.tags().size(), 5u);
    }

    void testCanvas_data()
    {
        QTest::addColumn<int>("floorLevel");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("ground") << 0 << 18.0 << QColor(0xfc, 0xfc, 0xfc);
        QTest::newRow("above") << 10 << 18.0 << QColor(0xef, 0xf7, 0xff);
        // Floor levels are given in tenths and cut to whole levels towards zero: 5 becomes 0, 10
        // becomes 1, and -5 becomes 0, not -1. Half levels thus get the colour of the ground
        // floor.
        QTest::newRow("half above") << 5 << 18.0 << QColor(0xfc, 0xfc, 0xfc);
        QTest::newRow("half below truncates to 0") << -5 << 18.0 << QColor(0xfc, 0xfc, 0xfc);
        QTest::newRow("below") << -10 << 18.0 << QColor(0xff, 0xfa, 0xef);
        // Level -2 also satisfies level<0, but the zoomed rule comes later in the sheet and wins.
        // It needs both the level and a zoom of at least 21.
        QTest::newRow("two below, zoomed in") << -20 << 21.0 << QColor(0, 0, 0);
    }

    // Canvas rules are evaluated without an element, and level is taken from the state's floor
    // level. The rules for canvas[name] and *[level<0] must stay out; otherwise the rows below
    // ground would turn red.
    void testCanvas()
    {
        QFETCH(int, floorLevel);
        QFETCH(double, zoom);
        QFETCH(QColor, fill);
        auto style = parse("canvas { fill-color: #fcfcfc; text-color: #31363b; set .x; }\n"
                           "canvas[level>0] { fill-color: #eff7ff; }\n"
                           "canvas[level<0], node { fill-color: #fffaef; }\n"
                           "canvas|z21-[level=-2] { fill-color: #000000; }\n"
                           "canvas[name] { fill-color: #ff0000; }\n"
                           "*[level<0] { fill-color: #ff0000; }\n");
        // An empty data set is enough: the level condition works although no element has such a
        // tag.
        style.compile(OSM::DataSet());
        MapCSSResult result;
        MapCSSState state;
        state.floorLevel = floorLevel;
        state.zoomLevel = zoom;
        style.evaluateCanvas(state, result);
        QCOMPARE(result.results().size(), 1u);
        const auto &layer = result[LayerSelectorKey()];
        QCOMPARE(layer.declaration(MapCSSProperty::FillColor)->colorValue(), fill);
        QCOMPARE(layer.declaration(MapCSSProperty::TextColor)->colorValue(), QColor(0x31, 0x36, 0x3b));
        // The first rule applies and sets .x, yet evaluating the canvas leaves no class in the
        // result.
        QVERIFY(layer.classes().empty());
    }

    // Runs against the sheet from the resources, so editing its background colours or its hover
    // rule for areas means adapting the expectations here.
    void testLightSheet()
    {
        const auto fileName = QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-light.mapcss");
        if (!QFile::exists(fileName)) {
            QSKIP("no light sheet in the resources");
        }
        MapCSSParser parser;
        auto style = parser.parse(fileName);
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));

        Fixture f;
        const auto hall = f.way({QStringLiteral("indoor=area"), QStringLiteral("name=Hall"), QStringLiteral("level=0")}, true);
        style.compile(f.dataSet);
        MapCSSResult result;
        for (const auto &[floorLevel, color] : {std::pair{10, "#eff7ff"}, std::pair{0, "#fcfcfc"}, std::pair{-10, "#fffaef"}}) {
            MapCSSState state;
            state.floorLevel = floorLevel;
            state.zoomLevel = 19.0;
            style.evaluateCanvas(state, result);
            const auto fill = result[LayerSelectorKey()].declaration(MapCSSProperty::FillColor);
            // The pointer is checked before it is used, so a sheet without a background for some
            // level fails the test instead of crashing it.
            QVERIFY(fill);
            QCOMPARE(fill->colorValue(), QColor::fromString(QLatin1String(color)));
        }

        // hovering a named area adds an outline in its own layer
        const auto hover = style.layerKey("hover");
        QVERIFY(!hover.isNull());
        style.evaluate(stateFor(f.get(hall), 19.0), result);
        // The check looks for line properties in the hover layer and not for the layer itself, as
        // a class test may touch a layer without adding anything to it.
        QVERIFY(std::none_of(result.results().begin(), result.results().end(), [hover](const auto &layer) {
            return layer.layerSelector() == hover && layer.hasLineProperties();
        }));
        style.evaluate(stateFor(f.get(hall), 19.0, Hovered), result);
        QVERIFY(std::any_of(result.results().begin(), result.results().end(), [hover](const auto &layer) {
            return layer.layerSelector() == hover && layer.hasLineProperties();
        }));
    }

    // The values are read straight from the parsed rule, with no compile or evaluation. The
    // declarations therefore stand in the order of the sheet, and the indices below follow it.
    void testDeclarationValues()
    {
        auto style = parse("node {\n"
                           "  icon-color: \"red\";\n"
                           "  color: rgba(1, 0.5, 0, 0.5);\n"
                           "  linecap: bogus;\n"
                           "  linejoin: miter;\n"
                           "  casing-linecap: round;\n"
                           "  text-transform: uppercase;\n"
                           "  font-weight: bold;\n"
                           "  text-position: center;\n"
                           "  z-index: -1000.7;\n"
                           "  text: \"a\\\"b\\\\c\\nd\\q\";\n"
                           "}\n");
        QCOMPARE(style.rules().size(), 1u);
        const auto &decls = style.rules()[0]->declarations();
        // All ten are kept, including the linecap with an unknown value.
        QCOMPARE(decls.size(), 10u);
        QCOMPARE(decls[0]->colorValue(), QColor(Qt::red));
        // Colour parts are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, for
        // green and alpha alike.
        QCOMPARE(decls[1]->colorValue(), QColor(255, 127, 0, 127));
        // An unknown word falls back to the flat cap.
        QCOMPARE(decls[2]->capStyle(), Qt::FlatCap);
        QCOMPARE(decls[3]->joinStyle(), Qt::MiterJoin);
        QCOMPARE(decls[4]->capStyle(), Qt::RoundCap);
        // Cap and join are read from the same keyword, so round yields a value for either,
        // whichever property it was written for.
        QCOMPARE(decls[4]->joinStyle(), Qt::RoundJoin);
        QCOMPARE(decls[5]->capitalizationStyle(), QFont::AllUppercase);
        QVERIFY(decls[6]->isBoldStyle());
        QVERIFY(!decls[6]->isItalicStyle());
        QCOMPARE(decls[7]->textPosition(), MapCSSDeclaration::Center);
        // The fraction is cut towards zero: -1000.7 becomes -1000, not -1001.
        QCOMPARE(decls[8]->intValue(), -1000);
        // Quote, backslash and newline escapes are resolved, while the unknown \q keeps its
        // backslash.
        QCOMPARE(decls[9]->stringValue(), QStringLiteral("a\"b\\c\nd\\q"));
        QCOMPARE(decls[9]->propertyFlags(), int(LabelProperty));
    }
};

QTEST_GUILESS_MAIN(MapCSSStyleTest)

#include "tst_mapcssstyle.moc"
