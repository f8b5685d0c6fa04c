// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Scene update and painting of the busiest floor of a station at 1920 x 1080, at zoom 18, 19 and 20:
// the first build of a scene, a rebuild at the same zoom (payloads reused), a rebuild after an
// integer zoom change, a repaint without rebuild right after it, and the repaints of panning. Medians in
// milliseconds per frame.
//
// bench_render [FILE.o5m] [STYLE] [REPETITIONS]; without STYLE, the light theme and the diagnostic sheet

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/painterrenderer.h>
#include <indoormap/scene/scenecontroller.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>
#include <osm/io.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Vantrel;

namespace {
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double timed(F &&f)
{
    const auto start = Clock::now();
    f();
    return ms(Clock::now() - start);
}

bool readFile(const QString &fileName, OSM::DataSet &dataSet)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(fileName));
        return false;
    }
    const auto data = file.readAll();
    auto reader = OSM::IO::readerForFileName(fileName, &dataSet);
    if (!reader) {
        std::fprintf(stderr, "no reader for %s\n", qPrintable(fileName));
        return false;
    }
    reader->read(reinterpret_cast<const uint8_t *>(data.constData()), static_cast<std::size_t>(data.size()));
    if (reader->hasError()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(fileName), qPrintable(reader->errorString()));
        return false;
    }
    return true;
}

// the map item's sequence: geometry, data, style, floor
struct Pipeline {
    View view;
    SceneController controller;
    PainterRenderer renderer;
    QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};

    Pipeline(const MapData &data, const MapCSSStyle &style, int level)
    {
        view.setScreenSize(image.size());
        view.setSceneBoundingBox(data.boundingBox());
        controller.setView(&view);
        controller.setMapData(data);
        controller.setStyleSheet(&style);
        view.setLevel(level);
    }

    void setZoom(double zoom)
    {
        view.setZoomLevel(zoom, QPointF(960, 540));
        view.centerOnGeoCoordinate(QPointF(8.5403, 47.3779));
    }

    void paint(const SceneGraph &sg)
    {
        QPainter p(&image);
        renderer.setPainter(&p);
        renderer.render(sg, &view);
    }
};
}

namespace {
bool benchmark(const MapData &data, const QString &fileName, const QString &styleName, int repetitions, bool &ok)
{
    MapCSSParser parser;
    auto style = parser.parse(styleName);
    if (parser.hasError()) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorMessage()));
        return false;
    }
    style.compile(data.dataSet());

    const auto busiest = std::max_element(data.levelMap().begin(), data.levelMap().end(),
                                          [](const auto &lhs, const auto &rhs) { return lhs.second.size() < rhs.second.size(); });
    if (busiest == data.levelMap().end()) {
        std::fprintf(stderr, "no floor levels in %s\n", qPrintable(fileName));
        return false;
    }
    const int level = busiest->first.numericLevel();
    std::printf("%s, floor %d (%zu elements), 1920x1080, %s, median of %d\n", qPrintable(fileName), level, busiest->second.size(),
                qPrintable(styleName), repetitions);

    Pipeline pipeline(data, style, level);
    {
        // the first frame also fills the icon and texture caches
        SceneGraph sg;
        pipeline.setZoom(19.0);
        const auto cold = timed([&] { pipeline.controller.updateScene(sg); });
        std::printf("cold first build (empty caches), zoom 19: %.1f ms\n", cold);
    }

    std::printf("%6s %8s %12s %12s %14s %12s %14s %9s\n", "zoom", "items", "first build", "rebuild", "new zoom", "repaint", "panning",
                "ratio");
    for (const double zoom : {18.0, 19.0, 20.0}) {
        std::vector<double> first;
        std::vector<double> rebuild;
        std::vector<double> newZoom;
        std::vector<double> repaint;
        std::vector<double> warmRepaint;
        std::size_t items = 0;
        for (int i = 0; i < repetitions; ++i) {
            SceneGraph sg;
            pipeline.setZoom(zoom);
            first.push_back(timed([&] { pipeline.controller.updateScene(sg); }));
            items = sg.items().size();

            // anything that marks the scene dirty, e.g. a hover change, rebuilds with all payloads reused
            pipeline.controller.setHoveredElement(busiest->second.front());
            rebuild.push_back(timed([&] { pipeline.controller.updateScene(sg); }));
            pipeline.controller.setHoveredElement({});
            pipeline.controller.updateScene(sg);

            repaint.push_back(timed([&] { pipeline.paint(sg); }));
            // what panning repaints, frame after frame: the same scene, the view moved a little each time
            for (int frame = 0; frame < 4; ++frame) {
                pipeline.view.panScreenSpace(QPoint(12, 7));
                pipeline.controller.updateScene(sg); // a pan alone rebuilds nothing
                warmRepaint.push_back(timed([&] { pipeline.paint(sg); }));
            }

            // from the neighbouring integer zoom level
            pipeline.setZoom(zoom + 1.0);
            pipeline.controller.updateScene(sg);
            pipeline.setZoom(zoom);
            newZoom.push_back(timed([&] { pipeline.controller.updateScene(sg); }));
        }
        const auto ratio = median(newZoom) / median(first);
        std::printf("%6.1f %8zu %9.1f ms %9.1f ms %11.1f ms %9.1f ms %11.1f ms %9.2f\n", zoom, items, median(first), median(rebuild),
                    median(newZoom), median(repaint), median(warmRepaint), ratio);
        ok = ok && median(warmRepaint) <= 16.0 && median(rebuild) <= 50.0 && ratio <= 0.5;
    }
    return true;
}
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel*.debug=false"));

    const auto args = app.arguments();
    const QString fileName = args.size() > 1 && !args[1].isEmpty() ? args[1] : QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m");
    // the sheet users see by default, and the one that draws every element
    const QStringList styleNames = args.size() > 2 && !args[2].isEmpty()
        ? QStringList{args[2]}
        : QStringList{QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-light.mapcss"), QStringLiteral(":/org.pellan.vantrel/assets/css/diagnostic.mapcss")};
    const int repetitions = args.size() > 3 ? std::max(1, args[3].toInt()) : 9;

    OSM::DataSet dataSet;
    if (!readFile(fileName, dataSet)) {
        return 1;
    }
    MapData data;
    data.setDataSet(std::move(dataSet));
    bool ok = true;
    for (const auto &styleName : styleNames) {
        if (!benchmark(data, fileName, styleName, repetitions, ok)) {
            return 1;
        }
    }
    std::printf("targets (panning repaint <= 16 ms, rebuild <= 50 ms, new zoom <= 0.5 x first build): %s\n", ok ? "met" : "NOT met");
    return 0;
}
