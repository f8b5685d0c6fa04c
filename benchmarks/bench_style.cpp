// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Cost of the load-time input filter and of MapData::setDataSet, against the o5m read of the
// same file in the same run (absolute times on shared machines are noise, the ratio is not).
//
// bench_style [FILE.o5m] [REPETITIONS]

#include <indoormap/loader/mapdata.h>
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssstate.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>
#include <osm/io.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Vantrel;

namespace {
using Clock = std::chrono::steady_clock;

// Converts any clock duration to fractional seconds, so main can keep all times in this unit and
// multiply by 1000 only when printing.
double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Takes the samples by value, so sorting leaves the caller's vector alone. With an even count it
// returns the upper of the two middle values: four samples give index 2, the third smallest. The
// vector must not be empty, which main ensures by running at least one repetition.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The name only selects the reader; the bytes come from the mapping made in main, so opening the
// file is not part of the measured read.
bool readFile(const QString &fileName, const uchar *data, qint64 size, OSM::DataSet &dataSet)
{
    auto reader = OSM::IO::readerForFileName(fileName, &dataSet);
    if (!reader) {
        std::fprintf(stderr, "no reader for %s\n", qPrintable(fileName));
        return false;
    }
    reader->read(data, static_cast<std::size_t>(size));
    // read() hands back no status here, so a parse error shows up only through hasError()
    // afterwards.
    if (reader->hasError()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(fileName), qPrintable(reader->errorString()));
        return false;
    }
    return true;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // the filter logs every dropped element at debug level; keep that out of the timing
    QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.debug=false"));

    const auto args = app.arguments();
    const QString fileName = args.size() > 1 ? args.at(1) : QStringLiteral(SHARED_DATA_DIR "/andorra.o5m");
    // toInt() gives 0 for text that is not a number, and max() lifts 0 and negative values to 1.
    // "abc" therefore means one run, and the medians below have at least one sample.
    const int repetitions = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(fileName), qPrintable(file.errorString()));
        return 1;
    }
    const auto size = file.size();
    // The mapping lasts no longer than the QFile, so file has to stay alive until the last
    // repetition has read from data.
    const uchar *data = file.map(0, size);
    if (!data) {
        std::fprintf(stderr, "cannot map %s\n", qPrintable(fileName));
        return 1;
    }

    std::vector<double> readTimes, evalTimes, setDataSetTimes;
    std::size_t elementCount = 0;
    std::size_t levelCount = 0;
    for (int i = 0; i < repetitions; ++i) {
        // Each repetition needs a data set of its own, because setDataSet() below takes it over by
        // move.
        OSM::DataSet dataSet;
        auto start = Clock::now();
        if (!readFile(fileName, data, size, dataSet)) {
            return 1;
        }
        readTimes.push_back(seconds(Clock::now() - start));
        // Has to be counted before the data set is moved away further down.
        elementCount = dataSet.nodes.size() + dataSet.ways.size() + dataSet.relations.size();

        // the filter alone: parse, compile, evaluate for every element
        start = Clock::now();
        // The parser is created after the clock starts, so reading and parsing the style sheet
        // count towards the filter time in every repetition.
        MapCSSParser parser;
        auto style = parser.parse(QStringLiteral(":/org.pellan.vantrel/assets/css/input-filter.mapcss"));
        if (parser.hasError()) {
            std::fprintf(stderr, "input filter: %s\n", qPrintable(parser.errorMessage()));
            return 1;
        }
        style.compile(dataSet);
        // One result object serves all elements and is passed to each evaluation again, so the
        // lambda must look at it before the next element is evaluated.
        MapCSSResult result;
        std::size_t declared = 0;
        const auto evaluate = [&](OSM::Element e) {
            MapCSSState state;
            state.element = e;
            style.evaluate(std::move(state), result);
            // The comparison adds 0 or 1: an element counts when the result for the default layer
            // key declares an opacity.
            declared += result[LayerSelectorKey()].declaration(MapCSSProperty::Opacity) != nullptr;
        };
        OSM::forEach(dataSet, evaluate, OSM::ElementTypes::All, OSM::ElementOrder::RelationsFirst);
        evalTimes.push_back(seconds(Clock::now() - start));
        // A filter that matches nothing would still yield a plausible time, so the run is given up
        // instead of reporting it.
        if (declared == 0) {
            std::fprintf(stderr, "input filter matched nothing\n");
            return 1;
        }

        // Constructed before the clock is restarted, so that only setDataSet() itself is timed.
        MapData mapData;
        start = Clock::now();
        mapData.setDataSet(std::move(dataSet));
        setDataSetTimes.push_back(seconds(Clock::now() - start));
        levelCount = mapData.levelMap().size();
    }

    const double read = median(readTimes);
    const double eval = median(evalTimes);
    const double setDataSet = median(setDataSetTimes);
    std::printf("file: %s (%lld bytes, %zu elements, %zu levels)\n", qPrintable(fileName), static_cast<long long>(size), elementCount, levelCount);
    std::printf("repetitions: %d (medians below)\n", repetitions);
    std::printf("o5m read: %.1f ms\n", read * 1000.0);
    std::printf("input filter (parse, compile, evaluate all): %.1f ms, %.0f elements/s\n", eval * 1000.0, elementCount / eval);
    std::printf("MapData::setDataSet: %.1f ms\n", setDataSet * 1000.0);
    // Both values are medians in seconds, so the unit cancels out: 0.15 s against 0.10 s prints
    // 1.50. The target is only printed; missing it does not change the exit code.
    std::printf("setDataSet / read: %.2f (target <= 2)\n", setDataSet / read);
    return 0;
}
