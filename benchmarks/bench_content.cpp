// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// What a traveller's station guide computes once per loaded map: platform finding, the gate and
// equipment models and the amenity list, each as a ratio to MapData::setDataSet of the same file
// in the same run, and the element information rows of 1000 picked elements in µs per element
// (tagged elements of the floors, and amenities, which are what a traveller taps most).
//
// bench_content [FILE.o5m...] [-r REPETITIONS]   (default: Zürich HB and Andorra, 5 repetitions)

#include <indoormap/content/equipmentmodel.h>
#include <indoormap/content/gatemodel.h>
#include <indoormap/content/platformfinder.h>
#include <indoormap/loader/mapdata.h>

#include <quick/amenitymodel.h>
#include <quick/osmelement.h>
#include <quick/osmelementinformationmodel.h>

#include <osm/datatypes.h>
#include <osm/io.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace Vantrel;

namespace {
using Clock = std::chrono::steady_clock;

// Upper bound, not a fixed count: a map with fewer candidates is measured with what it has, so
// per-element times divide by the number actually picked.
constexpr std::size_t PickedElements = 1000;

// Returns seconds; the printing code scales to ms or µs. Objects local to the callable are
// destroyed before it returns, so their destruction is part of the measured time.
template <typename F>
double timed(F &&f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because sorting would disturb the caller's sample order. An even count yields the
// upper of the two middle values: with 4 samples, index 2, the third smallest. The list must not
// be empty, which the minimum of one repetition in main() ensures.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fills dataSet and returns true, or prints the reason to stderr and returns false. The mapping
// belongs to the local QFile and ends with it, so parsing has to finish before this function
// returns.
bool readFile(const QString &fileName, OSM::DataSet &dataSet)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(fileName), qPrintable(file.errorString()));
        return false;
    }
    auto reader = OSM::IO::readerForFileName(fileName, &dataSet);
    if (!reader) {
        std::fprintf(stderr, "no reader for %s\n", qPrintable(fileName));
        return false;
    }
    const auto size = file.size();
    const uchar *data = file.map(0, size);
    if (!data) {
        std::fprintf(stderr, "cannot map %s\n", qPrintable(fileName));
        return false;
    }
    reader->read(data, static_cast<std::size_t>(size));
    // The result of read() shows only here; without this query a parse error would go on as a
    // successful load.
    if (reader->hasError()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(fileName), qPrintable(reader->errorString()));
        return false;
    }
    return true;
}

// the records are protected; the count shows that the run found what the station holds
class CountedEquipmentModel : public EquipmentModel
{
public:
    [[nodiscard]] std::size_t count() const { return m_equipment.size(); }
};

// the tagged elements of the floors, each once: what taps on the map can pick
std::vector<OSM::Element> pickElements(const MapData &data)
{
    std::vector<OSM::Element> candidates;
    // OSM ids are unique only within one type, so node 5 and way 5 are different elements and the
    // key needs both parts. The set only filters; the order of the result is that of the floors
    // and of the elements on them.
    std::set<std::pair<OSM::Type, OSM::Id>> seen;
    for (const auto &[level, elements] : data.levelMap()) {
        for (const auto e : elements) {
            // The tag test comes first, so untagged elements never enter the set.
            if (e.tagsBegin() != e.tagsEnd() && seen.emplace(e.type(), e.id()).second) {
                candidates.push_back(e);
            }
        }
    }
    return candidates;
}

// at most PickedElements, spread evenly over the list
std::vector<OSM::Element> spread(std::vector<OSM::Element> &&candidates)
{
    if (candidates.size() <= PickedElements) {
        // The parameter is a named rvalue reference, which language rules before C++20 would copy
        // here without the explicit move.
        return std::move(candidates);
    }
    std::vector<OSM::Element> picked;
    picked.reserve(PickedElements);
    for (std::size_t i = 0; i < PickedElements; ++i) {
        // Multiplying before dividing keeps the fraction of the step. With 2500 candidates, i = 1,
        // 2 and 999 pick 2, 5 and 2497. More candidates than picks means a step above 1, so no
        // index repeats.
        picked.push_back(candidates[i * candidates.size() / PickedElements]);
    }
    return picked;
}

// The element count is the divisor for the time per element; rows and values are only printed, as
// evidence of the work done.
struct Described {
    std::size_t elements = 0, rows = 0, values = 0;
};

// what the information panel reads of each element: the heading and every role of every row
double describe(const std::vector<OSM::Element> &picked, Described &out)
{
    // Overwritten on each call, so after several repetitions these are the counts of the last one,
    // not a sum.
    out = {picked.size(), 0, 0};
    OSMElementInformationModel model;
    // Model construction and the role list stay outside the timing; one model then serves all
    // elements, as only setElement() is measured along with the reads.
    const auto roles = model.roleNames().keys();
    return timed([&] {
        for (const auto e : picked) {
            model.setElement(OSMElement(e));
            // An element with a name, no category and 3 rows of 4 valid roles each adds 1 + 12 =
            // 13 values and 3 rows.
            out.values += static_cast<std::size_t>(!model.name().isEmpty()) + static_cast<std::size_t>(!model.category().isEmpty());
            for (int row = 0; row < model.rowCount(); ++row) {
                const auto idx = model.index(row, 0);
                for (const auto role : roles) {
                    out.values += static_cast<std::size_t>(idx.data(role).isValid());
                }
                ++out.rows;
            }
        }
    });
}

