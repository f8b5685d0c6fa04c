// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/element.h>

#include <QPointer>
#include <QPointF>

#include <memory>
#include <vector>

class QDateTime;
class QImage;
class QObject;
class QPainter;
class QSize;

namespace Vantrel {

class AbstractOverlaySource;
class MapCSSStyle;
class MapData;
class PainterRenderer;
class RenderPipelinePrivate;
class SceneController;
class SceneGraph;
class SceneGraphItem;
class View;

/** The render pipeline of one map display: map data, style, view, scene controller, scene graph
 *  and renderer, wired in the order the map item uses.
 *
 *  @code
 *  RenderPipeline pipeline;
 *  pipeline.setViewSize(QSize(1024, 768));
 *  pipeline.setMapData(data);
 *  if (!pipeline.loadStyleSheet(fileName)) {
 *      qWarning() << pipeline.errorMessage();
 *  }
 *  pipeline.setFloorLevel(0);
 *  pipeline.showWholeMap();
 *  const QImage frame = pipeline.renderImage();
 *  @endcode
 *
 *  The view size comes first: the map data then fits the map's width to the screen. A size
 *  set later keeps the scale and shows more or less of the map, as a resized window does.
 *
 *  The parts stay reachable for what the pipeline does not wrap; whoever replaces map data or
 *  style through them, rather than through the pipeline, clears the scene graph.
 */
class VANTREL_EXPORT RenderPipeline
{
public:
    /** @p viewParent becomes the QObject parent of the view, e.g. an item that hands the view to
     *  QML; the pipeline still owns the view and deletes it. */
    explicit RenderPipeline(QObject *viewParent = nullptr);
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline &) = delete;
    RenderPipeline &operator=(const RenderPipeline &) = delete;

    [[nodiscard]] const MapData &mapData() const;
    /** For what may change in a shown map, such as its region and time zone; another map goes
     *  through setMapData(). */
    [[nodiscard]] MapData &mapData();
    /** Shows @p data: the scene box becomes its extent, the style is compiled against its data set
     *  and the scene starts anew. The floor level stays as it was. */
    void setMapData(const MapData &data);
    /** Drops the map data and the scene; the view keeps its place. */
    void clearMapData();

    [[nodiscard]] const MapCSSStyle &style() const;
    /** Parses and shows the style sheet @p fileName. On a parse error the style becomes empty and
     *  errorMessage() says why; returns whether it parsed. */
    bool loadStyleSheet(const QString &fileName);
    /** Shows @p style, compiled against the current map data. */
    void setStyle(MapCSSStyle &&style);
    /** Compiles the style again, for tag keys that entered the data set after it was compiled. */
    void compileStyle();
    /** Whether the last loadStyleSheet() failed. */
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

    /** Never null. */
    [[nodiscard]] View *view() const;
    /** @p size in logical pixels; the frame is @p devicePixelRatio times as large. */
    void setViewSize(QSize size, double devicePixelRatio = 1.0);
    /** @p level: the OSM level times 10. */
    void setFloorLevel(int level);
    /** Zooms about the centre of the screen. */
    void setZoomLevel(double zoom);
    /** @p geoCoordinate: x = longitude, y = latitude, in degrees. */
    void setCenter(QPointF geoCoordinate);
    /** Fits the whole map onto the screen, centred. */
    void showWholeMap();
    /** The range for which opening hours are shown; an invalid @p end means one year after @p begin. */
    void setTimeRange(const QDateTime &begin, const QDateTime &end);

    [[nodiscard]] OSM::Element hoveredElement() const;
    void setHoveredElement(OSM::Element element);

    /** Sources that add elements to the floor and hide elements of the map; not owned. Their
     *  update() marks the scene outdated, their reset() compiles the style again. Removing a
     *  source, or its destruction, drops the scene, which may hold the source's elements. */
    void setOverlaySources(std::vector<QPointer<AbstractOverlaySource>> &&sources);
    void addOverlaySource(AbstractOverlaySource *source);
    void removeOverlaySource(AbstractOverlaySource *source);
    [[nodiscard]] std::vector<QPointer<AbstractOverlaySource>> overlaySources() const;

    /** Rebuilds the scene if anything it shows changed. */
    void updateScene();
    /** Paints the scene as it is, without updating it, onto a device of the view's screen size
     *  times its device transform. */
    void render(QPainter *painter);
    /** Paints the scene for another view of the same scene, e.g. a frame larger than the screen. */
    void render(QPainter *painter, View *view);
    /** Updates the scene and paints it into a new image of the screen size in device pixels;
     *  a null image if that cannot be allocated. */
    [[nodiscard]] QImage renderImage();
    /** Paints "© OpenStreetMap contributors" into the bottom right corner of the screen, in the
     *  colours of the floor's canvas: the licence of the map data asks it of every picture. */
    void paintAttribution(QPainter *painter) const;

    /** The item a tap at @p screenPos (logical pixels) means, or null; labels as the last frame placed them. */
    [[nodiscard]] const SceneGraphItem *itemAt(QPointF screenPos) const;
    /** The element of itemAt(), or a null element. */
    [[nodiscard]] OSM::Element elementAt(QPointF screenPos) const;

    [[nodiscard]] SceneGraph &sceneGraph();
    [[nodiscard]] const SceneGraph &sceneGraph() const;
    [[nodiscard]] SceneController &sceneController();
    [[nodiscard]] PainterRenderer &renderer();

private:
    void connectOverlaySource(AbstractOverlaySource *source);

    std::unique_ptr<RenderPipelinePrivate> d;
};

}
