// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "output.h"
#include "render.h"
#include "signals.h"

#include <indoormap/loader/maploader.h>
#include <indoormap/loader/settings.h>

#include <QEventLoop>
#include <QIODevice>
#include <QRegularExpression>

#include <cmath>

using namespace Tool;

namespace {
// Fetches the map of a place, an area or a single tile, prints what arrived and can draw one floor
// of it to a PNG file. runLoad checks the options, starts one request on the loader and then runs
// a local event loop until the request is done or a signal arrives. The loader's error state,
// tiles and data are read only after that. The data taken from it supplies both the printed counts
// and the input of renderMap.
constexpr QSize RenderSize(1024, 768);

// Renders floor @p floorLevel of @p data with the light style, showing the whole map, as 'vantrel render' does.
int renderMap(const Vantrel::MapData &data, int floorLevel, const QString &fileName, bool overwrite)
{
    const auto &levels = data.levelMap();
    // Levels are in tenths, so 15 stands for floor 1.5, and the message divides by 10 to show it
    // that way. The default of 0 is checked too, and is refused if the map has no such floor.
    if (std::none_of(levels.begin(), levels.end(), [floorLevel](const auto &l) {
            return l.first.numericLevel() == floorLevel;
        })) {
        return fail(QStringLiteral("no floor level %1 in the loaded map").arg(floorLevel / 10.0));
    }
    Vantrel::RenderPipeline pipeline;
    pipeline.setViewSize(RenderSize);
    pipeline.setMapData(data);
    if (!pipeline.loadStyleSheet(QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-light.mapcss"))) {
        return fail(pipeline.errorMessage());
    }
    pipeline.setFloorLevel(floorLevel);
    pipeline.showWholeMap();

    const auto img = renderFrame(pipeline);
    if (img.isNull()) {
        return fail(QStringLiteral("cannot allocate an image of that size"));
    }
    // The output is opened only once the image exists, so an unknown level or a style sheet that
    // does not load leaves an existing file untouched.
    OutputFile file(fileName, overwrite);
    if (!file.open()) {
        return fail(file.errorString());
    }
    // Returning here without a commit lets the destructor of OutputFile remove the temporary file,
    // and a regular file that was to be replaced stays as it was.
    if (!img.save(file.device(), "PNG")) {
        return fail(QStringLiteral("cannot write %1: %2").arg(fileName, file.device()->errorString()));
    }
    // A successful save() is not enough, since the device holds back output in chunks of 64 KiB
    // and a small PNG may still be wholly in memory. commit() writes the rest and renames the
    // temporary file to its final name.
    if (!file.commit()) {
        return fail(file.errorString());
    }
    return Success;
}

int runLoad(QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(parser, QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().front()));
    }
    // Each option adds 0 or 1, so a sum of 1 rules out both none and several. The last branch of
    // the source selection below relies on this when it takes --tile as given.
    const int sources = int(parser.isSet(QStringLiteral("at"))) + int(parser.isSet(QStringLiteral("bbox")))
        + int(parser.isSet(QStringLiteral("tile")));
    if (sources != 1) {
        return usageError(parser, QStringLiteral("expected exactly one of --at, --bbox and --tile"));
    }
    // the library falls back to defaults for bad settings; a command line user wants to hear of them
    if (const auto errors = Vantrel::Settings::environmentErrors(); !errors.isEmpty()) {
        return usageError(parser, errors.join(QLatin1Char('\n')));
    }
    int floorLevel = 0;
    if (parser.isSet(QStringLiteral("level")) && !parser.isSet(QStringLiteral("render"))) {
        return usageError(parser, QStringLiteral("--level needs --render"));
    }
    if (parser.isSet(QStringLiteral("level"))) {
        const auto level = parseNumber(parser.value(QStringLiteral("level")), FloorLevel);
        if (!level) {
            return usageError(parser, QStringLiteral("invalid level: %1").arg(parser.value(QStringLiteral("level"))));
        }
        // Converts to tenths and rounds to the nearest: 1.5 becomes 15, and 1.26 would become 13
        // where a plain cast gives 12.
        floorLevel = static_cast<int>(std::lround(*level * 10.0));
    }

