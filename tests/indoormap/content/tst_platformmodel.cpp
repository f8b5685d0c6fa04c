// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/overlaysource.h>
#include <indoormap/content/platformmodel.h>

#include "geofixture.h"
#include "testdata.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace Vantrel;

namespace {
using Fixture = TestData::GeoFixture;

// Rail 3 (IFOPT ch:1), Rail 7, Rail 12 with sections A-E, Subway 7
MapData station()
{
    // Coordinates go to the fixture as plain offsets, so the four platforms lie in parallel strips
    // along its second axis: 0 to 6, 20 to 26, 40 to 46 and 60 to 66. Two of them share the ref 7
    // and differ only in their train and subway tags, so a match by name alone would be ambiguous.
    Fixture f;
    f.rectangle(-50, 0, 50, 6, {QStringLiteral("railway=platform"), QStringLiteral("ref=3"), QStringLiteral("ref:IFOPT=ch:1")});
    f.rectangle(-50, 20, 50, 26, {QStringLiteral("railway=platform"), QStringLiteral("ref=7"), QStringLiteral("train=yes")});
    f.rectangle(-50, 60, 50, 66, {QStringLiteral("railway=platform"), QStringLiteral("ref=7"), QStringLiteral("subway=yes")});
    std::vector<OSM::Id> outline{f.node(-50, 40)};
    for (const auto *s : {"A", "B", "C", "D", "E"}) {
        // The growing outline also serves as the counter. It already holds one corner when A is
        // added, so A lands at -60 + 20 * 1 = -40, B at -20, C at 0, D at 20 and E at 40, all on
        // the edge between the corners at -50 and 50.
        outline.push_back(
            f.node(-60 + 20.0 * static_cast<double>(outline.size()), 40, {QStringLiteral("railway:platform:section=") + QLatin1String(s)}));
    }
    // Repeating the first node id at the end closes the way, which is what makes it an area rather
    // than a line.
    outline.insert(outline.end(), {f.node(50, 40), f.node(50, 46), f.node(-50, 46), outline.front()});
    f.way(outline, {QStringLiteral("railway=platform"), QStringLiteral("ref=12")});
    return f.mapData();
}

// A role that holds no OSM::Element yields a default-constructed one here, because that is what
// QVariant::value() returns on a type mismatch.
OSM::Element element(const QAbstractItemModel &model, const QModelIndex &index)
{
    return model.data(index, PlatformModel::ElementRole).value<OSM::Element>();
}

// names of the sections whose labels carry @p tag = "1"
QString marked(const PlatformModel &model, int row, const char *tag)
{
    // The result joins the names of the marked sections in row order, so marks on B, D and E read
    // "BDE". An empty result means that there is no row, that the platform has no sections, or
    // that each section is explicitly tagged "0".
    QString result;
    if (row < 0) {
        return result;
    }
    const auto parent = model.index(row, 0);
    for (int i = 0; i < model.rowCount(parent); ++i) {
        const auto idx = model.index(i, 0, parent);
        const auto value = element(model, idx).tagValue(tag);
        if (value == "1") {
            result += idx.data().toString();
        } else if (value != "0") {
            // A section with neither "1" nor "0" makes the whole answer "untagged", so an expected
            // empty string also proves that the unmarked sections carry their "0".
            return QStringLiteral("untagged");
        }
    }
    return result;
}

// The mode is part of the string because the name alone can't tell the two platforms 7 apart: they
// read "7/1" and "7/3". A negative row means that nothing matched.
QString describeRow(const PlatformModel &model, int row)
{
    if (row < 0) {
        return QStringLiteral("none");
    }
    const auto idx = model.index(row, 0);
    return idx.data().toString() + QLatin1Char('/') + QString::number(idx.data(PlatformModel::TransportModeRole).toInt());
}
}

