// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Scene update and painting of the busiest floor of a station at 1920 x 1080, at zoom 18, 19 and 20:
// the first build of a scene, a rebuild at the same zoom (payloads reused), a rebuild after an
// integer zoom change, a repaint without rebuild right after it, and the repaints of panning. Medians in
// milliseconds per frame, for each back end of the renderer, and how much slower QPainter paints.
//
// bench_render [--backend=raster|qpainter|both] [--threads=N] [FILE.o5m] [STYLE] [REPETITIONS]; without
// STYLE, the light theme and the diagnostic sheet; --threads for the raster back end (0: as many as
// the processor has)

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/painterrenderer.h>
#include <indoormap/scene/renderpipeline.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>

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

void setZoom(RenderPipeline &pipeline, double zoom)
{
    pipeline.setZoomLevel(zoom);
    pipeline.setCenter(QPointF(8.5403, 47.3779));
}

void paint(RenderPipeline &pipeline, QImage &image)
{
    QPainter p(&image);
    pipeline.render(&p);
}
}

namespace {
const char *backendName(PainterRenderer::Backend backend)
{
    return backend == PainterRenderer::Backend::Raster ? "raster" : "qpainter";
}

// the medians of painting one frame, per zoom level
struct PaintTimes {
    std::vector<double> repaint;
    std::vector<double> panning;
};

bool benchmark(const MapData &data, const QString &fileName, const QString &styleName, int repetitions, PainterRenderer::Backend backend, int threads,
               PaintTimes &times, bool &ok)
{
    const auto busiest = std::max_element(data.levelMap().begin(), data.levelMap().end(), [](const auto &lhs, const auto &rhs) {
        return lhs.second.size() < rhs.second.size();
    });
    if (busiest == data.levelMap().end()) {
        std::fprintf(stderr, "no floor levels in %s\n", qPrintable(fileName));
        return false;
    }
    const int level = busiest->first.numericLevel();
    const auto threadCount = threads > 0 ? QByteArray::number(threads) : QByteArrayLiteral("default");
    std::printf("%s, floor %d (%zu elements), 1920x1080, %s, %s back end (%s threads), median of %d\n", qPrintable(fileName), level,
                busiest->second.size(), qPrintable(styleName), backendName(backend), threadCount.constData(), repetitions);

    RenderPipeline pipeline;
    pipeline.renderer().setBackend(backend);
    pipeline.renderer().setThreadCount(threads);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    pipeline.setViewSize(image.size());
    pipeline.setMapData(data);
    if (!pipeline.loadStyleSheet(styleName)) {
        std::fprintf(stderr, "%s\n", qPrintable(pipeline.errorMessage()));
        return false;
    }
    pipeline.setFloorLevel(level);
    {
        // the first frame also fills the icon and texture caches
        setZoom(pipeline, 19.0);
        const auto cold = timed([&] {
            pipeline.updateScene();
        });
        std::printf("cold first build (empty caches), zoom 19: %.1f ms\n", cold);
    }

    std::printf("%6s %8s %12s %12s %14s %12s %14s %9s\n", "zoom", "items", "first build", "rebuild", "new zoom", "repaint", "panning", "ratio");
    for (const double zoom : {18.0, 19.0, 20.0}) {
        std::vector<double> first;
        std::vector<double> rebuild;
        std::vector<double> newZoom;
        std::vector<double> repaint;
        std::vector<double> warmRepaint;
        std::size_t items = 0;
        for (int i = 0; i < repetitions; ++i) {
            // a scene graph of its own, as a new map item has
            pipeline.sceneGraph() = SceneGraph();
            setZoom(pipeline, zoom);
            first.push_back(timed([&] {
                pipeline.updateScene();
            }));
            items = pipeline.sceneGraph().items().size();

            // anything that marks the scene dirty, e.g. a hover change, rebuilds with all payloads reused
            pipeline.setHoveredElement(busiest->second.front());
            rebuild.push_back(timed([&] {
                pipeline.updateScene();
            }));
            pipeline.setHoveredElement({});
            pipeline.updateScene();

            repaint.push_back(timed([&] {
                paint(pipeline, image);
            }));
            // what panning repaints, frame after frame: the same scene, the view moved a little each time
            for (int frame = 0; frame < 4; ++frame) {
                pipeline.view()->panScreenSpace(QPoint(12, 7));
                pipeline.updateScene(); // a pan alone rebuilds nothing
                warmRepaint.push_back(timed([&] {
                    paint(pipeline, image);
                }));
            }

            // from the neighbouring integer zoom level
            setZoom(pipeline, zoom + 1.0);
            pipeline.updateScene();
            setZoom(pipeline, zoom);
            newZoom.push_back(timed([&] {
                pipeline.updateScene();
            }));
        }
        const auto ratio = median(newZoom) / median(first);
        std::printf("%6.1f %8zu %9.1f ms %9.1f ms %11.1f ms %9.1f ms %11.1f ms %9.2f\n", zoom, items, median(first), median(rebuild), median(newZoom),
                    median(repaint), median(warmRepaint), ratio);
        times.repaint.push_back(median(repaint));
        times.panning.push_back(median(warmRepaint));
        // the targets are the raster back end's; QPainter is the reference, not meant to keep up
        ok = ok && (backend != PainterRenderer::Backend::Raster || median(warmRepaint) <= 16.0) && median(rebuild) <= 50.0 && ratio <= 0.5;
    }
    return true;
}
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel*.debug=false"));