    Vantrel::MapLoader loader;
    QEventLoop loop;
    // The queued connection matters if done is emitted while the request is still being started. A
    // direct quit() before exec() has no effect, and the loop would then wait for a signal that
    // has already passed.
    QObject::connect(&loader, &Vantrel::MapLoader::done, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const SignalGuard signalGuard(loop);

    if (parser.isSet(QStringLiteral("at"))) {
        // within the tile grid, whose last column starts just short of 180 degrees
        const auto latLon = parseNumbers(parser.value(QStringLiteral("at")), QLatin1Char(','), {{-85.0511, 85.0511}, {-180.0, 179.9999999}});
        if (!latLon) {
            return usageError(parser, QStringLiteral("invalid coordinate: %1").arg(parser.value(QStringLiteral("at"))));
        }
        const double lat = (*latLon)[0];
        const double lon = (*latLon)[1];
        // Stays a null date unless --ttl is given.
        QDateTime ttl;
        if (parser.isSet(QStringLiteral("ttl"))) {
            bool ok = false;
            const auto days = parser.value(QStringLiteral("ttl")).toUInt(&ok);
            // toUInt already refuses negative and fractional text, so what passes is a whole
            // number from 0 to 3650.
            if (!ok || days > 3650) {
                return usageError(parser, QStringLiteral("invalid number of days: %1").arg(parser.value(QStringLiteral("ttl"))));
            }
            ttl = QDateTime::currentDateTimeUtc().addDays(days);
        }
        loader.loadForCoordinate(lat, lon, ttl);
    } else if (parser.isSet(QStringLiteral("bbox"))) {
        OSM::BoundingBox box;
        if (!parseBoundingBoxArgument(parser.value(QStringLiteral("bbox")), box)) {
            return usageError(parser, QStringLiteral("invalid bounding box: %1").arg(parser.value(QStringLiteral("bbox"))));
        }
        loader.loadForBoundingBox(box);
    } else {
        // At most seven digits per number keep the conversions below within 32 bits.
        static const QRegularExpression rx(QStringLiteral("^(\\d{1,2})/(\\d{1,7})/(\\d{1,7})$"));
        const auto m = rx.match(parser.value(QStringLiteral("tile")));
        const auto z = m.captured(1).toUInt();
        const auto x = m.captured(2).toUInt();
        const auto y = m.captured(3).toUInt();
        // The zoom is tested before the shifts, since two digits allow up to 99 and shifting a
        // 32-bit value that far is undefined. Each axis has 2^z tiles: at zoom 3 they run from 0
        // to 7, so 3/8/0 is refused.
        if (!m.hasMatch() || z > 17 || x >= (1u << z) || y >= (1u << z)) {
            return usageError(parser, QStringLiteral("invalid tile: %1").arg(parser.value(QStringLiteral("tile"))));
        }
        loader.loadForTile(Vantrel::Tile(x, y, static_cast<uint8_t>(z)));
    }
    loop.exec();
    // A signal is checked before the loader's own error, as the load may have been cut short. The
    // result of fail() is dropped on purpose, because the exit code has to come from the signal.
    if (signalGuard.signal()) {
        fail(QStringLiteral("interrupted by signal %1").arg(signalGuard.signal()));
        return signalGuard.exitCode();
    }

    if (loader.hasError()) {
        return fail(loader.errorMessage());
    }
    auto &s = out();
    for (const auto &tile : loader.loadedTiles()) {
        s << "tile: " << tile.z << '/' << tile.x << '/' << tile.y << '\n';
    }
    // The data leaves the loader here and belongs to this function, which keeps it alive while
    // renderMap works on a reference to it.
    auto data = loader.takeData();
    s << "nodes: " << data.dataSet().nodes.size() << '\n';
    s << "ways: " << data.dataSet().ways.size() << '\n';
    s << "relations: " << data.dataSet().relations.size() << '\n';
    for (const auto &[level, elements] : data.levelMap()) {
        s << "level: " << level.numericLevel() << '\t' << level.name() << '\t' << elements.size() << '\n';
    }
    // The summary has been written to the output stream by now, so a failed render shows in the
    // exit code and not in missing counts.
    if (parser.isSet(QStringLiteral("render"))) {
        return renderMap(data, floorLevel, parser.value(QStringLiteral("render")), isOverwriteSet(parser));
    }
    return Success;
}
}

// The parser only learns the options here; which of them exclude or need each other is decided in
// runLoad.
Command Tool::loadCommand()
{
    return {"load", "Load the map of a place from the tile server (VANTREL_TILESERVER) through the tile cache (VANTREL_CACHE_PATH)",
            [](QCommandLineParser &parser) {
                parser.addOption({QStringLiteral("at"), QStringLiteral("Load the station or venue at this place."), QStringLiteral("LAT,LON")});
                parser.addOption(
                    {QStringLiteral("ttl"), QStringLiteral("Keep the tiles of --at cached for at least DAYS days."), QStringLiteral("DAYS")});
                parser.addOption(
                    {QStringLiteral("bbox"), QStringLiteral("Load the tiles covering this area."), QStringLiteral("MINLAT,MINLON,MAXLAT,MAXLON")});
                parser.addOption({QStringLiteral("tile"), QStringLiteral("Load this tile (zoom 17 or less)."), QStringLiteral("Z/X/Y")});
                parser.addOption({QStringLiteral("render"),
                                  QStringLiteral("Render a floor of the result to this PNG file, as 'vantrel render' does."), QStringLiteral("PNG")});
                parser.addOption(
                    {QStringLiteral("level"), QStringLiteral("Floor level to render, as in the OSM level tag (default 0)."), QStringLiteral("L")});
                addOverwriteOption(parser);
            },
            runLoad};
}
