// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"

#include <osm/abstractreader.h>
#include <osm/datatypes.h>

#include <QCommandLineParser>

#include <unordered_set>

using namespace Tool;

namespace {
// exact fixed-point formatting: a detour through double could round the last decimal
QString degrees(uint32_t value, uint32_t offset)
{
    // Widened to a signed 64-bit value before subtracting, since an unsigned difference would wrap
    // below the offset: value 5 with offset 8 gives v = -3 and magnitude 3.
    const int64_t v = static_cast<int64_t>(value) - offset;
    const auto magnitude = v < 0 ? -v : v;
    // The sign is a string of its own because the whole part of -0.5 degrees is 0 and could not
    // carry it. The remainder is padded with leading zeros to Decimals digits; without them, 0.05
    // would read as 0.5.
    return QStringLiteral("%1%2.%3")
        .arg(v < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / OSM::Coordinate::UnitsPerDegree)
        .arg(magnitude % OSM::Coordinate::UnitsPerDegree, OSM::Coordinate::Decimals, 10, QLatin1Char('0'));
}

/** Counts, bounding box and id order of the elements, taken one at a time. */
class InfoSink : public OSM::ElementSink
{
public:
    bool node(OSM::Node &&node) override
    {
        // Ids have to rise strictly, so a repeated id clears the flag just as a smaller one does:
        // 3, 5, 5 fails at the second 5. The first node is exempt, as lastNode holds no real id
        // yet. Once cleared, the flag stays cleared.
        inIdOrder = inIdOrder && (nodes == 0 || node.id > lastNode);
        lastNode = node.id;
        ++nodes;
        const auto c = node.coordinate;
        // A node without a valid coordinate is still counted but must not stretch the box.
        if (c.isValid()) {
            // Each axis is treated separately, so a corner need not be the place of a node: (10,
            // 50) and (20, 30) give the minimum (10, 30).
            min = OSM::Coordinate(std::min(min.latitude, c.latitude), std::min(min.longitude, c.longitude));
            max = OSM::Coordinate(std::max(max.latitude, c.latitude), std::max(max.longitude, c.longitude));
        }
        return true;
    }
    bool way(OSM::Way &&way) override
    {
        // Ways are compared with ways only, so a way may have a lower id than the nodes before it.
        inIdOrder = inIdOrder && (ways == 0 || way.id > lastWay);
        lastWay = way.id;
        ++ways;
        return true;
    }
    bool relation(OSM::Relation &&relation) override
    {
        inIdOrder = inIdOrder && (relations == 0 || relation.id > lastRelation);
        lastRelation = relation.id;
        ++relations;
        return true;
    }
    // If no valid coordinate came in, min still lies above max and a default box is returned,
    // which runInfo tests with isValid() before printing corners.
    [[nodiscard]] OSM::BoundingBox bbox() const { return min.latitude <= max.latitude ? OSM::BoundingBox(min, max) : OSM::BoundingBox(); }

    std::size_t nodes = 0;
    std::size_t ways = 0;
    std::size_t relations = 0;
    // a data set keeps one of each id, which a sink does not see
    bool inIdOrder = true;

private:
    // The corners start inverted, min high and max at zero, so that the first valid coordinate
    // sets both.
    OSM::Coordinate min{OSM::Coordinate::Invalid - 1, OSM::Coordinate::Invalid - 1};
    OSM::Coordinate max{0u, 0u};
    OSM::Id lastNode = 0;
    OSM::Id lastWay = 0;
    OSM::Id lastRelation = 0;
};

// The set compares pointers, not text. The count is right only while equal keys share one name
// pointer, so all calls that fill a set should be given elements of the same data set.
template <typename Elements>
void collectKeys(const Elements &elements, std::unordered_set<const char *> &keys)
{
    for (const auto &element : elements) {
        for (const auto &tag : element.tags) {
            keys.insert(tag.key.name());
        }
    }
}

// Tries a streaming pass first, which counts elements without storing them, and loads the whole
// file only if streaming is not possible or the ids were out of order. The second case reads the
// file twice.
int runInfo(QCommandLineParser &parser)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 1) {
        return usageError(parser, QStringLiteral("expected exactly one FILE"));
    }
    const auto &fileName = args.front();
    const auto format = inputFormat(parser);
    InfoSink streamedSink;
    OSM::DataSet dataSet;
    const bool streamed = readsThroughSink(fileName, format);
    if (streamed) {
        if (const int rc = readDataSet(fileName, dataSet, format, &streamedSink); rc != Success) {
            return rc;
        }
    }
    InfoSink dataSetSink;
    // a reader with a sink interns only the keys of the elements it hands on
    std::size_t keyCount = dataSet.tagKeyRegistry().size();
    // Strictly rising ids rule out duplicates, so only then can the streamed counts stand as they
    // are.
    if (!streamed || !streamedSink.inIdOrder) {
        // duplicates count once, as in every other command
        dataSet = OSM::DataSet();
        if (const int rc = readDataSet(fileName, dataSet, format); rc != Success) {
            return rc;
        }
        // The moves only bind to the sink's rvalue parameters; its methods read the elements and
        // take nothing out of them. collectKeys below depends on that, as it still needs the tags.
        for (auto &node : dataSet.nodes) {
            dataSetSink.node(std::move(node));
        }
        for (auto &way : dataSet.ways) {
            dataSetSink.way(std::move(way));
        }
        for (auto &relation : dataSet.relations) {
            dataSetSink.relation(std::move(relation));
        }
        // the key registry may hold keys of elements that the data set did not keep
        std::unordered_set<const char *> keys;
        keys.reserve(dataSet.tagKeyRegistry().size());
        collectKeys(dataSet.nodes, keys);
        collectKeys(dataSet.ways, keys);
        collectKeys(dataSet.relations, keys);
        keyCount = keys.size();
    }
    // This condition is the exact opposite of the one that fills dataSetSink. If only one of them
    // changes, the counts of an unfilled or rejected sink get printed.
    const auto &sink = streamed && streamedSink.inIdOrder ? streamedSink : dataSetSink;

    auto &s = out();
    s << "nodes: " << sink.nodes << '\n';
    s << "ways: " << sink.ways << '\n';
    s << "relations: " << sink.relations << '\n';
    s << "tag keys: " << keyCount << '\n';
    if (const auto bbox = sink.bbox(); bbox.isValid()) {
        using OSM::Coordinate;
        // The corner order is that of the --bbox option of the load command: minimum latitude and
        // longitude, then maximum.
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
