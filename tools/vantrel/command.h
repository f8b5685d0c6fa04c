// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace OSM {
class BoundingBox;
}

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

/** Parses the command line, whose first argument names one of @p commands, and runs that command;
 *  --help, --version and the overview are handled here. The application object must exist. */
int run(int argc, char **argv, const std::vector<Command> &commands);

/** Standard output and error of the tool. */
QTextStream &out();
QTextStream &err();

/** The subcommand's help, headed "Usage: vantrel COMMAND ..." rather than the binary's path. */
QString helpText(const QCommandLineParser &parser);
/** Name of the subcommand being run, for helpText(). */
void setCommandName(const QString &name);

/** Whether -v/--verbose was given: timings and our debug logging, all on standard error. */
[[nodiscard]] bool isVerbose();
void setVerbose(bool verbose);

/** The style sheet named @p name: a file, a resource path, or a built-in sheet by its short name
 *  (light, dark, diagnostic, or default for the one that suits the palette). */
[[nodiscard]] QString resolveStyleSheet(const QString &name);

class ProgressPrivate;

/** Shows on standard error that work is going on, once it has taken more than a second, and
 *  only when standard error is a terminal: a log or a pipe never gets it. With @p fd and
 *  @p size it shows how far a read of that file descriptor has come. */
class Progress
{
public:
    explicit Progress(const QString &what, int fd = -1, qint64 size = 0);
    /** Stops and clears the line. */
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

private:
    std::unique_ptr<ProgressPrivate> d;
};

/** Closed interval that a number given on the command line must lie in. */
struct Range {
    double min;
    double max;
};
constexpr Range Latitude{-90.0, 90.0};
constexpr Range Longitude{-180.0, 180.0};
/** A floor level as in the OSM level tag; far beyond any building, but its tenths still fit an int. */
constexpr Range FloorLevel{-100000.0, 100000.0};

/** The number @p text if it is finite and within @p range. NaN fails every comparison, so every
 *  number the tool takes passes through here rather than through its own range check. */
std::optional<double> parseNumber(QStringView text, Range range);
/** One number per range, separated by @p separator, each within its range. */
std::optional<std::vector<double>> parseNumbers(QStringView text, QChar separator, std::initializer_list<Range> ranges);
/** "MINLAT,MINLON,MAXLAT,MAXLON" in degrees, minimum corner first. */
bool parseBoundingBoxArgument(const QString &value, OSM::BoundingBox &box);

/** Prints @p message to stderr and returns BadInput. */
int fail(const QString &message);
/** Prints @p message and the subcommand's help to stderr and returns BadUsage. */
int usageError(const QCommandLineParser &parser, const QString &message);

}
