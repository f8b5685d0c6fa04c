// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Frame times of the QML map item in a window (offscreen platform): Zürich HB floor 0 at 1920 x 1080,
// zoom 19, through a scripted pan (the moves a Flickable makes while following a finger), wheel zoom
// steps (wheel events through the item's WheelHandler) and floor switches. A frame is the item's
// paint into an image of the window's size, as the scene graph would ask for it. Medians and 90th
// percentiles in milliseconds per frame.
//
// bench_map [FILE.o5m] [STEPS]

#include <indoormap/scene/view.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace Vantrel;

namespace {
using Clock = std::chrono::steady_clock;

template <typename F>
double timed(F &&f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void report(const char *name, const std::vector<double> &times, double target)
{
    const auto median = percentile(times, 0.5);
    std::printf("%-16s median %6.2f ms   p90 %6.2f ms   max %6.2f ms   target %5.1f ms   %s\n", name, median, percentile(times, 0.9),
                *std::max_element(times.begin(), times.end()), target, median <= target ? "ok" : "MISSED");
}

const QByteArray Document = R"(
import QtQuick
import org.pellan.vantrel
Item {
    width: 1920
    height: 1080
    property alias map: indoorMap
    IndoorMap { id: indoorMap; anchors.fill: parent }
}
)";
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // rendering on this thread, and only when asked: the frames timed here are the only ones
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const auto args = QCoreApplication::arguments();
    const auto fileName = args.size() > 1 ? args.at(1) : QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m");
    const int steps = args.size() > 2 ? std::max(10, args.at(2).toInt()) : 200;
    if (!QFile::exists(fileName)) {
        std::fprintf(stderr, "no such file: %s\n", qPrintable(fileName));
        return 1;
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(QML_IMPORT_DIR));
    QQmlComponent component(&engine);
    component.setData(Document, QUrl(QStringLiteral("file:///bench_map.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(1920, 1080);
    root->setParentItem(window.contentItem());
    window.show();

    auto map = root->property("map").value<QObject *>();
    auto view = map->property("view").value<View *>();
    auto loader = map->property("mapLoader").value<QObject *>();
    const auto paintedItems = root->findChildren<QQuickPaintedItem *>();
    const auto it = std::find_if(paintedItems.begin(), paintedItems.end(), [](QObject *o) {
        return o->inherits("Vantrel::MapItem");
    });
    if (it == paintedItems.end()) {
        std::fprintf(stderr, "no map item\n");
        return 1;
    }
    QQuickPaintedItem *item = *it;

    QMetaObject::invokeMethod(loader, "loadFromFile", Q_ARG(QString, fileName));
    QCoreApplication::processEvents();
    const QPointF centre(960.0, 540.0);
    view->setZoomLevel(19.0, centre);
    view->centerOnGeoCoordinate(QPointF(8.5403, 47.3779));

    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const auto frame = [&]() {
        QPainter painter(&image);
        item->paint(&painter);
    };
    frame();

    cpu_set_t cpus;
    const int cores = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : static_cast<int>(std::thread::hardware_concurrency());
    std::printf("%s, floor 0, zoom 19, 1920x1080, %d cores, %d steps\n", qPrintable(fileName), cores, steps);

    // a finger moving 6 pixels per frame, back and forth along a diagonal
    std::vector<double> pan;
    for (int i = 0; i < steps; ++i) {
        const int dir = (i / 60) % 2 == 0 ? 1 : -1;
        pan.push_back(timed([&]() {
            view->panScreenSpace(QPoint(6 * dir, 3 * dir));
            frame();
        }));
    }
    report("pan", pan, 4.0);

    // a touch pad's small wheel steps, 3 degrees each (0.15 zoom levels), in and back out
    std::vector<double> zoom;
    for (int i = 0; i < steps; ++i) {
        const int delta = (i / 20) % 2 == 0 ? 24 : -24;
        zoom.push_back(timed([&]() {
            QWheelEvent event(centre, window.mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(&window, &event);
            frame();
        }));
    }
    report("wheel zoom step", zoom, 16.0);

    view->setZoomLevel(19.0, centre);
    view->centerOnGeoCoordinate(QPointF(8.5403, 47.3779));
    frame();
    std::vector<double> floors;
    for (int i = 0; i < std::max(10, steps / 10); ++i) {
        floors.push_back(timed([&]() {
            view->setLevel(i % 2 == 0 ? -10 : 0);
            frame();
        }));
    }
    report("floor switch", floors, 50.0);
    return 0;
}
