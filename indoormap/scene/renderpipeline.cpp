// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "renderpipeline.h"

#include "hitdetector.h"
#include "painterrenderer.h"
#include "scenecontroller.h"
#include "scenegraph.h"
#include "view.h"

#include <indoormap/content/overlaysource.h>
#include <indoormap/loader/mapdata.h>
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssstyle.h>

#include <QImage>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace Vantrel;

namespace Vantrel {
// Keeps the map data, style, view, overlay sources and scene graph of one map display in step with
// the controller and renderer that use them. Setters pass their value on to the view or the
// controller; updateScene() lets the controller refill the scene graph, and render() paints that
// graph through a view. A new map or style empties the scene graph before the old content is
// overwritten. The style has to be compiled against the data set in use, so setMapData() and
// setStyle() both end in compileStyle().
class RenderPipelinePrivate
{
public:
    // One source with the connections made for it. The source is not owned: when it is deleted the
    // pointer turns null, while the entry itself stays in the list.
    struct Overlay {
        QPointer<AbstractOverlaySource> source;
        QMetaObject::Connection update;
        QMetaObject::Connection reset;
        QMetaObject::Connection destroyed;
    };

    MapData mapData;
    // The controller holds a pointer to this member, so new styles are assigned into it and its
    // address never changes. Declared before the controller, it is also destroyed after it.
    MapCSSStyle style;
    QPointer<View> view; ///< a parent given to it may have deleted it already
    SceneController controller;
    SceneGraph sceneGraph;
    PainterRenderer renderer;
    std::vector<Overlay> overlays;
    QString errorMessage;

    // the payload pool knows elements by type and id only, which another map or style reuses,
    // and the scene must not outlive the overlay elements it shows
    void dropScene()
    {
        if (!sceneGraph.items().empty()) {
            sceneGraph.clear();
        }
    }
    // Also fine for an entry with a null source: its connections are default-constructed, and
    // disconnecting such a connection does nothing.
    void disconnect(Overlay &overlay)
    {
        QObject::disconnect(overlay.update);
        QObject::disconnect(overlay.reset);
        QObject::disconnect(overlay.destroyed);
    }
    [[nodiscard]] std::vector<QPointer<AbstractOverlaySource>> sources() const
    {
        std::vector<QPointer<AbstractOverlaySource>> result;
        result.reserve(overlays.size());
        std::transform(overlays.begin(), overlays.end(), std::back_inserter(result), [](const auto &overlay) {
            return overlay.source;
        });
        return result;
    }
    // Hands over a fresh copy of the list. The controller marks the scene outdated with it, so
    // callers need no further call.
    void handOverlaysToController() { controller.setOverlaySources(sources()); }
};
}

RenderPipeline::RenderPipeline(QObject *viewParent)
    : d(std::make_unique<RenderPipelinePrivate>())
{
    d->view = new View(viewParent);
    d->controller.setView(d->view);
}

RenderPipeline::~RenderPipeline()
{
    // The connected lambdas capture this pipeline and have no context object that would end them.
    // A source that outlives the pipeline would otherwise call into a destroyed object.
    for (auto &overlay : d->overlays) {
        d->disconnect(overlay);
    }
    delete d->view.data();
}

const MapData &RenderPipeline::mapData() const
{
    return d->mapData;
}

MapData &RenderPipeline::mapData()
{
    return d->mapData;
}

void RenderPipeline::setMapData(const MapData &data)
{
    d->dropScene();
    d->mapData = data;
    // The view gets the new extent before the next scene update, which leaves out elements that
    // lie outside this box.
    d->view->setSceneBoundingBox(d->mapData.boundingBox());
    d->controller.setMapData(d->mapData);
    compileStyle();
}

void RenderPipeline::clearMapData()
{
    d->dropScene();
    d->mapData = MapData();
    // The controller works on its own MapData object, so it has to be given the empty one too. The
    // style is not compiled again: without map data the scene update ends after the canvas.
    d->controller.setMapData(d->mapData);
}

const MapCSSStyle &RenderPipeline::style() const
{
    return d->style;
}

bool RenderPipeline::loadStyleSheet(const QString &fileName)
{
    MapCSSParser parser;
    auto style = parser.parse(fileName);
    if (parser.hasError()) {
        d->errorMessage = parser.errorMessage();
        d->dropScene();
        d->style = MapCSSStyle();
        // The pointer is the same as before; the call is needed because it marks the scene
        // outdated.
        d->controller.setStyleSheet(&d->style);
        return false;
    }
    // Cleared just on success, and setStyle() leaves it alone, so hasError() keeps telling about
    // the last file loaded.
    d->errorMessage.clear();
    setStyle(std::move(style));
    return true;
}

