// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"

#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssstate.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>

using namespace Tool;
using namespace Vantrel;

namespace {
// Implements the style command in two stages. setupStyle declares the arguments and options for
// whichever subcommand the raw arguments name; after parsing, runStyle takes the subcommand off
// the positional arguments, checks how many remain and calls one of four run functions. Three of
// them load the sheet through parseSheet, while runCheck drives the parser itself because it also
// looks at the warnings. For eval and canvas, readViewOptions fills in zoom and floor level, the
// style is compiled before it is evaluated, and printLayer writes out the declarations.
const QString ZoomOption = QStringLiteral("zoom");
const QString LevelOption = QStringLiteral("level");
const QString IdOption = QStringLiteral("id");
const QString HoveredOption = QStringLiteral("hovered");

struct SubCommand {
    const char *name;
    const char *arguments;
    const char *description;
};

// setupStyle reads this table for the general help and for the arguments of one subcommand. The
// arguments text is split at single spaces, and a word that starts with SHEET gets the style sheet
// help, any other the OSM file help. runStyle has its own comparisons, so a new row also needs a
// branch there.
constexpr SubCommand SubCommands[] = {
    {"check", "SHEET...", "Parse each style sheet (file, :/resource path or built-in name); print the first error"},
    {"write", "SHEET", "Print the parsed style sheet in the write-back format"},
    {"eval", "SHEET FILE", "Evaluate the style for one element of FILE and print each result layer"},
    {"canvas", "SHEET", "Print the canvas declarations at a zoom and floor level"},
};

QString subCommandName()
{
    // the framework parses options only after setup, so peek at the raw arguments
    const auto args = QCoreApplication::arguments();
    // Index 0 is the program and 1 the command, so "vantrel style eval a b" gives "eval". With
    // "vantrel style --help" this is "--help", which matches no row and so leads to the general
    // help.
    return args.size() > 2 ? args[2] : QString();
}

void setupStyle(QCommandLineParser &parser)
{
    const auto name = subCommandName();
    const auto it = std::find_if(std::begin(SubCommands), std::end(SubCommands), [&name](const auto &sub) {
        return name == QLatin1String(sub.name);
    });
    if (it == std::end(SubCommands)) {
        QString description = QStringLiteral("Check, print and evaluate MapCSS style sheets.\n\nSubcommands:\n");
        for (const auto &sub : SubCommands) {
            description +=
                QStringLiteral("  %1 %2\n      %3\n").arg(QLatin1String(sub.name), QLatin1String(sub.arguments), QLatin1String(sub.description));
        }
        description += QStringLiteral("\nRun 'vantrel style SUBCOMMAND --help' for its options.");
        parser.setApplicationDescription(description);
        parser.addPositionalArgument(QStringLiteral("SUBCOMMAND"), QStringLiteral("check, write, eval or canvas"));
        return;
    }

    parser.setApplicationDescription(QString::fromLatin1(it->description));
    parser.addPositionalArgument(QLatin1String(it->name), QStringLiteral("the subcommand"));
    // "SHEET FILE" becomes two arguments. The check below compares only the start of the word
    // because "SHEET..." keeps its dots.
    for (const auto &arg : QString::fromLatin1(it->arguments).split(QLatin1Char(' '))) {
        if (arg.startsWith(QLatin1String("SHEET"))) {
            parser.addPositionalArgument(
                arg, QStringLiteral("MapCSS style sheet: a file, a Qt resource path or a built-in name (light, dark, diagnostic)"));
        } else {
            parser.addPositionalArgument(arg, QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...)"));
        }
    }
    if (name == QLatin1String("eval")) {
        parser.addOption({IdOption, QStringLiteral("Element to evaluate: node/ID, way/ID or relation/ID"), QStringLiteral("TYPE/ID")});
        parser.addOption({HoveredOption, QStringLiteral("Evaluate the element as hovered")});
    }
    if (name == QLatin1String("eval") || name == QLatin1String("canvas")) {
        // The default of "0" lets readViewOptions convert the value without asking whether the
        // option was given; the same holds for the level.
        parser.addOption({ZoomOption, QStringLiteral("Zoom level (default 0)"), QStringLiteral("Z"), QStringLiteral("0")});
        parser.addOption({LevelOption, QStringLiteral("Floor level as in the OSM level tag, e.g. 1 or -0.5 (default 0)"), QStringLiteral("L"),
                          QStringLiteral("0")});
    }
}

// Reports a parse error itself, so callers only turn false into their exit code. The style is
// assigned even when parsing failed and must not be used then.
bool parseSheet(const QString &fileName, MapCSSStyle &style)
{
    MapCSSParser parser;
    style = parser.parse(resolveStyleSheet(fileName));
    if (parser.hasError()) {
        fail(parser.errorMessage());
        return false;
    }
    return true;
}

QByteArray declarationText(const MapCSSDeclaration *decl)
{
    // the write-back form without its indentation and semicolon
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    decl->write(&buffer);
    // Trimming goes first: it removes the line end, so that the one character cut off is the
    // semicolon and "  color: red;\n" ends up as "color: red".
    return text.trimmed().chopped(1);
}

bool readViewOptions(const QCommandLineParser &parser, MapCSSState &state)
{
    bool ok = false;
    state.zoomLevel = parser.value(ZoomOption).toDouble(&ok);
    if (!ok || !std::isfinite(state.zoomLevel)) {
        return false;
    }
    const double level = parser.value(LevelOption).toDouble(&ok);
    if (!ok || !std::isfinite(level) || std::abs(level) > 100000.0) {
        return false;
    }
    // Floor levels are counted in tenths: 1 becomes 10 and -0.5 becomes -5. Rounding goes to the
    // nearest tenth, with 0.25 giving 3. The bound of 100000 above keeps the product within a
    // million, which fits an int.
    state.floorLevel = static_cast<int>(std::lround(level * 10.0));
    return true;
}

// With the header, as eval prints it, the layer name, classes and set tags come first and the
// declarations are indented. Without it, as for canvas, only the bare declarations appear.
void printLayer(QTextStream &s, const MapCSSResultLayer &layer, bool withHeader)
{
    if (withHeader) {
        s << "layer " << (layer.layerSelector().isNull() ? "default" : layer.layerSelector().name()) << '\n';
        if (!layer.classes().empty()) {
            s << "  classes:";
            for (const auto cls : layer.classes()) {
                s << " ." << cls.name();
            }
            s << '\n';
        }
        for (const auto &tag : layer.tags()) {
            if (!tag.key.isNull()) {
                s << "  set " << tag.key.name() << " = \"" << QString::fromUtf8(tag.value) << "\"\n";
            }
        }
    }
    for (const auto decl : layer.declarations()) {
        s << (withHeader ? "  " : "") << QString::fromUtf8(declarationText(decl)) << '\n';
    }
}

int runCheck(const QStringList &sheets)
{
    // Skipped characters only mark the run as failed, and the loop goes on to the next sheet. A
    // parse error returns at once, so sheets after it are not looked at.
    int rc = Success;
    for (const auto &sheet : sheets) {
        MapCSSParser parser;
        [[maybe_unused]] const auto style = parser.parse(resolveStyleSheet(sheet));
        if (parser.hasError()) {
            return fail(parser.errorMessage());
        }
        // the sheet parses, but without what was skipped: "[foo?]" would test "[foo]"
        if (!parser.warnings().isEmpty()) {
            rc = fail(QStringLiteral("%1: skipped characters that are no MapCSS").arg(sheet));
        }
    }
    return rc;
}

int runWrite(const QString &sheet)
{
    MapCSSStyle style;
    if (!parseSheet(sheet, style)) {
        return BadInput;
    }
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write to standard output"));
    }
    // out() and stdOut buffer separately for the same stream. Flushing first keeps text already
    // sent to out() ahead of the sheet.
    out().flush();
    style.write(&stdOut);
    return Success;
}

