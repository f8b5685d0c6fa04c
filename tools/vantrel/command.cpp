// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "command.h"

#include <osm/datatypes.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>
#include <cstdio>

namespace {
// Picks the subcommand named by the first argument, parses its options and runs it, and provides
// the output, error, progress and number parsing helpers that commands share. The chosen name and
// the verbose flag are kept for the whole process: the name is set before parsing, since usage
// errors already print it, and the flag before the command runs. Output goes through two buffered
// streams that are flushed when the command returns. Progress is drawn by a separate thread that
// lives as long as its Progress object.
QString &commandName()
{
    static QString s_name;
    return s_name;
}

bool s_verbose = false;

void printOverview(QTextStream &s, const std::vector<Tool::Command> &commands)
{
    s << "Usage: vantrel COMMAND [OPTIONS] ...\n\nInspect, convert and render indoor maps from OpenStreetMap data.\n\nCommands:\n";
    for (const auto &c : commands) {
        // Pads names to 14 characters so the summaries line up; a longer name is not cut but
        // pushes its summary to the right.
        s << "  " << QString::fromLatin1(c.name).leftJustified(14) << c.summary << '\n';
    }
    s << "\nOptions:\n  --help        This overview\n  --version     Print the version\n";
    s << "\nRun 'vantrel COMMAND --help' for the options of a command.\n" << Qt::flush;
}

void printVersion()
{
    Tool::out() << "vantrel " << VANTREL_VERSION << '\n' << Qt::flush;
}
}

bool Tool::isVerbose()
{
    return s_verbose;
}

void Tool::setVerbose(bool verbose)
{
    s_verbose = verbose;
}

void Tool::setCommandName(const QString &name)
{
    commandName() = name;
}

namespace Tool {
class ProgressPrivate
{
public:
    // Runs on its own thread and holds the mutex except while waiting. Work that is done within
    // the first second shows nothing; after that the line is redrawn every 250 ms.
    void run()
    {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex);
        const auto start = std::chrono::steady_clock::now();
        if (wake.wait_for(lock, 1s, [this] {
                return stopped;
            })) {
            return;
        }
        do {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
            QByteArray line = "\rvantrel: " + what;
            // Seeking by 0 only reads the offset, which moves on as the file is read through the
            // same descriptor. At 500 of 2000 bytes this gives 500 * 100 / 2000 = 25 %. Without a
            // size, or on a pipe, where lseek() fails, the percentage is left out.
            if (const auto pos = fd >= 0 && size > 0 ? ::lseek(fd, 0, SEEK_CUR) : off_t(-1); pos >= 0) {
                line += ' ' + QByteArray::number(std::min<qint64>(100, pos * 100 / size)) + '%';
            }
            // The escape sequence clears the rest of the line, in case the previous text was
            // longer.
            line += " (" + QByteArray::number(qint64(seconds)) + " s)\033[K";
            // Written directly, because err() is a QTextStream that the main thread may be using
            // at the same time.
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.constData(), std::size_t(line.size()));
            shown = true;
        } while (!wake.wait_for(lock, 250ms, [this] {
            return stopped;
        }));
    }

    QByteArray what;
    // Borrowed: it is only queried for its position and is never closed here.
    int fd = -1;
    qint64 size = 0;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by the mutex, as it is set by one thread and read by the other.
    bool stopped = false;
    bool shown = false;
    std::thread thread;
};
}

Tool::Progress::Progress(const QString &what, int fd, qint64 size)
{
    // Without a terminal d stays null and no thread is started, which the destructor checks for.
    if (!::isatty(STDERR_FILENO)) {
        return;
    }
    d = std::make_unique<ProgressPrivate>();
    d->what = what.toLocal8Bit();
    d->fd = fd;
    d->size = size;
    // Started last, when all the fields it reads are set. The thread uses this, so the object must
    // stay in place until the destructor has joined it.
    d->thread = std::thread([this] {
        d->run();
    });
}

Tool::Progress::~Progress()
{
    if (!d) {
        return;
    }
    {
        // Without the lock the flag could change between the thread's check and its going to
        // sleep, and the wake-up would be lost until the next timeout.
        const std::lock_guard lock(d->mutex);
        d->stopped = true;
    }
    d->wake.notify_one();
    // A std::thread must be joined before it is destroyed, and only after this is it fine to read
    // shown without the lock.
    d->thread.join();
    if (d->shown) {
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, "\r\033[K", 4);
    }
}

int Tool::run(int argc, char **argv, const std::vector<Command> &commands)
{
    QCoreApplication::setApplicationName(QStringLiteral("vantrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));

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
    // Comes before parsing, because usageError() and helpText() print the name.
    setCommandName(QLatin1String(it->name));
    // Turns "vantrel cat FILE" into "vantrel FILE"; otherwise the subcommand would count as the
    // first positional argument.
    args.removeAt(1);
    if (!parser.parse(args)) {
        return usageError(parser, parser.errorText());
    }
    // Answered before the command runs, so asking for help works without the FILE argument.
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

QString Tool::helpText(const QCommandLineParser &parser)
{
    // QCommandLineParser names the binary by its path, which says nothing about the subcommand
    auto text = parser.helpText();
    // If the text does not start like this, for example because "Usage:" is translated, it is
    // returned unchanged.
    const auto usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
    if (text.startsWith(usage)) {
        text.replace(0, usage.size(), QStringLiteral("Usage: vantrel ") + commandName());
    }
    return text;
}

QTextStream &Tool::out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &Tool::err()
{
    static QTextStream s(stderr);
    return s;
}

int Tool::fail(const QString &message)
{
    // Brings out normal output first, so that the message appears after it when both go to the
    // same terminal.
    out().flush();
    err() << "vantrel: " << message << Qt::endl;
    return BadInput;
}

int Tool::usageError(const QCommandLineParser &parser, const QString &message)
{
    out().flush();
    err() << "vantrel: " << message << "\n\n" << helpText(parser) << Qt::flush;
    return BadUsage;
}

std::optional<double> Tool::parseNumber(QStringView text, Range range)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < range.min || value > range.max) {
        return {};
    }
    return value;
}

// All or nothing: with four ranges, "1,2,3" gives no result, and neither does "1,,2,3", as an
// empty part is not a number.
std::optional<std::vector<double>> Tool::parseNumbers(QStringView text, QChar separator, std::initializer_list<Range> ranges)
{
    const auto parts = text.split(separator);
    if (parts.size() != qsizetype(ranges.size())) {
        return {};
    }
    std::vector<double> values;
    values.reserve(ranges.size());
    auto part = parts.begin();
    for (const auto &range : ranges) {
        const auto value = parseNumber(*part++, range);
        if (!value) {
            return {};
        }
        values.push_back(*value);
    }
    return values;
}

bool Tool::parseBoundingBoxArgument(const QString &value, OSM::BoundingBox &box)
{
    const auto v = parseNumbers(value, QLatin1Char(','), {Latitude, Longitude, Latitude, Longitude});
    // The order is south, west, north, east, as in "47,8,48,9". Equal edges are accepted, but a
    // box across the antimeridian, from 179 to -179, is not. On failure the caller's box stays
    // untouched.
    if (!v || (*v)[0] > (*v)[2] || (*v)[1] > (*v)[3]) {
        return false;
    }
    box = OSM::BoundingBox(OSM::Coordinate((*v)[0], (*v)[1]), OSM::Coordinate((*v)[2], (*v)[3]));
    return true;
}