// Runs PlatformModel against a small built station and a real one, checking which row a platform
// request lands on and which tags the labels carry afterwards. Top-level rows are platforms and
// their children are sections. Matching results arrive through the event loop, so after a
// selection or new map data the tests wait for platformIndexChanged before they read a row. The
// file-local helpers turn a row or its section marks into short strings that can be compared in
// one step.
class PlatformModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The mode column holds the number that testMatching() casts to Platform::Mode, and the row
    // column uses the format of describeRow(). The sections column lists the names expected to be
    // marked "1", for arrival and departure alike.
    void testMatching_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("ifopt");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("sections");
        QTest::newRow("rail 7") << "7" << 1 << ""
                                << "7/1"
                                << "";
        QTest::newRow("subway 7") << "7" << 3 << ""
                                  << "7/3"
                                  << "";
        // The name fits two platforms but the mode fits neither of them, and a wrong mode is not
        // accepted as a fallback.
        QTest::newRow("tram 7") << "7" << 4 << ""
                                << "none"
                                << "";
        QTest::newRow("range") << "12 A-C" << 1 << ""
                               << "12/1"
                               << "ABC";
        QTest::newRow("no space") << "12B" << 1 << ""
                                  << "12/1"
                                  << "B";
        QTest::newRow("list") << "12 B,D-E" << 1 << ""
                              << "12/1"
                              << "BDE";
        // A range that covers all five sections counts as the whole platform, so none is marked,
        // just as for the plain "12" below.
        QTest::newRow("all sections") << "12 A-E" << 1 << ""
                                      << "12/1"
                                      << "";
        QTest::newRow("whole platform") << "12" << 1 << ""
                                        << "12/1"
                                        << "";
        // A section part that can't be used doesn't spoil the platform match: C-A still finds
        // platform 12 but marks no section.
        QTest::newRow("reversed range") << "12 C-A" << 1 << ""
                                        << "12/1"
                                        << "";
        QTest::newRow("leading word") << "Gleis 12 B" << 1 << ""
                                      << "12/1"
                                      << "";
        // Neither the name 99 nor mode 4 fits platform 3, so this row can only be found through
        // its IFOPT.
        QTest::newRow("ifopt first") << "99" << 4 << "ch:1"
                                     << "3/1"
                                     << "";
        // An IFOPT that no platform has falls back to name and mode instead of ending the search.
        QTest::newRow("unknown ifopt") << "7" << 1 << "ch:2"
                                       << "7/1"
                                       << "";
        QTest::newRow("empty") << "" << 1 << ""
                               << "none"
                               << "";
    }
    void testMatching()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(QString, ifopt);
        QFETCH(QString, row);
        QFETCH(QString, sections);

        PlatformModel model;
        model.setMapData(station());
        QCOMPARE(model.rowCount(), 4);
        // Setting the map data triggers a notification of its own, even without a selection. It
        // has to be waited for here, or the next wait could end on it before the selection has
        // been matched.
        QSignalSpy indexSpy(&model, &PlatformModel::platformIndexChanged);
        QVERIFY(indexSpy.wait());

        // start from another selection, so that moving away from it is checked too
        model.setArrivalPlatform(QStringLiteral("12 D"), Platform::Rail);
        // Arrival and departure start on different sections, D and E, so a mark left behind in
        // either tag would show up in the comparisons below.
        model.setDeparturePlatform(QStringLiteral("12 E"), Platform::Rail);
        QVERIFY(indexSpy.wait());

        Platform request;
        request.setName(name);
        request.setMode(static_cast<Platform::Mode>(mode));
        request.setIfopt(ifopt);
        model.setArrivalPlatform(request);
        model.setDeparturePlatform(request);
        // Clearing after both setters leaves only what the event loop delivers. The zero wait then
        // runs pending events once more, so a second notification would raise the count: two
        // changes in a row must be reported by one signal.
        indexSpy.clear();
        QVERIFY(indexSpy.wait());
        QTest::qWait(0);
        QCOMPARE(indexSpy.size(), 1);

        QCOMPARE(describeRow(model, model.arrivalPlatformRow()), row);
        // Both directions got the same request, so they must agree on the row, including the
        // negative row when nothing matches.
        QCOMPARE(model.departurePlatformRow(), model.arrivalPlatformRow());
        QCOMPARE(marked(model, model.arrivalPlatformRow(), "mx:arrival"), sections);
        QCOMPARE(marked(model, model.arrivalPlatformRow(), "mx:departure"), sections);
        for (int i = 0; i < model.rowCount(); ++i) {
            const auto idx = model.index(i, 0);
            const bool selected = i == model.arrivalPlatformRow();
            QCOMPARE(idx.data(PlatformModel::ArrivalPlatformRole).toBool(), selected);
            QCOMPARE(idx.data(PlatformModel::DeparturePlatformRole).toBool(), selected);
            const auto tag = element(model, idx).tagValue("mx:arrival");
            // The selected platform is tagged "1". Platform 12 in row 2 held the earlier selection
            // and must read "0" once it is not the match, while the other unselected platforms
            // have no such tag value.
            QCOMPARE(tag, QByteArray(selected ? "1" : i == 2 ? "0" : ""));
        }
        // the previously selected sections lost their marks
        if (model.arrivalPlatformRow() != 2) {
            QCOMPARE(marked(model, 2, "mx:arrival"), QString());
        }
    }

    void testStructure()
    {
        PlatformModel model;
        // The tester listens to the model's signals and checks its consistency on each change, so
        // it has to exist before the first data is set.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.isEmpty());
        QSignalSpy dataSpy(&model, &PlatformModel::mapDataChanged);
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        const auto data = station();
        model.setMapData(data);
        // Setting the same data again must be a no-op: both spies still count one signal, and
        // views keep their state.
        model.setMapData(data);
        QCOMPARE(dataSpy.size(), 1);
        QCOMPARE(resetSpy.size(), 1);
        QVERIFY(!model.isEmpty());

        const auto platform12 = model.index(2, 0);
        QCOMPARE(platform12.data().toString(), QLatin1String("12"));
        QCOMPARE(model.rowCount(platform12), 5);
        const auto sectionC = model.index(2, 0, platform12);
        QCOMPARE(sectionC.data().toString(), QLatin1String("C"));
        // Sections are the lowest level of the tree. They point back to their platform, have no
        // rows of their own, and refuse to create an index below themselves.
        QCOMPARE(model.parent(sectionC), platform12);
        QCOMPARE(model.rowCount(sectionC), 0);
        QVERIFY(!model.index(0, 0, sectionC).isValid());
        // Lines belong to the platform, so a section returns an invalid QVariant rather than an
        // empty list.
        QVERIFY(!sectionC.data(PlatformModel::LinesRole).isValid());
        QCOMPARE(sectionC.data(PlatformModel::LevelRole).toInt(), 0);
        QCOMPARE(element(model, sectionC).tagValue("mx:platform_section"), QByteArray("C"));
        QCOMPARE(element(model, platform12).tagValue("mx:platform"), QByteArray("12"));
        // By OSM convention negative ids stand for objects that are not in the database, so the
        // label can't be mistaken for the platform's own way.
        QVERIFY(element(model, platform12).id() < 0);

        // the label of an area platform sits at the area's centre
        const auto c = platform12.data(PlatformModel::CoordinateRole).toPointF();
        // The outline runs from -50 to 50 and from 40 to 46, which puts the centre at 0 and 43.
        // The 43 appears in x, scaled to degrees of longitude, and the 0 leaves y at 47.0.
        QVERIFY(std::abs(c.x() - (8.0 + 43.0 * Fixture::MetreLon)) < 1e-6);
        QVERIFY(std::abs(c.y() - 47.0) < 1e-6);
        // The point has longitude in x and latitude in y, while OSM::Coordinate takes the latitude
        // first, hence the swapped order.
        QCOMPARE(element(model, platform12).center(), OSM::Coordinate(c.y(), c.x()));
        QCOMPARE(model.roleNames().value(PlatformModel::DeparturePlatformRole), QByteArray("isDeparturePlatform"));

        // Empty map data must remove all rows again, with the tester still watching the reset.
        model.setMapData(MapData());
        QVERIFY(model.isEmpty());
        QCOMPARE(model.rowCount(), 0);
    }

    void testRealStation()
    {
        OSM::DataSet ds;
        // The reader returns its error text, so an empty string means that the file was loaded.
        QCOMPARE(TestData::read(TestData::sharedFile(QStringLiteral("darmstadt-hbf.o5m")), ds), QString());
        MapData data;
        data.setDataSet(std::move(ds));
        PlatformModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMapData(data);
        model.setArrivalPlatform(QStringLiteral("10 A-C"), Platform::Rail);
        model.setDeparturePlatform(QStringLiteral("5"), Platform::Rail);
        // The spy is created after the data and both selections are set and still sees the signal,
        // because matching finishes later in the event loop. One wait therefore covers all three
        // calls.
        QSignalSpy indexSpy(&model, &PlatformModel::platformIndexChanged);
        QVERIFY(indexSpy.wait());
        QCOMPARE(describeRow(model, model.arrivalPlatformRow()), QLatin1String("10/1"));
        QCOMPARE(marked(model, model.arrivalPlatformRow(), "mx:arrival"), QLatin1String("ABC"));
        QCOMPARE(describeRow(model, model.departurePlatformRow()), QLatin1String("5/1"));
        // A request without sections leaves each section of platform 5 at "0", so the marks read
        // as empty.
        QCOMPARE(marked(model, model.departurePlatformRow(), "mx:departure"), QString());
        QCOMPARE(model.index(model.arrivalPlatformRow(), 0).data(PlatformModel::LinesRole).toStringList().first(), QLatin1String("EC 113"));

        // drawn as an overlay: sections before their platform, on the platform's floor only
        ModelOverlaySource source(&model);
        QStringList drawn;
        // A label without a platform tag is a section and is written bare, while platforms get a
        // leading slash. That keeps the two apart in the expected order, where /1 /3 /4 come first
        // and A C D E F follow.
        source.forEach(-10, [&drawn](OSM::Element e, int) {
            const auto platform = e.tagValue("mx:platform");
            drawn.push_back(platform.isEmpty() ? QString::fromUtf8(e.tagValue("mx:platform_section"))
                                               : QLatin1Char('/') + QString::fromUtf8(platform));
        });
        QCOMPARE(drawn.mid(0, 8).join(QLatin1Char(' ')), QLatin1String("/1 /3 /4 A C D E F"));
        QCOMPARE(drawn.size(), 11 + 6 + 6 + 4 + 4 + 7 * 4);
        // the tram platforms carry no level and are shown on the ground floor
        const auto count = [&source](int floor) {
            int labels = 0;
            source.forEach(floor, [&labels](OSM::Element, int) {
                ++labels;
            });
            return labels;
        };
        // Floors are given in tenths, as in MapLevel, so 10 is the first floor above ground and
        // must stay empty.
        QCOMPARE(count(0), 8);
        QCOMPARE(count(10), 0);

        // a cleared arrival reports the platform and sections that lost their marks
        const auto oldArrival = model.arrivalPlatformRow();
        QSignalSpy changeSpy(&model, &QAbstractItemModel::dataChanged);
        model.setArrivalPlatform(QString(), Platform::Rail);
        QVERIFY(indexSpy.wait());
        QCOMPARE(marked(model, oldArrival, "mx:arrival"), QString());
        // A set is used because several signals may name the same row. Sections are recorded by
        // their parent's row, so "3" and "sections of 3" stay separate entries and both have to be
        // reported.
        QSet<QString> changed;
        for (const auto &args : changeSpy) {
            const auto idx = args.at(0).toModelIndex();
            changed.insert(idx.parent().isValid() ? QStringLiteral("sections of %1").arg(idx.parent().row()) : QString::number(idx.row()));
        }
        const auto departure = model.departurePlatformRow(); // matched again, so reported again
        QCOMPARE(changed,
                 (QSet<QString>{QString::number(oldArrival), QStringLiteral("sections of %1").arg(oldArrival), QString::number(departure),
                                QStringLiteral("sections of %1").arg(departure)}));
    }
};

// The signal waits need an event loop but no GUI, and this macro provides a QCoreApplication.
QTEST_GUILESS_MAIN(PlatformModelTest)

#include "tst_platformmodel.moc"
