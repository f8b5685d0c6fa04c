// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fixture.h"

#include <quick/osmaddress.h>
#include <quick/osmelementinformationmodel.h>

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace Vantrel;
using M = OSMElementInformationModel;

namespace {

// Builds a string list from UTF-8 literals, so that "Zürich" or "Москва" arrive intact. The
// entries are usually "key=value" tags for the fixture, but the expected row lists are built with
// it as well.
QStringList tags(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const auto t : list) {
        result.push_back(QString::fromUtf8(t));
    }
    return result;
}

// Describes a row as "Key/Category" using the enumerator names, for example "Fee/Toilets". This
// keeps the expected lists independent of the language and of the enumerators' numeric values.
QString rowName(const M &model, int row)
{
    const auto index = model.index(row, 0);
    return QString::fromLatin1(QMetaEnum::fromType<M::Key>().valueToKey(index.data(M::KeyRole).toInt())) + QLatin1Char('/')
        + QString::fromLatin1(QMetaEnum::fromType<M::KeyCategory>().valueToKey(index.data(M::CategoryRole).toInt()));
}

// Returns the first row with the key, or -1 if there is none. Tests driven by a data table check
// for -1 before they read the row.
int findRow(const M &model, M::Key key)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(M::KeyRole).toInt() == key) {
            return row;
        }
    }
    return -1;
}

}

