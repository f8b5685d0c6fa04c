// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <quick/amenitymodel.h>
#include <quick/osmelement.h>

#include "geofixture.h"
#include "testdata.h"

#include <QAbstractItemModelTester>
#include <QPointF>
#include <QSignalSpy>
#include <QTest>

using namespace Vantrel;

namespace {
using Fixture = TestData::GeoFixture;

// The leading colon makes this a Qt resource path that QFile::exists() can check. The trailing
// slash is needed because the tests append the bare icon name and ".svg".
constexpr const char *IconDir = ":/org.pellan.vantrel/assets/icons/";

// Turns "amenity=cafe|access=private" into the two tag strings that Fixture::node() takes. The
// separator is a bar because semicolons occur inside tag values, as in "amenity=sauna_bar;cafe".
QStringList tags(const QString &list)
{
    return list.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// a floor needs more than a few nodes to be kept
void addFloor(Fixture &f, const QString &level)
{
    // A square from -50 to 50 on both axes, so the nodes the tests place, up to (45, 45), lie
    // within it.
    f.rectangle(-50, -50, 50, 50, {QStringLiteral("indoor=room"), QLatin1String("level=") + level});
}

// Returns the first row with this name, or -1. A caller that passes -1 on to index() gets an
// invalid index, whose data is invalid too, so the comparison after it fails instead of reading
// another row.
int rowOf(const QAbstractItemModel &model, const QString &name)
{
    for (int i = 0; i < model.rowCount(); ++i) {
        if (model.index(i, 0).data(AmenityModel::NameRole).toString() == name) {
            return i;
        }
    }
    return -1;
}

// Collects one role in row order, so a single comparison covers both the content and the sorting.
// A row without a value gives an empty string, which is why expected lists contain QString() for
// unnamed places.
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList result;
    for (int i = 0; i < model.rowCount(); ++i) {
        result.push_back(model.index(i, 0).data(role).toString());
    }
    return result;
}

}

