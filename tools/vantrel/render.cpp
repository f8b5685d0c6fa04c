// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "render.h"

#include "commands.h"
#include "input.h"
#include "output.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/scenegraph.h>

#include <osm/datatypes.h>

#ifdef VANTREL_TOOL_LIVE_DATA
#include <tools/viewer/livedata.h>

#include <ambrel/locationmodel.h>
#include <indoormap/content/overlaysource.h>

#include <QEventLoop>
#include <QTimer>
#endif

#include <QElapsedTimer>
#include <QPainter>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using namespace Tool;
using namespace Vantrel;

namespace {
// Turns one floor of a map file into a PNG image. runRender() has setupMapScene() check the
// options, load the file and configure the pipeline, then renderFrame() paint one frame, and
// encodes the result into the output file. With live data compiled in, addLiveOverlays() comes
// between the two, because the overlays must be in the pipeline before the scene is updated.
// Failures travel up as exit codes: whatever is not Success is returned unchanged. The output is
// opened only once there is an image, so a bad option or map does not touch it.
const QString LevelOption = QStringLiteral("level");
const QString SizeOption = QStringLiteral("size");
const QString StyleOption = QStringLiteral("style");
const QString CenterOption = QStringLiteral("center");
const QString ZoomOption = QStringLiteral("zoom");
const QString TimeOption = QStringLiteral("time");
const QString DprOption = QStringLiteral("dpr");
const QString HoverOption = QStringLiteral("hover");
const QString OutOption = QStringLiteral("out");
#ifdef VANTREL_TOOL_LIVE_DATA
const QString GbfsOption = QStringLiteral("gbfs");
const QString EquipmentOption = QStringLiteral("equipment");
const QString FeedTimeoutOption = QStringLiteral("feed-timeout");
#endif

// keeps the image within what QImage and memory allow
constexpr int MaxScreenSize = 16384;
constexpr double MaxDevicePixelRatio = 8.0;
// Equals 16384 x 16384, so at a ratio of 1 the side limit alone decides; this limit matters once a
// higher ratio multiplies both sides.
constexpr qint64 MaxDevicePixels = 256ll * 1024 * 1024;

// Accepts BEGIN or BEGIN/END and leaves @p end invalid when only BEGIN is given. Both outputs are
// overwritten even when the result is false. An empty value still splits into one part, so
// parts[0] exists.
bool parseTime(const QString &value, QDateTime &begin, QDateTime &end)
{
    const auto parts = value.split(QLatin1Char('/'));
    if (parts.size() > 2) {
        return false;
    }
    begin = QDateTime::fromString(parts[0], Qt::ISODate);
    end = parts.size() == 2 ? QDateTime::fromString(parts[1], Qt::ISODate) : QDateTime();
    // An invalid end is fine only if none was given: "BEGIN/" has two parts, the second empty, and
    // is refused.
    return begin.isValid() && (parts.size() == 1 || end.isValid());
}

#ifdef VANTREL_TOOL_LIVE_DATA
/** The live feeds of --gbfs and --equipment and the overlay sources made of them. */
struct LiveOverlays {
    std::unique_ptr<LiveData> data;
    // Adapters for overlays that are plain item models. Declared after data, so they are destroyed
    // before it, while the models they wrap still exist.
    std::vector<std::unique_ptr<AbstractOverlaySource>> wrappers;
};

/** Loads the feeds, waiting at most --feed-timeout, and puts their overlays into @p pipeline as the
 *  map item does. A feed that fails or does not answer is a warning: the map is drawn without it. */
int addLiveOverlays(const QCommandLineParser &parser, RenderPipeline &pipeline, LiveOverlays &live)
{
    // Checked before the test for feeds, so a bad timeout is an error even when no feed is asked
    // for.
    const auto timeout = parseNumber(parser.value(FeedTimeoutOption), {0.0, 3600.0});
    if (!timeout) {
        return usageError(parser, QStringLiteral("invalid feed timeout: %1").arg(parser.value(FeedTimeoutOption)));
    }
    if (!parser.isSet(GbfsOption) && !parser.isSet(EquipmentOption)) {
        return Success;
    }
    // Index 0 is the rental feed and index 1 the equipment feed, in step with the options and the
    // constructor arguments below. An option that is not set leaves its URL empty.
    std::array<QUrl, 2> urls;
    const std::array<QString, 2> options{GbfsOption, EquipmentOption};
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!parser.isSet(options[i])) {
            continue;
        }
        urls[i] = LiveData::feedUrl(parser.value(options[i]));
        if (urls[i].isEmpty()) {
            return usageError(
                parser, QStringLiteral("invalid --%1: %2 (an http or https URL, or an existing file)").arg(options[i], parser.value(options[i])));
        }
    }

    live.data = std::make_unique<LiveData>(urls[0], urls[1]);
    live.data->setMapData(pipeline.mapData());
    // Asked first because readyChanged may already have been emitted; waiting for it then would
    // use up the whole timeout.
    if (!live.data->isReady()) {
        QEventLoop loop;
        QObject::connect(live.data.get(), &LiveData::readyChanged, &loop, &QEventLoop::quit);
        // Multiplied before the cast to keep fractions: 0.5 s gives 500 ms. With the loop as
        // context object, a timer still pending when the loop is destroyed does not fire.
        QTimer::singleShot(std::chrono::milliseconds(qint64(*timeout * 1000.0)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    // the equipment states are applied on the event-loop turn after their rows arrive
    QCoreApplication::processEvents();

    const std::pair<const Ambrel::AbstractLocationModel *, const char *> feeds[2] = {{live.data->rentalFeed(), "rental vehicle"},
                                                                                     {live.data->equipmentFeed(), "equipment status"}};
    for (const auto &[feed, what] : feeds) {
        if (!feed) {
            continue;
        }
        // Still loading after the wait means that the timeout ended it, which is told apart from a
        // feed that answered with an error.
        if (feed->status() == Ambrel::AbstractLocationModel::Loading) {
            err() << "vantrel: warning: no answer from the " << what << " feed within " << parser.value(FeedTimeoutOption)
                  << " s; the map is drawn without it" << Qt::endl;
        } else if (feed->hasError()) {
            // a GBFS system may fail in one feed and still give its stations
            err() << "vantrel: warning: the " << what << " feed failed (" << feed->errorMessage() << "); the map is drawn "
                  << (feed->rowCount() > 0 ? QStringLiteral("with the %1 locations it gave").arg(feed->rowCount()) : QStringLiteral("without it"))
                  << Qt::endl;
        }
        // Printed for a failed or silent feed too, with however many rows it has by now.
        out() << what << " locations: " << feed->rowCount() << '\n';
    }

    std::vector<QPointer<AbstractOverlaySource>> sources;
    for (const auto &entry : live.data->overlaySources()) {
        // An entry is either an overlay source already or an item model that needs a wrapper; one
        // that is neither is skipped.
        auto *obj = entry.value<QObject *>();
        if (auto *source = qobject_cast<AbstractOverlaySource *>(obj)) {
            sources.emplace_back(source);
        } else if (auto *model = qobject_cast<QAbstractItemModel *>(obj)) {
            // The list handed to the pipeline holds only QPointers, which own nothing, so the
            // wrapper is kept alive in @p live. Growth of the vector moves the owning pointers,
            // not the wrappers.
            live.wrappers.push_back(std::make_unique<ModelOverlaySource>(model));
            sources.emplace_back(live.wrappers.back().get());
        }
    }
    pipeline.setOverlaySources(std::move(sources));
    // the overlay elements carry tag keys the style has not been compiled for
    pipeline.compileStyle();
    return Success;
}
#endif

int runRender(QCommandLineParser &parser)
{
    // Tested before the map is loaded, so that a forgotten option is reported at once.
    if (!parser.isSet(OutOption)) {
        return usageError(parser, QStringLiteral("--out is required"));
    }
    RenderPipeline pipeline;
    if (const int rc = setupMapScene(parser, pipeline); rc != Success) {
        return rc;
    }
#ifdef VANTREL_TOOL_LIVE_DATA
    // declared after the pipeline, so the overlays go before the controller that reads them
    LiveOverlays live;
    if (const int rc = addLiveOverlays(parser, pipeline, live); rc != Success) {
        return rc;
    }
#endif
    FrameTimes times;
    const auto img = renderFrame(pipeline, &times);
    if (img.isNull()) {
        return fail(QStringLiteral("cannot allocate an image of that size"));
    }
    OutputFile file(parser.value(OutOption), isOverwriteSet(parser));
    if (!file.open()) {
        return fail(file.errorString());
    }
    // The format is named because a device, unlike a file name, has no suffix to derive it from.
    // On failure the return destroys the uncommitted file, and with it what was written aside.
    if (!img.save(file.device(), "PNG")) {
        return fail(QStringLiteral("cannot write %1: %2").arg(parser.value(OutOption), file.device()->errorString()));
    }
    // Must be checked even though save() succeeded: only now is the data flushed and a regular
    // file renamed into place.
    if (!file.commit()) {
        return fail(file.errorString());
    }
    auto &s = out();
    // Comes after the commit, so these counts appear only when the image was written.
    s << "items: " << pipeline.sceneGraph().items().size() << '\n';
    s << "layers: " << pipeline.sceneGraph().layerOffsets().size() << '\n';
    if (isVerbose()) {
        // Timings go to the error stream, which leaves the counts as the only result lines on
        // standard output.
        err() << "scene update: " << QString::number(times.updateMs, 'f', 1) << " ms\n";
        err() << "painting: " << QString::number(times.paintMs, 'f', 1) << " ms\n" << Qt::flush;
    }
    return Success;
}
}

// Level, size, style and ratio have defaults, so setupMapScene() can parse their values
// unconditionally. Centre, zoom, time and hover have none and must be tested with isSet() first.
void Tool::addViewOptions(QCommandLineParser &parser)
{
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
    addInputFormatOption(parser);
    parser.addOption(
        {LevelOption, QStringLiteral("Floor level as in the OSM level tag, e.g. 1 or -0.5 (default 0)"), QStringLiteral("L"), QStringLiteral("0")});
    parser.addOption(
        {SizeOption, QStringLiteral("Screen size in logical pixels (default 1024x768)"), QStringLiteral("WxH"), QStringLiteral("1024x768")});
    parser.addOption(
        {StyleOption,
         QStringLiteral("Built-in style sheet (light, dark, diagnostic, default: light or dark by the palette) or a MapCSS file (default light)"),
         QStringLiteral("NAME|FILE"), QStringLiteral("light")});
    parser.addOption({CenterOption, QStringLiteral("Centre of the view in degrees (default: the whole map)"), QStringLiteral("LAT,LON")});
    parser.addOption({ZoomOption, QStringLiteral("Zoom level of the view (default: the whole map)"), QStringLiteral("Z")});
    parser.addOption({TimeOption, QStringLiteral("Time range for opening hours, ISO 8601 (default now)"), QStringLiteral("BEGIN[/END]")});
    parser.addOption({DprOption, QStringLiteral("Device pixel ratio (default 1)"), QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({HoverOption, QStringLiteral("Element drawn as hovered: node/ID, way/ID or relation/ID"), QStringLiteral("TYPE/ID")});
}

// Checks the plain option values first, since that is cheap, then reads the file, and only then
// fills the pipeline. Level and hovered element can be checked only against loaded data, so a
// failure there leaves the pipeline partly set up.
int Tool::setupMapScene(const QCommandLineParser &parser, RenderPipeline &pipeline)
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
    // value() gives an empty string for a missing part, so "800" fails on the height instead of
    // reading past the list. "800x600x2" converts, but is refused by the count of parts.
    const QSize size(sizeParts.value(0).toInt(&wOk), sizeParts.value(1).toInt(&hOk));
    if (sizeParts.size() != 2 || !wOk || !hOk || size.width() <= 0 || size.height() <= 0 || size.width() > MaxScreenSize
        || size.height() > MaxScreenSize) {
        return usageError(parser, QStringLiteral("invalid size: %1").arg(parser.value(SizeOption)));
    }
    const auto dpr = parseNumber(parser.value(DprOption), {0.1, MaxDevicePixelRatio});
    // Each side is rounded up to whole device pixels and widened before multiplying, as the
    // product can exceed 32 bits. 4000x3000 at ratio 8 gives 32000 x 24000 = 768000000 and is
    // refused.
    if (!dpr || qint64(std::ceil(size.width() * *dpr)) * qint64(std::ceil(size.height() * *dpr)) > MaxDevicePixels) {
        return usageError(parser, QStringLiteral("invalid device pixel ratio: %1").arg(parser.value(DprOption)));
    }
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
        // Typed as latitude, longitude but stored with longitude as x: "52.5,13.4" becomes (13.4,
        // 52.5).
        center = QPointF((*latLon)[1], (*latLon)[0]);
    }
    // Both stay invalid without --time, and setTimeRange() is then not called.
    QDateTime beginTime;
    QDateTime endTime;
    if (parser.isSet(TimeOption) && !parseTime(parser.value(TimeOption), beginTime, endTime)) {
        return usageError(parser, QStringLiteral("invalid time range: %1").arg(parser.value(TimeOption)));
    }

    OSM::DataSet dataSet;
    if (const int rc = readDataSet(args.front(), dataSet, inputFormat(parser)); rc != Success) {
        return rc;
    }
    MapData mapData;
    mapData.setDataSet(std::move(dataSet));

    // the order of the map item: geometry, then the loaded data and style, then the floor
    pipeline.setViewSize(size, *dpr);
    pipeline.setMapData(mapData);
    const auto styleSheet = resolveStyleSheet(parser.value(StyleOption));
    // Tested apart from loading, so that a mistyped name is reported as typed and not as a style
    // sheet error.
    if (!QFileInfo::exists(styleSheet)) {
        return fail(QStringLiteral("no such style sheet: %1").arg(parser.value(StyleOption)));
    }
    if (!pipeline.loadStyleSheet(styleSheet)) {
        return fail(pipeline.errorMessage());
    }

    // Floor levels are integers in tenths: 1 becomes 10 and -0.5 becomes -5. Rounding, not
    // truncating, absorbs the binary error of the product.
    const int floorLevel = static_cast<int>(std::lround(*level * 10.0));
    const auto &levels = mapData.levelMap();
    // An empty map has no levels to compare with, so it is let through with whatever level was
    // asked for.
    if (!mapData.isEmpty() && std::none_of(levels.begin(), levels.end(), [floorLevel](const auto &l) {
            return l.first.numericLevel() == floorLevel;
        })) {
        return fail(QStringLiteral("no floor level %1 in %2 (see 'vantrel levels')").arg(parser.value(LevelOption), args.front()));
    }

    OSM::Element hovered;
    if (parser.isSet(HoverOption)) {
        hovered = findElement(mapData.dataSet(), parser.value(HoverOption));
        if (hovered.isNull()) {
            return fail(QStringLiteral("no element %1").arg(parser.value(HoverOption)));
        }
    }

    pipeline.setFloorLevel(floorLevel);
    if (beginTime.isValid()) {
        pipeline.setTimeRange(beginTime, endTime);
    }
    if (!hovered.isNull()) {
        pipeline.setHoveredElement(hovered);
    }

    // Fits the whole map only if neither option is given; a single one is applied on its own
    // below.
    if (!parser.isSet(ZoomOption) && !parser.isSet(CenterOption)) {
        pipeline.showWholeMap();
    }
    if (parser.isSet(ZoomOption)) {
        pipeline.setZoomLevel(zoom);
    }
    if (parser.isSet(CenterOption)) {
        // The last view change, so nothing after it here can move the view off the requested
        // centre.
        pipeline.setCenter(center);
    }
    return Success;
}

// Callers must test the result for null, which means that the image could not be allocated. @p
// times may be null, and the paint time leaves out the attribution, which is drawn after the clock
// is read.
QImage Tool::renderFrame(RenderPipeline &pipeline, FrameTimes *times)
{
    QElapsedTimer timer;
    timer.start();
    pipeline.updateScene();
    // Read before the restart below, which begins the separate measurement of painting.
    const auto updateNs = timer.nsecsElapsed();

    timer.restart();
    auto img = pipeline.renderImage();
    if (times) {
        // Nanoseconds to milliseconds: 2500000 ns gives 2.5 ms.
        times->updateMs = updateNs / 1.0e6;
        times->paintMs = timer.nsecsElapsed() / 1.0e6;
    }
    if (!img.isNull()) {
        // Scoped to this block so that painting has ended before the image is returned.
        QPainter painter(&img);
        pipeline.paintAttribution(&painter);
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
#ifdef VANTREL_TOOL_LIVE_DATA
                // Registered only where addLiveOverlays() is compiled in; other builds report
                // these options as unknown.
                parser.addOption({GbfsOption,
                                  QStringLiteral("Show live rental vehicles from this GBFS system (its gbfs.json, or a directory of its feeds)"),
                                  QStringLiteral("URL|DIR")});
                parser.addOption({EquipmentOption, QStringLiteral("Colour elevators and escalators by this live facility status list"),
                                  QStringLiteral("URL|FILE")});
                // The default lets addLiveOverlays() parse the value even if the option is not
                // given.
                parser.addOption({FeedTimeoutOption, QStringLiteral("Seconds to wait for the live feeds (default 15)"), QStringLiteral("S"),
                                  QStringLiteral("15")});
#endif
            },
            runRender};
}
