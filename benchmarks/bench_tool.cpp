// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Whole-process times of the vantrel tool against osmium (osmconvert for writing o5m) on the same
// jobs: file information, conversion to o5m, OPL and OSM XML, and reading PBF. Each job runs a few
// times, the median counts, and the ratio vantrel / peer is printed next to its target.
// Usage: bench_tool [FILE.o5m ...] [--runs N]
// Without files: andorra.o5m and the largest file of the shared data.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Args = std::vector<std::string>;

/** Runs @p args with standard output and error to /dev/null; wall time in milliseconds, or a negative value on failure. */
double runOnce(const Args &args)
{
    std::vector<char *> argv;
    for (const auto &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1.0;
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1.0;
}

double median(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

/** A command and the file it writes, removed before each run: both tools write a new file, as
 *  they do by default (replacing one costs the vantrel tool a sync more). */
struct Command {
    Args args;
    std::string output;
};

/** Median wall times of @p runs runs of each command after one warm-up run of each, the two run
 *  in turn so that a change in the load of the machine meets both alike; empty if any run failed. */
std::vector<double> medians(const std::vector<Command> &commands, int runs)
{
    std::vector<std::vector<double>> times(commands.size());
    for (int i = 0; i <= runs; ++i) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            if (!commands[c].output.empty()) {
                ::unlink(commands[c].output.c_str());
            }
            const double t = runOnce(commands[c].args);
            if (t < 0) {
                return {};
            }
            if (i > 0) {
                times[c].push_back(t);
            }
        }
    }
    std::vector<double> result;
    for (auto &t : times) {
        result.push_back(median(std::move(t)));
    }
    return result;
}

struct Job {
    const char *name;
    double target;
    Command vantrel;
    Command peer;
};

std::string str(const QString &s)
{
    return s.toStdString();
}

QString largestFile(const QString &dir)
{
    const auto files = QDir(dir).entryInfoList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Size);
    return files.isEmpty() ? QString() : files.constFirst().absoluteFilePath();
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto args = app.arguments();
    args.removeFirst();
    int runs = 7;
    if (const auto i = args.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < args.size()) {
        runs = std::max(1, args.at(i + 1).toInt());
        args.remove(i, 2);
    }
    QStringList files = args;
    if (files.isEmpty()) {
        files = {QStringLiteral(SHARED_DATA_DIR "/andorra.o5m"), largestFile(QStringLiteral(SHARED_DATA_DIR))};
        files.removeDuplicates();
    }
    const auto osmium = QStandardPaths::findExecutable(QStringLiteral("osmium"));
    // osmium reads o5m but does not write it: osmconvert is the yardstick there
    const auto osmconvert = QStandardPaths::findExecutable(QStringLiteral("osmconvert"));
    if (osmium.isEmpty() || osmconvert.isEmpty()) {
        std::fprintf(stderr, "osmium (osmium-tool) and osmconvert (osmctools) are needed as the yardsticks\n");
        return 1;
    }
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    const std::string vantrel = VANTREL_TOOL;
    const std::string o = str(osmium);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : int(std::thread::hardware_concurrency());
    std::printf("vantrel tool against osmium, whole process, median of %d runs, %d cores\n", runs, cores);

    bool allMet = true;
    for (const auto &file : files) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            std::fprintf(stderr, "no such file: %s\n", qPrintable(file));
            return 1;
        }
        const auto in = str(info.absoluteFilePath());
        const auto base = str(tmp.filePath(info.completeBaseName()));
        const auto pbf = base + ".osm.pbf";
        if (runOnce({o, "cat", "-O", in, "-o", pbf}) < 0) {
            std::fprintf(stderr, "osmium cannot convert %s to PBF\n", in.c_str());
            return 1;
        }
        const std::vector<Job> jobs = {
            {"info", 1.0, {{vantrel, "info", in}, {}}, {{o, "fileinfo", "-e", in}, {}}},
            {"o5m",
             1.0,
             {{vantrel, "convert", in, base + ".v.o5m"}, base + ".v.o5m"},
             {{str(osmconvert), in, "-o=" + base + ".m.o5m"}, base + ".m.o5m"}},
            {"opl", 1.0, {{vantrel, "convert", in, base + ".v.opl"}, base + ".v.opl"}, {{o, "cat", in, "-o", base + ".m.opl"}, base + ".m.opl"}},
            {"xml", 1.5, {{vantrel, "convert", in, base + ".v.osm"}, base + ".v.osm"}, {{o, "cat", in, "-o", base + ".m.osm"}, base + ".m.osm"}},
            {"pbf read", 1.0, {{vantrel, "info", pbf}, {}}, {{o, "fileinfo", "-e", pbf}, {}}},
        };
        std::printf("\n%s (%.1f MB)\n%-10s %12s %12s %8s %8s  %s\n", qPrintable(info.fileName()), info.size() / 1e6, "job", "vantrel ms", "peer ms",
                    "ratio", "target", "peer");
        for (const auto &job : jobs) {
            const auto peer = QFileInfo(QString::fromStdString(job.peer.args.front())).fileName().toStdString();
            const auto times = medians({job.vantrel, job.peer}, runs);
            if (times.empty()) {
                std::printf("%-10s failed\n", job.name);
                allMet = false;
                continue;
            }
            const double v = times[0];
            const double m = times[1];
            const double ratio = v / m;
            allMet = allMet && ratio <= job.target;
            std::printf("%-10s %12.1f %12.1f %8.2f %8.2f  %s%s\n", job.name, v, m, ratio, job.target, peer.c_str(),
                        ratio <= job.target ? "" : "  over");
        }
    }
    std::printf("\n%s\n", allMet ? "all targets met" : "some targets missed");
    return 0;
}
