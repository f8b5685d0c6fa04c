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
    const int64_t v = static_cast<int64_t>(value) - offset;
    const auto magnitude = v < 0 ? -v : v;
    return QStringLiteral("%1%2.%3")
        .arg(v < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / OSM::Coordinate::UnitsPerDegree)
        .arg(magnitude % OSM::Coordinate::UnitsPerDegree, OSM::Coordinate::Decimals, 10, QLatin1Char('0'));
}

/** What info prints, gathered from the elements one at a time, without a data set. */
class InfoSink : public OSM::ElementSink
{
public:
    bool node(OSM::Node &&node) override
    {
        inIdOrder = inIdOrder && (nodes == 0 || node.id > lastNode);
        lastNode = node.id;
        ++nodes;
        bbox = OSM::unite(bbox, node.coordinate);
        collect(node.tags);
        return true;
    }
    bool way(OSM::Way &&way) override
    {
        inIdOrder = inIdOrder && (ways == 0 || way.id > lastWay);
        lastWay = way.id;
        ++ways;
        collect(way.tags);
        return true;
    }
    bool relation(OSM::Relation &&relation) override
    {
        inIdOrder = inIdOrder && (relations == 0 || relation.id > lastRelation);
        lastRelation = relation.id;
        ++relations;
        collect(relation.tags);
        return true;
    }

    std::size_t nodes = 0;
    std::size_t ways = 0;
    std::size_t relations = 0;
    OSM::BoundingBox bbox;
    std::unordered_set<const char *> keys;
    // a data set keeps one of each id, which a sink does not see
    bool inIdOrder = true;

private:
    void collect(const std::vector<OSM::Tag> &tags)
    {
        for (const auto &tag : tags) {
            keys.insert(tag.key.name());
        }
    }

    OSM::Id lastNode = 0;
    OSM::Id lastWay = 0;
    OSM::Id lastRelation = 0;
};

/** Whether the elements of @p fileName may go straight to a sink: the formats that files of a
 *  country come in, from a file that can be read again should its ids be out of order. */
bool readsThroughSink(const QString &fileName, const QString &format)
{
    if (fileName == QLatin1String("-")) {
        return false;
    }
    const auto f = format.isEmpty() ? fileName.toLower() : QLatin1Char('.') + format.toLower();
    return f.endsWith(QLatin1String(".o5m")) || f.endsWith(QLatin1String(".pbf"));
}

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
    if (!streamed || !streamedSink.inIdOrder) {
        // duplicates count once, as in every other command
        dataSet = OSM::DataSet();
        if (const int rc = readDataSet(fileName, dataSet, format); rc != Success) {
            return rc;
        }
        for (auto &node : dataSet.nodes) {
            dataSetSink.node(std::move(node));
        }
        for (auto &way : dataSet.ways) {
            dataSetSink.way(std::move(way));
        }
        for (auto &relation : dataSet.relations) {
            dataSetSink.relation(std::move(relation));
        }
    }
    const auto &sink = streamed && streamedSink.inIdOrder ? streamedSink : dataSetSink;

    auto &s = out();
    s << "nodes: " << sink.nodes << '\n';
    s << "ways: " << sink.ways << '\n';
    s << "relations: " << sink.relations << '\n';
    // the key registry may hold keys that no element kept, so count what the elements use
    s << "tag keys: " << sink.keys.size() << '\n';
    if (sink.bbox.isValid()) {
        using OSM::Coordinate;
        const auto &bbox = sink.bbox;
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
