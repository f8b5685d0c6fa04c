// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <lingra/lingra.h>
#include <quick/i18n/tagvaluenames.h>

#include <QLocale>
#include <QTest>

using Vantrel::UnknownValue;

// Checks how raw tag values turn into display text for the default locale. The data rows set a
// locale and pass the value to translatedTypeName() or translatedCuisines(); UnknownValue decides
// whether a value without a translation is returned as it is or left out. The same word can have
// different texts as a type and as a cuisine. The last test reads texts of the "vantrel" domain
// directly through Lingra.
class TagValueNamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // unknownValue() sets no locale of its own; without this reset it would run under the German
    // locale of the last typeName() row.
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void typeName_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("cafe de") << "de_DE" << QByteArray("cafe") << u"Café"_qs;
        QTest::newRow("cafe fr") << "fr_FR" << QByteArray("cafe") << u"Café"_qs;
        QTest::newRow("cafe ja") << "ja_JP" << QByteArray("cafe") << u"喫茶店"_qs;
        QTest::newRow("cafe en") << "en_US" << QByteArray("cafe") << u"Cafe"_qs;
        QTest::newRow("region falls back to language") << "de_CH" << QByteArray("cafe") << u"Café"_qs;
        QTest::newRow("language without catalogue") << "is_IS" << QByteArray("cafe") << u"Cafe"_qs;
        // The Brazilian word is expected, so the region has to count here, unlike for de_CH above.
        QTest::newRow("pt_BR") << "pt_BR" << QByteArray("toilets") << u"Banheiros"_qs;
        QTest::newRow("zh_CN") << "zh_CN" << QByteArray("toilets") << u"厕所"_qs;
        QTest::newRow("no context") << "de_DE" << QByteArray("playground") << u"Spielplatz"_qs;
        QTest::newRow("own context") << "de_DE" << QByteArray("park") << u"Park"_qs;
        // As a cuisine the same value becomes "Kaffeehaus", see cuisines_data().
        QTest::newRow("same text, other context") << "de_DE" << QByteArray("coffee") << u"Kaffeegeschäft"_qs;
        QTest::newRow("own, schema has none") << "de_DE" << QByteArray("baggage_claim") << u"Gepäckausgabe"_qs;
        QTest::newRow("own wins over schema") << "de_DE" << QByteArray("school") << u"Schule"_qs;
        // The German row above has a translation for this value; French falls back to the English
        // text, not to the raw value.
        QTest::newRow("not in the schema, other language") << "fr_FR" << QByteArray("baggage_claim") << u"Baggage Claim"_qs;
        // The key has a single t in the middle, the text has two: the English name is looked up,
        // not built from the key.
        QTest::newRow("English text of its own") << "en_US" << QByteArray("tatoo") << u"Tattoo"_qs;
        // This row and the next take the two ends of the sorted table, where a wrong bisection
        // bound would miss an entry.
        QTest::newRow("first row") << "en_US" << QByteArray("alcohol") << u"Alcohol"_qs;
        QTest::newRow("last row") << "de_DE" << QByteArray("zoo") << u"Zoo"_qs;
    }

    void typeName()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(Vantrel::translatedTypeName(value, UnknownValue::Keep), expected);
    }

    void unknownValue()
    {
        QCOMPARE(Vantrel::translatedTypeName("xyz", UnknownValue::Keep), u"xyz"_qs);
        QCOMPARE(Vantrel::translatedTypeName("xyz", UnknownValue::Drop), QString());
        // Even Keep has nothing to return for an empty value.
        QCOMPARE(Vantrel::translatedTypeName("", UnknownValue::Keep), QString());
        // bisection compares bytes: a prefix of a key, or a key with a suffix, is no match
        QCOMPARE(Vantrel::translatedTypeName("caf", UnknownValue::Drop), QString());
        QCOMPARE(Vantrel::translatedTypeName("cafe_", UnknownValue::Drop), QString());
        // Upper-case C is a different byte from c, so keys are case-sensitive.
        QCOMPARE(Vantrel::translatedTypeName("Cafe", UnknownValue::Drop), QString());
        // The kept value has to be decoded as UTF-8: c3 a9 is one letter, é, where Latin-1 would
        // make two characters of it.
        QCOMPARE(Vantrel::translatedTypeName("caf\xc3\xa9", UnknownValue::Keep), u"café"_qs);
    }

    void cuisines_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("drop");

        QTest::newRow("repeat") << "en_US" << QByteArray("italian;pizza;italian") << u"Italian and Pizza"_qs << u"Italian and Pizza"_qs;
        // The second part is " pizza" with its space and matches no key. Keep joins it unchanged,
        // hence two spaces after "and"; Drop leaves only "Italian".
        QTest::newRow("space is not trimmed") << "en_US" << QByteArray("italian; pizza") << u"Italian and  pizza"_qs << u"Italian"_qs;
        // Two different keys with one text: duplicates are removed after translation, not before.
        QTest::newRow("same translation once") << "en_US" << QByteArray("bbq;barbecue") << u"Barbecue"_qs << u"Barbecue"_qs;
        // Splits into "", "thai", "" and ""; the empty parts must not leave separators behind.
        QTest::newRow("empty parts") << "en_US" << QByteArray(";thai;;") << u"Thai"_qs << u"Thai"_qs;
        QTest::newRow("empty") << "en_US" << QByteArray() << QString() << QString();
        // The list is joined by the rules of the locale, here with commas and "und". Drop removes
        // xyz before joining, so two entries remain.
        QTest::newRow("German") << "de_DE" << QByteArray("italian;pizza;xyz") << u"Italienisch, Pizza und xyz"_qs << u"Italienisch und Pizza"_qs;
        QTest::newRow("same text as a type, other context") << "de_DE" << QByteArray("coffee") << u"Kaffeehaus"_qs << u"Kaffeehaus"_qs;
    }

    void cuisines()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, value);
        QFETCH(QString, keep);
        QFETCH(QString, drop);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(Vantrel::translatedCuisines(value, UnknownValue::Keep), keep);
        QCOMPARE(Vantrel::translatedCuisines(value, UnknownValue::Drop), drop);
    }

    void pluginTexts()
    {
        QLocale::setDefault(QLocale(u"de_DE"_qs));
        // The English text, markup included, is the lookup key, so it has to match the catalogue
        // entry exactly.
        const char *attribution = "© <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap contributors</a>";
        QCOMPARE(Lingra::i18nd("vantrel", attribution).toString(),
                 u"© <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap-Mitwirkende</a>"_qs);
        // The "lingratest" domain translates the same context and text to "30 Meter"; here the
        // unit stays "m", so the domains are kept apart.
        QCOMPARE(Lingra::i18ndc("vantrel", "length in meters", "%1 m").subs(30).toString(), u"30 m"_qs);
        QVERIFY(Lingra::loadedLanguages("vantrel").contains(u"de"_qs));
    }
};

QTEST_GUILESS_MAIN(TagValueNamesTest)
#include "tst_tagvaluenames.moc"
