// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <lingra/lingra.h>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using Lingra::Message;
// Tests translated messages: choosing a catalogue for the locale, contexts, plural forms, argument
// substitution and an unreadable catalogue. A message is looked up when toString() is called, not
// when it is built, so the rows create messages first and translate() sets the default locale just
// before the conversion. That locale is shared by the whole process, which is why it is reset
// between tests. The metatype declaration lets a Message be a column of test data.
Q_DECLARE_METATYPE(Lingra::Message)

namespace {
// Catalogue files carry this name and a language, as in the lingratest_it.qm written by
// damagedCatalogue().
constexpr const char *Domain = "lingratest";
}

class LingraTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Lingra::addCatalogueDirectory(QStringLiteral(CATALOGUE_DIR)); }
    // Runs after each data row too, so substitute(), which sets no locale, does not inherit one
    // from the rows of translate().
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void translate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Message>("message");
        QTest::addColumn<QString>("expected");

        const Message elevator = Lingra::i18nd(Domain, "Elevator");
        QTest::newRow("de") << "de_DE" << elevator << "Aufzug";
        QTest::newRow("fr") << "fr_FR" << elevator << "Ascenseur";
        QTest::newRow("region falls back to language") << "de_CH" << elevator << "Aufzug";
        QTest::newRow("no catalogue: English source") << "ja_JP" << elevator << "Elevator";
        QTest::newRow("English") << "en_GB" << elevator << "Elevator";
        QTest::newRow("sr, Cyrillic") << "sr_RS" << elevator << u"Лифт"_qs;
        // the "sr" catalogue is in the language's default script, which a Latin-script user cannot be given
        QTest::newRow("sr, Latin script") << "sr_Latn_RS" << elevator << "Elevator";
        QTest::newRow("zh_TW") << "zh_TW" << elevator << u"電梯"_qs;
        // Traditional Chinese of another region: the catalogue of the script's main region
        QTest::newRow("zh_MO") << "zh_MO" << elevator << u"電梯"_qs;
        QTest::newRow("zh_CN is another script") << "zh_CN" << elevator << "Elevator";
        QTest::newRow("unknown domain") << "de_DE" << Lingra::i18nd("nosuchdomain", "Elevator") << "Elevator";

        const Message meters = Lingra::i18ndc(Domain, "length in meters", "%1 m");
        // The context is part of the key: with it "%1 m" becomes "30 Meter", without it the same
        // text finds no translation and stays "30 m".
        QTest::newRow("context") << "de_DE" << meters.subs(30) << "30 Meter";
        QTest::newRow("context, no catalogue") << "ja_JP" << meters.subs(30) << "30 m";
        QTest::newRow("same text without context") << "de_DE" << Lingra::i18nd(Domain, "%1 m").subs(30) << "30 m";
        // "Elevator" has a German translation without a context, but a lookup with a context does
        // not fall back to it.
        QTest::newRow("other context") << "de_DE" << Lingra::i18ndc(Domain, "only in German", "Elevator") << "Elevator";
        QTest::newRow("context missing in fr") << "fr_FR" << Lingra::i18ndc(Domain, "only in German", "Station") << "Station";

        // Arguments belong to numbers, not to places in the text: A is %1 and B is %2, even where
        // the translation puts %2 first.
        const Message of = Lingra::i18nd(Domain, "%1 of %2").subs(u"A"_qs).subs(u"B"_qs);
        QTest::newRow("translation reorders") << "de_DE" << of << "B: A";
        QTest::newRow("source order") << "en_US" << of << "A of B";

        QTest::newRow("plural de 1") << "de_DE" << Lingra::i18ndp(Domain, "%1 bicycle", "%1 bicycles", 1) << "1 Fahrrad";
        QTest::newRow("plural de 3") << "de_DE" << Lingra::i18ndp(Domain, "%1 bicycle", "%1 bicycles", 3) << "3 Fahrräder";
        // French uses the singular for 0, English the plural, so the form has to come from the
        // rules of the language and not from a test for 1.
        QTest::newRow("plural fr 0") << "fr_FR" << Lingra::i18ndp(Domain, "%1 bicycle", "%1 bicycles", 0) << "0 vélo";
        QTest::newRow("plural en 1") << "en_US" << Lingra::i18ndp(Domain, "%1 bicycle", "%1 bicycles", 1) << "1 bicycle";
        QTest::newRow("plural en 0") << "en_US" << Lingra::i18ndp(Domain, "%1 bicycle", "%1 bicycles", 0) << "0 bicycles";
        QTest::newRow("plural without catalogue") << "ja_JP" << Lingra::i18ndp(Domain, "%1 bicycle", "%1 bicycles", 2) << "2 bicycles";
        // This message is built without a count; the first argument, 7, both picks the plural form
        // and fills %1.
        QTest::newRow("plural from table entry") << "de_DE" << Message(Domain, nullptr, "%1 bicycle", "%1 bicycles").subs(7) << "7 Fahrräder";
    }

    void translate()
    {
        QFETCH(QString, locale);
        QFETCH(Message, message);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(message.toString(), expected);
    }

    void substitute_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addColumn<QString>("expected");

        const Message two = Lingra::i18nd(Domain, "%1 and %2");
        QTest::newRow("strings") << two.subs(u"a"_qs).subs(u"b"_qs) << "a and b";
        // All placeholders are filled in one pass. Replacing them one after the other would turn
        // the inserted "%2" into "b".
        QTest::newRow("substituted text is not scanned again") << two.subs(u"%2"_qs).subs(u"b"_qs) << "%2 and b";
        QTest::newRow("missing argument stays") << two.subs(u"a"_qs) << "a and %2";
        // 1 shifted by 40 needs more than 32 bits, so a narrower integer on the way would lose it.
        QTest::newRow("negative integer") << two.subs(-12).subs(qint64(1) << 40) << "-12 and 1099511627776";
        QTest::newRow("sizes and unsigned integers") << two.subs(QStringList{u"x"_qs}.size()).subs(std::size_t(7)) << "1 and 7";
        // Passed on as a signed number, the largest unsigned value would come out as -1, the same
        // as its neighbour.
        QTest::newRow("largest unsigned") << two.subs(std::numeric_limits<quint64>::max()).subs(-1) << "18446744073709551615 and -1";
        // quint8 is a character type in C++, but has to be printed as the number 200.
        QTest::newRow("float") << two.subs(0.5f).subs(quint8(200)) << "0.5 and 200";
        // Doubles get the fewest digits that still read back as the same value, so 0.1 does not
        // show its binary rounding error.
        QTest::newRow("shortest double") << two.subs(0.1).subs(2.5) << "0.1 and 2.5";
        QTest::newRow("large double") << two.subs(1e21).subs(3.0) << "1e+21 and 3";
        // A percent sign without a digit after it is ordinary text.
        QTest::newRow("percent sign") << Lingra::i18nd(Domain, "100% of %1").subs(u"x"_qs) << "100% of x";
        QTest::newRow("tenth argument")
            << Lingra::i18nd(Domain, "%10%1").subs(1).subs(2).subs(3).subs(4).subs(5).subs(6).subs(7).subs(8).subs(9).subs(10) << "101";
        QTest::newRow("without arguments") << Lingra::i18nd(Domain, "%1 left") << "%1 left";
        QTest::newRow("empty") << Message().subs(u"x"_qs) << "";
    }

    void substitute()
    {
        QFETCH(Message, message);
        QFETCH(QString, expected);
        QCOMPARE(message.toString(), expected);
    }

    void copiesAreIndependent()
    {
        const Message base = Lingra::i18nd(Domain, "%1");
        const Message a = base.subs(u"a"_qs);
        // subs() returns a new message and leaves its source as it was; the rows above rely on
        // this when they reuse one message.
        QCOMPARE(base.toString(), u"%1"_qs);
        QCOMPARE(a.toString(), u"a"_qs);
        QVERIFY(Message().isEmpty());
        QVERIFY(!base.isEmpty());
    }

    void damagedCatalogue()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"lingratest_it.qm"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a catalogue");
        // Closing writes the buffered text to disk, so that the lookup finds the damaged content
        // and not an empty file.
        file.close();
        Lingra::addCatalogueDirectory(dir.path());
        QLocale::setDefault(QLocale(u"it_IT"_qs));
        // Has to be announced before the lookup that causes the warning; the test also fails if
        // the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot read the translation catalogue"_qs));
        QCOMPARE(Lingra::i18nd(Domain, "Elevator").toString(), u"Elevator"_qs);
        // reported once, not on every message
        QTest::failOnWarning(QRegularExpression(u".*"_qs));
        QCOMPARE(Lingra::i18nd(Domain, "Elevator").toString(), u"Elevator"_qs);
    }

    void loadedLanguages()
    {
        QLocale::setDefault(QLocale(u"de_CH"_qs));
        // The result names the catalogue in use, "de", and not the locale asked for, de_CH.
        QCOMPARE(Lingra::loadedLanguages(Domain), QStringList{u"de"_qs});
        QLocale::setDefault(QLocale(u"ja_JP"_qs));
        QVERIFY(Lingra::loadedLanguages(Domain).isEmpty());
    }
};

QTEST_GUILESS_MAIN(LingraTest)
#include "tst_lingra.moc"