int runEval(const QCommandLineParser &parser, const QString &sheet, const QString &fileName)
{
    MapCSSState state;
    // The options are checked before the sheet and the data are read, so a usage mistake shows up
    // without waiting for a large file to load.
    if (!readViewOptions(parser, state)) {
        return usageError(parser, QStringLiteral("--zoom and --level need numbers"));
    }
    if (!parser.isSet(IdOption)) {
        return usageError(parser, QStringLiteral("--id TYPE/ID is required"));
    }
    MapCSSStyle style;
    if (!parseSheet(sheet, style)) {
        return BadInput;
    }
    OSM::DataSet dataSet;
    if (const auto rc = readDataSet(fileName, dataSet); rc != Success) {
        return rc;
    }
    state.element = findElement(dataSet, parser.value(IdOption));
    if (state.element.isNull()) {
        return fail(QStringLiteral("no element %1 in %2").arg(parser.value(IdOption), fileName));
    }
    state.state = parser.isSet(HoveredOption) ? Hovered : NoPseudoClass;

    // Compiled against the very data set that the element was found in, and before evaluate. The
    // data set has to stay alive until the results are printed.
    style.compile(dataSet);
    MapCSSResult result;
    // The state is moved from here and must not be read afterwards.
    style.evaluate(std::move(state), result);
    for (const auto &layer : result.results()) {
        printLayer(out(), layer, true);
    }
    return Success;
}

int runCanvas(const QCommandLineParser &parser, const QString &sheet)
{
    MapCSSState state;
    if (!readViewOptions(parser, state)) {
        return usageError(parser, QStringLiteral("--zoom and --level need numbers"));
    }
    MapCSSStyle style;
    if (!parseSheet(sheet, style)) {
        return BadInput;
    }
    // No element is evaluated for the canvas, so an empty data set is enough.
    style.compile(OSM::DataSet());
    MapCSSResult result;
    style.evaluateCanvas(state, result);
    // A default-constructed key selects the layer that printLayer would call "default". as_const
    // picks the const lookup, which cannot alter the result.
    printLayer(out(), std::as_const(result)[LayerSelectorKey()], false);
    return Success;
}

int runStyle(QCommandLineParser &parser)
{
    auto args = parser.positionalArguments();
    if (args.isEmpty()) {
        return usageError(parser, QStringLiteral("expected a SUBCOMMAND"));
    }
    // What remains in args are the operands alone, so the counts below leave out the subcommand.
    const auto sub = args.takeFirst();
    if (sub == QLatin1String("check")) {
        return args.isEmpty() ? usageError(parser, QStringLiteral("expected at least one SHEET")) : runCheck(args);
    }
    if (sub == QLatin1String("write")) {
        return args.size() != 1 ? usageError(parser, QStringLiteral("expected exactly one SHEET")) : runWrite(args[0]);
    }
    if (sub == QLatin1String("eval")) {
        return args.size() != 2 ? usageError(parser, QStringLiteral("expected SHEET and FILE")) : runEval(parser, args[0], args[1]);
    }
    if (sub == QLatin1String("canvas")) {
        return args.size() != 1 ? usageError(parser, QStringLiteral("expected exactly one SHEET")) : runCanvas(parser, args[0]);
    }
    return usageError(parser, QStringLiteral("unknown subcommand '%1'").arg(sub));
}
}

Command Tool::styleCommand()
{
    return {"style", "Check, print and evaluate MapCSS style sheets (check, write, eval, canvas)", setupStyle, runStyle};
}
