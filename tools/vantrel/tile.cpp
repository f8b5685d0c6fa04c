// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"

#include <indoormap/loader/tilegenerator.h>

#include <osm/datatypes.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

using namespace Tool;

namespace {
// Cuts a map into tiles with a TileGenerator, either in memory or, for large or piped o5m and PBF
// input, through run files on disk. runTile checks the options, configures the generator, refuses
// an area above the tile bound, chooses the mode and prints figures about the finished run. While
// streaming, the generator calls back with a phase and a fraction; the callback feeds ProgressLine
// and returns false once StopRequest has recorded a signal. tileCommand declares the options whose
// defaults runTile relies on.
const QString MaxTilesOption = QStringLiteral("max-tiles");
const QString MemoryOption = QStringLiteral("memory");
const QString ThreadsOption = QStringLiteral("threads");
const QString TempOption = QStringLiteral("temp");
const QString ResumeOption = QStringLiteral("resume");
const QString DryRunOption = QStringLiteral("dry-run");
const QString KeepFreeOption = QStringLiteral("keep-free");

// as far as a map loader looks around a place for the rest of a station, at the one zoom it reads
constexpr double LoaderReach = 2000.0;
// Only when the tiles are cut at this zoom does runTile set LoaderReach as the margin; at other
// zooms the margin is 0.
constexpr unsigned LoaderZoom = 17;

// "512M", "2G", "100000": bytes, with binary suffixes
bool parseSize(const QString &text, uint64_t &bytes)
{
    static constexpr struct {
        QChar suffix;
        int shift;
    } suffixes[] = {{u'K', 10}, {u'M', 20}, {u'G', 30}, {u'T', 40}};
    // Upper case lets "2g" work like "2G". At most one suffix letter is removed, so "2GB" keeps
    // its letters and fails as a number.
    auto number = text.trimmed().toUpper();
    int shift = 0;
    for (const auto &s : suffixes) {
        if (number.endsWith(s.suffix)) {
            shift = s.shift;
            number.chop(1);
            break;
        }
    }
    bool ok = false;
    const auto value = number.toDouble(&ok);
    // The lower bound applies to the number before the suffix counts: "512M" passes as 536870912
    // bytes, while "0" and "0.5G" are refused. The upper bound keeps the cast below within the
    // range of uint64_t.
    if (!ok || !std::isfinite(value) || value < 1.0 || value * std::ldexp(1.0, shift) > 1e18) {
        return false;
    }
    bytes = static_cast<uint64_t>(value * std::ldexp(1.0, shift));
    return true;
}

uint64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in units of 1024 bytes.
    return uint64_t(usage.ru_maxrss) * 1024; // NOLINT(cppcoreguidelines-pro-type-union-access): that is how glibc declares it
}

