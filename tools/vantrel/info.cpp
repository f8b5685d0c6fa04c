// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"

#include <osm/datatypes.h>

#include <unordered_set>

using namespace Tool;

namespace {
template <typename Elements>
void collectKeys(const Elements &elements, std::unordered_set<const char *> &keys)
{
    for (const auto &element : elements) {
        for (const auto &tag : element.tags) {
            keys.insert(tag.key.name());
        }
    }
}

// exact fixed-point formatting: a detour through double could round the last decimal
QString degrees(uint32_t value, uint32_t offset)
{
    const int64_t v = static_cast<int64_t>(value) - offset;
    const auto magnitude = v < 0 ? -v : v;
    return QStringLiteral("%1%2.%3")
        .arg(v < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / OSM::Coordinate::UnitsPerDegree)
        .arg(magnitude % OSM::Coordinate::UnitsPerDegree, OSM::Coordinate::Decimals, 10, QLatin1Char('0'));
}

int runInfo(QCommandLineParser &parser)
{
    OSM::DataSet dataSet;
    if (const int rc = readFileArgument(parser, dataSet); rc != Success) {
        return rc;
    }

    OSM::BoundingBox bbox;
    for (const auto &node : dataSet.nodes) {
        bbox = OSM::unite(bbox, node.coordinate);
    }
    // the key registry may hold keys that no element kept, so count what the elements use
    std::unordered_set<const char *> keys;
    keys.reserve(dataSet.tagKeyRegistry().size());
    collectKeys(dataSet.nodes, keys);
    collectKeys(dataSet.ways, keys);
    collectKeys(dataSet.relations, keys);

    auto &s = out();
    s << "nodes: " << dataSet.nodes.size() << '\n';
    s << "ways: " << dataSet.ways.size() << '\n';
    s << "relations: " << dataSet.relations.size() << '\n';
    s << "tag keys: " << keys.size() << '\n';
    if (bbox.isValid()) {
        using OSM::Coordinate;
        s << "bbox: " << degrees(bbox.min.latitude, Coordinate::LatitudeOffset) << ',' << degrees(bbox.min.longitude, Coordinate::LongitudeOffset)
          << ',' << degrees(bbox.max.latitude, Coordinate::LatitudeOffset) << ',' << degrees(bbox.max.longitude, Coordinate::LongitudeOffset) << '\n';
    } else {
        s << "bbox: none\n";
    }
    keepUntilExit(std::move(dataSet));
    return Success;
}
}

Command Tool::infoCommand()
{
    return {"info", "Print element counts, distinct tag keys and the bounding box of a file",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral("OSM file to read (.o5m, .osm.pbf, .opl, ...), - for standard input"));
                addInputFormatOption(parser);
            },
            runInfo};
}
