// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "urlrecorder.h"

#include <osm/element.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// The import text is appended straight to the module name, so a version has to bring its own
// leading space: " 1.0" gives "editorcontroller 1.0", an empty one an unversioned import.
QByteArray document(const QByteArray &import, const QByteArray &body)
{
    return "import QtQml\nimport org.pellan.osm.editorcontroller" + import + "\n" + body;
}

// The functions take no arguments and read the var properties instead, so a test sets a C++ value
// with setProperty() and then invokes the function by name.
const QByteArray Launcher = R"(
QtObject {
    property var element
    property var box
    readonly property bool hasId: EditorController.hasEditor(Editor.ID)
    readonly property bool hasVespucci: EditorController.hasEditor(Editor.Vespucci)
    readonly property var editors: [Editor.ID, Editor.JOSM, Editor.Vespucci]
    function editElement() { EditorController.editElement(element, Editor.ID) }
    function editBox() { EditorController.editBoundingBox(box, Editor.ID) }
}
)";

}

// Checks the module as QML code sees it: documents are assembled as text, instantiated by
// create(), and driven through properties and invokeMethod(). The resulting URLs are caught by
// UrlRecorder.
class EditorControllerQmlTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QQmlEngine> m_engine;

    // Returns null if the document does not compile or cannot be instantiated. The warning then
    // fails the test through failOnWarning and prints the QML errors, so callers need just a null
    // check. The caller owns the object and has to release it before cleanup() destroys the
    // engine.
    std::unique_ptr<QObject> create(const QByteArray &qml)
    {
        QQmlComponent component(m_engine.get());
        // The document comes from the byte array; the URL serves as its base and as its name in
        // error messages.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object) {
            qWarning() << component.errors();
        }
        return object;
    }

private Q_SLOTS:
    void init()
    {
        // Expected warnings go to EditorLogCapture; anything else reaching Qt Test is a fault.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // Only the website variable matters here, since the documents launch nothing but iD.
        qunsetenv("GRALIC_OSM_WEBSITE");
        // A new engine for every row, so each import is resolved afresh.
        m_engine = std::make_unique<QQmlEngine>();
        // Has to precede the first create(), which is when the import path is searched.
        m_engine->addImportPath(QStringLiteral(QML_IMPORT_DIR));
    }
    void cleanup() { m_engine.reset(); }

    void importVersions_data()
    {
        QTest::addColumn<QByteArray>("import");
        QTest::newRow("unversioned") << QByteArray();
        QTest::newRow("1.0") << QByteArray(" 1.0");
        QTest::newRow("254.0") << QByteArray(" 254.0");
        // 254 is the largest number a QML version segment can hold, so this is the upper end of
        // what an import can ask for.
        QTest::newRow("254.254") << QByteArray(" 254.254");
    }
    void importVersions()
    {
        QFETCH(QByteArray, import);
        QVERIFY(create(document(import, "QtObject {}")));
    }

    // Applications linking the plug-in statically find the module description in the resources.
    void qmldirResource()
    {
        // Importing first makes the engine load the plug-in; resources in a library can only be
        // found once it is loaded.
        QVERIFY(create(document({}, "QtObject {}")));
        QFile qmldir(QStringLiteral(":/qt/qml/org/pellan/osm/editorcontroller/qmldir"));
        QVERIFY(qmldir.open(QFile::ReadOnly));
        const auto lines = qmldir.readAll().split('\n');
        for (const auto *line : {"module org.pellan.osm.editorcontroller", "plugin graliceditorcontrollerplugin",
                                 "classname GralicEditorControllerPlugin", "prefer :/qt/qml/org/pellan/osm/editorcontroller/"}) {
            // Compares whole lines, so extra text on a line fails the test, while the order of the
            // lines is free.
            QVERIFY2(lines.contains(line), line);
        }
    }

    void launcher()
    {
        UrlRecorder recorder;
        auto object = create(document({}, Launcher));
        QVERIFY(object);
        QCOMPARE(object->property("hasId").toBool(), true);
        QCOMPARE(object->property("hasVespucci").toBool(), false);
        // Pins the numeric values of the enumerators, which a reordering would change without any
        // compile error.
        QCOMPARE(object->property("editors").toList(), (QVariantList{0, 1, 2}));

        OSM::Way way;
        way.id = 4711;
        // The element refers to the local way, which therefore has to live until the call below is
        // done. It has no box, which iD does not need.
        object->setProperty("element", QVariant::fromValue(OSM::Element(&way)));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "editElement"));
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(recorder.urls.front().toString(), QLatin1String("https://www.openstreetmap.org/edit?editor=id&way=4711"));

        const OSM::BoundingBox box(OSM::Coordinate(52.5, 13.3), OSM::Coordinate(52.6, 13.5));
        object->setProperty("box", QVariant::fromValue(box));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "editBox"));
        // The recorder still holds the first URL, so the count goes to 2 and the new one is at the
        // back.
        QCOMPARE(recorder.urls.size(), 2);
        QCOMPARE(recorder.urls.back().toString(), QLatin1String("https://www.openstreetmap.org/edit?editor=id&lat=52.55&lon=13.4&zoom=17"));
    }

    void nullElementFromQml()
    {
        UrlRecorder recorder;
        EditorLogCapture log;
        auto object = create(document({}, Launcher));
        QVERIFY(object);
        // A null element wrapped in a variant, which is different from leaving the property
        // undefined.
        object->setProperty("element", QVariant::fromValue(OSM::Element()));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "editElement"));
        QVERIFY(recorder.urls.isEmpty());
        QCOMPARE(EditorLogCapture::messages().size(), 0);
    }

    void editorIsUncreatable()
    {
        // Uses the component directly, because create() would turn the expected error into a
        // failing warning.
        QQmlComponent component(m_engine.get());
        component.setData(document({}, "Editor {}"), QUrl(QStringLiteral("qrc:/test.qml")));
        QVERIFY(component.isError());
        const auto errors = component.errors();
        QCOMPARE(errors.size(), 1);
        // Qt's own text stands in for an empty reason.
        QCOMPARE(errors.front().description(), QLatin1String("Element is not creatable."));
    }
};

QTEST_MAIN(EditorControllerQmlTest)
#include "tst_editorcontrollerqml.moc"