void RenderPipeline::setStyle(MapCSSStyle &&style)
{
    d->dropScene();
    d->style = std::move(style);
    compileStyle();
}

void RenderPipeline::compileStyle()
{
    // Compiling changes the style in place, which the controller cannot notice. Handing over the
    // same pointer again afterwards is what makes the next updateScene() rebuild.
    d->style.compile(d->mapData.dataSet());
    d->controller.setStyleSheet(&d->style);
}

bool RenderPipeline::hasError() const
{
    return !d->errorMessage.isEmpty();
}

QString RenderPipeline::errorMessage() const
{
    return d->errorMessage;
}

View *RenderPipeline::view() const
{
    return d->view.data();
}

void RenderPipeline::setViewSize(QSize size, double devicePixelRatio)
{
    d->view->setScreenSize(size);
    // The size stays in logical pixels and the ratio goes into the transform alone: 1024 x 768 at
    // a ratio of 1.5 makes renderImage() create 1536 x 1152 pixels.
    d->view->setDeviceTransform(QTransform::fromScale(devicePixelRatio, devicePixelRatio));
}

void RenderPipeline::setFloorLevel(int level)
{
    d->view->setLevel(level);
}

void RenderPipeline::setZoomLevel(double zoom)
{
    d->view->setZoomLevel(zoom, QPointF(d->view->screenWidth() / 2.0, d->view->screenHeight() / 2.0));
}

void RenderPipeline::setCenter(QPointF geoCoordinate)
{
    d->view->centerOnGeoCoordinate(geoCoordinate);
}

void RenderPipeline::showWholeMap()
{
    const double w = d->view->screenWidth();
    const double h = d->view->screenHeight();
    // Both sizes are divisors below, so a view without extent keeps its viewport.
    if (w <= 0.0 || h <= 0.0) {
        return;
    }
    // the scene box sets a viewport of its full width; a tall map needs a wider one to show whole
    const auto box = d->view->sceneBoundingBox();
    // Takes the smallest viewport with the screen's aspect ratio that holds the box. A box of 100
    // x 200 on a screen of 1000 x 500 needs a width of max(100, 200 * 1000 / 500) = 400, and the
    // height becomes 400 * 500 / 1000 = 200.
    const auto width = std::max(box.width(), box.height() * w / h);
    const auto height = width * h / w;
    d->view->setViewport(QRectF(box.center().x() - width / 2.0, box.center().y() - height / 2.0, width, height));
}

void RenderPipeline::setTimeRange(const QDateTime &begin, const QDateTime &end)
{
    d->view->setBeginTime(begin);
    d->view->setEndTime(end);
}

OSM::Element RenderPipeline::hoveredElement() const
{
    return d->controller.hoveredElement();
}

void RenderPipeline::setHoveredElement(OSM::Element element)
{
    d->controller.setHoveredElement(element);
}

void RenderPipeline::setOverlaySources(std::vector<QPointer<AbstractOverlaySource>> &&sources)
{
    for (auto &overlay : d->overlays) {
        // Sources that are kept are disconnected as well, since the loop below connects each
        // source of the new list; they would otherwise report everything twice.
        d->disconnect(overlay);
        // the scene may hold elements of a source that is not kept, which may go with it
        if (overlay.source && std::find(sources.begin(), sources.end(), overlay.source) == sources.end()) {
            d->dropScene();
        }
    }
    d->overlays.clear();
    for (const auto &source : sources) {
        connectOverlaySource(source);
    }
    d->handOverlaysToController();
}

void RenderPipeline::addOverlaySource(AbstractOverlaySource *source)
{
    if (!source) {
        return;
    }
    connectOverlaySource(source);
    d->handOverlaysToController();
}

void RenderPipeline::removeOverlaySource(AbstractOverlaySource *source)
{
    const auto it = std::remove_if(d->overlays.begin(), d->overlays.end(), [source](const auto &overlay) {
        return overlay.source == source;
    });
    std::for_each(it, d->overlays.end(), [this](auto &overlay) {
        d->disconnect(overlay);
        d->dropScene();
    });
    d->overlays.erase(it, d->overlays.end());
    d->handOverlaysToController();
}

