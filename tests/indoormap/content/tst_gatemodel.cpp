// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/gatemodel.h>
#include <indoormap/content/overlaysource.h>

#include "geofixture.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace Vantrel;

namespace {
using Fixture = TestData::GeoFixture;

// Eight gates in various states, of which six rows are expected: two from the first node and one
// each for C1, A10, A2 and a3.
MapData terminal()
{
    Fixture f;
    f.node(0, 0,
           {QStringLiteral("aeroway=gate"), QStringLiteral("ref=B5;B6"), QStringLiteral("name=Old"), QStringLiteral("level=1"),
            QStringLiteral("wheelchair=yes")});
    // The empty parts around the semicolons are dropped, which leaves the one gate C1.
    f.node(0, 10, {QStringLiteral("aeroway=gate"), QStringLiteral("ref=;C1;")});
    f.node(0, 20, {QStringLiteral("aeroway=gate")});
    // A ref of separators only yields no gate, just like the node before it without any ref.
    f.node(0, 25, {QStringLiteral("aeroway=gate"), QStringLiteral("ref=;;")});
    f.node(0, 30, {QStringLiteral("aeroway=gate"), QStringLiteral("ref=A10")});
    f.node(0, 40, {QStringLiteral("aeroway=gate"), QStringLiteral("ref=A2")});
    f.node(0, 50, {QStringLiteral("aeroway=gate"), QStringLiteral("ref=a3")});
    // A gate drawn as a way is not listed, so X1 serves below as a name that is in the data but
    // matches no row.
    f.way({f.node(10, 0), f.node(10, 10)}, {QStringLiteral("aeroway=gate"), QStringLiteral("ref=X1")});
    // a floor needs more than a gate node to be kept as one
    f.rectangle(-5, -5, 5, 5, {QStringLiteral("indoor=room"), QStringLiteral("level=1")});
    return f.mapData();
}

QStringList names(const GateModel &model)
{
    QStringList result;
    for (int i = 0; i < model.rowCount(); ++i) {
        result.push_back(model.index(i, 0).data().toString());
    }
    return result;
}

// By default this is the element to draw. With HiddenElementRole it is the map element that it
// replaces.
OSM::Element element(const GateModel &model, int row, int role = GateModel::ElementRole)
{
    return model.index(row, 0).data(role).value<OSM::Element>();
}

// rows whose element carries @p tag = "1"
QStringList tagged(const GateModel &model, const char *tag)
{
    QStringList result;
    for (int i = 0; i < model.rowCount(); ++i) {
        if (element(model, i).tagValue(tag) == "1") {
            result.push_back(model.index(i, 0).data().toString());
        }
    }
    return result;
}
}

class GateModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testGates()
    {
        GateModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy dataSpy(&model, &GateModel::mapDataChanged);
        const auto data = terminal();
        model.setMapData(data);
        // The same data again is no change, so the spy below still counts one signal.
        model.setMapData(data);
        QCOMPARE(dataSpy.size(), 1);
        // Numbers sort by value, A2 before A10, and case is ignored, so a3 comes between them. The
        // row numbers in the other tests depend on this order.
        QCOMPARE(names(model),
                 (QStringList{QStringLiteral("A2"), QStringLiteral("a3"), QStringLiteral("A10"), QStringLiteral("B5"), QStringLiteral("B6"),
                              QStringLiteral("C1")}));

        // B5 and B6 come from one node. Each gets an element of its own whose name is the single
        // gate, while ref and the other tags are those of the node.
        for (const auto row : {3, 4}) {
            const auto e = element(model, row);
            QCOMPARE(e.tagValue("name"), model.index(row, 0).data().toString().toUtf8());
            QCOMPARE(e.tagValue("ref"), QByteArray("B5;B6"));
            QCOMPARE(e.tagValue("wheelchair"), QByteArray("yes"));
            QVERIFY(e.id() < 0);
            const auto source = element(model, row, GateModel::HiddenElementRole);
            QCOMPARE(source.tagValue("name"), QByteArray("Old"));
            QCOMPARE(e.center(), source.center());
            QCOMPARE(model.index(row, 0).data(GateModel::LevelRole).toInt(), 10);
        }
        // A gate without a level tag is on level 0.
        QCOMPARE(model.index(0, 0).data(GateModel::LevelRole).toInt(), 0);
        QVERIFY(element(model, 0).tagValue("name") == "A2");

        // drawn in place of the gate nodes, on their floor only
        ModelOverlaySource source(&model);
        std::vector<OSM::Element> hidden;
        source.hiddenElements(hidden);
        // There is one entry per row, not per node, so the node shared by B5 and B6 appears twice,
        // at 3 and 4.
        QCOMPARE(hidden.size(), 6u);
        QCOMPARE(hidden[3], hidden[4]);
        int onFirstFloor = 0;
        source.forEach(10, [&onFirstFloor](OSM::Element, int) {
            ++onFirstFloor;
        });
        // Only B5 and B6 are on level 1; the other four gates are on level 0.
        QCOMPARE(onFirstFloor, 2);
    }

    // The rows refer to terminal() in sorted order: A2, a3, A10, B5, B6, C1 are 0 to 5, and -1
    // stands for no match.
    void testMatching_data()
    {
        QTest::addColumn<QString>("arrival");
        QTest::addColumn<QString>("departure");
        QTest::addColumn<int>("arrivalRow");
        QTest::addColumn<int>("departureRow");
        QTest::newRow("both") << "A2"
                              << "B6" << 0 << 4;
        // Matching respects case although sorting does not: "a2" finds nothing, while "a3" is
        // spelled as in the data.
        QTest::newRow("exact case") << "a2"
                                    << "a3" << -1 << 1;
        QTest::newRow("same gate") << "C1"
                                   << "C1" << 5 << 5;
        QTest::newRow("none") << ""
                              << "X1" << -1 << -1;
    }
    void testMatching()
    {
        QFETCH(QString, arrival);
        QFETCH(QString, departure);
        QFETCH(int, arrivalRow);
        QFETCH(int, departureRow);

        GateModel model;
        model.setMapData(terminal());
        // A10 (row 2) and B5 (row 3) are selected first, so that the later calls have marks to
        // take away.
        model.setArrivalGate(QStringLiteral("A10"));
        model.setDepartureGate(QStringLiteral("B5"));
        model.setArrivalGate(arrival);
        // The spy starts after the arrival gate was changed, so it records only what
        // setDepartureGate() reports.
        QSignalSpy changeSpy(&model, &QAbstractItemModel::dataChanged);
        model.setDepartureGate(departure);

        QCOMPARE(model.arrivalGateRow(), arrivalRow);
        QCOMPARE(model.departureGateRow(), departureRow);
        const auto name = [&model](int row) {
            return row < 0 ? QStringList{} : QStringList{model.index(row, 0).data().toString()};
        };
        QCOMPARE(tagged(model, "mx:arrival"), name(arrivalRow));
        QCOMPARE(tagged(model, "mx:departure"), name(departureRow));
        // the earlier choices were deselected
        QCOMPARE(element(model, 2).tagValue("mx:arrival"), QByteArray(arrivalRow == 2 ? "1" : "0"));
        // A deselected gate keeps the tag with the value "0"; it is not removed.
        QCOMPARE(element(model, 3).tagValue("mx:departure"), QByteArray(departureRow == 3 ? "1" : "0"));
        for (int i = 0; i < model.rowCount(); ++i) {
            QCOMPARE(model.index(i, 0).data(GateModel::ArrivalGateRole).toBool(), i == arrivalRow);
            QCOMPARE(model.index(i, 0).data(GateModel::DepartureGateRole).toBool(), i == departureRow);
        }
        // B5 (row 3) lost its departure mark: a map must hear of it to stop drawing it
        QSet<int> changed;
        // Only the first row of each reported range is taken, so the sets match only if no signal
        // stands for several rows.
        for (const auto &args : changeSpy) {
            changed.insert(args.at(0).toModelIndex().row());
        }
        QSet<int> expected{3};
        // The current arrival row is reported as well, although only the departure changed. For
        // "both" that gives 0, 3 and 4, for "none" just 3.
        for (const auto row : {arrivalRow, departureRow}) {
            if (row >= 0) {
                expected.insert(row);
            }
        }
        QCOMPARE(changed, expected);
    }

    // Replaces the map twice, first by one without the selected gate, then by one without gates.
    void testNewMapData()
    {
        GateModel model;
        model.setMapData(terminal());
        model.setArrivalGate(QStringLiteral("C1"));
        QCOMPARE(model.arrivalGateRow(), 5);

        Fixture f;
        f.node(0, 0, {QStringLiteral("aeroway=gate"), QStringLiteral("ref=D1")});
        QSignalSpy indexSpy(&model, &GateModel::gateIndexChanged);
        model.setMapData(f.mapData());
        QCOMPARE(indexSpy.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        // C1 is not in the new map, so the selection finds no row, and the new element does not
        // carry the arrival tag at all, not even as "0".
        QCOMPARE(model.arrivalGateRow(), -1);
        QVERIFY(element(model, 0).tagValue("mx:arrival").isEmpty());

        // a map without any aeroway tag
        Fixture noAirport;
        noAirport.node(0, 0, {QStringLiteral("amenity=cafe")});
        QSignalSpy dataSpy(&model, &GateModel::mapDataChanged);
        model.setMapData(noAirport.mapData());
        // The change is signalled even if the new map has no gates, so that users of the model
        // learn that it is now empty.
        QCOMPARE(dataSpy.size(), 1);
        QVERIFY(model.isEmpty());
    }
};

QTEST_GUILESS_MAIN(GateModelTest)

#include "tst_gatemodel.moc"
