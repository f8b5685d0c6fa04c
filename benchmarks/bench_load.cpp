// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Loads a station from tiles in a warm cache and from the untiled file; prints the milliseconds
// of both, per tile read and merge, and their ratio; the target is at most 3 times the file load for the same data.
// Usage: bench_load [file.o5m] [lat] [lon] [iterations]
#include <indoormap/loader/maploader.h>
#include <indoormap/loader/tilegenerator.h>

#include <osm/io.h>
#include <osm/geometry.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Vantrel;

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\norg.pellan.vantrel*.warning=false"));
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m");
    const double lat = argc > 2 ? std::atof(argv[2]) : 47.37797;
    const double lon = argc > 3 ? std::atof(argv[3]) : 8.54030;
    const int iterations = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;

    OSM::DataSet dataSet;
    {
        auto reader = OSM::IO::readerForFileName(file, &dataSet);
        QFile f(file);
        if (!reader || !f.open(QFile::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 1;
        }
        reader->read(&f);
    }

    // the tile directory doubles as a warm cache: no network is involved
    QTemporaryDir cacheDir;
    TileGenerator generator;
    if (!generator.writeTiles(dataSet, cacheDir.path())) {
        std::fprintf(stderr, "%s\n", qPrintable(generator.errorMessage()));
        return 1;
    }
    qputenv("VANTREL_CACHE_PATH", (cacheDir.path() + QLatin1Char('/')).toUtf8());
    qputenv("VANTREL_TILESERVER", "http://127.0.0.1:9/"); // unreachable: a download would fail the run

    const auto extent = OSM::boundingBox(dataSet);

    std::vector<double> tiledMs;
    std::vector<double> wholeMs;
    std::vector<double> fileMs;
    std::size_t wholeTiles = 0;
    std::vector<double> stationFileMs;
    const QString stationFile = cacheDir.path() + QLatin1String("/station.o5m");
    std::size_t tiles = 0;
    std::size_t ways = 0;
    for (int i = 0; i < iterations; ++i) {
        MapLoader loader;
        QEventLoop loop;
        QObject::connect(&loader, &MapLoader::done, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QElapsedTimer timer;
        timer.start();
        loader.loadForCoordinate(lat, lon);
        loop.exec();
        tiledMs.push_back(timer.nsecsElapsed() / 1e6);
        if (loader.hasError()) {
            std::fprintf(stderr, "tiled load failed: %s\n", qPrintable(loader.errorMessage()));
            return 1;
        }
        tiles = loader.loadedTiles().size();
        const auto tiledData = loader.takeData();
        ways = tiledData.dataSet().ways.size();
        if (i == 0) {
            // the station's data as one file, to compare like with like
            QFile f(stationFile);
            if (!f.open(QFile::WriteOnly)) {
                return 1;
            }
            OSM::IO::writerForFileName(u".o5m")->write(tiledData.dataSet(), &f);
        }

        // all tiles of the file's extent: the same data as the file
        MapLoader wholeLoader;
        QObject::connect(&wholeLoader, &MapLoader::done, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        timer.restart();
        wholeLoader.loadForBoundingBox(extent);
        loop.exec();
        wholeMs.push_back(timer.nsecsElapsed() / 1e6);
        wholeTiles = wholeLoader.loadedTiles().size();

        MapLoader fileLoader;
        timer.restart();
        fileLoader.loadFromFile(file);
        fileMs.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        fileLoader.loadFromFile(stationFile);
        stationFileMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double tiled = median(tiledMs);
    const double untiled = median(fileMs);
    std::printf("file: %s, %d tiles written, station load read %zu tiles (%zu ways)\n", qPrintable(file), generator.tileCount(), tiles, ways);
    std::printf("station from tiles (warm cache): %.1f ms, %.2f ms per tile read and merge\n", tiled, tiles ? tiled / tiles : 0.0);
    const double whole = median(wholeMs);
    std::printf("all %zu tiles of the file: %.1f ms, %.2f ms per tile read and merge\n", wholeTiles, whole, wholeTiles ? whole / wholeTiles : 0.0);
    const double station = median(stationFileMs);
    std::printf("the whole file:          %.1f ms\n", untiled);
    std::printf("the station as one file: %.1f ms\n", station);
    std::printf("ratio station tiles / station file: %.2f (target <= 3)\n", tiled / station);
    std::printf("ratio all tiles / whole file:       %.2f\n", whole / untiled);
    return 0;
}
