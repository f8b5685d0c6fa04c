// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"

#include <indoormap/loader/mapdata.h>

#include <ambrel/location.h>
#include <lingra/lingraqml.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

using namespace Vantrel;

namespace {
// The bindings on indoorMap.mapData hand a newly loaded map to both models without help from C++.
// The aliases on the root make the inner objects reachable by name through QObject::property().
const QByteArray Document = R"(
import QtQuick
import org.pellan.vantrel
import org.pellan.vantrel.ambrel

Item {
    width: 400
    height: 300
    property alias map: indoorMap
    property alias locations: locationModel
    property alias equipment: equipmentModel

    IndoorMap {
        id: indoorMap
        anchors.fill: parent
        overlaySources: [locationModel, equipmentModel]
    }
    LocationQueryOverlayProxyModel {
        id: locationModel
        mapData: indoorMap.mapData
    }
    RealtimeEquipmentModel {
        id: equipmentModel
        mapData: indoorMap.mapData
    }
}
)";
}

// Creates the QML types from the import directory as an application would, then loads a real map
// through them and puts one live location on it. The checks before the skip need no map extract.
class AmbrelQmlTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^(qrc|file):"))); }

    void testModule()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(QML_IMPORT_DIR));
        Lingra::installQmlFunctions(&engine);
        QQmlComponent component(&engine);
        component.setData(Document, QUrl(QStringLiteral("file:///test.qml")));
        // Null if the document has errors, which errorString() then lists. Declared after the
        // engine, so the objects are destroyed before it.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *map = root->property("map").value<QObject *>();
        auto *locations = root->property("locations").value<QAbstractItemModel *>();
        auto *equipment = root->property("equipment").value<QObject *>();
        QVERIFY(map && locations && equipment);
        QCOMPARE(locations->metaObject()->className(), "Vantrel::LocationQueryOverlayProxyModel");
        QCOMPARE(equipment->metaObject()->className(), "Vantrel::RealtimeEquipmentModel");
        QCOMPARE(map->property("overlaySources").toList().size(), 2);
        QCOMPARE(locations->rowCount(), 0);

        const auto path = TestData::sharedFile(QStringLiteral("zuerich-hb.o5m"));
        if (!QFile::exists(path)) {
            QSKIP("Zürich HB extract missing");
        }
        // Called by name through the meta-object. mapData is read straight after, so the load has
        // to be finished when this returns.
        QMetaObject::invokeMethod(map->property("mapLoader").value<QObject *>(), "loadFromFile", Q_ARG(QString, path));
        const auto data = map->property("mapData").value<MapData>();
        QVERIFY(!data.isEmpty());
        QVERIFY(locations->property("mapData").value<MapData>() == data);
        QVERIFY(equipment->property("mapData").value<MapData>() == data);
        // without a source there is nothing to show, even with a map
        QCOMPARE(locations->rowCount(), 0);

        // a live dock at a mapped bike-sharing station takes that node's place
        const OSM::Node *dock = nullptr;
        // The pointer goes into the node list of the data set, so data has to outlive dock.
        for (const auto &n : data.dataSet().nodes) {
            if (OSM::Element(&n).tagValue("amenity") == "bicycle_rental") {
                dock = &n;
                break;
            }
        }
        QVERIFY(dock);
        Ambrel::Location loc;
        loc.setType(Ambrel::Location::Type::RentalVehicleStation);
        // Zürich lies near latitude 47, where a float has steps of about 0.000004 degrees, so the
        // location can be slightly off the node.
        loc.setCoordinate(float(dock->coordinate.latF()), float(dock->coordinate.lonF()));
        QStandardItemModel source;
        auto *row = new QStandardItem;
        row->setData(QVariant::fromValue(loc), Qt::UserRole);
        source.appendRow(row);
        locations->setProperty("sourceModel", QVariant::fromValue(static_cast<QObject *>(&source)));
        QCOMPARE(locations->rowCount(), 1);
        // The role number is found by its name, so the test does not depend on the proxy's role
        // enum.
        const auto hidden = locations->data(locations->index(0, 0), locations->roleNames().key("hiddenElement")).value<OSM::Element>();
        QCOMPARE(hidden, OSM::Element(dock));
        // source is a local declared after root and is destroyed first, so the proxy is detached
        // from it beforehand.
        locations->setProperty("sourceModel", QVariant::fromValue(static_cast<QObject *>(nullptr)));
    }
};

QTEST_MAIN(AmbrelQmlTest)

#include "tst_ambrelqml.moc"