// Builds small maps with the fixture, hands them to AmenityModel and checks which places become
// rows and what their roles return. AmenitySortFilterProxyModel is then put on top to check
// sorting and filtering, including after the map is replaced. The last test repeats the main
// checks on real station data read from a file. Expected texts are English, so the default locale
// is fixed once at the start and no test changes it.
class AmenityModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void testClassification_data()
    {
        QTest::addColumn<QString>("tagList");
        // -1 means that the element must not appear in the model at all; the type name and icon of
        // such a row are not looked at.
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("icon"); // empty: the generic icon

        QTest::newRow("cafe") << "amenity=cafe" << int(AmenityModel::FoodGroup) << "Cafe"
                              << "cafe";
        QTest::newRow("bakery is food, typed as a shop") << "shop=bakery" << int(AmenityModel::FoodGroup) << "Bakery"
                                                         << "bakery";
        // The two tags are used for different things: amenity gives the group and the type name,
        // shop gives the icon.
        QTest::newRow("restaurant also a shop") << "amenity=restaurant|shop=deli" << int(AmenityModel::FoodGroup) << "Restaurant"
                                                << "deli";
        // the group rules compare whole values
        QTest::newRow("two types") << "amenity=cafe; bar" << int(AmenityModel::AmenityGroup) << "Cafe and Bar"
                                   << "";
        // The type name skips the unknown part and becomes "Cafe". The group rule sees the whole
        // string "sauna_bar;cafe", which is not "cafe", so the place does not count as food.
        QTest::newRow("unknown first type") << "amenity=sauna_bar;cafe" << int(AmenityModel::AmenityGroup) << "Cafe"
                                            << "";
        QTest::newRow("toilets") << "amenity=toilets" << int(AmenityModel::ToiletGroup) << "Toilets"
                                 << "toilets";
        QTest::newRow("pharmacy") << "amenity=pharmacy" << int(AmenityModel::HealthcareGroup) << "Pharmacy"
                                  << "pharmacy";
        QTest::newRow("hotel") << "tourism=hotel" << int(AmenityModel::AccommodationGroup) << "Hotel"
                               << "hotel";
        // The icon is called travel_agency although the tag value is travel_agent, so icon names
        // cannot be taken from the tag unchecked.
        QTest::newRow("travel agent") << "office=travel_agent" << int(AmenityModel::ShopGroup) << "Travel Agency"
                                      << "travel_agency";
        // The information tag decides: an office is listed, while a board, further down, is not.
        QTest::newRow("information office") << "tourism=information|information=office" << int(AmenityModel::AmenityGroup) << "Information"
                                            << "";

        // Access is checked independently of the type: the same cafe without the access tag is the
        // first row of this table.
        QTest::newRow("private") << "amenity=cafe|access=private" << -1 << ""
                                 << "";
        QTest::newRow("no access") << "shop=bakery|access=no" << -1 << ""
                                   << "";
        // In contrast to "sauna_bar;cafe" above, no part of the value is known, so there is no
        // type name to show and the element is left out.
        QTest::newRow("unknown type") << "amenity=sauna_bar" << -1 << ""
                                      << "";
        QTest::newRow("bench") << "amenity=bench" << -1 << ""
                               << "";
        QTest::newRow("vacant shop") << "shop=vacant" << -1 << ""
                                     << "";
        QTest::newRow("information board") << "tourism=information|information=board" << -1 << ""
                                           << "";
        // The value alone does not say what kind of office it is, so it is not enough for an
        // entry.
        QTest::newRow("government office without kind") << "office=government" << -1 << ""
                                                        << "";
        // Still listed with its group and type name, but with the generic icon.
        QTest::newRow("healthcare without layer rule") << "healthcare=doctor" << int(AmenityModel::HealthcareGroup) << "Doctor"
                                                       << "";
        // The name makes the difference between this row and the next: an unnamed park is skipped,
        // a named one is listed.
        QTest::newRow("unnamed park") << "leisure=park" << -1 << ""
                                      << "";
        QTest::newRow("named park") << "leisure=park|name=Rosengarten" << int(AmenityModel::AmenityGroup) << "Park"
                                    << "park";
    }
    void testClassification()
    {
        QFETCH(QString, tagList);
        QFETCH(int, group);
        QFETCH(QString, typeName);
        QFETCH(QString, icon);

        Fixture f;
        addFloor(f, QStringLiteral("0"));
        f.node(1, 1, tags(tagList));
        AmenityModel model;
        model.setMapData(f.mapData());
        // The floor is part of the map as well, so zero rows also shows that the room itself does
        // not become an entry.
        if (group < 0) {
            QCOMPARE(model.rowCount(), 0);
            return;
        }
        QCOMPARE(model.rowCount(), 1);
        const auto idx = model.index(0, 0);
        QCOMPARE(idx.data(AmenityModel::GroupRole).toInt(), group);
        QCOMPARE(idx.data(AmenityModel::TypeNameRole).toString(), typeName);
        // Only checks that there is a text for the group; testRoles() compares the wording for one
        // of them.
        QVERIFY(!idx.data(AmenityModel::GroupNameRole).toString().isEmpty());
        const auto source = idx.data(AmenityModel::IconSourceRole).toString();
        // The exact path is compared only if the icon exists in the resources of this binary. A
        // row with an icon name but no such file passes through neither branch.
        if (!icon.isEmpty() && QFile::exists(QLatin1String(IconDir) + icon + QLatin1String(".svg"))) {
            QCOMPARE(source, QLatin1String(IconDir) + icon + QLatin1String(".svg"));
        } else if (icon.isEmpty()) {
            // The generic icon may be one of the bundled files or the themed name, so both forms
            // are accepted.
            QVERIFY(source.startsWith(QLatin1String(IconDir)) || source == QLatin1String("map-symbolic"));
        }
    }

    void testRoles()
    {
        Fixture f;
        addFloor(f, QStringLiteral("0"));
        // There is no plain name tag, so "Beiz" has to come from loc_name. Operator and brand are
        // both set to see which one becomes the fallback name, and one of the three cuisines is
        // unknown.
        const auto id = f.node(10, 20,
                               {QStringLiteral("amenity=restaurant"), QStringLiteral("loc_name=Beiz"),
                                QStringLiteral("cuisine=pizza;unheard_of;italian"), QStringLiteral("operator=Op"), QStringLiteral("brand=Brand"),
                                QStringLiteral("opening_hours=Mo-Fr 08:00-18:00")});
        // an icon name without a resource file
        f.node(1, 1, {QStringLiteral("shop=antiques"), QStringLiteral("name=Bulk")});
        // Kept in a variable because the node is looked up in this data again below and compared
        // with the element the model returns.
        const auto data = f.mapData();
        AmenityModel model;
        // Attached before the data is set, so it also watches the reset. In QtTest mode a
        // violation of the model rules fails the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMapData(data);
        QCOMPARE(model.rowCount(), 2);

        const auto row = rowOf(model, QStringLiteral("Beiz"));
        QVERIFY(row >= 0);
        const auto idx = model.index(row, 0);
        const auto e = data.dataSet().node(id);
        QVERIFY(e);
        QCOMPARE(idx.data(AmenityModel::ElementRole).value<OSMElement>().element(), OSM::Element(e));
        // The point holds longitude in x and latitude in y, the reverse of the latitude-first
        // order of OSM::Coordinate.
        const auto pos = idx.data(AmenityModel::CoordinateRole).toPointF();
        QCOMPARE(pos.x(), e->coordinate.lonF());
        QCOMPARE(pos.y(), e->coordinate.latF());
        QCOMPARE(idx.data(AmenityModel::LevelRole).toInt(), 0);
        // "unheard_of" is dropped from the middle of the list and leaves no gap.
        QCOMPARE(idx.data(AmenityModel::CuisineRole).toString(), QStringLiteral("Pizza and Italian"));
        // The brand wins over the operator "Op".
        QCOMPARE(idx.data(AmenityModel::FallbackNameRole).toString(), QStringLiteral("Brand"));
        QCOMPARE(idx.data(AmenityModel::OpeningHoursRole).toString(), QStringLiteral("Mo-Fr 08:00-18:00"));
        QCOMPARE(idx.data(AmenityModel::GroupNameRole).toString(), QStringLiteral("Food & Drinks"));

        const auto bulk = model.index(rowOf(model, QStringLiteral("Bulk")), 0);
        QCOMPARE(bulk.data(AmenityModel::GroupRole).toInt(), int(AmenityModel::ShopGroup));
        QCOMPARE(bulk.data(AmenityModel::TypeNameRole).toString(), QStringLiteral("Antiques"));
        // With no resource file for its icon, the shop gets a themed icon name instead of a path
        // that leads nowhere.
        QCOMPARE(bulk.data(AmenityModel::IconSourceRole).toString(), QStringLiteral("map-symbolic"));

        // No role has this number; the result has to be an invalid QVariant, not an empty string.
        QVERIFY(!idx.data(Qt::UserRole + 100).isValid());
        // The model has rows 0 and 1 only.
        QVERIFY(!model.index(5, 0).data(AmenityModel::NameRole).isValid());
        QVERIFY(!QModelIndex().data(AmenityModel::NameRole).isValid());
        // The model is a flat list, so a valid index has no children.
        QCOMPARE(model.rowCount(idx), 0);

        const auto names = model.roleNames();
        QCOMPARE(names.value(AmenityModel::NameRole), "name");
        QCOMPARE(names.value(AmenityModel::OpeningHoursRole), "openingHours");
        // Exactly the model's own roles: Qt's default names such as "display" are not included. A
        // new role has to be counted here.
        QCOMPARE(names.size(), 11);
    }

    void testSeveralLevels()
    {
        Fixture f;
        for (const auto level : {"1", "-1", "2"}) {
            addFloor(f, QLatin1String(level));
        }
        // On three floors at once; together with "Up" that would make four rows if places were
        // listed once per floor.
        f.node(1, 1, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Everywhere"), QStringLiteral("level=1;-1;2")});
        f.node(2, 2, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Up"), QStringLiteral("level=2")});
        AmenityModel model;
        model.setMapData(f.mapData());
        QCOMPARE(model.rowCount(), 2);
        const auto row = rowOf(model, QStringLiteral("Everywhere"));
        QVERIFY(row >= 0);
        // Levels are stored as ten times the floor number. The floor closest to 0 is expected, and
        // 1 and -1 are equally close, so 10 and -10 both pass while 20 would fail.
        QCOMPARE(std::abs(model.index(row, 0).data(AmenityModel::LevelRole).toInt()), 10);
        QCOMPARE(model.index(rowOf(model, QStringLiteral("Up")), 0).data(AmenityModel::LevelRole).toInt(), 20);
    }

    void testMapDataChanges()
    {
        Fixture f;
        addFloor(f, QStringLiteral("0"));
        f.node(1, 1, {QStringLiteral("amenity=cafe")});
        // Built once, so that both setMapData() calls below receive the same data.
        const auto data = f.mapData();

        AmenityModel model;
        QSignalSpy changed(&model, &AmenityModel::mapDataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QCOMPARE(model.rowCount(), 0);
        model.setMapData(data);
        // Setting the same data again must do nothing; the counts of 1 below cover both calls.
        model.setMapData(data);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        // An empty map is a real change: it clears the rows and signals again.
        model.setMapData({});
        QCOMPARE(changed.size(), 2);
        QCOMPARE(model.rowCount(), 0);
    }

    void testOutsideBoundingBox()
    {
        Fixture f;
        addFloor(f, QStringLiteral("0"));
        f.node(1, 1, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Inside")});
        f.node(40, 40, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Border")});
        f.node(45, 45, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Outside")});
        auto data = f.mapData();
        // The fixture numbers its nodes in sequence, so one before the last is "Border". Adding
        // another node after "Outside" would shift this.
        const auto border = data.dataSet().node(f.lastId - 1)->coordinate;
        // The corner of the box is exactly the position of "Border", which has to count as inside:
        // the edge is inclusive. "Outside" lies beyond it on both axes.
        data.setBoundingBox(OSM::BoundingBox(OSM::Coordinate(47.0, 8.0), border));
        AmenityModel model;
        model.setMapData(data);
        // The model itself does not sort by name, otherwise "Border" would come first; sorting is
        // left to the proxy.
        QCOMPARE(column(model, AmenityModel::NameRole), QStringList({QStringLiteral("Inside"), QStringLiteral("Border")}));
    }

    void testProxy()
    {
        Fixture f;
        addFloor(f, QStringLiteral("0"));
        f.node(1, 1, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Zebra")});
        f.node(1, 2, {QStringLiteral("amenity=cafe")}); // sorts as "Cafe"
        f.node(1, 3, {QStringLiteral("amenity=restaurant"), QStringLiteral("name=Alpha"), QStringLiteral("cuisine=italian")});
        f.node(1, 4, {QStringLiteral("amenity=fast_food"), QStringLiteral("name=Delta"), QStringLiteral("brand=Kafi Kette")});
        f.node(1, 5, {QStringLiteral("shop=books"), QStringLiteral("name=Aardvark Books")});
        f.node(1, 6, {QStringLiteral("amenity=toilets")});
        AmenityModel model;
        model.setMapData(f.mapData());

        AmenitySortFilterProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&model);
        // Sorted by group first: "Aardvark Books" follows all food places, and the toilets come
        // last. Within food the unnamed cafe sorts by its type name, "Cafe", and so lands between
        // "Alpha" and "Delta".
        QCOMPARE(column(proxy, AmenityModel::NameRole),
                 QStringList({QStringLiteral("Alpha"), QString(), QStringLiteral("Delta"), QStringLiteral("Zebra"), QStringLiteral("Aardvark Books"),
                              QString()}));

        QSignalSpy spy(&proxy, &AmenitySortFilterProxyModel::filterStringChanged);
        proxy.setFilterString(QStringLiteral("caf"));
        // Setting the same filter again must not signal a second time.
        proxy.setFilterString(QStringLiteral("caf"));
        QCOMPARE(spy.size(), 1);
        // Neither row has "caf" in its name; both are found by their type name. "Kafi Kette" does
        // not match.
        QCOMPARE(column(proxy, AmenityModel::NameRole), QStringList({QString(), QStringLiteral("Zebra")}));

        proxy.setFilterString(QStringLiteral("CAFÉ")); // the type name "Cafe"
        QCOMPARE(column(proxy, AmenityModel::NameRole), QStringList({QString(), QStringLiteral("Zebra")}));
        // The umlaut is only in the filter, so accents are removed from the search text too and
        // not just from the places.
        proxy.setFilterString(QStringLiteral("aardvärk"));
        QCOMPARE(column(proxy, AmenityModel::NameRole), QStringList({QStringLiteral("Aardvark Books")}));

        // Found through the cuisine, regardless of case.
        proxy.setFilterString(QStringLiteral("ITAL"));
        QCOMPARE(column(proxy, AmenityModel::NameRole), QStringList({QStringLiteral("Alpha")}));
        // This word is only in the brand of "Delta", so the fallback name is searched as well.
        proxy.setFilterString(QStringLiteral("kafi"));
        QCOMPARE(column(proxy, AmenityModel::NameRole), QStringList({QStringLiteral("Delta")}));
        // The tag is shop=books and the name has no "shops" in it, so the match has to come from a
        // displayed text such as the group name.
        proxy.setFilterString(QStringLiteral("shops"));
        QCOMPARE(column(proxy, AmenityModel::NameRole), QStringList({QStringLiteral("Aardvark Books")}));
        // The toilets have no name to compare, so the row count is checked instead.
        proxy.setFilterString(QStringLiteral("toilet"));
        QCOMPARE(proxy.rowCount(), 1);
        proxy.setFilterString(QStringLiteral("nothing like this"));
        QCOMPARE(proxy.rowCount(), 0);
        proxy.setFilterString(QString());
        QCOMPARE(proxy.rowCount(), 6);

        // a new map keeps the order
        Fixture g;
        addFloor(g, QStringLiteral("0"));
        g.node(1, 1, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Omega")});
        g.node(1, 2, {QStringLiteral("amenity=cafe"), QStringLiteral("name=Beta")});
        g.node(1, 3, {QStringLiteral("amenity=toilets"), QStringLiteral("name=Alpha")});
        // The proxy is not touched: it has to sort again by itself when its source resets. "Beta"
        // moves before "Omega", and the toilets stay last although "Alpha" is first in the
        // alphabet.
        model.setMapData(g.mapData());
        QCOMPARE(column(proxy, AmenityModel::NameRole), QStringList({QStringLiteral("Beta"), QStringLiteral("Omega"), QStringLiteral("Alpha")}));
    }

    void testZuerich_data()
    {
        // The ids need 64 bits: 4424600900 is greater than 4294967295, the largest unsigned 32-bit
        // number.
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("fallbackName");
        QTest::addColumn<QString>("cuisine");
        QTest::addColumn<QString>("icon");

        QTest::newRow("cafe") << qint64(4424600900) << "Cafe Oscar" << int(AmenityModel::FoodGroup) << "Cafe" << 0 << "Candrian Catering"
                              << ""
                              << "cafe";
        // Floor -1 is expected as -10. The icon is "coffee" while the type stays "Cafe", similar
        // to the restaurant with a deli above.
        QTest::newRow("cafe and shop") << qint64(4424939168) << "Tchibo" << int(AmenityModel::FoodGroup) << "Cafe" << -10 << "Tchibo"
                                       << ""
                                       << "coffee";
        QTest::newRow("bakery") << qint64(4424664342) << "Bakery Bakery" << int(AmenityModel::FoodGroup) << "Bakery" << -20 << ""
                                << ""
                                << "bakery";
        // The cuisine text adds to the type here: "Coffee Shop" comes from the cuisine, "Cafe"
        // remains the type name.
        QTest::newRow("coffee shop") << qint64(4833061544) << "Starbucks" << int(AmenityModel::FoodGroup) << "Cafe" << -20 << "Starbucks"
                                     << "Coffee Shop"
                                     << "cafe";
        QTest::newRow("toilets") << qint64(4424615154) << "McClean Hygienecenter Zürich" << int(AmenityModel::ToiletGroup) << "Toilets" << -10
                                 << "Mc Clean AG"
                                 << ""
                                 << "toilets";
        // As in testSeveralLevels(), one row is expected, at the floor closest to 0.
        QTest::newRow("on three floors") << qint64(693318643) << "Bachmann" << int(AmenityModel::FoodGroup) << "Cafe" << 0 << "Bachmann"
                                         << ""
                                         << "confectionery"; // shop=pastry
    }
    void testZuerich()
    {
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(int, group);
        QFETCH(QString, typeName);
        QFETCH(int, level);
        QFETCH(QString, fallbackName);
        QFETCH(QString, cuisine);
        QFETCH(QString, icon);

        // This function runs once per data row; the static keeps the file from being read and
        // processed again each time.
        static const MapData data = [] {
            OSM::DataSet ds;
            TestData::read(TestData::sharedFile(QStringLiteral("zuerich-hb.o5m")), ds);
            MapData d;
            // The data set is moved to avoid copying it; ds must not be used after this.
            d.setDataSet(std::move(ds));
            return d;
        }();
        // Makes a file that could not be read fail here, rather than later as a node that was not
        // found.
        QVERIFY(!data.isEmpty());
        AmenityModel model;
        model.setMapData(data);
        QVERIFY(model.rowCount() > 100);

        int row = -1;
        for (int i = 0; i < model.rowCount(); ++i) {
            const auto e = model.index(i, 0).data(AmenityModel::ElementRole).value<OSMElement>().element();
            // OSM ids are unique only within one element type, so a way or relation could have the
            // same number as the node.
            if (e.type() == OSM::Type::Node && e.id() == id) {
                // Fails on a second hit, so a place on several floors must not be listed twice.
                QCOMPARE(row, -1);
                row = i;
            }
        }
        QVERIFY(row >= 0);
        const auto idx = model.index(row, 0);
        QCOMPARE(idx.data(AmenityModel::NameRole).toString(), name);
        QCOMPARE(idx.data(AmenityModel::GroupRole).toInt(), group);
        QCOMPARE(idx.data(AmenityModel::TypeNameRole).toString(), typeName);
        QCOMPARE(idx.data(AmenityModel::LevelRole).toInt(), level);
        QCOMPARE(idx.data(AmenityModel::FallbackNameRole).toString(), fallbackName);
        QCOMPARE(idx.data(AmenityModel::CuisineRole).toString(), cuisine);
        QCOMPARE(idx.data(AmenityModel::IconSourceRole).toString(), QLatin1String(IconDir) + icon + QLatin1String(".svg"));
        // Applies to all rows of the table, so a place added there needs opening hours in the
        // data.
        QVERIFY(!idx.data(AmenityModel::OpeningHoursRole).toString().isEmpty());

        AmenitySortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        // Without a filter the proxy must not drop anything.
        QCOMPARE(proxy.rowCount(), model.rowCount());
        int lastGroup = 0;
        for (int i = 0; i < proxy.rowCount(); ++i) {
            const auto g = proxy.index(i, 0).data(AmenityModel::GroupRole).toInt();
            // The numeric values of the groups are their sort order, so they may only stay equal
            // or grow from row to row.
            QVERIFY(g >= lastGroup);
            lastGroup = g;
        }
        // "Cafe Oscar" is searched as "cafe". This has to find something, at least the place
        // itself, but not everything.
        proxy.setFilterString(name.left(4).toLower());
        QVERIFY(proxy.rowCount() > 0);
        QVERIFY(proxy.rowCount() < model.rowCount());
    }
};

// Icons are compared as path strings and never loaded, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(AmenityModelTest)

#include "tst_amenitymodel.moc"
