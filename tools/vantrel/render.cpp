// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "render.h"

#include "commands.h"
#include "input.h"
#include "output.h"

#include <indoormap/style/mapcssparser.h>

#include <osm/datatypes.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Tool;
using namespace Vantrel;

namespace {
const QString LevelOption = QStringLiteral("level");
const QString SizeOption = QStringLiteral("size");
const QString StyleOption = QStringLiteral("style");
const QString CenterOption = QStringLiteral("center");
const QString ZoomOption = QStringLiteral("zoom");
const QString TimeOption = QStringLiteral("time");
const QString DprOption = QStringLiteral("dpr");
const QString HoverOption = QStringLiteral("hover");
const QString OutOption = QStringLiteral("out");

// keeps the image within what QImage and memory allow
constexpr int MaxScreenSize = 16384;
constexpr double MaxDevicePixelRatio = 8.0;
constexpr qint64 MaxDevicePixels = 256ll * 1024 * 1024;

bool parseTime(const QString &value, QDateTime &begin, QDateTime &end)
{
    const auto parts = value.split(QLatin1Char('/'));
    if (parts.size() > 2) {
        return false;
    }
    begin = QDateTime::fromString(parts[0], Qt::ISODate);
    end = parts.size() == 2 ? QDateTime::fromString(parts[1], Qt::ISODate) : QDateTime();
    return begin.isValid() && (parts.size() == 1 || end.isValid());
}

int runRender(QCommandLineParser &parser)
{
    if (!parser.isSet(OutOption)) {
        return usageError(parser, QStringLiteral("--out is required"));
    }
    MapScene scene;
    if (const int rc = setupMapScene(parser, scene); rc != Success) {
        return rc;
    }
    FrameTimes times;
    const auto img = renderFrame(scene, &times);
    if (img.isNull()) {
        return fail(QStringLiteral("cannot allocate an image of that size"));
    }
    OutputFile file(parser.value(OutOption), isOverwriteSet(parser));
    if (!file.open()) {
        return fail(file.errorString());
    }
    if (!img.save(file.device(), "PNG")) {
        return fail(QStringLiteral("cannot write %1: %2").arg(parser.value(OutOption), file.device()->errorString()));
    }
    if (!file.commit()) {
        return fail(file.errorString());
    }
    auto &s = out();
    s << "items: " << scene.sceneGraph.items().size() << '\n';
    s << "layers: " << scene.sceneGraph.layerOffsets().size() << '\n';
    if (isVerbose()) {
        err() << "scene update: " << QString::number(times.updateMs, 'f', 1) << " ms\n";
        err() << "painting: " << QString::number(times.paintMs, 'f', 1) << " ms\n" << Qt::flush;
    }
    return Success;
}
}

