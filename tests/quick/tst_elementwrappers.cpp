// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fixture.h"

#include <quick/osmaddress.h>
#include <quick/osmelement.h>

#include <QLocale>
#include <QTest>

using namespace Vantrel;

// Checks OSMElement and OSMAddress, which wrap an OSM element and answer questions about its
// names, tags and postal address. The data-driven tests build a one-node data set in a fixture,
// wrap the node and compare the getters with the expectations of the row. Each fixture is a local
// declared ahead of the wrappers, so the data outlive what reads from them.
class ElementWrappersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this after every data row, even a failed one, so the locale set by testName
    // cannot leak into later rows.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void testNullElement()
    {
        // No element stands behind these default-constructed objects, and the getters must return
        // empty strings instead of reading from it.
        const OSMElement element;
        QVERIFY(element.isNull());
        QVERIFY(element.name().isEmpty());
        QVERIFY(element.url().isEmpty());
        QVERIFY(element.tagValue(QStringLiteral("name")).isEmpty());
        const OSMAddress address;
        QVERIFY(address.street().isEmpty());
        QVERIFY(address.state().isEmpty());
        QVERIFY(address.country().isEmpty());
    }

    // The node has name and name:de only. Both German locales find name:de whatever their country,
    // and French falls back to the plain name.
    void testName_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("de") << QStringLiteral("de_DE") << QStringLiteral("Hauptbahnhof");
        QTest::newRow("de_CH") << QStringLiteral("de_CH") << QStringLiteral("Hauptbahnhof");
        QTest::newRow("fr, no name:fr") << QStringLiteral("fr_FR") << QStringLiteral("Main Station");
    }
    void testName()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        TestData::Fixture f;
        const auto id = f.node({QStringLiteral("name=Main Station"), QStringLiteral("name:de=Hauptbahnhof"), QStringLiteral("shop=café")});
        const OSMElement element(f.get(id));
        // read at the time of the call, not when the element was made
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(element.name(), name);
        QCOMPARE(element.tagValue(QStringLiteral("shop")), QStringLiteral("café"));
        QVERIFY(element.tagValue(QStringLiteral("amenity")).isEmpty());
        QCOMPARE(element.url(), f.get(id).url());
    }

    void testAddress_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QStringList>("address"); // street, house number, postal code, city, state, country
        // The coordinates lie in Berlin, yet ZH and CH from the tags win over them, and
        // addr:street wins over contact:street.
        QTest::newRow("addr tags")
            << QStringList{QStringLiteral("addr:street=Bahnhofplatz"), QStringLiteral("addr:housenumber=1"), QStringLiteral("addr:postcode=8001"),
                           QStringLiteral("addr:city=Zürich"),         QStringLiteral("addr:state=ZH"),      QStringLiteral("addr:country=CH"),
                           QStringLiteral("contact:street=Other")}
            << 52.5251 << 13.3694 << QStringList{QStringLiteral("Bahnhofplatz"), QStringLiteral("1"),  QStringLiteral("8001"),
                                                 QStringLiteral("Zürich"),       QStringLiteral("ZH"), QStringLiteral("CH")};
        // There is no state tag, so BE is worked out from the coordinates.
        QTest::newRow("contact tags") << QStringList{QStringLiteral("contact:street=Europaplatz"), QStringLiteral("contact:housenumber=1"),
                                                     QStringLiteral("contact:postcode=10557"), QStringLiteral("contact:city=Berlin"),
                                                     QStringLiteral("contact:country=DE")}
                                      << 52.5251 << 13.3694
                                      << QStringList{QStringLiteral("Europaplatz"), QStringLiteral("1"),  QStringLiteral("10557"),
                                                     QStringLiteral("Berlin"),      QStringLiteral("BE"), QStringLiteral("DE")};
        // With no street the house name takes its place, while number, postal code and city stay
        // empty, as the coordinates only supply state and country.
        QTest::newRow("house name, region from the place")
            << QStringList{QStringLiteral("addr:housename=Hauptbahnhof")} << 52.5251 << 13.3694
            << QStringList{QStringLiteral("Hauptbahnhof"), QString(), QString(), QString(), QStringLiteral("BE"), QStringLiteral("DE")};
        QTest::newRow("Zürich") << QStringList{} << 47.3779 << 8.5403
                                << QStringList{QString(), QString(), QString(), QString(), QStringLiteral("ZH"), QStringLiteral("CH")};
        // This point is in the North Sea, so there is no region to derive from.
        QTest::newRow("at sea") << QStringList{} << 55.0 << 3.0 << QStringList{QString(), QString(), QString(), QString(), QString(), QString()};
    }
    void testAddress()
    {
        QFETCH(QStringList, tags);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QStringList, address);
        TestData::Fixture f;
        const OSMAddress a(f.get(f.node(tags, lat, lon)));
        // An empty QString() in a row equals any empty string a getter returns, null or not.
        QCOMPARE((QStringList{a.street(), a.houseNumber(), a.postalCode(), a.city(), a.state(), a.country()}), address);
    }
};

QTEST_GUILESS_MAIN(ElementWrappersTest)
#include "tst_elementwrappers.moc"
