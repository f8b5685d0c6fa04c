// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "command.h"
#include "commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <memory>
#include <vector>

using namespace Tool;

namespace {
void printOverview(QTextStream &s, const std::vector<Command> &commands)
{
    s << "Usage: vantrel COMMAND [OPTIONS] ...\n\nInspect, convert and render indoor maps from OpenStreetMap data.\n\nCommands:\n";
    for (const auto &c : commands) {
        s << "  " << QString::fromLatin1(c.name).leftJustified(14) << c.summary << '\n';
    }
    s << "\nOptions:\n  --help        This overview\n  --version     Print the version\n";
    s << "\nRun 'vantrel COMMAND --help' for the options of a command.\n" << Qt::flush;
}

bool needsGui(int argc, char **argv)
{
    if (argc < 2) {
        return false;
    }
    const bool paints = qstrcmp(argv[1], "render") == 0 || qstrcmp(argv[1], "pick") == 0;
    bool renders = false;
    for (int i = 2; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version") {
            return false;
        }
        renders = renders || arg == "--render" || arg.startsWith("--render=");
    }
    return paints || (qstrcmp(argv[1], "load") == 0 && renders);
}

void printVersion()
{
    out() << "vantrel " << VANTREL_VERSION << '\n' << Qt::flush;
}
}

int main(int argc, char **argv)
{
    // painting needs fonts and images: a GUI application, headless unless told otherwise; anything
    // else starts faster without one
    const bool gui = needsGui(argc, argv);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QGuiApplication would take options such as --style for itself: it gets none
    int guiArgc = 1;
    const std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(guiArgc, argv) : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));

    const auto commands = allCommands();
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (args.size() < 2) {
        printOverview(err(), commands);
        return BadUsage;
    }
    if (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h") || args[1] == QLatin1String("help")) {
        printOverview(out(), commands);
        return Success;
    }
    if (args[1] == QLatin1String("--version")) {
        printVersion();
        return Success;
    }

    const auto it = std::find_if(commands.begin(), commands.end(), [&](const Command &c) {
        return args[1] == QLatin1String(c.name);
    });
    if (it == commands.end()) {
        err() << "vantrel: unknown command '" << args[1] << "'\n\n";
        printOverview(err(), commands);
        return BadUsage;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(it->summary));
    parser.addHelpOption();
    // no -v for the version: osmium has it for --verbose
    parser.addOption({QStringLiteral("version"), QStringLiteral("Print the version and exit.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("verbose")}, QStringLiteral("Print timings and debug messages on standard error.")});
    it->setup(parser);
    setCommandName(QLatin1String(it->name));
    args.removeAt(1);
    if (!parser.parse(args)) {
        return usageError(parser, parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        out() << helpText(parser) << Qt::flush;
        return Success;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printVersion();
        return Success;
    }
    setVerbose(parser.isSet(QStringLiteral("verbose")));
    // QT_LOGGING_RULES still wins over these
    QLoggingCategory::setFilterRules(isVerbose() ? QStringLiteral("org.pellan.*.debug=true") : QStringLiteral("org.pellan.*.debug=false"));
    const int rc = it->run(parser);
    out().flush();
    err().flush();
    return rc;
}
