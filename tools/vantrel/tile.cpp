// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"

#include <indoormap/loader/tilegenerator.h>

#include <osm/datatypes.h>

using namespace Tool;

namespace {
const QString MaxTilesOption = QStringLiteral("max-tiles");

int runTile(QCommandLineParser &parser)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 1) {
        return usageError(parser, QStringLiteral("expected exactly one FILE"));
    }
    const auto outDir = parser.value(QStringLiteral("out"));
    if (outDir.isEmpty()) {
        return usageError(parser, QStringLiteral("--out DIR is required"));
    }
    bool ok = false;
    const auto zoom = parser.value(QStringLiteral("zoom")).toUInt(&ok);
    if (!ok || zoom > 20) {
        return usageError(parser, QStringLiteral("invalid zoom level: %1").arg(parser.value(QStringLiteral("zoom"))));
    }
    OSM::BoundingBox bbox;
    if (parser.isSet(QStringLiteral("bbox")) && !parseBoundingBoxArgument(parser.value(QStringLiteral("bbox")), bbox)) {
        return usageError(parser, QStringLiteral("invalid bounding box: %1").arg(parser.value(QStringLiteral("bbox"))));
    }
    const auto maxTiles = parser.value(MaxTilesOption).toULongLong(&ok);
    if (!ok) {
        return usageError(parser, QStringLiteral("invalid number of tiles: %1").arg(parser.value(MaxTilesOption)));
    }

    OSM::DataSet dataSet;
    if (const int rc = readDataSet(args.front(), dataSet, inputFormat(parser)); rc != Success) {
        return rc;
    }
    Vantrel::TileGenerator generator;
    generator.setZoom(static_cast<uint8_t>(zoom));
    generator.setBoundingBox(bbox);
    generator.setMaximumTileCount(maxTiles);
    // a typo in the box can mean millions of files, so a large area has to be asked for
    if (const auto count = generator.tileCountOfArea(dataSet); maxTiles > 0 && count > maxTiles) {
        return usageError(parser,
                          QStringLiteral("area too large: %1 tiles, more than --max-tiles %2 (give a larger --max-tiles, or 0 for no bound)")
                              .arg(count)
                              .arg(maxTiles));
    }
    bool written = false;
    {
        const Progress progress(QStringLiteral("writing tiles to %1").arg(outDir));
        written = generator.writeTiles(dataSet, outDir);
    }
    if (!written) {
        return fail(generator.errorMessage());
    }
    out() << "tiles: " << generator.tileCount() << '\n';
    return Success;
}
}

Command Tool::tileCommand()
{
    return {"tile", "Cut a map into o5m tiles as a tile server delivers them, written to DIR/Z/X/Y.o5m",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
                addInputFormatOption(parser);
                parser.addOption({QStringLiteral("out"), QStringLiteral("Directory to write the tiles to."), QStringLiteral("DIR")});
                parser.addOption({QStringLiteral("zoom"), QStringLiteral("Zoom level of the tiles (default 17)."), QStringLiteral("Z"),
                                  QStringLiteral("17")});
                parser.addOption({QStringLiteral("bbox"), QStringLiteral("Only the tiles of this area, empty ones included."),
                                  QStringLiteral("MINLAT,MINLON,MAXLAT,MAXLON")});
                parser.addOption({MaxTilesOption, QStringLiteral("Refuse an area of more than N tiles, 0 for no bound (default %1).")
                                                      .arg(Vantrel::TileGenerator::DefaultMaximumTileCount),
                                  QStringLiteral("N"), QString::number(Vantrel::TileGenerator::DefaultMaximumTileCount)});
            },
            runTile};
}