QString formatSeconds(double s)
{
    const auto total = static_cast<qint64>(s);
    // Fractions of a second are dropped and minutes are not split into hours: 125.9 gives "2:05"
    // and 3700 gives "61:40".
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// phase, percent, elapsed and remaining time on one line, only when standard error is a terminal
class ProgressLine
{
public:
    ProgressLine()
        : m_terminal(isatty(STDERR_FILENO))
    {
        // This clock runs over all phases, while m_phaseClock starts again with each one.
        m_clock.start();
    }
    ~ProgressLine()
    {
        // A phase is otherwise logged when the next one begins, so the last one has to be logged
        // here.
        logPhaseTime();
        clear();
    }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void update(const QString &phase, double fraction)
    {
        const bool newPhase = phase != m_phase;
        // The phase is tracked before the terminal check below, so that the verbose timings also
        // work when standard error goes to a file. On the first call m_phase is still empty and
        // nothing is logged.
        if (newPhase) {
            logPhaseTime();
            m_phase = phase;
            m_phaseClock.start();
        }
        // Redraws are at least 250 ms apart, but the start of a phase and a fraction of 1 are
        // drawn regardless, so neither gets lost between two redraws.
        if (!m_terminal || (!newPhase && m_lastDraw.isValid() && m_lastDraw.elapsed() < 250 && fraction < 1.0)) {
            return;
        }
        m_lastDraw.start();
        const double phaseSeconds = m_phaseClock.elapsed() / 1000.0;
        // Assumes that the phase goes on at its average speed so far: 30 s at a fraction of 0.25
        // leave 30 / 0.25 * 0.75 = 90 s, shown as "1:30". Up to one percent the estimate would be
        // too rough, and it stays "?".
        const auto remaining = fraction > 0.01 ? formatSeconds(phaseSeconds / fraction * (1.0 - fraction)) : QStringLiteral("?");
        const auto line = QStringLiteral("%1: %2%, %3 elapsed, %4 left in this phase")
                              .arg(phase)
                              .arg(int(fraction * 100.0))
                              .arg(formatSeconds(m_clock.elapsed() / 1000.0), remaining);
        // The carriage return and the erase sequence replace the previous text in place, so a
        // shorter line leaves no rest of a longer one. There is no line end, hence the explicit
        // flush.
        std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
        std::fflush(stderr);
        m_drawn = true;
    }

    // with --verbose, how long each phase took
    void logPhaseTime()
    {
        if (isVerbose() && !m_phase.isEmpty()) {
            clear();
            // The progress text is gone from the terminal and a finished line follows; a later
            // clear() must not erase again until update() has drawn anew.
            m_drawn = false;
            err() << m_phase << ": " << QString::number(m_phaseClock.elapsed() / 1000.0, 'f', 2) << " s\n";
            // Progress goes through stdio and this line through the stream of err(). Flushing
            // keeps the two in order.
            err().flush();
        }
    }

private:
    void clear()
    {
        if (m_drawn) {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
        }
    }

    bool m_terminal;
    // Whether a progress line is on the terminal and has to be erased before other output.
    bool m_drawn = false;
    QString m_phase;
    QElapsedTimer m_clock;
    QElapsedTimer m_phaseClock;
    // Stays invalid until the first draw, which update() checks before it reads the elapsed time.
    QElapsedTimer m_lastDraw;
};

// SIGINT, SIGTERM and SIGHUP end a streaming run between two tiles, so that it can be resumed
class StopRequest
{
public:
    StopRequest()
    {
        // Zeroed, so no flags are set. Without SA_RESTART a blocking system call may return early
        // with EINTR when one of the signals arrives.
        struct sigaction action {
        };
        action.sa_handler = [](int signal) {
            // Storing to a volatile sig_atomic_t is among the few things a signal handler may do.
            // Everything else waits until the progress handler polls requested().
            s_requested = signal;
        };
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            // The earlier action is kept under the same index, and the destructor puts it back.
            // After the streaming block the signals act as they did before.
            sigaction(Signals[i], &action, &m_previous[i]);
        }
    }
    ~StopRequest()
    {
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            sigaction(Signals[i], &m_previous[i], nullptr);
        }
    }
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;

    static bool requested() { return s_requested != 0; }
    /** The exit code of a run ended by the signal, as a shell reports it. */
    static int exitCode() { return 128 + s_requested; }

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(Signals)]{};
    // Static because a signal handler receives no object. Nothing sets it back to 0, so a request
    // holds for the rest of the process, also after the StopRequest is gone, and the last signal
    // to arrive decides the exit code.
    static inline volatile std::sig_atomic_t s_requested = 0;
};

// merging run files in one pass holds many of them open; the soft limit is often far below the hard one
void raiseOpenFileLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // A process may raise its soft limit up to the hard one without privileges. With 1024 soft
        // and 524288 hard this asks for 65536; a soft limit that is already higher is left alone.
        // If the call fails, the run goes on with the old limit.
        const auto wanted = std::min<rlim_t>(files.rlim_max, 65536);
        if (files.rlim_cur < wanted) {
            files.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
}