// Each run() appends one sample in seconds to every list, while the counts are simply replaced.
struct Figures {
    std::vector<double> setDataSet, platforms, gates, equipment, amenities, information, amenityInformation;
    std::size_t elements = 0, platformCount = 0, gateCount = 0, equipmentCount = 0, amenityCount = 0;
    Described all, amenity;
};

// One full repetition. The data set is moved into the map data, so each repetition reads the file
// again; that reading is not timed.
bool run(const QString &fileName, Figures &fig)
{
    OSM::DataSet dataSet;
    if (!readFile(fileName, dataSet)) {
        return false;
    }
    // Has to be counted before the move below empties the data set.
    fig.elements = dataSet.nodes.size() + dataSet.ways.size() + dataSet.relations.size();
    MapData data;
    fig.setDataSet.push_back(timed([&] {
        data.setDataSet(std::move(dataSet));
    }));

    fig.platforms.push_back(timed([&] {
        PlatformFinder finder;
        fig.platformCount = finder.find(data).size();
    }));
    fig.gates.push_back(timed([&] {
        GateModel model;
        model.setMapData(data);
        fig.gateCount = static_cast<std::size_t>(model.rowCount());
    }));
    fig.equipment.push_back(timed([&] {
        CountedEquipmentModel model;
        model.setMapData(data);
        fig.equipmentCount = model.count();
    }));
    // the classification sheet is parsed once per model, so that is part of its population
    std::unique_ptr<AmenityModel> amenityModel;
    // The model is declared outside the callable because its rows are read afterwards; unlike the
    // models above, its destruction is therefore not timed.
    fig.amenities.push_back(timed([&] {
        amenityModel = std::make_unique<AmenityModel>();
        amenityModel->setMapData(data);
        fig.amenityCount = static_cast<std::size_t>(amenityModel->rowCount());
    }));
    std::vector<OSM::Element> amenities;
    for (int row = 0; row < amenityModel->rowCount(); ++row) {
        amenities.push_back(amenityModel->index(row, 0).data(AmenityModel::ElementRole).value<OSMElement>().element());
    }

    // The sample is the total for all picked elements; picking and spreading are finished before
    // the clock starts.
    fig.information.push_back(describe(spread(pickElements(data)), fig.all));
    fig.amenityInformation.push_back(describe(spread(std::move(amenities)), fig.amenity));
    return true;
}

// A value equal to the target passes. A miss is only printed and does not change the exit status.
void report(const char *name, double value, double target, const char *unit)
{
    std::printf("  %-24s %8.3f%s (target <= %g%s)   %s\n", name, value, unit, target, unit, value <= target ? "ok" : "MISSED");
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // the models log their findings at debug level; keep that out of the timing
    QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel*.debug=false"));

    QStringList files;
    int repetitions = 5;
    const auto args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-r") && i + 1 < args.size()) {
            // toInt() gives 0 for text that is no number, which becomes one repetition, so the
            // medians always have a sample.
            repetitions = std::max(1, args[++i].toInt());
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.isEmpty()) {
        files = {QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m"), QStringLiteral(SHARED_DATA_DIR "/andorra.o5m")};
    }

    for (const auto &fileName : files) {
        Figures fig;
        for (int i = 0; i < repetitions; ++i) {
            // The first failure ends the program, leaving later files unmeasured.
            if (!run(fileName, fig)) {
                return 1;
            }
        }
        // The divisor of the ratios below, which are ratios of medians rather than medians of
        // per-run ratios.
        const double setDataSet = median(fig.setDataSet);
        std::printf("file: %s (%zu elements), %d repetitions, medians\n", qPrintable(fileName), fig.elements, repetitions);
        std::printf("  MapData::setDataSet  %8.1f ms\n", setDataSet * 1000.0);
        std::printf("  platforms  %8.2f ms (%zu found)\n", median(fig.platforms) * 1000.0, fig.platformCount);
        std::printf("  gates      %8.2f ms (%zu)\n", median(fig.gates) * 1000.0, fig.gateCount);
        std::printf("  equipment  %8.2f ms (%zu)\n", median(fig.equipment) * 1000.0, fig.equipmentCount);
        std::printf("  amenities  %8.2f ms (%zu)\n", median(fig.amenities) * 1000.0, fig.amenityCount);
        std::printf("  element information: %zu tagged elements (%zu rows, %zu values), %zu amenities (%zu rows, %zu values)\n", fig.all.elements,
                    fig.all.rows, fig.all.values, fig.amenity.elements, fig.amenity.rows, fig.amenity.values);
        report("platforms / setDataSet", median(fig.platforms) / setDataSet, 0.5, "x");
        // Gates have no target, so the ratio is printed without a verdict.
        std::printf("  %-24s %8.3fx\n", "gates / setDataSet", median(fig.gates) / setDataSet);
        report("equipment / setDataSet", median(fig.equipment) / setDataSet, 0.3, "x");
        report("amenities / setDataSet", median(fig.amenities) / setDataSet, 1.0, "x");
        // Without picked elements the division would have a zero divisor. Otherwise 0.012 s for
        // 1000 elements gives 12 µs each, within the target of 20.
        if (fig.all.elements > 0) {
            report("information, tagged", median(fig.information) * 1e6 / static_cast<double>(fig.all.elements), 20.0, " us/element");
        }
        if (fig.amenity.elements > 0) {
            report("information, amenities", median(fig.amenityInformation) * 1e6 / static_cast<double>(fig.amenity.elements), 20.0, " us/element");
        }
    }
    return 0;
}
