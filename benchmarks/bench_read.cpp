// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Reads an o5m file into a DataSet repeatedly; prints elements per second, the memory the data
// set needs per byte of input, and the time of osmium reading the same file into its blackhole.
// Usage: bench_read [file.o5m] [iterations]
#include <osm/datatypes.h>
#include <osm/o5mparser.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace OSM;

namespace {
// VmRSS / VmHWM of this process in bytes
long long procStatus(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoll(line.substr(std::char_traits<char>::length(field) + 1)) * 1024;
        }
    }
    return -1;
}

bool resetPeakRss()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto args = app.arguments();
    const QString path = args.size() > 1 ? args.at(1) : QStringLiteral(SHARED_DATA_DIR "/andorra.o5m");
    const int iterations = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 10;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    const auto size = file.size();
    const auto *data = file.map(0, size);
    if (!data) {
        std::fprintf(stderr, "cannot map %s\n", qPrintable(path));
        return 1;
    }
    unsigned sum = 0; // fault the mapping in, so it does not count as growth
    for (qint64 i = 0; i < size; i += 4096) {
        sum += data[i];
    }

    // memory: one data set built from scratch, kept alive while measuring
    std::size_t elements = 0;
    {
        // one warm-up read so allocator arenas and the plug-in/Qt state exist before measuring
        DataSet warm;
        O5mParser(&warm).read(data, size);
    }
    malloc_trim(0); // hand the warm-up's memory back, or the measured read would just reuse it
    const bool peakReset = resetPeakRss();
    const auto rssBefore = procStatus("VmRSS:");
    {
        DataSet ds;
        O5mParser(&ds).read(data, size);
        elements = ds.nodes.size() + ds.ways.size() + ds.relations.size();
        const auto rssAfter = procStatus("VmRSS:");
        const auto peak = procStatus("VmHWM:");
        std::printf("file: %s, %lld bytes, %zu nodes, %zu ways, %zu relations\n", qPrintable(path), size, ds.nodes.size(), ds.ways.size(),
                    ds.relations.size());
        std::printf("memory: data set %.2f bytes per input byte (%.1f MiB)", double(rssAfter - rssBefore) / size, (rssAfter - rssBefore) / 1048576.0);
        if (peakReset) {
            std::printf(", peak during read %.2f bytes per input byte", double(peak - rssBefore) / size);
        }
        std::printf(" (limit 8)\n");
    }

    std::vector<double> readTimes;
    std::vector<double> totalTimes;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            DataSet ds;
            O5mParser(&ds).read(data, size);
            readTimes.push_back(timer.nsecsElapsed() / 1e9);
        }
        totalTimes.push_back(timer.nsecsElapsed() / 1e9);
    }
    const auto readTime = median(readTimes);
    const auto totalTime = median(totalTimes);
    std::printf("read: median %.1f ms (%.1f ms with freeing the data set), %.2f M elements/s, %.1f MB/s, %d iterations\n", readTime * 1e3,
                totalTime * 1e3, elements / readTime / 1e6, size / readTime / 1e6, iterations);

    const auto osmium = QStandardPaths::findExecutable(QStringLiteral("osmium"));
    if (osmium.isEmpty()) {
        std::printf("osmium: not installed, no ratio\n");
        return sum == 0xFFFFFFFF; // keep the page touching alive
    }
    const auto timeOsmium = [&](const QString &input) {
        std::vector<double> times;
        for (int i = 0; i < iterations; ++i) {
            QProcess p;
            QElapsedTimer timer;
            timer.start();
            p.start(osmium,
                    {QStringLiteral("cat"), input, QStringLiteral("-f"), QStringLiteral("blackhole"), QStringLiteral("-O"), QStringLiteral("-o"),
                     QStringLiteral("/dev/null")});
            if (!p.waitForFinished(600000) || p.exitCode() != 0) {
                std::fprintf(stderr, "osmium failed: %s\n", p.readAllStandardError().constData());
                return -1.0;
            }
            times.push_back(timer.nsecsElapsed() / 1e9);
        }
        return median(times);
    };
    const auto peerTime = timeOsmium(path);
    // start-up cost of the peer process, measured on a file holding only the header
    QTemporaryFile empty(QStringLiteral("XXXXXX.o5m"));
    empty.open();
    empty.write("\xff\xe0\x04o5m2\xfe", 8);
    empty.close();
    const auto startTime = timeOsmium(empty.fileName());
    if (peerTime < 0 || startTime < 0) {
        return 1;
    }
    std::printf("osmium cat -f blackhole: median %.1f ms, of which %.1f ms process start-up\n", peerTime * 1e3, startTime * 1e3);
    std::printf("ratio ours/osmium: %.2f (read), %.2f (read and free); against osmium without start-up: %.2f, %.2f; target <= 1\n",
                readTime / peerTime, totalTime / peerTime, readTime / (peerTime - startTime), totalTime / (peerTime - startTime));
    return sum == 0xFFFFFFFF;
}
