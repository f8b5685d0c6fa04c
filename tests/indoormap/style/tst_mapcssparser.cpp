// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "decimalcommalocale.h"
#include "mapcsstestutil.h"

#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssrule.h>
#include <indoormap/style/mapcssselector.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

using namespace Vantrel;
using namespace MapCSSTest;

// Checks the style sheet parser mainly by writing the parsed style back as text and comparing it
// with an expected normal form. roundTrip() does the work: it saves a sheet, parses it and returns
// either the written style or the error message, and selectorOf() and declarationsOf() cut the
// interesting part out of that text. Other tests look at the parsed objects directly where the
// text would hide a difference. The rest covers error positions, warnings about skipped
// characters, imports and the reuse of one parser. The temporary directory is shared, so each test
// writes the files it needs.
class MapCSSParserTest : public QObject
{
    Q_OBJECT
private:
    SheetDir m_dir;

    // parses @p sheet and returns its written form, or "ERROR: " and the error message
    QByteArray roundTrip(const QByteArray &sheet, const QString &name = QStringLiteral("test.mapcss"))
    {
        // A new parser for each sheet, so no error or warning carries over from the previous one.
        MapCSSParser parser;
        const auto style = parser.parse(m_dir.write(name, sheet));
        if (parser.hasError()) {
            // Removes the random directory name, which differs in each run. What is left of a file
            // name is its last part with the slash, such as /test.mapcss.
            return "ERROR: " + parser.errorMessage().replace(m_dir.path(QString()), QString()).toUtf8();
        }
        return written(style);
    }

    // the selector part of a single-rule sheet as written back
    QByteArray selectorOf(const QByteArray &sheet)
    {
        const auto text = roundTrip(sheet);
        // An error text is passed on whole, so a failing row shows the message and not a piece cut
        // from it.
        return text.startsWith("ERROR") ? text : text.left(text.indexOf("\n{\n"));
    }

