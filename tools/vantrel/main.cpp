#include "command.h"
#include "commands.h"

#include <QCoreApplication>

#include <vector>

using namespace Tool;

namespace {
void printOverview(QTextStream &s, const std::vector<Command> &commands)
{
    s << "Usage: vantrel COMMAND [OPTIONS] ...\n\nInspect, convert and render indoor maps from OpenStreetMap data.\n\nCommands:\n";
    for (const auto &c : commands) {
        s << "  " << QString::fromLatin1(c.name).leftJustified(14) << c.summary << '\n';
    }
    s << "\nRun 'vantrel COMMAND --help' for the options of a command.\n" << Qt::flush;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrel"));

    const auto commands = allCommands();
    auto args = QCoreApplication::arguments();
    if (args.size() < 2) {
        printOverview(err(), commands);
        return BadUsage;
    }
    if (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h") || args[1] == QLatin1String("help")) {
        printOverview(out(), commands);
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
    it->setup(parser);
    args.removeAt(1);
    args[0] = QStringLiteral("vantrel ") + QLatin1String(it->name);
    if (!parser.parse(args)) {
        return usageError(parser, parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out() << parser.helpText() << Qt::flush;
        return Success;
    }
    const int rc = it->run(parser);
    out().flush();
    err().flush();
    return rc;
}