// the formats whose readers hand over elements one at a time, in file order
bool isStreamable(const QString &fileName, const QString &format)
{
    // A format given explicitly decides alone, whatever the file is called. Standard input has the
    // name "-", which matches no suffix below, so it counts as streamable only with an explicit
    // format.
    if (!format.isEmpty()) {
        return format == QLatin1String("o5m") || format == QLatin1String("pbf");
    }
    return fileName.endsWith(QLatin1String(".o5m"), Qt::CaseInsensitive) || fileName.endsWith(QLatin1String(".pbf"), Qt::CaseInsensitive);
}

QString threadCountText(int threads)
{
    // Zero stands for one thread per core, as in the help of the option. This number is only for
    // the message; the generator gets the option's value as it is.
    const auto count = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    return count == 1 ? QStringLiteral("1 thread") : QStringLiteral("%1 threads").arg(count);
}

int runTile(QCommandLineParser &parser)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 1) {
        return usageError(parser, QStringLiteral("expected exactly one FILE"));
    }
    const auto outDir = parser.value(QStringLiteral("out"));
    if (outDir.isEmpty()) {
        return usageError(parser, QStringLiteral("--out DIR is required"));
    }
    bool ok = false;
    const auto zoom = parser.value(QStringLiteral("zoom")).toUInt(&ok);
    // toUInt already refuses negative and fractional input. The bound of 20 also makes the later
    // casts to uint8_t lossless.
    if (!ok || zoom > 20) {
        return usageError(parser, QStringLiteral("invalid zoom level: %1").arg(parser.value(QStringLiteral("zoom"))));
    }
    // Stays as constructed when --bbox is absent. The area check further down uses isValid() to
    // tell the two cases apart.
    OSM::BoundingBox bbox;
    if (parser.isSet(QStringLiteral("bbox")) && !parseBoundingBoxArgument(parser.value(QStringLiteral("bbox")), bbox)) {
        return usageError(parser, QStringLiteral("invalid bounding box: %1").arg(parser.value(QStringLiteral("bbox"))));
    }
    const auto maxTiles = parser.value(MaxTilesOption).toULongLong(&ok);
    if (!ok) {
        return usageError(parser, QStringLiteral("invalid number of tiles: %1").arg(parser.value(MaxTilesOption)));
    }
    uint64_t memory = 0;
    // Works without --memory too, because the option has "2G" as its default; --keep-free has "1G"
    // in the same way.
    if (!parseSize(parser.value(MemoryOption), memory)) {
        return usageError(parser, QStringLiteral("invalid memory size: %1").arg(parser.value(MemoryOption)));
    }
    uint64_t keepFree = 0;
    if (!parseSize(parser.value(KeepFreeOption), keepFree)) {
        return usageError(parser, QStringLiteral("invalid free disk size: %1").arg(parser.value(KeepFreeOption)));
    }
    const auto threads = parser.value(ThreadsOption).toInt(&ok);
    if (!ok || threads < 0 || threads > 1024) {
        return usageError(parser, QStringLiteral("invalid number of threads: %1").arg(parser.value(ThreadsOption)));
    }

    const auto &input = args.front();
    const auto format = inputFormat(parser);
    const bool standardInput = input == QLatin1String("-");
    // The size of standard input cannot be known in advance. The 0 is a placeholder, which is why
    // the choice of mode tests standardInput separately.
    const uint64_t inputSize = standardInput ? 0 : Vantrel::TileGenerator::o5mEquivalentSize(input);

    Vantrel::TileGenerator generator;
    generator.setZoom(static_cast<uint8_t>(zoom));
    generator.setBoundingBox(bbox);
    generator.setMaximumTileCount(maxTiles);
    generator.setMargin(zoom == LoaderZoom ? LoaderReach : 0.0);
    generator.setMemoryBudget(memory);
    generator.setThreadCount(threads);
    generator.setTemporaryDirectory(parser.value(TempOption));
    generator.setResume(parser.isSet(ResumeOption));
    generator.setDryRun(parser.isSet(DryRunOption));
    generator.setFreeDiskReserve(keepFree);

    // a typo in the box can mean millions of files, so a large area has to be asked for
    const auto refuseArea = [&](uint64_t count) {
        return usageError(parser,
                          QStringLiteral("area too large: %1 tiles, more than --max-tiles %2 (choose a smaller --bbox or --zoom, or give a "
                                         "larger --max-tiles, 0 for no bound)")
                              .arg(count)
                              .arg(maxTiles));
    };
    // With a box the number of tiles does not depend on the data, so an empty data set will do and
    // a too large area is refused before any input is read. Without one, the check waits until the
    // extent is known: after loading in memory mode, or inside the generator when streaming. A
    // bound of 0 switches it off.
    if (const auto count = generator.tileCountOfArea(OSM::DataSet()); bbox.isValid() && maxTiles > 0 && count > maxTiles) {
        return refuseArea(count);
    }

    QElapsedTimer clock;
    clock.start();
    // Both parts are needed: a reason to stream, which is standard input or a size that the
    // generator finds too large, and a format that can be streamed. Standard input in another
    // format is read into memory.
    const bool streaming = (standardInput || generator.needsStreaming(inputSize)) && isStreamable(input, format);
    if (parser.isSet(ResumeOption) && !streaming) {
        return usageError(parser, QStringLiteral("--resume continues a streaming run; this input is cut in memory"));
    }
    if (streaming) {
        // Only for the messages below. The generator gets the --temp value itself, so this path
        // has to be kept in step with the directory it really uses.
        const auto temp = (parser.value(TempOption).isEmpty() ? outDir : parser.value(TempOption)) + QStringLiteral("/.vantrel-tile-work");
        if (standardInput) {
            // Shifting by 20 turns bytes into units of 1024 * 1024, so the default of 1G is shown
            // as 1024 MB.
            err() << "streaming through run files in " << temp << "; the temporary disk that standard input needs is not known up front, "
                  << "so the run stops with an error when less than " << (keepFree >> 20) << " MB stay free there\n";
        } else {
            err() << "streaming through run files in " << temp << ", up to "
                  << (Vantrel::TileGenerator::temporaryDiskFor(inputSize, uint8_t(zoom)) >> 20) << " MB of temporary disk\n";
        }
        // Only a warning: the run goes on with the memory and threads that were asked for.
        if (generator.memoryFloor() > memory) {
            err() << "warning: " << threadCountText(threads) << " take at least " << (generator.memoryFloor() >> 20)
                  << " MB, more than --memory; give fewer --threads or more memory\n";
        }
        // The progress line bypasses this stream, so the messages have to be out before it is
        // first drawn.
        err().flush();
        raiseOpenFileLimit();
        ProgressLine progress;
        const StopRequest stop;
        // The handler holds a reference to progress, which ends with this block while the
        // generator lives on. No generator call that reports progress may follow the block.
        // Returning false asks the generator to stop.
        generator.setProgressHandler([&progress](const QString &phase, double fraction) {
            progress.update(phase, fraction);
            return !StopRequest::requested();
        });
        if (!generator.writeTilesStreaming(input, outDir)) {
            // Without a box the area is known only once the generator has looked at the data, so a
            // refusal comes back this way and gets the same message as the early check. It is
            // tested first because it is a usage error and not a failed run.
            if (generator.refusedTileCount() > 0) {
                return refuseArea(generator.refusedTileCount());
            }
            const int rc = fail(generator.errorMessage());
            // The error is printed in either case, but after a signal the signal's exit code wins
            // over the one from fail().
            return StopRequest::requested() ? StopRequest::exitCode() : rc;
        }
    } else {
        // The input exceeds the budget but its format cannot be streamed. It is still read, at the
        // cost of more memory than --memory names.
        if (generator.needsStreaming(inputSize)) {
            err() << "warning: only o5m and PBF input is streamed; reading all of " << input << " into memory\n";
        }
        OSM::DataSet dataSet;
        if (const int rc = readDataSet(input, dataSet, format); rc != Success) {
            return rc;
        }
        // Without a box the extent comes from the data just read, so this is the first point in
        // memory mode where it can be checked.
        if (const auto count = generator.tileCountOfArea(dataSet); maxTiles > 0 && count > maxTiles) {
            return refuseArea(count);
        }
        bool written = false;
        {
            // The inner block ends the Progress before an error or the figures are printed.
            const Progress progress(QStringLiteral("writing tiles to %1").arg(outDir));
            written = generator.writeTiles(dataSet, outDir);
        }
        if (!written) {
            return fail(generator.errorMessage());
        }
    }
    // one "name: value" a line, for scripts
    out() << "tiles: " << generator.tilesWritten() << '\n'
          << "bytes: " << generator.bytesWritten() << '\n'
          << "seconds: " << QString::number(clock.elapsed() / 1000.0, 'f', 2) << '\n'
          << "peak-memory: " << peakResidentBytes() << '\n'
          << "temporary-disk: " << generator.temporaryDiskUsed() << '\n'
          << "mode: " << (streaming ? "streaming" : "memory") << '\n';
    return Success;
}
}