// Each test follows the same path: tags go into a fixture node, the node is wrapped in an
// OSMElement, the model receives it through setElement(), and the result is read back through the
// roles and the name and category properties. The fixture is declared before the model and
// therefore destroyed after it. A test that needs a particular language has to set the default
// locale before it constructs the model.
class ElementInformationModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // the C locale joins lists with plain commas
    void init() { QLocale::setDefault(QLocale::c()); }
    // Runs even when a check has ended the test function early, so a German or Russian locale does
    // not leak into the next test.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void testRows_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        // The complete list of expected rows in model order, as rowName() writes them. An empty
        // list means the model must have no rows.
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("café") << tags(
            {"amenity=cafe", "name=Café Bahnhof", "cuisine=coffee_shop", "opening_hours=Mo-Fr 07:00-19:00", "wheelchair=yes", "website=cafe.example"})
                              << QStringLiteral("Café Bahnhof") << QStringLiteral("Cafe")
                              << tags({"Cuisine/Main", "OpeningHours/OpeningHoursCategory", "Website/Contact", "Wheelchair/Accessibility"});
        // Without a name tag the operator becomes the name, and is then not repeated as a row.
        QTest::newRow("operator as name") << tags({"amenity=atm", "operator=Postbank"}) << QStringLiteral("Postbank") << QStringLiteral("ATM")
                                          << QStringList();
        // The network is preferred to the operator as the name. The operator is not used up by
        // that and keeps its own row.
        QTest::newRow("network before operator") << tags({"amenity=bicycle_rental", "network=Velo", "operator=Stadt", "capacity=12"})
                                                 << QStringLiteral("Velo") << QStringLiteral("Bicycle Rental")
                                                 << tags({"Capacity/Main", "OperatorName/Operator"});
        // With nothing else to serve as a name, the type text moves into the name and the category
        // stays empty, so "Bakery" is not shown twice.
        QTest::newRow("category alone") << tags({"shop=bakery"}) << QStringLiteral("Bakery") << QString() << QStringList();
        // On a parking lot the fee and the capacity describe the element itself, so both rows
        // belong to Main.
        QTest::newRow("parking lot promoted") << tags({"amenity=parking", "fee=yes", "capacity=40"}) << QStringLiteral("Parking") << QString()
                                              << tags({"Fee/Main", "Capacity/Main"});
        // Only the parking details move to Main: the number of disabled spaces does, the general
        // wheelchair access remains under Accessibility.
        QTest::newRow("parking, wheelchair stays") << tags({"amenity=parking", "capacity:disabled=yes", "wheelchair=yes", "name=P1"})
                                                   << QStringLiteral("P1") << QStringLiteral("Parking")
                                                   << tags({"CapacityDisabled/Main", "Wheelchair/Accessibility"});
        // The element is itself a toilet, so fee and gender are in Main, and toilets:wheelchair
        // supplies the ordinary Wheelchair row.
        QTest::newRow("toilet") << tags({"amenity=toilets", "fee=yes", "female=yes", "toilets:wheelchair=yes"}) << QStringLiteral("Toilets")
                                << QString() << tags({"Fee/Main", "Gender/Main", "Wheelchair/Accessibility"});
        // Here the toilets are a facility of the shop, so the same fee tag ends up under Toilets
        // instead of Main.
        QTest::newRow("toilets in a shop stay toilets") << tags({"shop=clothes", "toilets=yes", "fee=no", "old_name=Alt"})
                                                        << QStringLiteral("Clothes") << QString() << tags({"OldName/Main", "Fee/Toilets"});
        // For an indoor room the ref serves as the name and the value of the room tag as the
        // category.
        QTest::newRow("room ref") << tags({"indoor=room", "ref=A 1.23", "room=office"}) << QStringLiteral("A 1.23") << QStringLiteral("Office")
                                  << QStringList();
        // Outside a room the ref neither names the element nor produces a row.
        QTest::newRow("ref outside a room") << tags({"ref=7", "shop=kiosk"}) << QStringLiteral("Kiosk") << QString() << QStringList();
        // The rows are grouped by category, whatever the order of the tags: Main, then Payment,
        // then Accessibility. payment:visa and payment:credit_cards share one row. No tag here
        // gives a name or a type, so the header is empty.
        QTest::newRow("each table") << tags({"payment:coins=yes", "payment:visa=yes", "payment:credit_cards=yes", "diet:vegan=only", "socket:type2=1",
                                             "authentication:app=yes", "tactile_writing:braille=yes"})
                                    << QString() << QString()
                                    << tags({"Diet/Main", "Socket/Main", "Authentication/Main", "PaymentCash/Payment", "PaymentCreditCard/Payment",
                                             "TactileWriting/Accessibility"});
        // Several tags can feed one row: street and city make a single Address, and the two phone
        // tags a single Phone.
        QTest::newRow("addresses once") << tags({"addr:street=Bahnhofplatz", "addr:city=Zürich", "contact:phone=+41 1", "phone=+41 2"}) << QString()
                                        << QString() << tags({"Address/Contact", "Phone/Contact"});
        // rows that would say nothing are left out
        QTest::newRow("empty values") << tags(
            {"socket:type2=no", "female=no", "payment:visa=no", "diet:vegan=maybe", "wikipedia=Bahnhof", "shop=cheese"})
                                      << QStringLiteral("Cheese") << QString() << QStringList();
        // A Wikipedia value needs the form "language:title". "de/x y" is not accepted as a
        // language, and "SBB" has no language at all, so neither tag leaves a row.
        QTest::newRow("broken wikipedia links") << tags({"wikipedia=de/x y:Bahnhof", "operator:wikipedia=SBB", "shop=cheese"})
                                                << QStringLiteral("Cheese") << QString() << QStringList();
        // building=yes says nothing about the kind of building and is treated like a tag the model
        // does not know.
        QTest::newRow("unknown tags") << tags({"foo=bar", "building=yes"}) << QString() << QString() << QStringList();
        // The unlisted amenity is shown as its raw value, vending_machine is replaced by what the
        // vending tag says is sold, and shop=yes adds no type. The unknown cuisine still gets its
        // row.
        QTest::newRow("unlisted values kept") << tags({"amenity=drinking_fountain;vending_machine", "vending=drinks", "cuisine=xyz", "shop=yes"})
                                              << QStringLiteral("drinking_fountain, drinks") << QString() << tags({"Cuisine/Main"});
    }
    void testRows()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QStringList, rows);

        TestData::Fixture f;
        const auto id = f.node(tags);
        M model;
        // Attached before setElement(), so the tester also watches the change from the empty to
        // the filled model.
        QAbstractItemModelTester tester(&model);
        QSignalSpy changed(&model, &M::elementChanged);
        model.setElement(OSMElement(f.get(id)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.name(), name);
        QCOMPARE(model.category(), category);
        QStringList actual;
        for (int row = 0; row < model.rowCount(); ++row) {
            actual.push_back(rowName(model, row));
            // A row without text would be useless to a view. The address is the exception, since
            // its value is an OSMAddress object that does not convert to a string.
            QVERIFY(!model.index(row, 0).data(M::ValueRole).toString().isEmpty() || findRow(model, M::Address) == row);
        }
        // Comparing whole lists catches missing, surplus, duplicate and misplaced rows alike.
        QCOMPARE(actual, rows);
    }

    void testValues_data()
    {
        QTest::addColumn<QStringList>("tags");
        // The enumerator is stored as an int and cast back to M::Key in the test function.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("value");

        // Sockets are listed by key: chademo, schuko, type2. The brackets hold the count, then
        // current or output. "yes" is not a count and is left out, 16 and 22 get their units, and
        // the non-numeric "fast" is shown without one.
        QTest::newRow("socket") << tags({"socket:type2=2", "socket:type2:output=22", "socket:schuko=yes", "socket:schuko:current=16",
                                         "socket:chademo=1", "socket:chademo:output=fast"})
                                << int(M::Socket) << QStringLiteral("Chademo (1, fast), Schuko (16 A), Type 2 (2, 22 kW)");
        // The largest value still shown in metres; from 1000 on the unit is kilometres.
        QTest::newRow("range 999") << tags({"mx:remaining_range=999"}) << int(M::RemainingRange) << QStringLiteral("999m");
        QTest::newRow("range 1000") << tags({"mx:remaining_range=1000"}) << int(M::RemainingRange) << QStringLiteral("1km");
        // 2345 m is 2.345 km, which is rounded to one decimal. A trailing zero is not shown, as
        // "1km" in the row above demonstrates.
        QTest::newRow("range 2345") << tags({"mx:remaining_range=2345"}) << int(M::RemainingRange) << QStringLiteral("2.3km");
        // 10500 m is 10.5 km. A distance of this size is shown without decimals, and the half is
        // rounded up to 11.
        QTest::newRow("range 10500") << tags({"mx:remaining_range=10500"}) << int(M::RemainingRange) << QStringLiteral("11km");
        // Text that is not a number counts as 0 and does not suppress the row.
        QTest::newRow("range nonsense") << tags({"mx:remaining_range=far"}) << int(M::RemainingRange) << QStringLiteral("0m");
        // "no" and "only" are put in front of the diet, "yes" leaves it bare, and an unknown value
        // such as "maybe" drops the diet from the list. The order follows the diet, not the
        // prefix.
        QTest::newRow("diet") << tags({"diet:vegan=only", "diet:halal=no", "diet:vegetarian=yes", "diet:kosher=maybe"}) << int(M::Diet)
                              << QStringLiteral("no halal, only vegan, vegetarian");
        // The tags for coins and notes are more specific than payment:cash, so its "no" does not
        // override the accepted coins.
        QTest::newRow("cash coins") << tags({"payment:coins=yes", "payment:notes=no", "payment:cash=no"}) << int(M::PaymentCash)
                                    << QStringLiteral("coins only");
        QTest::newRow("cash notes") << tags({"payment:notes=yes"}) << int(M::PaymentCash) << QStringLiteral("notes only");
        QTest::newRow("cash both") << tags({"payment:notes=yes", "payment:coins=yes"}) << int(M::PaymentCash) << QStringLiteral("yes");
        // "unknown" does not count as accepted. With notes refused as well, the result is a plain
        // "no" instead of a missing row.
        QTest::newRow("cash neither") << tags({"payment:notes=no", "payment:coins=unknown"}) << int(M::PaymentCash) << QStringLiteral("no");
        // With neither coins nor notes tagged, the value of payment:cash itself is shown.
        QTest::newRow("cash") << tags({"payment:cash=only"}) << int(M::PaymentCash) << QStringLiteral("only");
        // v_pay and vpay are two spellings of one card and appear once. The refused Mastercard is
        // left out, and the general credit_cards tag adds nothing once cards are named.
        QTest::newRow("credit cards sorted") << tags({"payment:visa=yes", "payment:american_express=yes", "payment:mastercard=no",
                                                      "payment:v_pay=yes", "payment:vpay=yes", "payment:credit_cards=yes"})
                                             << int(M::PaymentCreditCard) << QStringLiteral("American Express, V Pay, Visa");
        // No particular card is named, so the group tags decide. One "yes" among them outweighs
        // the "no".
        QTest::newRow("debit card group") << tags({"payment:debit_cards=no", "payment:account_cards=yes"}) << int(M::PaymentDebitCard)
                                          << QStringLiteral("yes");
        // Empty and repeated entries are dropped, and the remaining ones keep the order of the
        // tag.
        QTest::newRow("bicycle parking") << tags({"amenity=bicycle_parking", "bicycle_parking=wall_loops;stands;;wall_loops;bespoke"})
                                         << int(M::BicycleParking) << QStringLiteral("wall loops, stands, bespoke");
        QTest::newRow("wheelchair") << tags({"wheelchair=limited", "wheelchair:description=ramp at the back"}) << int(M::Wheelchair)
                                    << QStringLiteral("limited (ramp at the back)");
        // A value without a text of its own is passed through instead of being dropped.
        QTest::newRow("wheelchair unlisted") << tags({"wheelchair=designated"}) << int(M::Wheelchair) << QStringLiteral("designated");
        QTest::newRow("toilets wheelchair") << tags({"amenity=toilets", "toilets:wheelchair=no", "name=WC"}) << int(M::Wheelchair)
                                            << QStringLiteral("no");
        // A value other than "no" counts as present, so "de", which names the language of the
        // braille, is enough to list it.
        QTest::newRow("tactile labels") << tags(
            {"tactile_writing:braille=de", "tactile_writing:engraved_printed_letters=no", "tactile_writing:embossed_printed_letters=yes"})
                                        << int(M::TactileWriting) << QStringLiteral("braille, embossed printed letters");
        // When the kinds that are tagged are all refused, the row says "no" rather than
        // disappearing.
        QTest::newRow("tactile no") << tags({"tactile_writing:braille=no"}) << int(M::TactileWriting) << QStringLiteral("no");
        QTest::newRow("tactile plain") << tags({"tactile_writing=yes"}) << int(M::TactileWriting) << QStringLiteral("yes");
        // With a single kind tagged, its count replaces the total: the 3 is not shown, only "1
        // bike".
        QTest::newRow("one vehicle kind") << tags({"mx:realtime_available=3", "mx:realtime_available:bike=1"}) << int(M::AvailableVehicles)
                                          << QStringLiteral("1 bike");
        // With several kinds the total comes first and the breakdown follows in brackets. The
        // breakdown does not follow the order of the tags, and the noun agrees with the count: "4
        // kick scooters" but "1 car".
        QTest::newRow("vehicle kinds") << tags({"mx:realtime_available=5", "mx:realtime_available:car=1", "mx:realtime_available:scooter=4"})
                                       << int(M::AvailableVehicles) << QStringLiteral("5 (4 kick scooters, 1 car)");
        QTest::newRow("vehicle total") << tags({"mx:realtime_available=12"}) << int(M::AvailableVehicles) << QStringLiteral("12");
        QTest::newRow("fee and charge") << tags({"fee=yes", "charge=2 EUR"}) << int(M::Fee) << QStringLiteral("yes (2 EUR)");
        // Without a fee tag the charge is the value itself and gets no brackets.
        QTest::newRow("charge only") << tags({"charge=2 EUR"}) << int(M::Fee) << QStringLiteral("2 EUR");
        QTest::newRow("parking fee promoted") << tags({"amenity=parking", "parking:fee=yes"}) << int(M::Fee) << QStringLiteral("yes");
        // Entries are trimmed and empty ones skipped, so "1; 2;;3 " becomes three routes. The
        // empty route_ref contributes nothing, and buses is not merged in when bus_routes has a
        // value.
        QTest::newRow("routes") << tags({"bus_routes=1; 2;;3 ", "route_ref=", "buses=9"}) << int(M::Routes) << QStringLiteral("1, 2, 3");
        // Unlike in the route list, the empty entry survives here: each semicolon simply turns
        // into a comma and a space.
        QTest::newRow("old name") << tags({"old_name=A;;B"}) << int(M::OldName) << QStringLiteral("A, , B");
        // Repeated entries are dropped, but the parts are not trimmed. " kebab" keeps its blank
        // and is shown as written, which explains the two spaces in the result.
        QTest::newRow("cuisine") << tags({"cuisine=italian;pizza;italian; kebab"}) << int(M::Cuisine) << QStringLiteral("Italian, Pizza,  kebab");
        // "designated" counts as a yes here, whereas the Wheelchair row shows that value as text.
        QTest::newRow("gender") << tags({"male=yes", "female=no", "unisex=designated"}) << int(M::Gender) << QStringLiteral("male, unisex");
        // "only" is not spelled out as it is for diets; the method is just listed. The entry with
        // "no" is left out.
        QTest::newRow("authentication") << tags({"authentication:nfc=yes", "authentication:none=no", "authentication:app=only"})
                                        << int(M::Authentication) << QStringLiteral("app, NFC");
        QTest::newRow("takeaway") << tags({"takeaway=only"}) << int(M::Takeaway) << QStringLiteral("only");
        QTest::newRow("diaper") << tags({"diaper=yes"}) << int(M::DiaperChangingTable) << QStringLiteral("yes");
        // When several tags could fill the row, one wins and the others are ignored: phone comes
        // before both telephone and operator:phone.
        QTest::newRow("phone") << tags({"telephone=1", "phone=2", "operator:phone=3"}) << int(M::Phone) << QStringLiteral("2");
        QTest::newRow("website") << tags({"url=a.example", "contact:website=b.example"}) << int(M::Website) << QStringLiteral("b.example");
    }
    void testValues()
    {
        QFETCH(QStringList, tags);
        QFETCH(int, key);
        QFETCH(QString, value);

        TestData::Fixture f;
        const auto id = f.node(tags);
        M model;
        model.setElement(OSMElement(f.get(id)));
        const auto row = findRow(model, M::Key(key));
        QVERIFY(row >= 0);
        QCOMPARE(model.index(row, 0).data(M::ValueRole).toString(), value);
        // The table contains no keys of other types. A row added for Email, Address or
        // OpeningHours would need this condition extended, as those have the type Link,
        // PostalAddress and OpeningHoursType.
        QCOMPARE(model.index(row, 0).data(M::TypeRole).toInt(), int(key == M::Phone || key == M::Website ? M::Link : M::String));
    }

    void testHeader_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");

        const auto cyrillic = tags({"name=Москва", "int_name=Moskva"});
        QTest::newRow("Cyrillic, Russian locale") << cyrillic << QStringLiteral("ru_RU") << QStringLiteral("Москва") << QString();
        // A name in a script that the user's language does not use is followed by the
        // international name in brackets. The Russian locale in the row above gets the plain name.
        QTest::newRow("Cyrillic, English locale") << cyrillic << QStringLiteral("en_GB") << QStringLiteral("Москва (Moskva)") << QString();
        // Types from several tags are split at semicolons, trimmed, merged and sorted:
        // "restaurant;cafe" and " cafe " give two entries, and "no" gives none.
        QTest::newRow("several types") << tags({"amenity=restaurant;cafe", "shop=no", "tourism= cafe ", "name=X"}) << QStringLiteral("C")
                                       << QStringLiteral("X") << QStringLiteral("Cafe, Restaurant");
        // There is no int_name to add, so the Greek name stands alone without empty brackets.
        QTest::newRow("Greek without int_name") << tags({"name=Αθήνα"}) << QStringLiteral("en_GB") << QStringLiteral("Αθήνα") << QString();
        QTest::newRow("localized name") << tags({"name=Main Station", "name:de=Hauptbahnhof"}) << QStringLiteral("de_DE")
                                        << QStringLiteral("Hauptbahnhof") << QString();
        // Both tags say the same thing, so the more precise "Embassy" is shown and the office type
        // is suppressed.
        QTest::newRow("diplomatic hides office") << tags({"diplomatic=embassy", "office=diplomatic", "name=X"}) << QStringLiteral("C")
                                                 << QStringLiteral("X") << QStringLiteral("Embassy");
        // The room type is used as a last resort. Here the sauna already provides a category, so
        // the toilets are not mentioned.
        QTest::newRow("room only when nothing else")
            << tags({"room=toilets", "leisure=sauna", "name=X"}) << QStringLiteral("C") << QStringLiteral("X") << QStringLiteral("Sauna");
        // amenity=yes provides no type, which leaves the building value as the fallback.
        QTest::newRow("building fallback") << tags({"building=train_station", "amenity=yes", "name=X"}) << QStringLiteral("C") << QStringLiteral("X")
                                           << QStringLiteral("Train Station");
        // Unlisted amenity values are shown raw, but an unlisted building type is left out of the
        // header.
        QTest::newRow("unknown building dropped") << tags({"building=hut", "name=X"}) << QStringLiteral("C") << QStringLiteral("X") << QString();
    }
    void testHeader()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(QString, category);

        // This has to come before the model is constructed; cleanup() resets it.
        QLocale::setDefault(QLocale(locale));
        TestData::Fixture f;
        const auto id = f.node(tags);
        M model; // takes its languages from the locale
        model.setElement(OSMElement(f.get(id)));
        QCOMPARE(model.name(), name);
        QCOMPARE(model.category(), category);
    }

    void testLocalizedKeys()
    {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        TestData::Fixture f;
        // The suffix has to match the language exactly: "name:deu" neither replaces "name:de" nor
        // leaves a row. The value of wikipedia:de still carries its own "de:" prefix.
        const auto id = f.node(tags({"name:de=Bahnhof", "wikipedia:de=de:Bahnhof", "speech_output:de=yes", "name:deu=x"}));
        M model;
        model.setElement(OSMElement(f.get(id)));
        QCOMPARE(model.name(), QStringLiteral("Bahnhof"));
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            rows.push_back(rowName(model, row));
        }
        // Keys with a language suffix fill the same rows as the plain keys, and the name is used
        // up by the header.
        QCOMPARE(rows, tags({"Wikipedia/Main", "SpeechOutput/Accessibility"}));
    }

    void testLinks_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("url"); // empty: no link

        // Blanks are removed and the scheme is added. In the next row the scheme is already
        // present and is not added a second time.
        QTest::newRow("phone") << QStringLiteral("phone=+49 30 1234") << int(M::Phone) << QStringLiteral("tel:+49301234");
        QTest::newRow("tel: kept") << QStringLiteral("phone=tel:+49 30") << int(M::Phone) << QStringLiteral("tel:+4930");
        QTest::newRow("email") << QStringLiteral("email=info@example.org") << int(M::Email) << QStringLiteral("mailto:info@example.org");
        QTest::newRow("mailto: kept") << QStringLiteral("email=mailto:a@example.org") << int(M::Email) << QStringLiteral("mailto:a@example.org");
        // An address without a scheme becomes https, while an explicit http is left as it is.
        QTest::newRow("website") << QStringLiteral("website=www.example.org/x") << int(M::Website) << QStringLiteral("https://www.example.org/x");
        QTest::newRow("http kept") << QStringLiteral("website=http://example.org") << int(M::Website) << QStringLiteral("http://example.org");
        // The expected URL is empty, but the row itself must still exist, because testLinks()
        // looks it up for each entry of the table.
        QTest::newRow("not a web page") << QStringLiteral("website=javascript:alert(1)") << int(M::Website) << QString();
        // The scheme has to be a web scheme as a whole; merely starting with "http" is not enough.
        QTest::newRow("http-like scheme") << QStringLiteral("website=httpfoo:bar") << int(M::Website) << QString();
        QTest::newRow("file") << QStringLiteral("contact:website=file:///etc/passwd") << int(M::Website) << QString();
        // The part before the colon selects the language edition and the rest becomes the article
        // path.
        QTest::newRow("wikipedia") << QStringLiteral("wikipedia=de:Zürich Hauptbahnhof") << int(M::Wikipedia)
                                   << QStringLiteral("https://de.wikipedia.org/wiki/Zürich Hauptbahnhof");
        QTest::newRow("phone with letters") << QStringLiteral("phone=0800 CALL ME") << int(M::Phone) << QStringLiteral("tel:0800CALLME");
        // The mailto scheme is accepted for the email key only, not for a website.
        QTest::newRow("mail in website") << QStringLiteral("website=mailto:a@example.org") << int(M::Website) << QString();
        QTest::newRow("operator wikipedia") << QStringLiteral("operator:wikipedia=en:SBB") << int(M::OperatorWikipedia)
                                            << QStringLiteral("https://en.wikipedia.org/wiki/SBB");
    }
    void testLinks()
    {
        QFETCH(QString, tag);
        QFETCH(int, key);
        QFETCH(QString, url);

        TestData::Fixture f;
        const auto id = f.node({tag, QStringLiteral("shop=kiosk")});
        M model;
        model.setElement(OSMElement(f.get(id)));
        const auto row = findRow(model, M::Key(key));
        QVERIFY(row >= 0);
        const auto index = model.index(row, 0);
        // The type is Link even for rows whose URL was rejected, so a view has to check the URL
        // before it offers something to click.
        QCOMPARE(index.data(M::TypeRole).toInt(), int(M::Link));
        // An invalid variant also converts to an empty QUrl, so this accepts either form of "no
        // link".
        QCOMPARE(index.data(M::ValueUrlRole).toUrl(), url.isEmpty() ? QUrl() : QUrl(url));
        // The row shows a fixed text instead of the article title, which appears only in the URL.
        if (key == M::Wikipedia) {
            QCOMPARE(index.data(M::ValueRole).toString(), QStringLiteral("Wikipedia"));
        }
    }

    void testAddressAndRoles()
    {
        TestData::Fixture f;
        const auto id = f.node(tags({"addr:street=Bahnhofplatz", "addr:city=Zürich", "opening_hours=24/7", "shop=kiosk"}));
        M model;
        model.setElement(OSMElement(f.get(id)));
        const auto address = model.index(findRow(model, M::Address), 0);
        QCOMPARE(address.data(M::TypeRole).toInt(), int(M::PostalAddress));
        // The value is an OSMAddress object inside the variant, so a consumer can format the
        // address itself.
        QCOMPARE(address.data(M::ValueRole).value<OSMAddress>().street(), QStringLiteral("Bahnhofplatz"));
        QCOMPARE(address.data(M::KeyLabelRole).toString(), QStringLiteral("Address"));
        QCOMPARE(address.data(M::CategoryLabelRole).toString(), QStringLiteral("Contact"));
        const auto hours = model.index(findRow(model, M::OpeningHours), 0);
        QCOMPARE(hours.data(M::TypeRole).toInt(), int(M::OpeningHoursType));
        QCOMPARE(hours.data(M::ValueRole).toString(), QStringLiteral("24/7"));
        // Opening hours have their own category, whose label already serves as the heading, so the
        // row needs no label of its own.
        QVERIFY(hours.data(M::KeyLabelRole).toString().isEmpty());
        QCOMPARE(hours.data(M::CategoryLabelRole).toString(), QStringLiteral("Opening Hours"));
        // For a row that is not a link the role returns an invalid variant, not an empty URL.
        QVERIFY(!hours.data(M::ValueUrlRole).isValid());

        // The model serves its own roles only. A plain Qt view that relies on the display role
        // would show nothing.
        QVERIFY(!address.data(Qt::DisplayRole).isValid());
        // The index is one past the last row and must yield no data.
        QVERIFY(!model.index(model.rowCount(), 0).data(M::ValueRole).isValid());
        // The model is a flat list, so a row has no children.
        QCOMPARE(model.rowCount(address), 0);
        // QML delegates bind to these names, so changing one breaks them without a compile error
        // in C++.
        QCOMPARE(model.roleNames().value(M::ValueUrlRole), QByteArray("url"));
        QCOMPARE(model.roleNames().value(M::TypeRole), QByteArray("type"));
    }

    void testGerman()
    {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        TestData::Fixture f;
        const auto id = f.node(tags({"amenity=cafe", "name=Café", "wheelchair=yes", "takeaway=no", "payment:coins=yes"}));
        M model;
        model.setElement(OSMElement(f.get(id)));
        // The category comes from amenity=cafe and only happens to equal the name. The comparisons
        // here depend on the German translations being found at run time.
        QCOMPARE(model.category(), QStringLiteral("Café"));
        const auto wheelchair = model.index(findRow(model, M::Wheelchair), 0);
        QCOMPARE(wheelchair.data(M::KeyLabelRole).toString(), QStringLiteral("Rollstuhlzugang"));
        QCOMPARE(wheelchair.data(M::CategoryLabelRole).toString(), QStringLiteral("Barrierefreiheit"));
        QCOMPARE(wheelchair.data(M::ValueRole).toString(), QStringLiteral("ja"));
        const auto takeaway = model.index(findRow(model, M::Takeaway), 0);
        QCOMPARE(takeaway.data(M::KeyLabelRole).toString(), QStringLiteral("Zum Mitnehmen"));
        QCOMPARE(takeaway.data(M::ValueRole).toString(), QStringLiteral("nein"));
        const auto cash = model.index(findRow(model, M::PaymentCash), 0);
        QCOMPARE(cash.data(M::KeyLabelRole).toString(), QStringLiteral("Bargeld"));
        QCOMPARE(cash.data(M::CategoryLabelRole).toString(), QStringLiteral("Bezahlung"));
        QCOMPARE(cash.data(M::ValueRole).toString(), QStringLiteral("nur Münzen"));

        const auto bikes = f.node(tags({"amenity=bicycle_rental", "mx:realtime_available=2", "mx:realtime_available:bike=2"}));
        // The same model is given a second element, which replaces the rows and the header of the
        // first one. The rental has no name, so its type is used as the name.
        model.setElement(OSMElement(f.get(bikes)));
        QCOMPARE(model.name(), QStringLiteral("Fahrradverleih"));
        const auto vehicles = model.index(findRow(model, M::AvailableVehicles), 0);
        QCOMPARE(vehicles.data(M::KeyLabelRole).toString(), QStringLiteral("Verfügbare Fahrzeuge"));
        // The total and the only kind are both 2, so a single count is shown, with the plural form
        // of the noun.
        QCOMPARE(vehicles.data(M::ValueRole).toString(), QStringLiteral("2 Fahrräder"));
    }

    // every name of the socket, diet and payment method tables has a German text
    void testGermanNames_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("value");

        // The order follows the tag keys and not the German names, so type2_cable ("mit Kabel")
        // comes before type2_combo ("CCS"). The German locale joins the last entry with "und".
        QTest::newRow("sockets") << tags({"socket:chademo=1", "socket:schuko=yes", "socket:tesla_standard=yes", "socket:tesla_supercharger=yes",
                                          "socket:tesla_supercharger_ccs=yes", "socket:type2=2", "socket:type2:current=32", "socket:type2_cable=yes",
                                          "socket:type2_combo=yes", "socket:typee=yes"})
                                 << int(M::Socket)
                                 << QStringLiteral("CHAdeMO (1), Schuko, Tesla, Tesla Supercharger, Tesla Supercharger CCS, Typ 2 (2, 32 A), "
                                                   "Typ 2 mit Kabel, Typ 2 CCS und Typ E");
        // In contrast to sockets and cards, diets are joined with plain commas in German too,
        // without a final "und".
        QTest::newRow("diets") << tags(
            {"diet:gluten_free=yes", "diet:halal=no", "diet:kosher=only", "diet:lactose_free=yes", "diet:vegan=no", "diet:vegetarian=yes"})
                               << int(M::Diet) << QStringLiteral("glutenfrei, nicht halal, nur koscher, laktosefrei, nicht vegan, vegetarisch");
        // Maestro comes first although its tag is the second one, so cards follow neither the
        // order of the tags nor that of their keys.
        QTest::newRow("debit cards") << tags({"payment:girocard=yes", "payment:maestro=yes"}) << int(M::PaymentDebitCard)
                                     << QStringLiteral("Maestro und girocard");
        QTest::newRow("credit cards") << tags({"payment:american_express=yes", "payment:diners_club=yes", "payment:discover_card=yes",
                                               "payment:jcb=yes", "payment:mastercard=yes", "payment:unionpay=yes", "payment:v_pay=yes",
                                               "payment:visa=yes"})
                                      << int(M::PaymentCreditCard)
                                      << QStringLiteral("American Express, Diners Club, Discover, JCB, Mastercard, UnionPay, V PAY und Visa");
        QTest::newRow("digital") << tags({"payment:apple_pay=yes", "payment:google_pay=yes"}) << int(M::PaymentDigital)
                                 << QStringLiteral("Apple Pay und Google Pay");
    }
    void testGermanNames()
    {
        QFETCH(QStringList, tags);
        QFETCH(int, key);
        QFETCH(QString, value);

        // Without this, the model would take the texts of the C locale that init() has set.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        TestData::Fixture f;
        const auto id = f.node(tags);
        M model;
        model.setElement(OSMElement(f.get(id)));
        const auto row = findRow(model, M::Key(key));
        QVERIFY(row >= 0);
        QCOMPARE(model.index(row, 0).data(M::ValueRole).toString(), value);
    }

    void testAbsurdValues()
    {
        QStringList refs;
        for (int i = 0; i < 20000; ++i) {
            refs.push_back(QString::number(i));
        }
        TestData::Fixture f;
        // One node combines the extremes: lists of 20000 entries, a number of 5000 digits, a
        // negative distance, opening hours that do not parse, and a type made of separators alone.
        const auto id = f.node({QStringLiteral("route_ref=") + refs.join(QLatin1Char(';')),
                                QStringLiteral("socket:type2=") + refs.join(QLatin1Char(';')),
                                QStringLiteral("socket:type2:output=") + QString(5000, QLatin1Char('9')), QStringLiteral("mx:remaining_range=-5"),
                                QStringLiteral("opening_hours=whenever we feel like it"), QStringLiteral("amenity=;;;")});
        M model;
        model.setElement(OSMElement(f.get(id)));
        // The list is neither shortened nor reordered: 0 to 19999 all appear.
        QCOMPARE(model.index(findRow(model, M::Routes), 0).data(M::ValueRole).toString(), refs.join(QLatin1String(", ")));
        // Only the end of the text is checked: the 5000 digits must still be treated as a number
        // and get their unit.
        QVERIFY(model.index(findRow(model, M::Socket), 0).data(M::ValueRole).toString().endsWith(QLatin1String(" kW)")));
        // A negative distance is below the kilometre limit and keeps its sign.
        QCOMPARE(model.index(findRow(model, M::RemainingRange), 0).data(M::ValueRole).toString(), QStringLiteral("-5m"));
        // Opening hours are handed on as written, whether or not they can be parsed.
        QCOMPARE(model.index(findRow(model, M::OpeningHours), 0).data(M::ValueRole).toString(), QStringLiteral("whenever we feel like it"));
        // Splitting ";;;" leaves only empty entries, so there is no type that could stand in for
        // the name.
        QVERIFY(model.name().isEmpty());
    }

    void testDebugRows()
    {
        TestData::Fixture f;
        const auto id = f.node(tags({"shop=kiosk", "foo=bar"}));
        M model;
        // Has to be set before the element, because the rows are built for the mode that is active
        // when the element arrives.
        model.setDebug(true);
        QVERIFY(model.debug());
        model.setElement(OSMElement(f.get(id)));
        // One link row plus one row for each of the two tags. The shop tag is listed although the
        // header shows it as well, and the otherwise unknown foo tag appears too.
        QCOMPARE(model.rowCount(), 3);
        const auto link = model.index(0, 0);
        QCOMPARE(link.data(M::KeyRole).toInt(), int(M::DebugLink));
        QCOMPARE(link.data(M::KeyLabelRole).toString(), QStringLiteral("OSM"));
        QCOMPARE(link.data(M::CategoryLabelRole).toString(), QStringLiteral("Debug"));
        QCOMPARE(link.data(M::ValueRole).toString(), f.get(id).url());
        QCOMPARE(link.data(M::ValueUrlRole).toUrl(), QUrl(f.get(id).url()));
        QStringList shown;
        for (int row = 1; row < 3; ++row) {
            const auto index = model.index(row, 0);
            QCOMPARE(index.data(M::KeyRole).toInt(), int(M::DebugKey));
            QCOMPARE(index.data(M::CategoryRole).toInt(), int(M::DebugCategory));
            shown.push_back(index.data(M::KeyLabelRole).toString() + QLatin1Char('=') + index.data(M::ValueRole).toString());
        }
        // Sorted because the test does not depend on the order in which the element returns its
        // tags.
        shown.sort();
        QCOMPARE(shown, tags({"foo=bar", "shop=kiosk"}));
    }

    void testElementChanges()
    {
        TestData::Fixture f;
        const auto id = f.node(tags({"shop=kiosk", "opening_hours=24/7"}));
        const auto other = f.node(tags({"amenity=bench"}));
        M model;
        QAbstractItemModelTester tester(&model);
        QSignalSpy changed(&model, &M::elementChanged);
        // Clearing a model that holds no element is not a change and must not emit the signal.
        model.clear();
        QCOMPARE(changed.count(), 0);
        model.setElement(OSMElement(f.get(id)));
        // Setting the same element again is not a change either, so the count below stays at 1.
        model.setElement(OSMElement(f.get(id)));
        QCOMPARE(changed.count(), 1);
        // The single row is the opening hours; the shop type is used up by the header.
        QCOMPARE(model.rowCount(), 1);
        // takes effect at the next element only
        model.setDebug(true);
        QCOMPARE(model.rowCount(), 1);
        model.setElement(OSMElement(f.get(other)));
        QCOMPARE(model.category(), QString());
        QCOMPARE(model.name(), QStringLiteral("Bench"));
        // Debug mode now applies: the link row and the one tag, amenity=bench.
        QCOMPARE(model.rowCount(), 2);
        model.clear();
        // One signal each for the first element, its replacement and the clearing.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.name().isEmpty());
        QVERIFY(model.element().isNull());
        // A null element on an already empty model behaves like clear() and leaves the count
        // unchanged.
        model.setElement(OSMElement());
        QCOMPARE(changed.count(), 3);
    }
};

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(ElementInformationModelTest)

#include "tst_elementinformationmodel.moc"
