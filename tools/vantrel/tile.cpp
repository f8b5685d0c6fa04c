#include "commands.h"
#include "input.h"

#include <indoormap/loader/tilegenerator.h>

#include <osm/datatypes.h>

using namespace Tool;

namespace Tool {
bool parseBoundingBoxArgument(const QString &value, OSM::BoundingBox &box);
}

// "MINLAT,MINLON,MAXLAT,MAXLON" in degrees; shared with the load command
bool Tool::parseBoundingBoxArgument(const QString &value, OSM::BoundingBox &box)
{
    const auto parts = value.split(QLatin1Char(','));
    if (parts.size() != 4) {
        return false;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok) {
            return false;
        }
    }
    if (v[0] < -90 || v[0] > 90 || v[2] < -90 || v[2] > 90 || v[1] < -180 || v[1] > 180 || v[3] < -180 || v[3] > 180 || v[0] > v[2]
        || v[1] > v[3]) {
        return false;
    }
    box = OSM::BoundingBox(OSM::Coordinate(v[0], v[1]), OSM::Coordinate(v[2], v[3]));
    return true;
}

namespace {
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

    OSM::DataSet dataSet;
    if (const int rc = readDataSet(args.front(), dataSet); rc != Success) {
        return rc;
    }
    Vantrel::TileGenerator generator;
    generator.setZoom(static_cast<uint8_t>(zoom));
    generator.setBoundingBox(bbox);
    if (!generator.writeTiles(dataSet, outDir)) {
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
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, ...)"));
                parser.addOption({QStringLiteral("out"), QStringLiteral("Directory to write the tiles to."), QStringLiteral("DIR")});
                parser.addOption({QStringLiteral("zoom"), QStringLiteral("Zoom level of the tiles (default 17)."), QStringLiteral("Z"),
                                  QStringLiteral("17")});
                parser.addOption({QStringLiteral("bbox"), QStringLiteral("Only the tiles of this area, empty ones included."),
                                  QStringLiteral("MINLAT,MINLON,MAXLAT,MAXLON")});
            },
            runTile};
}