    // the declarations of a single-rule sheet as written back, without indentation
    QByteArray declarationsOf(const QByteArray &sheet)
    {
        const auto text = roundTrip(sheet);
        if (text.startsWith("ERROR")) {
            return text;
        }
        // The 3 skips the line break, brace and line break that open the block.
        const auto begin = text.indexOf("\n{\n") + 3;
        // The indentation is removed wherever four blanks follow each other, also inside strings,
        // so a row should not contain such a run in a value.
        return text.mid(begin, text.lastIndexOf("}\n") - begin).replace("    ", "").trimmed();
    }

private Q_SLOTS:
    void testSelectors_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QByteArray>("selector");
        // The sheet text is also the name of the row, which makes a failing case easy to find.
        const auto row = [](const char *sheet, const char *selector) {
            QTest::newRow(sheet) << QByteArray(sheet) << QByteArray(selector);
        };
        // A blank before a condition is only spacing. It does not start a second selector, as the
        // blank in "node way" does.
        row("line [highway=steps] {}", "line[highway=steps]");
        row("line[highway=steps]{}", "line[highway=steps]");
        row("node|z18- [mx:platform_section] {}", "node|z18-[mx:platform_section]");
        row("area.elevator|z20- {}", "area.elevator|z20-");
        row("area[name]:hovered::hover {}", "area[name]:hovered::hover");
        row("*|z-20[amenity=parking][access=private] {}", "*|z-20[amenity=parking][access=private]");
        row("way|z17-20 {}", "way|z17-20");
        row("way|z18 {}", "way|z18");
        // Zoom levels are whole numbers. Fractions are cut off and not rounded: 17.9 becomes 17
        // and 20.5 becomes 20.
        row("way|z17.9-20.5 {}", "way|z17-20");
        // The default layer is the same as naming none, so it is not written.
        row("relation:active::default {}", "relation:active");
        row("area[!roof:shape][building:part] {}", "area[!roof:shape][building:part]");
        row("*[layer<-1][level>=0.5][x<=2][y>3][z!=4] {}", "*[layer<-1][level>=0.5][x<=2][y>3][z!=4]");
        // The quotes around set have to survive, since the bare word is a keyword and could not be
        // read back as a value.
        row("*[name=\"Foo Bar\"][ref=\"\"][a=\"set\"][b=c] {}", "*[name=\"Foo Bar\"][ref=\"\"][a=\"set\"][b=c]");
        // The sign is dropped because the value is stored as a number.
        row("*[mx:realtime_available=+0] {}", "*[mx:realtime_available=0]");
        // whitespace inside a key is part of it
        row("*[building : part] {}", "*[building : part]");
        row("node way {}", "node way");
        // A comma separates alternatives, which are written one per line, while a blank builds a
        // chain that stays on one line.
        row("node, way {}", "node,\nway");
        row("node way, area line relation, canvas {}", "node way,\narea line relation,\ncanvas");
        // An unknown object type is no error. The rule is kept and written with a star.
        row("bogus {}", "*");
        // An unknown pseudo class is dropped, and the rest of the selector stays as it is.
        row("node:visited {}", "node");
        row("/* a */ node /* b */ { }", "node");
    }

    void testSelectors()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QByteArray, selector);
        QCOMPARE(selectorOf(sheet), selector);
    }

    // Reads the selector objects themselves, because the written text does not show how an open
    // zoom range or a missing value is stored.
    void testSelectorFields()
    {
        MapCSSParser parser;
        const auto style = parser.parse(
            m_dir.write(QStringLiteral("fields.mapcss"), "node|z18- [mx:platform_section] {}\n*|z-20 {}\narea.elevator[name]:hovered::hover {}"));
        QVERIFY(!parser.hasError());
        QCOMPARE(style.rules().size(), 3u);
        const auto s0 = dynamic_cast<const MapCSSBasicSelector *>(style.rules()[0]->selector());
        // The cast gives null for any other kind of selector, so this has to hold before the
        // fields are read.
        QVERIFY(s0);
        QCOMPARE(s0->objectType, ObjectType::Node);
        QCOMPARE(s0->zoomLow, 18);
        // 0 stands for no limit: z18- has no upper end here, and z-20 below has no lower one.
        QCOMPARE(s0->zoomHigh, 0);
        QCOMPARE(s0->conditions.size(), 1u);
        QCOMPARE(s0->conditions[0]->key(), QByteArray("mx:platform_section"));
        // A condition without an operator asks only whether the key is set.
        QCOMPARE(s0->conditions[0]->operation(), MapCSSCondition::KeySet);
        const auto s1 = dynamic_cast<const MapCSSBasicSelector *>(style.rules()[1]->selector());
        QCOMPARE(s1->zoomLow, 0);
        QCOMPARE(s1->zoomHigh, 20);
        const auto s2 = dynamic_cast<const MapCSSBasicSelector *>(style.rules()[2]->selector());
        // Class and layer names are stored as keys, so they are compared with the keys the same
        // style returns for these names.
        QCOMPARE(s2->classSelector, style.classKey("elevator"));
        QCOMPARE(s2->layer, style.layerKey("hover"));
        QCOMPARE(s2->pseudoClass, int(Hovered));
    }

    void testDeclarations_data()
    {
        QTest::addColumn<QByteArray>("declaration");
        QTest::addColumn<QByteArray>("written");
        const auto row = [](const char *declaration, const char *written) {
            QTest::newRow(declaration) << QByteArray(declaration) << QByteArray(written);
        };
        row("z-index: -1000;", "z-index: -1000;");
        row("opacity: +0.5;", "opacity: 0.5;");
        row("width: 1.5m;", "width: 1.5m;");
        // A blank between number and unit is accepted but not written back.
        row("width: 1.5 m;", "width: 1.5m;");
        row("width: 2px; font-size: 3pt;", "width: 2px;\nfont-size: 3pt;");
        // An unknown unit is dropped and the number is kept, without an error.
        row("width: 2em;", "width: 2;");
        // Exponents are not part of a number. The value ends after the 1, and e3 is lost in the
        // same way as the unknown unit above.
        row("width: 1e3;", "width: 1;");
        row("width: 1.;", "width: 1;");
        row("width: .25;", "width: 0.25;");
        // Numbers are written with six significant digits, so the seventh is rounded away.
        row("width: 1234567;", "width: 1234570;");
        row("width: width;", "width: width;");
        row("text: name;", "text: name;");
        row("text: addr:housenumber;", "text: addr:housenumber;");
        row("text: \"\";", "text: \"\";");
        // Quotes are escaped again on writing, but the escaped line break comes out as a real one.
        row("text: \"say \\\"hi\\\"\\n\";", "text: \"say \\\"hi\\\"\n\";");
        row("dashes: 0.5, 0.5;", "dashes: 0.5, 0.5;");
        row("casing-dashes: none;", "casing-dashes: none;");
        // Each digit of the short form is doubled, and a colour without an alpha part becomes
        // opaque. The written form has eight digits with alpha in front.
        row("color: #abc;", "color: #ffaabbcc;");
        row("color: #A0B0C0;", "color: #ffa0b0c0;");
        row("color: #80c7c6c5;", "color: #80c7c6c5;");
        // Components run from 0 to 1 and are cut off when scaled: 0.5 * 255 is 127.5 and becomes
        // 127, or 7f.
        row("color: rgb(1, 0, 0.5);", "color: #ffff007f;");
        // 0.25 * 255 is 63.75, which becomes 63, or 3f, at the front.
        row("color: rgba(0, 0, 1, 0.25);", "color: #3f0000ff;");
        // A URL is stored as a plain string, so the url() around it does not return.
        row("fill-image: url(\"textures/beach.png\");", "fill-image: \"textures/beach.png\";");
        row("icon-image: \"tree\";", "icon-image: \"tree\";");
        row("icon-allow-icon-overlap: true; icon-allow-text-overlap: false;", "icon-allow-icon-overlap: true;\nicon-allow-text-overlap: false;");
        row("set layer=0;", "set layer = 0;");
        row("set layer = -1;", "set layer = -1;");
        row("set layer = \"amenity\";", "set layer = \"amenity\";");
        row("set mx:flag;", "set mx:flag;");
        row("set .static;", "set .static;");
        // An unknown property is left out and the declarations after it still count.
        row("unknown-property: 1; width: 1;", "width: 1;");
        // With blanks around the dash the name no longer is that of a property, so nothing is left
        // of the declaration.
        row("fill - color: #fff;", "");
        // A character that belongs to no token is skipped and does not end the parsing.
        row("$ width: 1;", "width: 1;");
        // an unterminated string is one unexpected character, then scanning goes on
        row("text: \"abc;", "text: abc;");
    }

    void testDeclarations()
    {
        QFETCH(QByteArray, declaration);
        QFETCH(QByteArray, written);
        QCOMPARE(declarationsOf("node { " + declaration + " }"), written);
    }

    // the same values where the C library writes "1,5"
    void testDeclarationsIgnoreLocale_data() { testDeclarations_data(); }
    void testDeclarationsIgnoreLocale()
    {
        // Changes the locale for the rest of the function, so it has to be created before the
        // sheet is parsed. Where no such locale is installed the test is skipped, as it would
        // prove nothing.
        const TestSupport::DecimalCommaLocale locale;
        if (!locale.isActive()) {
            QSKIP(TestSupport::DecimalCommaLocale::MissingMessage);
        }
        // Runs the same checks on the current row. This works because both data functions create
        // the same columns.
        testDeclarations();
    }

    void testDeclarationFields()
    {
        MapCSSParser parser;
        const auto style = parser.parse(
            m_dir.write(QStringLiteral("decls.mapcss"), "node { text: \"\"; text: name; icon-image: url(\"\"); set x; }"));
        QVERIFY(!parser.hasError());
        const auto &decls = style.rules()[0]->declarations();
        // Both text declarations are kept; a repeated property does not replace the earlier one.
        QCOMPARE(decls.size(), 4u);
        // An empty string in the sheet must remain distinguishable from no string at all. With
        // text: name the value is a key and the string is null.
        QVERIFY(!decls[0]->stringValue().isNull());
        QVERIFY(decls[0]->stringValue().isEmpty());
        QVERIFY(decls[1]->stringValue().isNull());
        QCOMPARE(decls[1]->keyValue(), QByteArray("name"));
        QVERIFY(!decls[2]->stringValue().isNull());
        QCOMPARE(decls[3]->type(), MapCSSDeclaration::TagDeclaration);
        // Setting a tag without a value leaves the string null too.
        QVERIFY(decls[3]->stringValue().isNull());
    }

    // Messages are compared word for word, including the expected tokens and the position, so a
    // change of the grammar or of token names shows up here.
    void testErrors_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QByteArray>("error");
        const auto row = [](const char *name, const QByteArray &sheet, const char *error) {
            QTest::newRow(name) << sheet << QByteArray(error);
        };
        const char *startOfRule = "syntax error, unexpected end of file, expecting T_STAR or T_KEYWORD_IMPORT or T_IDENT: /test.mapcss:1:1";
        row("empty", "", startOfRule);
        row("only whitespace", "  \n", "syntax error, unexpected end of file, expecting T_STAR or T_KEYWORD_IMPORT or T_IDENT: /test.mapcss:1:1");
        row("only comments", "/* block */// line\n",
            "syntax error, unexpected end of file, expecting T_STAR or T_KEYWORD_IMPORT or T_IDENT: /test.mapcss:1:1");
        // Two dash lengths are the most that is accepted. The error points to the second comma, in
        // column 20.
        row("three dash numbers", "node { dashes: 1, 2, 3; }", "syntax error, unexpected T_COMMA, expecting T_SEMICOLON: /test.mapcss:1:20");
        // A number with a sign is read as a single value, so the comma after it is already
        // unexpected.
        row("signed dash", "node { dashes: -1, 2; }", "syntax error, unexpected T_COMMA, expecting T_SEMICOLON: /test.mapcss:1:18");
        row("missing semicolon", "node { width: 1 }", "syntax error, unexpected T_RBRACE, expecting T_SEMICOLON: /test.mapcss:1:17");
        row("unclosed", "node { width: 1;",
            "syntax error, unexpected end of file, expecting T_RBRACE or T_KEYWORD_SET or T_IDENT: /test.mapcss:1:17");
        row("stray brace on line 2", "node {}\n  }",
            "syntax error, unexpected T_RBRACE, expecting end of file or T_STAR or T_KEYWORD_IMPORT or T_IDENT: /test.mapcss:2:3");
        // Keywords are reserved everywhere outside strings, so they cannot be used as a key, nor
        // as a class in the next row.
        row("keyword as key", "node[set] {}", "syntax error, unexpected T_KEYWORD_SET, expecting T_EXCLAMATION_MARK or T_IDENT: /test.mapcss:1:6");
        row("keyword as class", "node.url {}", "syntax error, unexpected T_KEYWORD_URL, expecting T_IDENT: /test.mapcss:1:6");
        // A line comment needs its line break. Without one the slashes are skipped and the word
        // note is read as a selector, which then lacks its block.
        row("line comment at end without line break", "node {}\n// note",
            "syntax error, unexpected end of file, expecting T_LBRACE or T_COMMA: /test.mapcss:2:8");
        // An unclosed comment is not a comment either, so its text is read as the start of another
        // rule.
        row("unterminated block comment", "node { width: 1; } /* x",
            "syntax error, unexpected end of file, expecting T_LBRACE or T_COMMA: /test.mapcss:1:24");
        // The first six digits form a colour. The seventh, in column 22, is left over as a number.
        row("seven digit colour", "node { color: #1234567; }", "syntax error, unexpected T_DOUBLE, expecting T_SEMICOLON: /test.mapcss:1:22");
        row("unsigned rgb", "node { color: rgb(-1, 0, 0); }", "syntax error, unexpected T_DASH, expecting T_DOUBLE: /test.mapcss:1:19");
        row("selector without block", "node", "syntax error, unexpected end of file, expecting T_LBRACE or T_COMMA: /test.mapcss:1:5");
        row("import without semicolon", "@import url(\"x\")",
            "syntax error, unexpected end of file, expecting T_SEMICOLON or T_IDENT: /test.mapcss:1:17");
        // The name is 12001 characters long and starts in column 8. Each part takes room on the
        // parser's stack, and its limit is reached within the name, at column 10003.
        row("deep property name", "node { " + QByteArray("a-").repeated(6000) + "a: 1; }", "memory exhausted: /test.mapcss:1:10003");
    }

    void testErrors()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QByteArray, error);
        QCOMPARE(roundTrip(sheet), "ERROR: " + error);
    }

    // Positions as an editor shows them: line and column from 1, columns in characters
    void testErrorPositions_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        const auto row = [](const char *name, const QByteArray &sheet, int line, int column) {
            QTest::newRow(name) << sheet << line << column;
        };
        row("first line", "node { width 1; }", 1, 14);
        row("start of a later line", "node {}\n}", 2, 1);
        row("later line", "node {}\nway {\n  width 1;\n}", 3, 9);
        // The umlaut takes two bytes but one column. Counting bytes would give 24.
        row("after a multi-byte character in a string", "node { text: \"Zürich\" width: 1; }", 1, 23);
        row("after multi-byte characters in a comment", "/* Fußgänger → */ node { ] }", 1, 26);
        // Four bytes, and two units in a QString, still count as one column. Only counting whole
        // characters gives 19.
        row("after a four-byte character", "node { text: \"\xf0\x9f\x9a\x86\"; ] }", 1, 19);
        row("after a skipped multi-byte character", "node ä { ] }", 1, 10);
        // A byte that is not valid UTF-8 takes one column, just like the valid character in the
        // row above.
        row("after an invalid byte", "node \xff { ] }", 1, 10);
        // A line break inside a string also starts a new line, so the column is counted from the
        // b.
        row("after a string over two lines", "node { text: \"a\nbé\"; ] }", 2, 6);
        row("windows line ends", "node {}\r\nway { ] }", 2, 7);
        // At the end of the input the error is placed right behind the last token, here the
        // semicolon in column 11.
        row("end of input after the last token", "node {\n  width: 1;", 2, 12);
        row("end of input after a multi-byte string", "node { text: \"ÄÖÜ\";", 1, 20);
        // Blank lines and comments after the last token do not move the position, so it is the
        // same as without them.
        row("end of input after trailing comments", "node {\n  width: 1; // last\n/* more */\n\n", 2, 12);
        // Without any token there is nothing to point behind, so the start of the sheet is
        // reported.
        row("end of input without any token", "\n\n// nothing\n", 1, 1);
        // Skipped characters are not tokens. The position stays behind node and does not move to
        // the end of the line.
        row("end of input after skipped characters", "node ~~~", 1, 5);
    }

    void testErrorPositions()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(int, line);
        QFETCH(int, column);
        const auto error = roundTrip(sheet);
        const QRegularExpression position(QStringLiteral("^ERROR: syntax error, .*: /test.mapcss:(\\d+):(\\d+)$"));
        const auto match = position.match(QString::fromUtf8(error));
        // Checked first because the captures of a failed match are empty and would be compared as
        // 0.
        QVERIFY2(match.hasMatch(), error.constData());
        QCOMPARE(match.captured(1).toInt(), line);
        QCOMPARE(match.captured(2).toInt(), column);
    }

    // Unterminated strings and comments each run to the end of the input; trying every later one
    // again made scanning quadratic (minutes for a few hundred kilobytes).
    void testUnterminatedRunsStayLinear_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<bool>("valid");
        // Each quote after the first follows a backslash and is therefore escaped, so the string
        // never closes. All 400000 bytes are skipped and the rule in front stays valid.
        QTest::newRow("strings") << "node {}\n" + QByteArray("\"\\").repeated(200000) << true;
        // Not valid, because an unclosed comment is read as the start of another rule, as in
        // testErrors().
        QTest::newRow("block comments") << "node {}\n" + QByteArray("/*\n").repeated(130000) << false;
        QTest::newRow("line comments on the last line") << "node {}\n" + QByteArray("//").repeated(200000) << true;
    }

    void testUnterminatedRunsStayLinear()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(bool, valid);
        const auto fileName = m_dir.write(QStringLiteral("unterminated.mapcss"), sheet);
        MapCSSParser parser;
        const auto style = parser.parse(fileName);
        QCOMPARE(parser.hasError(), !valid);
        // A failed parse returns an empty style, even though the first rule was complete.
        QCOMPARE(style.isEmpty(), !valid);
        // hundreds of thousands of skipped bytes, but only the first ones are listed and logged
        QCOMPARE(parser.warnings().size(), 101);
        QVERIFY(parser.warnings().constLast().endsWith(QLatin1String("more unexpected characters not listed")));
    }

    // Skipped input changes what a rule means without any error, so the parser lists it
    void testUnexpectedCharacters_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QStringList>("warnings");
        const auto row = [](const char *name, const QByteArray &sheet, const QStringList &warnings) {
            QTest::newRow(name) << sheet << warnings;
        };
        row("none", "node[foo] { width: 1; }", {});
        // The question mark is dropped and the condition is read as [foo], which is a valid rule
        // with another meaning.
        row("question mark in a key", "node[foo?] {}", {QStringLiteral("unexpected character ?: /test.mapcss:1:9")});
        // Without the tilde the first condition reads [a=b], so an unsupported operator turns into
        // a plain comparison.
        row("two on a later line", "node {}\nway[a~=b] ${}",
            {QStringLiteral("unexpected character ~: /test.mapcss:2:6"), QStringLiteral("unexpected character $: /test.mapcss:2:11")});
        row("multi-byte character", "node \xc3\xa4 {}", {QStringLiteral("unexpected character \u00e4: /test.mapcss:1:6")});
        // Control characters and invalid bytes are shown as hexadecimal escapes, since they could
        // not be printed as such.
        row("control and invalid bytes", "\x01node \xff{}",
            {QStringLiteral("unexpected character \\x01: /test.mapcss:1:1"), QStringLiteral("unexpected character \\xff: /test.mapcss:1:7")});
        // Only the quote is reported. The text behind it is read as ordinary tokens.
        row("unterminated string", "node { text: \"a; }", {QStringLiteral("unexpected character \": /test.mapcss:1:14")});
        // Warnings from an imported sheet reach the parser of the main sheet and name the file in
        // which they occurred.
        row("in an import", "@import url(\"odd.mapcss\");\nnode {}", {QStringLiteral("unexpected character ~: /odd.mapcss:1:5")});
    }

    void testUnexpectedCharacters()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QStringList, warnings);
        m_dir.write(QStringLiteral("odd.mapcss"), "way ~ {}");
        MapCSSParser parser;
        // Also makes sure that a skipped character is a warning and does not make the parse fail.
        QVERIFY(!parser.parse(m_dir.write(QStringLiteral("test.mapcss"), sheet)).isEmpty());
        auto found = parser.warnings();
        found.replaceInStrings(m_dir.path(QString()), QString());
        QCOMPARE(found, warnings);
        // the next parse starts a fresh list
        QVERIFY(!parser.parse(m_dir.write(QStringLiteral("clean.mapcss"), "node {}")).isEmpty());
        QVERIFY(parser.warnings().isEmpty());
    }

    // One parser goes through failure, success and a missing file, so each call has to clear the
    // state of the one before.
    void testParserReuse()
    {
        MapCSSParser parser;
        QVERIFY(parser.errorMessage().isEmpty());
        const auto bad = m_dir.write(QStringLiteral("bad.mapcss"), "node {");
        const auto good = m_dir.write(QStringLiteral("good.mapcss"), "node {}");
        auto style = parser.parse(bad);
        QVERIFY(parser.hasError());
        QVERIFY(style.isEmpty());
        // The name is set as soon as the file is open, even if parsing then fails.
        QCOMPARE(parser.fileName(), bad);
        style = parser.parse(good);
        QVERIFY(!parser.hasError());
        QVERIFY(parser.errorMessage().isEmpty());
        QVERIFY(!style.isEmpty());
        QCOMPARE(parser.fileName(), good);

        // an unopened file keeps the last name and reports the device's error
        style = parser.parse(m_dir.path(QStringLiteral("nonexistent.mapcss")));
        QVERIFY(parser.hasError());
        QCOMPARE(parser.fileName(), good);
        // The position 0:0 means that no line was read.
        QCOMPARE(parser.errorMessage(), QStringLiteral("No such file or directory: %1:0:0").arg(good));
    }

    void testImports()
    {
        // write() does not create directories, so the subdirectory has to be there first.
        QDir(m_dir.path(QString())).mkpath(QStringLiteral("lib"));
        // The nested import names no directory: it is looked up next to the importing file in lib,
        // not next to the main sheet.
        m_dir.write(QStringLiteral("lib/common.mapcss"), "way {}\n@import url(\"nested.mapcss\");\nrelation {}\n");
        m_dir.write(QStringLiteral("lib/nested.mapcss"), "line { width: 1; }\n");
        // nested.mapcss is imported a second time here. That is allowed, as only an import of a
        // sheet still being parsed counts as recursion.
        m_dir.write(QStringLiteral("lib/classes.mapcss"), "area { width: 2; }\n@import url(\"nested.mapcss\");\n");
        const auto main = m_dir.write(QStringLiteral("main.mapcss"),
                                      "node {}\n@import url(\"lib/common.mapcss\");\n@import url(\"lib/classes.mapcss\") shop;\ncanvas {}\n");
        MapCSSParser parser;
        const auto style = parser.parse(main);
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        // Imports must not change the name the parser reports for the sheet it was given.
        QCOMPARE(parser.fileName(), main);
        // imported rules stand in place of the import; a class import tags its rules, but not those of its own imports
        QCOMPARE(written(style),
                 QByteArray("node\n{\n}\n\nway\n{\n}\n\nline\n{\n    width: 1;\n}\n\nrelation\n{\n}\n\n"
                            "area\n{\n    width: 2;\n    set .shop;\n}\n\nline\n{\n    width: 1;\n}\n\ncanvas\n{\n}\n\n"));
        QVERIFY(!style.classKey("shop").isNull());
    }

    // Sheets compiled into the program import each other in the same way as files on disk, with
    // paths relative to the importing sheet.
    void testResourceImports()
    {
        MapCSSParser parser;
        auto style = parser.parse(QStringLiteral(":/test/res-main.mapcss"));
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        QCOMPARE(written(style), QByteArray("node\n{\n    width: 1;\n}\n\nway\n{\n    width: 2;\n    set .common;\n}\n\n"));

        style = parser.parse(QStringLiteral(":/test/res-cycle.mapcss"));
        QVERIFY(parser.hasError());
        // The message names the import as requested and then the place of the import statement.
        QCOMPARE(parser.errorMessage(), QStringLiteral("recursive import of :/test/res-cycle.mapcss: :/test/res-cycle.mapcss:1:1"));
    }

    void testImportErrors_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QByteArray>("error");
        // The missing sheet could not be opened, so its name is empty and its position 0:0. The
        // importing sheet is then added behind it.
        QTest::newRow("missing") << QByteArray("node {}\n@import url(\"missing.mapcss\");\nway {}")
                                 << QByteArray("No such file or directory: :0:0: /test.mapcss:0:0");
        // Recursion is noticed at the import statement before the file is read again, so there is
        // a real position.
        QTest::newRow("self") << QByteArray("@import url(\"test.mapcss\");") << QByteArray("recursive import of /test.mapcss: /test.mapcss:1:1");
        // The detour leads to the same file, so the paths cannot be compared as plain text. The
        // message still shows the path as written.
        QTest::newRow("self by other path") << QByteArray("node {}\n @import url(\"./sub/../test.mapcss\");")
                                            << QByteArray("recursive import of /./sub/../test.mapcss: /test.mapcss:2:2");
        // The recursion is found in cycle.mapcss, where the import starts in column 9. The outer
        // sheet is added to the message as it is passed up.
        QTest::newRow("cycle") << QByteArray("@import url(\"cycle.mapcss\");")
                               << QByteArray("recursive import of /test.mapcss: /cycle.mapcss:1:9: /test.mapcss:0:0");
        QTest::newRow("syntax error in import")
            << QByteArray("@import url(\"broken.mapcss\");")
            << QByteArray("syntax error, unexpected T_RBRACE, expecting T_LBRACE or T_COMMA: /broken.mapcss:1:6: /test.mapcss:0:0");
    }

    void testImportErrors()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QByteArray, error);
        // The path ./sub/../test.mapcss leads through this directory, so it has to exist.
        QDir(m_dir.path(QString())).mkpath(QStringLiteral("sub"));
        m_dir.write(QStringLiteral("cycle.mapcss"), "node {} @import url(\"test.mapcss\");");
        m_dir.write(QStringLiteral("broken.mapcss"), "node }");
        QCOMPARE(roundTrip(sheet), "ERROR: " + error);
    }

    // Adds a row for each sheet found in the program's resources and in the source tree. The full
    // path is the row name, which keeps equal file names apart.
    void testResourceSheets_data()
    {
        QTest::addColumn<QString>("fileName");
        QDirIterator it(QStringLiteral(":/org.pellan.vantrel/assets/css"), {QStringLiteral("*.mapcss")});
        while (it.hasNext()) {
            const auto fileName = it.next();
            QTest::newRow(qPrintable(fileName)) << fileName;
        }
        QDirIterator src(QStringLiteral(PROJECT_SOURCE_DIR "/indoormap/assets/css"), {QStringLiteral("*.mapcss")});
        while (src.hasNext()) {
            const auto fileName = src.next();
            QTest::newRow(qPrintable(fileName)) << fileName;
        }
        // A sheet from the test data, added whatever the two searches find.
        QTest::newRow("fixture") << QStringLiteral(TEST_SOURCE_DIR "/data/roundtrip.mapcss");
    }

    // parse, write, parse again: the same rules
    void testResourceSheets()
    {
        QFETCH(QString, fileName);
        MapCSSParser parser;
        // Parsed where it is stored, so that its relative imports are found.
        const auto style = parser.parse(fileName);
        QVERIFY2(!parser.hasError(), qPrintable(parser.errorMessage()));
        QVERIFY(!style.isEmpty());
        const auto text = written(style);
        // Written rules already contain those of the imports, so the copy in the temporary
        // directory needs no other files.
        const auto again = roundTrip(text, QStringLiteral("written.mapcss"));
        // If the second parse fails, the returned text starts with ERROR and the comparison shows
        // the message.
        QCOMPARE(again, text);
    }
};

// Parsing uses no GUI classes that need an application with windows, so the variant without a GUI
// is enough.
QTEST_GUILESS_MAIN(MapCSSParserTest)

#include "tst_mapcssparser.moc"
