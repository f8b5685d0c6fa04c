// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <lingra/lingra.h>
#include <lingra/lingraqml.h>

#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

// Evaluates translation calls as a QML document would make them. For each data row, functions()
// sets the default locale, installs the functions on a fresh engine, binds the expression to a
// string property and compares the text. The catalogue directory is registered once, before the
// first test. The default locale is process-wide, so cleanup() puts it back to en_US after each
// row. The remaining tests check what installation does with the root context's context object.
class LingraQmlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Lingra::addCatalogueDirectory(QStringLiteral(CATALOGUE_DIR)); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void functions_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");

        QTest::newRow("i18nd") << "de_DE"
                               << R"(i18nd("lingratest", "Elevator"))"
                               << "Aufzug";
        QTest::newRow("i18nd English") << "en_US"
                                       << R"(i18nd("lingratest", "Elevator"))"
                                       << "Elevator";
        QTest::newRow("i18ndc integer") << "de_DE"
                                        << R"(i18ndc("lingratest", "length in meters", "%1 m", 30))"
                                        << "30 Meter";
        // Math.floor(37 / 10) * 10 is 3 * 10 = 30, but as a computed value that may reach C++ as a
        // double; it still has to print like the literal 30 above.
        QTest::newRow("i18ndc computed integer") << "de_DE"
                                                 << R"(i18ndc("lingratest", "length in meters", "%1 m", Math.floor(37 / 10) * 10))"
                                                 << "30 Meter";
        // A real fraction has to survive: 2.5 must not be cut to 2.
        QTest::newRow("i18ndc number") << "ja_JP"
                                       << R"(i18ndc("lingratest", "length in meters", "%1 m", 2.5))"
                                       << "2.5 m";
        // The German text swaps its arguments, so "A", "B" gives "B: A" and a mix-up of %1 and %2
        // shows.
        QTest::newRow("i18nd two strings") << "de_DE"
                                           << R"(i18nd("lingratest", "%1 of %2", "A", "B"))"
                                           << "B: A";
        QTest::newRow("i18ndp") << "de_DE"
                                << R"(i18ndp("lingratest", "%1 bicycle", "%1 bicycles", 4))"
                                << "4 Fahrräder";
        QTest::newRow("i18ndp English") << "en_US"
                                        << R"(i18ndp("lingratest", "%1 bicycle", "%1 bicycles", 1))"
                                        << "1 bicycle";
        QTest::newRow("i18ndcp no catalogue") << "ja_JP"
                                              << R"(i18ndcp("lingratest", "ctx", "%1 bicycle", "%1 bicycles", 2))"
                                              << "2 bicycles";
    }

    void functions()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        // Has to come before create(), which evaluates the binding.
        QLocale::setDefault(QLocale(locale));

        QQmlEngine engine;
        Lingra::installQmlFunctions(&engine);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nQtObject { property string text: " + expression.toUtf8() + " }", QUrl());
        // create() hands ownership to the caller. Declared after the engine, the object is
        // destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("text").toString(), expected);
    }

    void installTwice()
    {
        QQmlEngine engine;
        Lingra::installQmlFunctions(&engine);
        QObject *functions = engine.rootContext()->contextObject();
        // From here on any warning fails the test, so the second call has to recognise its own
        // context object silently.
        QTest::failOnWarning(QRegularExpression(u".*"_qs));
        Lingra::installQmlFunctions(&engine);
        QCOMPARE(engine.rootContext()->contextObject(), functions);
    }

    void keepsExistingContextObject()
    {
        QQmlEngine engine;
        QObject mine;
        engine.rootContext()->setContextObject(&mine);
        // Also an expectation: the test fails if this warning does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"already has a context object"_qs));
        Lingra::installQmlFunctions(&engine);
        QCOMPARE(engine.rootContext()->contextObject(), &mine);
        // A null engine only has to be survived; there is no result to compare.
        Lingra::installQmlFunctions(nullptr);
    }
};

QTEST_GUILESS_MAIN(LingraQmlTest)
#include "tst_lingraqml.moc"
