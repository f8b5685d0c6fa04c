// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/platform.h>

#include <lingra/lingraqml.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// What a QML user interface can create from the module, as an application imports it.
class ContentModelTypesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the test functions, so the shared engine can resolve the module by the time
    // the first component is compiled.
    void initTestCase()
    {
        m_engine.addImportPath(QStringLiteral(QML_IMPORT_DIR));
        Lingra::installQmlFunctions(&m_engine);
    }

    void testCreate_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("className");
        // a component of the QML files, which have no 1.0 and no class of their own
        QTest::newRow("IndoorMap") << "IndoorMap" << QByteArray();
        QTest::newRow("AmenityModel") << "AmenityModel" << QByteArray("Vantrel::AmenityModel");
        QTest::newRow("AmenitySortFilterProxyModel") << "AmenitySortFilterProxyModel" << QByteArray("Vantrel::AmenitySortFilterProxyModel");
        QTest::newRow("FloorLevelChangeModel") << "FloorLevelChangeModel" << QByteArray("Vantrel::FloorLevelChangeModel");
        // The QML name and the C++ class name are separate columns because they can differ:
        // MapItemImpl creates a Vantrel::MapItem.
        QTest::newRow("MapItemImpl") << "MapItemImpl" << QByteArray("Vantrel::MapItem");
        QTest::newRow("OSMElementInformationModel") << "OSMElementInformationModel" << QByteArray("Vantrel::OSMElementInformationModel");
        QTest::newRow("EquipmentModel") << "EquipmentModel" << QByteArray("Vantrel::EquipmentModel");
        QTest::newRow("GateModel") << "GateModel" << QByteArray("Vantrel::GateModel");
        QTest::newRow("PlatformModel") << "PlatformModel" << QByteArray("Vantrel::PlatformModel");
    }
    void testCreate()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, className);
        // unversioned, and under the version the classes are registered with
        for (const auto *version : {"", " 1.0"}) {
            // The first character of "" is the terminating zero and counts as false, so IndoorMap
            // is created once, unversioned, while the other rows run for both versions.
            if (className.isEmpty() && *version) {
                continue;
            }
            QQmlComponent component(&m_engine);
            // The version text brings its own leading space, so "" gives "import
            // org.pellan.vantrel" and " 1.0" gives "import org.pellan.vantrel 1.0".
            component.setData(QStringLiteral("import org.pellan.vantrel%1\n%2 {}").arg(QLatin1String(version), type).toUtf8(), QUrl());
            // Declared after the component, so the object is destroyed before it on each pass of
            // the loop.
            const std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            if (!className.isEmpty()) {
                QCOMPARE(object->metaObject()->className(), className);
            }
        }
    }

    // the models take what the map item offers
    void testFeedFromMapItem()
    {
        QQmlComponent component(&m_engine);
        // Creating the root object evaluates these bindings against a fresh map item to which no
        // map has been given. The === in floorsAttached compares object identity, not content.
        component.setData(R"(import QtQml
import org.pellan.vantrel
QtObject {
    property MapItemImpl map: MapItemImpl {}
    property FloorLevelChangeModel floorChange: FloorLevelChangeModel {
        floorLevelModel: map.floorLevels
        element: map.hoveredElement
        currentFloorLevel: 10
    }
    property PlatformModel platforms: PlatformModel { mapData: map.mapData }
    property GateModel gates: GateModel { mapData: map.mapData }
    property EquipmentModel equipment: EquipmentModel { mapData: map.mapData }
    property bool floorsAttached: floorChange.floorLevelModel === map.floorLevels
})",
                          QUrl());
        const std::unique_ptr<QObject> object(component.create());
        // An unknown type or property name makes create() return null. A binding that yields an
        // unsuitable value at run time only logs a warning, so the properties are read back below
        // as well.
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY(object->property("floorsAttached").toBool());
        QCOMPARE(object->property("floorChange").value<QObject *>()->property("currentFloorLevel").toInt(), 10);
    }

    void testPlatform()
    {
        // its enumeration is readable ...
        QQmlComponent modes(&m_engine);
        modes.setData("import QtQml\nimport org.pellan.vantrel\nQtObject { property int rail: Platform.Rail; property int bus: Platform.Bus }",
                      QUrl());
        const std::unique_ptr<QObject> object(modes.create());
        QVERIFY2(object, qPrintable(modes.errorString()));
        // The numbers seen from QML are compared with the C++ enumerators, so renumbering the
        // enumeration does not break the test, but renaming an enumerator does.
        QCOMPARE(object->property("rail").toInt(), int(Vantrel::Platform::Rail));
        QCOMPARE(object->property("bus").toInt(), int(Vantrel::Platform::Bus));

        // ... but no platform can be made in QML
        QQmlComponent platform(&m_engine);
        platform.setData("import org.pellan.vantrel\nPlatform {}", QUrl());
        // The refusal happens while the document is compiled, so the error is there without a call
        // to create(). It also guarantees that constFirst() below has an entry to return.
        QVERIFY(platform.isError());
        // the engine's own text stands in for the empty reason
        QCOMPARE(platform.errors().constFirst().description(), QStringLiteral("Element is not creatable."));
    }

private:
    // Shared by the test functions; as a member it outlives the components and objects they create
    // on the stack.
    QQmlEngine m_engine;
};

QTEST_MAIN(ContentModelTypesTest)

#include "tst_contentmodeltypes.moc"
