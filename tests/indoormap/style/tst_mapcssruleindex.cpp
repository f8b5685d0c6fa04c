// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Evaluation through the tag index must give exactly what trying every rule in order gives.

#include "mapcsstestutil.h"

#include "testdata.h"

#include <indoormap/scene/openinghourscache.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssrule.h>
#include <indoormap/style/mapcssstate.h>

#include <osm/io.h>

#include <QTest>

using namespace Vantrel;
using namespace MapCSSTest;

namespace {
// the plain algorithm: classify, then every rule in order
void evaluateEveryRule(const MapCSSStyle &style, const OSM::DataSet &dataSet, MapCSSState state, MapCSSResult &result)
{
    // The same result object is reused across elements and evaluations. Starting from empty keeps
    // the previous element's declarations and classes out, because the rules below build on what
    // is already stored in it.
    result.clear();
    // The state arrives by value, so the object type set here does not reach the caller. The
    // indexed run therefore has to classify the element itself, and a wrong classification there
    // shows up as a difference too.
    switch (state.element.type()) {
    case OSM::Type::Null:
        break;
    case OSM::Type::Node:
        state.objectType = ObjectType::Node;
        break;
    case OSM::Type::Way:
        // A closed way counts as line and area at once unless area=yes settles it. Any other
        // value, area=no included, leaves it at LineOrArea.
        state.objectType = !state.element.way()->isClosed()           ? ObjectType::Line
            : state.element.tagValue(dataSet.tagKey("area")) == "yes" ? ObjectType::Area
                                                                      : ObjectType::LineOrArea;
        break;
    case OSM::Type::Relation:
        state.objectType = state.element.tagValue(dataSet.tagKey("type")) == "multipolygon" ? ObjectType::Area : ObjectType::Relation;
        break;
    }
    // Order matters: a later rule can override a property, and a class test sees only the classes
    // set by rules before it.
    for (const auto &rule : style.rules()) {
        rule->evaluate(state, result);
    }
}

// Turns a result into text so that two results can be compared and a mismatch printed. Layers keep
// their order in the result, so the same layers in a different order also count as a difference.
QString describe(const MapCSSResult &result)
{
    QString text;
    for (const auto &layer : result.results()) {
        text += QStringLiteral("[%1 flags %2%3%4%5:")
                    .arg(QString::fromUtf8(layer.layerSelector().isNull() ? "default" : layer.layerSelector().name()))
                    .arg(int(layer.hasAreaProperties()))
                    .arg(int(layer.hasLineProperties()))
                    .arg(int(layer.hasLabelProperties()))
                    .arg(int(layer.hasExtrudeProperties()));
        // A declaration is identified by its address as well as its property. Both results must
        // therefore come from the same style object, and two rules that set equal values still
        // count as different.
        for (const auto decl : layer.declarations()) {
            text += QStringLiteral(" %1@%2").arg(int(decl->property())).arg(quintptr(decl), 0, 16);
        }
        for (const auto cls : layer.classes()) {
            text += QStringLiteral(" .") + QString::fromUtf8(cls.name());
        }
        for (const auto &tag : layer.tags()) {
            text += QStringLiteral(" %1=%2").arg(QString::fromUtf8(tag.key.isNull() ? "(null)" : tag.key.name()), QString::fromUtf8(tag.value));
        }
        text += QLatin1Char(']');
    }
    return text;
}

struct Evaluation {
    double zoom;
    int flags;
    bool openingHours;
};
// The zooms lie on both sides of the z18 bounds used below and exactly on one: 16.5 fits |z-18 but
// not |z18-, while 18.0 fits |z18- but not |z-18.
constexpr Evaluation Evaluations[] = {{16.5, NoPseudoClass, false}, {18.0, Hovered, true}, {19.5, NoPseudoClass, true}, {21.0, Active, false}};

// number of elements whose indexed result differs from the plain one; prints the first few
int compareAllElements(const MapCSSStyle &style, const OSM::DataSet &dataSet)
{
    OpeningHoursCache cache;
    // The range runs overnight, so opening hours of 08:00-20:00 do not overlap it at all.
    cache.setTimeRange(QDateTime(QDate(2026, 3, 1), QTime(22, 0)), QDateTime(QDate(2026, 3, 2), QTime(7, 0)));
    MapCSSResult indexed;
    MapCSSResult plain;
    int differences = 0;
    // untagged elements differ only in their type: a sample of them is enough, and most nodes are untagged
    int untaggedLeft[3] = {100, 100, 100};
    const auto check = [&](OSM::Element element) {
        // The type minus one is the array index, which relies on node, way and relation being
        // numbered 1 to 3 and on no null element arriving. The counter drops only for untagged
        // elements; the 100th still passes and the 101st finds 0 and returns.
        if (element.tagsBegin() == element.tagsEnd() && untaggedLeft[int(element.type()) - 1]-- <= 0) {
            return;
        }
        for (const auto &e : Evaluations) {
            MapCSSState state;
            state.element = element;
            state.zoomLevel = e.zoom;
            state.state = e.flags;
            state.openingHours = e.openingHours ? &cache : nullptr;
            // The plain run has to come first: it works on a copy, whereas the indexed run below
            // moves the state away.
            evaluateEveryRule(style, dataSet, state, plain);
            style.evaluate(std::move(state), indexed);
            const auto expected = describe(plain);
            const auto actual = describe(indexed);
            // The count goes up once per differing evaluation, so one element can add up to four.
            // Only the first five are printed, but counting goes on.
            if (expected != actual && ++differences <= 5) {
                qWarning() << "element" << element.id() << "zoom" << e.zoom << "flags" << e.flags << "\n  expected" << expected << "\n  actual  "
                           << actual;
            }
        }
    };
    OSM::forEach(dataSet, check);
    return differences;
}
}