    auto args = app.arguments();
    std::vector<PainterRenderer::Backend> backends{PainterRenderer::Backend::Raster, PainterRenderer::Backend::QPainter};
    int threads = 0;
    for (auto it = args.begin() + 1; it != args.end();) {
        if (it->startsWith(QLatin1String("--backend="))) {
            const auto name = it->mid(10);
            if (name == QLatin1String("raster")) {
                backends = {PainterRenderer::Backend::Raster};
            } else if (name == QLatin1String("qpainter")) {
                backends = {PainterRenderer::Backend::QPainter};
            } else if (name != QLatin1String("both")) {
                std::fprintf(stderr, "unknown back end %s: raster, qpainter or both\n", qPrintable(name));
                return 2;
            }
        } else if (it->startsWith(QLatin1String("--threads="))) {
            threads = std::max(0, it->mid(10).toInt());
        } else {
            ++it;
            continue;
        }
        it = args.erase(it);
    }
    const QString fileName = args.size() > 1 && !args[1].isEmpty() ? args[1] : QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m");
    // the sheet users see by default, and the one that draws every element
    const QStringList styleNames = args.size() > 2 && !args[2].isEmpty()
        ? QStringList{args[2]}
        : QStringList{QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-light.mapcss"),
                      QStringLiteral(":/org.pellan.vantrel/assets/css/diagnostic.mapcss")};
    const int repetitions = args.size() > 3 ? std::max(1, args[3].toInt()) : 9;

    OSM::DataSet dataSet;
    if (!readFile(fileName, dataSet)) {
        return 1;
    }
    MapData data;
    data.setDataSet(std::move(dataSet));
    bool ok = true;
    for (const auto &styleName : styleNames) {
        std::vector<PaintTimes> times(backends.size());
        for (std::size_t i = 0; i < backends.size(); ++i) {
            if (!benchmark(data, fileName, styleName, repetitions, backends[i], threads, times[i], ok)) {
                return 1;
            }
        }
        if (backends.size() == 2) {
            std::printf("qpainter / raster, zoom 18, 19, 20: repaint");
            for (std::size_t z = 0; z < times[0].repaint.size(); ++z) {
                std::printf(" %.2f", times[1].repaint[z] / times[0].repaint[z]);
            }
            std::printf(", panning");
            for (std::size_t z = 0; z < times[0].panning.size(); ++z) {
                std::printf(" %.2f", times[1].panning[z] / times[0].panning[z]);
            }
            std::printf("\n\n");
        }
    }
    std::printf("targets (raster panning repaint <= 16 ms, rebuild <= 50 ms, new zoom <= 0.5 x first build): %s\n", ok ? "met" : "NOT met");
    return 0;
}