Command Tool::tileCommand()
{
    return {"tile", "Cut a map into o5m tiles as a tile server delivers them, written to DIR/Z/X/Y.o5m",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
                addInputFormatOption(parser);
                parser.addOption({QStringLiteral("out"), QStringLiteral("Directory to write the tiles to."), QStringLiteral("DIR")});
                // The default equals LoaderZoom, so a run without --zoom gets the margin of
                // LoaderReach.
                parser.addOption(
                    {QStringLiteral("zoom"), QStringLiteral("Zoom level of the tiles (default 17)."), QStringLiteral("Z"), QStringLiteral("17")});
                parser.addOption(
                    {QStringLiteral("bbox"),
                     QStringLiteral(
                         "Only the tiles of this area, empty ones included (default: the extent of the data, at zoom 17 with 2 km around it)."),
                     QStringLiteral("MINLAT,MINLON,MAXLAT,MAXLON")});
                // The help text and the default value both come from the generator's constant, so
                // they cannot drift apart.
                parser.addOption({MaxTilesOption,
                                  QStringLiteral("Refuse an area of more than N tiles, 0 for no bound (default %1).")
                                      .arg(Vantrel::TileGenerator::DefaultMaximumTileCount),
                                  QStringLiteral("N"), QString::number(Vantrel::TileGenerator::DefaultMaximumTileCount)});
                parser.addOption(
                    {MemoryOption,
                     QStringLiteral("Memory to stay within (default 2G); a larger o5m input is streamed through sorted run files on disk."),
                     QStringLiteral("SIZE"), QStringLiteral("2G")});
                parser.addOption({ThreadsOption,
                                  QStringLiteral("Threads that locate nodes, cut ways, place relations and write tiles in streaming "
                                                 "mode (default 0: one per core)."),
                                  QStringLiteral("N"), QStringLiteral("0")});
                parser.addOption({TempOption, QStringLiteral("Directory below which to keep the run files, in .vantrel-tile-work (default: DIR)."),
                                  QStringLiteral("TMPDIR")});
                parser.addOption({KeepFreeOption,
                                  QStringLiteral("Streaming from standard input, whose temporary disk is not known up front: stop with an error "
                                                 "when less than SIZE is free there (default 1G)."),
                                  QStringLiteral("SIZE"), QStringLiteral("1G")});
                parser.addOption({ResumeOption, QStringLiteral("Continue an interrupted streaming run from its run files.")});
                parser.addOption({DryRunOption, QStringLiteral("Encode every tile but store none; for measuring.")});
            },
            runTile};
}
