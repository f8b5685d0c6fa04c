// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "decimalcommalocale.h"

#include <indoormap/loader/level.h>
#include <indoormap/logging.h>

#include <QLoggingCategory>
#include <QTest>

#include <map>

using namespace Vantrel;

// Checks the level value type and the parser that turns a level tag into such values. Levels are
// integers in tenths of a floor, so the tag "1" becomes 10 and "0.5" becomes 5. The parser calls
// back once per level found, and the tests collect these calls and compare them with a table. The
// same table is run a second time under a locale with a decimal comma.
class LevelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Full levels are multiples of 10. For those in between, the neighbours enclose the value on
    // both sides of zero: 15 lies between 10 and 20, -15 between -20 and -10. The default name
    // drops the fraction towards zero, so -5 is "0" and -21 is "-2".
    void testMapLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("isFull");
        QTest::addColumn<int>("below");
        QTest::addColumn<int>("above");
        QTest::addColumn<QString>("name");

        QTest::newRow("0") << 0 << true << 0 << 10 << QStringLiteral("0");
        QTest::newRow("10") << 10 << true << 10 << 20 << QStringLiteral("1");
        QTest::newRow("15") << 15 << false << 10 << 20 << QStringLiteral("1");
        QTest::newRow("5") << 5 << false << 0 << 10 << QStringLiteral("0");
        QTest::newRow("-5") << -5 << false << -10 << 0 << QStringLiteral("0");
        QTest::newRow("-10") << -10 << true << -20 << -10 << QStringLiteral("-1");
        QTest::newRow("-15") << -15 << false << -20 << -10 << QStringLiteral("-1");
        QTest::newRow("-20") << -20 << true << -30 << -20 << QStringLiteral("-2");
        QTest::newRow("-21") << -21 << false << -30 << -20 << QStringLiteral("-2");
    }
    void testMapLevel()
    {
        QFETCH(int, level);
        const MapLevel l(level);
        QCOMPARE(l.numericLevel(), level);
        QFETCH(int, below);
        QFETCH(int, above);
        QFETCH(bool, isFull);
        QFETCH(QString, name);
        QCOMPARE(l.isFullLevel(), isFull);
        QCOMPARE(l.fullLevelBelow(), below);
        QCOMPARE(l.fullLevelAbove(), above);
        QVERIFY(!l.hasName());
        QCOMPARE(l.name(), name);
    }

    void testOrderAndEquality()
    {
        std::map<MapLevel, int> levels;
        for (int l : {-10, 10, 0, 20}) {
            levels[MapLevel(l)] = l;
        }
        std::vector<int> order;
        for (const auto &[level, value] : levels) {
            order.push_back(level.numericLevel());
        }
        // The map sorts by operator<, which puts higher floors first, so walking it goes from the
        // top floor down.
        QCOMPARE(order, (std::vector<int>{20, 10, 0, -10}));
        QVERIFY(MapLevel(20) < MapLevel(10));
        // A level must not be less than itself, or std::map could not recognise equal keys.
        QVERIFY(!(MapLevel(10) < MapLevel(10)));

        MapLevel named(10);
        named.setName(QStringLiteral("EG"));
        QVERIFY(named.hasName());
        QCOMPARE(named.name(), QStringLiteral("EG"));
        // The name plays no part in equality: a level 10 called "EG" equals an unnamed level 10.
        QVERIFY(named == MapLevel(10));
        QVERIFY(!(named == MapLevel(0)));
        QCOMPARE(QMetaType::fromType<MapLevel>().name(), "Vantrel::MapLevel");
    }

    void testParse_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::vector<int>>("levels");

        using L = std::vector<int>;
        QTest::newRow("single") << QByteArray("1") << L{10};
        QTest::newRow("negative") << QByteArray("-2") << L{-20};
        QTest::newRow("half") << QByteArray("0.5") << L{5};
        // -0.25 is -2.5 in tenths and becomes -3, not -2.
        QTest::newRow("rounding away from zero") << QByteArray("-0.25") << L{-3};
        QTest::newRow("list") << QByteArray("0;1") << L{0, 10};
        QTest::newRow("list negative and half") << QByteArray("-1;0.5") << L{-10, 5};
        QTest::newRow("duplicates kept") << QByteArray("1;1") << L{10, 10};
        QTest::newRow("range") << QByteArray("0-2") << L{0, 10, 20};
        // The first minus is a sign, the second separates the range and the third is a sign again.
        QTest::newRow("negative range") << QByteArray("-2--1") << L{-20, -10};
        QTest::newRow("range across zero") << QByteArray("-1-1") << L{-10, 0, 10};
        // A range advances by whole floors from its start: 5, then 15. The next step, 25, is past
        // the end at 20, and the end itself is not added.
        QTest::newRow("range from half") << QByteArray("0.5-2") << L{5, 15};
        QTest::newRow("reversed range") << QByteArray("2-0") << L{0};
        QTest::newRow("range in list") << QByteArray("-1;1-2") << L{-10, 10, 20};
        QTest::newRow("decimal comma") << QByteArray("0,5") << L{5};
        QTest::newRow("comma is no list") << QByteArray("1, 2") << L{10};
        QTest::newRow("spaces") << QByteArray(" 1 ; 2 ") << L{10, 20};
        QTest::newRow("letters ignored") << QByteArray("L1") << L{10};
        QTest::newRow("no number") << QByteArray("G") << L{};
        QTest::newRow("empty") << QByteArray() << L{};
        QTest::newRow("minus alone") << QByteArray("-") << L{0};
        QTest::newRow("leading semicolon") << QByteArray(";1") << L{10};
        QTest::newRow("empty item") << QByteArray("1;;2") << L{10, 20};
        QTest::newRow("only semicolons") << QByteArray(";;") << L{};
        // An open range gives no level at all, not even its start. In the next row the semicolon
        // ends the broken item, and parsing goes on with the 2.
        QTest::newRow("range without end") << QByteArray("1-") << L{};
        QTest::newRow("range cut by empty item") << QByteArray("1-;2") << L{20};
        QTest::newRow("exponent") << QByteArray("1e1") << L{100};
        // Clamping happens before the value becomes an int, where 1e300 would not fit.
        QTest::newRow("huge value clamped") << QByteArray("1e300") << L{10'000'000};
        QTest::newRow("infinity") << QByteArray("-inf") << L{0};
        QTest::newRow("not a number") << QByteArray("-nan") << L{0};
        // The span is 20000 tenths, above the limit of 10000, so only the two ends are reported
        // instead of 2001 levels.
        QTest::newRow("absurd range keeps its ends") << QByteArray("-1000-1000") << L{-10000, 10000};
        // This span is exactly 10000 and still gets expanded, into 1001 levels from 0 to 10000.
        QTest::newRow("longest range expanded") << QByteArray("0-1000") << [] {
            L l;
            for (int i = 0; i <= 10000; i += 10) {
                l.push_back(i);
            }
            return l;
        }();
    }
    void testParse()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::vector<int>, levels);

        OSM::Node node;
        node.id = 42;
        // Only the range from -10000 to 10000 fits this condition. Announcing the message also
        // makes it mandatory, as Qt Test fails when an expected message doesn't appear.
        if (levels.size() == 2 && levels[1] - levels[0] > 10000) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^level range too large: ")));
        }
        std::vector<int> result;
        LevelParser::parse(std::move(value), OSM::Element(&node), [&](int level, OSM::Element e) {
            // The id shows that the callback receives the element that was passed in. A failed
            // comparison leaves only the lambda, but Qt Test still records it.
            QCOMPARE(e.id(), 42);
            result.push_back(level);
        });
        QCOMPARE(result, levels);
    }

    // the same values where the C library writes "0,5"
    void testParseIgnoresLocale_data() { testParse_data(); }
    void testParseIgnoresLocale()
    {
        // The locale object has to live until testParse() returns, so it must stay a named local
        // and not a temporary.
        const TestSupport::DecimalCommaLocale locale;
        if (!locale.isActive()) {
            QSKIP(TestSupport::DecimalCommaLocale::MissingMessage);
        }
        testParse();
    }

    void testCommaIsLoggedAtDebugLevel()
    {
        // The rule must be set before parsing, since a disabled category drops the message and the
        // expectation below would fail.
        QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.debug=true"));
        OSM::Node node;
        node.id = 7;
        // The pattern is anchored at both ends, so the message must quote the raw value and end
        // with the link to node 7.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(R"(^syntax error in level tag: "0,5" ".*/node/7"$)")));
        int calls = 0;
        LevelParser::parse(QByteArray("0,5"), OSM::Element(&node), [&](int level, OSM::Element) {
            QCOMPARE(level, 5);
            ++calls;
        });
        QCOMPARE(calls, 1);
        // Filter rules apply to the whole process, so they are reset, and the last check proves
        // that debug output is off again.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!Log().isDebugEnabled());
    }
};

QTEST_GUILESS_MAIN(LevelTest)

#include "tst_level.moc"
