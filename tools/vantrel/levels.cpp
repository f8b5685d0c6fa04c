// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"

#include <indoormap/loader/mapdata.h>

#include <osm/datatypes.h>

using namespace Tool;

namespace {
// Prints one tab-separated line for each floor level of a map file, by reading the FILE argument
// into a data set, moving that into the map data and walking its level map.
int runLevels(QCommandLineParser &parser)
{
    OSM::DataSet dataSet;
    if (const int rc = readFileArgument(parser, dataSet); rc != Success) {
        return rc;
    }

    Vantrel::MapData mapData;
    mapData.setDataSet(std::move(dataSet));

    auto &s = out();
    // Nothing is sorted here: the lines come out in the order of the level map itself.
    for (const auto &[level, elements] : mapData.levelMap()) {
        s << level.numericLevel() << '\t' << level.name() << '\t' << elements.size() << '\n';
    }
    // The region line appears only if a code is known, so scripts cannot count on it.
    if (!mapData.regionCode().isEmpty()) {
        s << "region: " << mapData.regionCode() << '\n';
    }
    return Success;
}
}

Command Tool::levelsCommand()
{
    return {"levels", "Print the floor levels of a map, highest first: level in tenths, name, number of elements",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
                addInputFormatOption(parser);
            },
            runLevels};
}
