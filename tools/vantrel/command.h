#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace Tool {

/** Exit codes shared by all subcommands. */
enum ExitCode {
    Success = 0,
    BadInput = 1,
    BadUsage = 2,
};

/** One subcommand: it sets up its options on @p parser, then runs with the parsed arguments. */
struct Command {
    const char *name;
    const char *summary;
    std::function<void(QCommandLineParser &parser)> setup;
    std::function<int(QCommandLineParser &parser)> run;
};

/** Standard output and error of the tool. */
QTextStream &out();
QTextStream &err();

/** The subcommand's help, headed "Usage: vantrel COMMAND ..." rather than the binary's path. */
QString helpText(const QCommandLineParser &parser);
/** Name of the subcommand being run, for helpText(). */
void setCommandName(const QString &name);

/** Prints @p message to stderr and returns BadInput. */
int fail(const QString &message);
/** Prints @p message and the subcommand's help to stderr and returns BadUsage. */
int usageError(const QCommandLineParser &parser, const QString &message);

}
