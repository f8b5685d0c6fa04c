// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Makes a large o5m file from a small real one: copies of it side by side on a grid, each with
// its ids shifted past those of the copy before, so that the result is sorted like a real
// extract and its elements only meet within one copy.
// Usage: make_large_o5m INPUT OUTPUT MIN_MEGABYTES

#include <osm/datatypes.h>
#include <osm/geometry.h>
#include <osm/io.h>

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto args = app.arguments();
    bool ok = false;
    const auto minBytes = args.size() == 4 ? args[3].toLongLong(&ok) * (qint64(1) << 20) : 0;
    if (!ok || minBytes <= 0) {
        std::fprintf(stderr, "usage: make_large_o5m INPUT OUTPUT MIN_MEGABYTES\n");
        return 2;
    }
    OSM::DataSet ds;
    {
        QFile in(args[1]);
        auto reader = OSM::IO::readerForFileName(args[1], &ds);
        if (!in.open(QIODevice::ReadOnly) || !reader) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
            return 1;
        }
        reader->read(&in);
        if (reader->hasError() || ds.nodes.empty()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
            return 1;
        }
    }
    const auto extent = OSM::boundingBox(ds);
    const OSM::Id nodeStride = ds.nodes.back().id + 1;
    const OSM::Id wayStride = ds.ways.empty() ? 1 : ds.ways.back().id + 1;
    const OSM::Id relationStride = ds.relations.empty() ? 1 : ds.relations.back().id + 1;
    // a tenth of a copy's size between copies; as many columns as rows for the whole file
    const auto dx = uint32_t(extent.width() * 1.1);
    const auto dy = uint32_t(extent.height() * 1.1);
    QFile inFile(args[1]);
    const auto copies = minBytes / std::max<qint64>(inFile.size(), 1) + 1;
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(copies)))));
    if (double(extent.min.latitude) + double(dy) * (copies / columns + 1) > 1'750'000'000.0
        || double(extent.min.longitude) + double(dx) * columns > 3'590'000'000.0) {
        std::fprintf(stderr, "%lld copies do not fit on the map\n", static_cast<long long>(copies));
        return 1;
    }

    QFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    const auto writer = OSM::IO::writerForFileName(u".o5m");
    for (qint64 k = 0; out.size() < minBytes; ++k) {
        if (k > 0) {
            const bool newRow = k % columns == 0;
            for (auto &n : ds.nodes) {
                n.id += nodeStride;
                if (newRow) {
                    n.coordinate.longitude -= dx * uint32_t(columns - 1);
                    n.coordinate.latitude += dy;
                } else {
                    n.coordinate.longitude += dx;
                }
            }
            for (auto &w : ds.ways) {
                w.id += wayStride;
                for (auto &id : w.nodes) {
                    id += nodeStride;
                }
            }
            for (auto &r : ds.relations) {
                r.id += relationStride;
                for (auto &m : r.members) {
                    m.id += m.type() == OSM::Type::Node ? nodeStride : m.type() == OSM::Type::Way ? wayStride : relationStride;
                }
            }
        }
        if (!writer->write(ds, &out)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
            return 1;
        }
        out.flush();
    }
    std::printf("%s: %lld MB\n", qPrintable(args[2]), static_cast<long long>(out.size() >> 20));
    return 0;
}