void Tool::addViewOptions(QCommandLineParser &parser)
{
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
    addInputFormatOption(parser);
    parser.addOption({LevelOption, QStringLiteral("Floor level as in the OSM level tag, e.g. 1 or -0.5 (default 0)"), QStringLiteral("L"), QStringLiteral("0")});
    parser.addOption({SizeOption, QStringLiteral("Screen size in logical pixels (default 1024x768)"), QStringLiteral("WxH"), QStringLiteral("1024x768")});
    parser.addOption({StyleOption, QStringLiteral("Built-in style sheet (light, dark, diagnostic, default: light or dark by the palette) or a MapCSS file (default light)"),
                      QStringLiteral("NAME|FILE"), QStringLiteral("light")});
    parser.addOption({CenterOption, QStringLiteral("Centre of the view in degrees (default: the whole map)"), QStringLiteral("LAT,LON")});
    parser.addOption({ZoomOption, QStringLiteral("Zoom level of the view (default: the whole map)"), QStringLiteral("Z")});
    parser.addOption({TimeOption, QStringLiteral("Time range for opening hours, ISO 8601 (default now)"), QStringLiteral("BEGIN[/END]")});
    parser.addOption({DprOption, QStringLiteral("Device pixel ratio (default 1)"), QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({HoverOption, QStringLiteral("Element drawn as hovered: node/ID, way/ID or relation/ID"), QStringLiteral("TYPE/ID")});
}

int Tool::setupMapScene(const QCommandLineParser &parser, MapScene &scene)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 1) {
        return usageError(parser, QStringLiteral("expected exactly one FILE"));
    }

    const auto level = parseNumber(parser.value(LevelOption), FloorLevel);
    if (!level) {
        return usageError(parser, QStringLiteral("invalid level: %1").arg(parser.value(LevelOption)));
    }
    const auto sizeParts = parser.value(SizeOption).split(QLatin1Char('x'));
    bool wOk = false;
    bool hOk = false;
    const QSize size(sizeParts.value(0).toInt(&wOk), sizeParts.value(1).toInt(&hOk));
    if (sizeParts.size() != 2 || !wOk || !hOk || size.width() <= 0 || size.height() <= 0 || size.width() > MaxScreenSize || size.height() > MaxScreenSize) {
        return usageError(parser, QStringLiteral("invalid size: %1").arg(parser.value(SizeOption)));
    }
    const auto dpr = parseNumber(parser.value(DprOption), {0.1, MaxDevicePixelRatio});
    if (!dpr || qint64(std::ceil(size.width() * *dpr)) * qint64(std::ceil(size.height() * *dpr)) > MaxDevicePixels) {
        return usageError(parser, QStringLiteral("invalid device pixel ratio: %1").arg(parser.value(DprOption)));
    }
    scene.devicePixelRatio = *dpr;
    double zoom = 0.0;
    if (parser.isSet(ZoomOption)) {
        const auto z = parseNumber(parser.value(ZoomOption), {0.0, 30.0});
        if (!z) {
            return usageError(parser, QStringLiteral("invalid zoom level: %1").arg(parser.value(ZoomOption)));
        }
        zoom = *z;
    }
    QPointF center;
    if (parser.isSet(CenterOption)) {
        const auto latLon = parseNumbers(parser.value(CenterOption), QLatin1Char(','), {Latitude, Longitude});
        if (!latLon) {
            return usageError(parser, QStringLiteral("invalid coordinate: %1").arg(parser.value(CenterOption)));
        }
        center = QPointF((*latLon)[1], (*latLon)[0]);
    }
    QDateTime beginTime;
    QDateTime endTime;
    if (parser.isSet(TimeOption) && !parseTime(parser.value(TimeOption), beginTime, endTime)) {
        return usageError(parser, QStringLiteral("invalid time range: %1").arg(parser.value(TimeOption)));
    }

    OSM::DataSet dataSet;
    if (const int rc = readDataSet(args.front(), dataSet, inputFormat(parser)); rc != Success) {
        return rc;
    }
    scene.mapData.setDataSet(std::move(dataSet));

    const auto styleSheet = resolveStyleSheet(parser.value(StyleOption));
    if (!QFileInfo::exists(styleSheet)) {
        return fail(QStringLiteral("no such style sheet: %1").arg(parser.value(StyleOption)));
    }
    MapCSSParser cssParser;
    scene.style = cssParser.parse(styleSheet);
    if (cssParser.hasError()) {
        return fail(cssParser.errorMessage());
    }

    const int floorLevel = static_cast<int>(std::lround(*level * 10.0));
    const auto &levels = scene.mapData.levelMap();
    if (!scene.mapData.isEmpty() && std::none_of(levels.begin(), levels.end(), [floorLevel](const auto &l) { return l.first.numericLevel() == floorLevel; })) {
        return fail(QStringLiteral("no floor level %1 in %2 (see 'vantrel levels')").arg(parser.value(LevelOption), args.front()));
    }

    OSM::Element hovered;
    if (parser.isSet(HoverOption)) {
        hovered = findElement(scene.mapData.dataSet(), parser.value(HoverOption));
        if (hovered.isNull()) {
            return fail(QStringLiteral("no element %1").arg(parser.value(HoverOption)));
        }
    }

    // the order of the map item: geometry, then the loaded data, then the floor
    auto &view = scene.view;
    view.setScreenSize(size);
    view.setDeviceTransform(QTransform::fromScale(scene.devicePixelRatio, scene.devicePixelRatio));
    view.setSceneBoundingBox(scene.mapData.boundingBox());
    scene.controller.setView(&view);
    scene.controller.setMapData(scene.mapData);
    scene.style.compile(scene.mapData.dataSet());
    scene.controller.setStyleSheet(&scene.style);
    view.setLevel(floorLevel);
    if (beginTime.isValid()) {
        view.setBeginTime(beginTime);
        view.setEndTime(endTime);
    }
    if (!hovered.isNull()) {
        scene.controller.setHoveredElement(hovered);
    }

    const QPointF screenCenter(size.width() / 2.0, size.height() / 2.0);
    if (!parser.isSet(ZoomOption) && !parser.isSet(CenterOption)) {
        // the scene box sets a viewport of its full width; a tall map needs a wider one to show whole
        const auto box = view.sceneBoundingBox();
        const auto width = std::max(box.width(), box.height() * size.width() / size.height());
        const auto height = width * size.height() / size.width();
        view.setViewport(QRectF(box.center().x() - width / 2.0, box.center().y() - height / 2.0, width, height));
    }
    if (parser.isSet(ZoomOption)) {
        view.setZoomLevel(zoom, screenCenter);
    }
    if (parser.isSet(CenterOption)) {
        view.centerOnGeoCoordinate(center);
    }
    return Success;
}

QImage Tool::renderFrame(MapScene &scene, FrameTimes *times)
{
    const QSize deviceSize(static_cast<int>(std::ceil(scene.view.screenWidth() * scene.devicePixelRatio)),
                           static_cast<int>(std::ceil(scene.view.screenHeight() * scene.devicePixelRatio)));
    QImage img(deviceSize, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        return img;
    }

    QElapsedTimer timer;
    timer.start();
    scene.controller.updateScene(scene.sceneGraph);
    const auto updateNs = timer.nsecsElapsed();

    timer.restart();
    QPainter painter(&img);
    scene.renderer.setPainter(&painter);
    scene.renderer.render(scene.sceneGraph, &scene.view);
    painter.end();
    scene.renderer.setPainter(nullptr);
    if (times) {
        times->updateMs = updateNs / 1.0e6;
        times->paintMs = timer.nsecsElapsed() / 1.0e6;
    }
    return img;
}

Command Tool::renderCommand()
{
    return {"render", "Render one floor of a map to a PNG image, as the map item draws it",
            [](QCommandLineParser &parser) {
                addViewOptions(parser);
                parser.addOption({OutOption, QStringLiteral("PNG file to write"), QStringLiteral("PNG")});
                addOverwriteOption(parser);
            },
            runRender};
}