class MapCSSRuleIndexTest : public QObject
{
    Q_OBJECT
private:
    SheetDir m_dir;

private Q_SLOTS:
    void testRealStation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("zuerich light") << QStringLiteral("zuerich-hb.o5m") << QStringLiteral("veyla-light.mapcss");
        QTest::newRow("berlin dark") << QStringLiteral("berlin-hbf-indoor.o5m") << QStringLiteral("veyla-dark.mapcss");
        QTest::newRow("dresden diagnostic") << QStringLiteral("dresden-apb.o5m") << QStringLiteral("diagnostic.mapcss");
        QTest::newRow("dresden input filter") << QStringLiteral("dresden-apb.o5m") << QStringLiteral("input-filter.mapcss");
    }

    void testRealStation()
    {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        OSM::DataSet dataSet;
        const auto error = TestData::read(TestData::sharedFile(file), dataSet);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        MapCSSParser parser;
        auto style = parser.parse(QStringLiteral(":/org.pellan.vantrel/assets/css/") + sheet);
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        // Compiling ties the style to the keys of one data set, so it has to follow the reading of
        // the file.
        style.compile(dataSet);
        QCOMPARE(compareAllElements(style, dataSet), 0);
    }

    // the cases where skipping a selector could change the outcome
    void testOrderSensitiveRules()
    {
        Fixture f;
        f.element(QStringLiteral("node"), {QStringLiteral("amenity=toilets"), QStringLiteral("opening_hours=off"), QStringLiteral("name=WC")});
        f.element(QStringLiteral("node"), {QStringLiteral("amenity=cafe"), QStringLiteral("opening_hours=Mo-Su 08:00-20:00")});
        f.element(QStringLiteral("node"), {QStringLiteral("shop=kiosk"), QStringLiteral("level=-1")});
        f.element(QStringLiteral("closed"), {QStringLiteral("indoor=room"), QStringLiteral("area=yes"), QStringLiteral("ref=12")});
        f.element(QStringLiteral("closed"), {QStringLiteral("indoor=corridor"), QStringLiteral("area=no")});
        f.element(QStringLiteral("line"), {QStringLiteral("highway=steps"), QStringLiteral("level=0;1")});
        f.element(QStringLiteral("relation"), {QStringLiteral("type=multipolygon"), QStringLiteral("indoor=area")});
        f.element(QStringLiteral("relation"), {QStringLiteral("type=route")});
        // Without tags there is nothing to look this node up by, yet rules free of tag conditions
        // still apply, such as *|z-18 at zoom 16.5.
        f.element(QStringLiteral("node"), {});

        // Many rules here depend on something other than a present tag. The room gets .static from
        // the first rule, and only then can *.static[ref] give it a width. No element has
        // unknown_key, so [unknown_key!=x] holds through absence, and a lookup by that key alone
        // would lose the rule. [ref=12.0] compares as a number and so accepts ref=12.
        auto sheet = QByteArray(R"(
node[amenity=toilets], area[indoor=room], line[highway] { set .static; color: #ff0000; }
*.static[ref] { width: 2; }
*.static::hover { color: #00ff00; }
area.static[unknown_key=1]::marker { text: ref; }
node[amenity=cafe]::label, node[amenity=toilets]::label, *[shop]::label, *[shop=kiosk] { text: name; set .labelled; }
*.labelled[mx:closed] { opacity: 0.5; }
*[!mx:closed][amenity] { opacity: 0.9; }
*[unknown_key!=x][amenity] { z-index: 3; }
*[unknown_key=x], *[railway=platform] { z-index: 4; }
*[level<0] { set layer = -1; }
*[ref>=12][ref<13] { set layer = 2; }
*[ref=12.0] { set marker = "yes"; }
way[indoor]:hovered, relation[indoor]:active { fill-color: #0000ff; }
line[area=no] { dashes: 1, 2; }
area|z18-[indoor=corridor] { fill-opacity: 0.3; }
*|z-18 { text-color: #111111; }
relation { extrude: 3; }
canvas { fill-color: #ffffff; }
node[amenity=toilets] node[name] { color: #123456; }
)");
        MapCSSParser parser;
        auto style = parser.parse(m_dir.write(QStringLiteral("order.mapcss"), sheet));
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        style.compile(f.dataSet);
        QCOMPARE(compareAllElements(style, f.dataSet), 0);
    }
};

QTEST_GUILESS_MAIN(MapCSSRuleIndexTest)

#include "tst_mapcssruleindex.moc"
