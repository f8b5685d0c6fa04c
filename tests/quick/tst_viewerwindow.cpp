// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"
#include "viewerhelper.h"

#include <indoormap/scene/view.h>

#include <lingra/lingraqml.h>

#include <QAbstractItemModel>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTest>

using namespace Vantrel;

// The viewer's window in an engine of its own, for what the command line cannot reach.
class ViewerWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testFloorSteps_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        // the floors of Zürich HB are 0 … -40
        QTest::newRow("top") << 0 << 0 << -10;
        QTest::newRow("bottom") << -40 << -30 << -40;
        QTest::newRow("half level") << -15 << -10 << -20;
        QTest::newRow("above the building") << 70 << 70 << 0;
        QTest::newRow("below the building") << -90 << -40 << -90;
    }
    void testFloorSteps()
    {
        QFETCH(int, level);
        QFETCH(int, up);
        QFETCH(int, down);
        const auto file = TestData::sharedFile(QStringLiteral("zuerich-hb.o5m"));
        if (!QFile::exists(file)) {
            QSKIP("Zürich HB extract not available");
        }
        ViewerHelper helper;
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral(QML_IMPORT_DIR));
        Lingra::installQmlFunctions(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("viewerHelper"), &helper);
        engine.setInitialProperties({{QStringLiteral("options"), QVariantMap{{QStringLiteral("file"), file}, {QStringLiteral("styleSheet"), QStringLiteral("default")}}}});
        engine.load(QUrl::fromLocalFile(QStringLiteral(PROJECT_SOURCE_DIR "/tools/viewer/ViewerWindow.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto window = engine.rootObjects().front();
        // the IndoorMap, once it has loaded
        View *view = nullptr;
        QTRY_VERIFY([&] {
            for (auto o : window->findChildren<QObject *>()) {
                if (auto v = o->property("view").value<View *>(); v && o->property("floorLevels").value<QObject *>()) {
                    view = v;
                    return o->property("floorLevels").value<QAbstractItemModel *>()->rowCount() > 0;
                }
            }
            return false;
        }());

        view->setLevel(level);
        QMetaObject::invokeMethod(window, "floorUp");
        QCOMPARE(view->level(), up);
        view->setLevel(level);
        QMetaObject::invokeMethod(window, "floorDown");
        QCOMPARE(view->level(), down);
    }
};

QTEST_MAIN(ViewerWindowTest)
#include "tst_viewerwindow.moc"