std::vector<QPointer<AbstractOverlaySource>> RenderPipeline::overlaySources() const
{
    return d->sources();
}

void RenderPipeline::connectOverlaySource(AbstractOverlaySource *source)
{
    RenderPipelinePrivate::Overlay overlay{source, {}, {}, {}};
    if (source) {
        overlay.update = QObject::connect(source, &AbstractOverlaySource::update, [this]() {
            d->controller.overlaySourceUpdated();
        });
        overlay.reset = QObject::connect(source, &AbstractOverlaySource::reset, [this]() {
            // This marks the scene outdated as well, through setStyleSheet().
            compileStyle();
        });
        // its elements are gone, and the scene must not read them again
        overlay.destroyed = QObject::connect(source, &QObject::destroyed, [this]() {
            d->dropScene();
            // QPointers are already null when this signal arrives, so the next update skips the
            // source although its entry is still in the controller's list.
            d->controller.overlaySourceUpdated();
        });
    }
    d->overlays.push_back(std::move(overlay));
}

void RenderPipeline::updateScene()
{
    d->controller.updateScene(d->sceneGraph);
}

void RenderPipeline::render(QPainter *painter)
{
    render(painter, d->view.data());
}

void RenderPipeline::render(QPainter *painter, View *view)
{
    d->renderer.setPainter(painter);
    d->renderer.render(d->sceneGraph, view);
    // The painter belongs to the caller and may be gone after this call, so the renderer must not
    // keep it.
    d->renderer.setPainter(nullptr);
}

QImage RenderPipeline::renderImage()
{
    const auto dpr = d->view->deviceTransform().m11();
    // Rounded up so that a partly covered pixel is still part of the image: 101 logical pixels at
    // a ratio of 1.25 are 126.25 and give 127.
    const QSize deviceSize(static_cast<int>(std::ceil(d->view->screenWidth() * dpr)), static_cast<int>(std::ceil(d->view->screenHeight() * dpr)));
    if (deviceSize.isEmpty()) {
        return {};
    }
    QImage img(deviceSize, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        return img;
    }
    // a fractional device pixel ratio leaves part of the last row and column to the painter's rounding
    img.fill(Qt::transparent);
    updateScene();
    QPainter painter(&img);
    render(&painter);
    return img;
}

void RenderPipeline::paintAttribution(QPainter *painter) const
{
    const auto text = QStringLiteral("© OpenStreetMap contributors");
    painter->save();
    // Replaces whatever transform the painter had, so that all positions below are logical pixels
    // from the screen's top left corner. restore() brings the old one back.
    painter->setTransform(d->view->deviceTransform());
    auto font = painter->font();
    font.setPixelSize(11);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    // The text is centred in the box, so the additions leave a margin of 4 pixels left and right
    // and 2 above and below.
    const QSizeF size(metrics.horizontalAdvance(text) + 8.0, metrics.height() + 4.0);
    const QRectF box(QPointF(d->view->screenWidth() - size.width(), d->view->screenHeight() - size.height()), size);
    const auto canvas = d->sceneGraph.backgroundColor();
    // A canvas without a colour, or a fully transparent one, counts as light, as its lightness
    // says nothing about what is seen behind the text.
    const bool dark = canvas.isValid() && canvas.alpha() > 0 && canvas.lightnessF() < 0.5;
    painter->fillRect(box, dark ? QColor(0, 0, 0, 160) : QColor(255, 255, 255, 200));
    painter->setPen(dark ? QColor(0xeff0f1) : QColor(0x31363b));
    painter->drawText(box, Qt::AlignCenter, text);
    painter->restore();
}

const SceneGraphItem *RenderPipeline::itemAt(QPointF screenPos) const
{
    return HitDetector().itemAt(screenPos, d->sceneGraph, d->view.data());
}

OSM::Element RenderPipeline::elementAt(QPointF screenPos) const
{
    const auto item = itemAt(screenPos);
    return item ? item->element : OSM::Element();
}

SceneGraph &RenderPipeline::sceneGraph()
{
    return d->sceneGraph;
}

const SceneGraph &RenderPipeline::sceneGraph() const
{
    return d->sceneGraph;
}

SceneController &RenderPipeline::sceneController()
{
    return d->controller;
}

PainterRenderer &RenderPipeline::renderer()
{
    return d->renderer;
}
