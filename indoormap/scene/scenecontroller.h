// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "unit.h"
#include "vantrel_export.h"

#include <osm/element.h>

#include <QPointer>

#include <memory>
#include <vector>

class QFont;
class QPainterPath;
class QPen;
class QPolygonF;

namespace Vantrel {

class AbstractOverlaySource;
class MapCSSDeclaration;
class MapCSSResultLayer;
class MapCSSStyle;
class MapData;
class SceneController;
class SceneControllerPrivate;
class SceneGraph;
class SceneGraphItemPayload;
class View;

/** Turns map data and a compiled style into the scene graph of the current floor.
 *
 *  The owner clears the scene graph when it replaces map data or style wholesale, as the
 *  payload pool identifies elements by type and id only.
 */
class VANTREL_EXPORT SceneController
{
public:
    SceneController();
    ~SceneController();
    SceneController(const SceneController &) = delete;
    SceneController &operator=(const SceneController &) = delete;

    void setMapData(const MapData &data);
    /** The style must be compiled against the map data's data set; it must outlive its use here. */
    void setStyleSheet(const MapCSSStyle *styleSheet);
    /** The view must outlive its use here. */
    void setView(const View *view);
    void setOverlaySources(std::vector<QPointer<AbstractOverlaySource>> &&overlays);
    /** Marks the scene outdated; connected to the sources' update() signals by the owner. */
    void overlaySourceUpdated();

    [[nodiscard]] OSM::Element hoveredElement() const;
    void setHoveredElement(OSM::Element element);

    /** Rebuilds @p sg if data, style, overlays, time, hover, floor or the integer zoom level changed. */
    void updateScene(SceneGraph &sg) const;

private:
    void updateCanvas(SceneGraph &sg) const;
    void updateElement(OSM::Element e, int level, SceneGraph &sg) const;
    void updateElement(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const;
    void updateArea(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const;
    void updateLine(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const;
    void updateLabel(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const;

    [[nodiscard]] QPolygonF createPolygon(OSM::Element e) const;
    [[nodiscard]] QPainterPath createPath(OSM::Element e, QPolygonF &outline) const;

    void initializePen(QPen &pen) const;
    void applyGenericStyle(const MapCSSDeclaration *decl, SceneGraphItemPayload *item) const;
    void finalizePen(QPen &pen, double opacity) const;
    void applyFontStyle(const MapCSSDeclaration *decl, QFont &font) const;

    void addItem(SceneGraph &sg, OSM::Element e, int level, const MapCSSResultLayer &result, std::unique_ptr<SceneGraphItemPayload> &&payload) const;

    std::unique_ptr<SceneControllerPrivate> d;
};

}
