// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "scenecontroller.h"

#include "iconcache.h"
#include "openinghourscache.h"
#include "penwidthutil.h"
#include "scenegeometry.h"
#include "scenegraph.h"
#include "texturecache.h"
#include "view.h"

#include <indoormap/content/overlaysource.h>
#include <indoormap/loader/mapdata.h>
#include <indoormap/logging.h>
#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssstate.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/geometry.h>
#include <osm/languages.h>
#include <osm/multipolygonrings.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>

using namespace Vantrel;

namespace Vantrel {
// Turns map data, a style sheet and a view into the items of a scene graph. The setters store
// their input and mark the scene outdated; updateScene() does the work once that mark, the
// truncated zoom level or the floor level calls for it. It evaluates the style for the elements of
// the floor, then for those of the overlay sources, and builds area, line and label payloads,
// reusing geometry the graph still holds. Results pass between these steps in mutable members, so
// the canvas comes before the elements, and an element's area or line before its label.
class SceneControllerPrivate
{
public:
    MapData m_data;
    // Borrowed, like the view: both must stay alive until they are replaced here or the controller
    // is gone.
    const MapCSSStyle *m_styleSheet = nullptr;
    const View *m_view = nullptr;
    std::vector<QPointer<AbstractOverlaySource>> m_overlaySources;
    // Collected anew for each scene and then sorted, because updateScene() looks elements up in it
    // by binary search.
    mutable std::vector<OSM::Element> m_hiddenElements;
    OSM::Element m_hoverElement;

    // Overwritten by each evaluation, first for the canvas and then for element after element, so
    // nothing may hold on to its content across elements.
    mutable MapCSSResult m_styleResult;
    // Set by updateCanvas() for the whole scene; labels start from this colour and font before
    // their own declarations apply.
    mutable QColor m_defaultTextColor;
    mutable QFont m_defaultFont;
    // The outline of the current element in scene coordinates, written by updateArea() or
    // updateLine() and read by updateLabel().
    mutable QPolygonF m_labelPlacementPath;
    // the rings of the multipolygon being styled, holes included; empty for other elements
    mutable QPainterPath m_labelPlacementArea;
    mutable TextureCache m_textureCache;
    mutable IconCache m_iconCache;
    mutable OpeningHoursCache m_openingHours;
    mutable PoleOfInaccessibilityFinder m_piaFinder;

    // Tag keys belong to the data set they were looked up in, so setMapData() has to renew both
    // for each map.
    OSM::TagKey m_layerTag;
    OSM::TagKey m_typeTag;
    OSM::Languages m_langs;

    // broken multipolygons already logged, so that each rebuild does not repeat them
    mutable std::unordered_set<OSM::Id> m_reportedRelations;

    // Starts out set, so that the first update builds a scene even if zoom and floor level happen
    // to match those of the graph.
    mutable bool m_dirty = true;
    // Set just while elements of overlay sources are processed; addItem() reads it to choose the
    // layer.
    mutable bool m_overlay = false;

    QMetaObject::Connection m_viewTimeConnection;

    [[nodiscard]] bool isMultiPolygon(OSM::Element e) const;
    [[nodiscard]] OSM::MultiPolygonRings assembleRings(OSM::Element e) const;
    [[nodiscard]] QPointF areaLabelPosition(const QPolygonF &outline) const;
};
}

SceneController::SceneController()
    : d(std::make_unique<SceneControllerPrivate>())
{
    d->m_langs = OSM::Languages::fromQLocale(QLocale());
}

SceneController::~SceneController()
{
    // The view may outlive the controller, and the connected lambda writes to this controller.
    QObject::disconnect(d->m_viewTimeConnection);
}

void SceneController::setMapData(const MapData &data)
{
    d->m_data = data;
    // Relation ids count as reported for one map alone; broken relations of the new one are logged
    // again.
    d->m_reportedRelations.clear();
    if (!d->m_data.isEmpty()) {
        d->m_layerTag = d->m_data.dataSet().tagKey("layer");
        d->m_typeTag = d->m_data.dataSet().tagKey("type");
        d->m_openingHours.setMapData(d->m_data);
    } else {
        d->m_layerTag = {};
        d->m_typeTag = {};
        d->m_openingHours.setMapData(MapData());
    }
    d->m_dirty = true;
}

void SceneController::setStyleSheet(const MapCSSStyle *styleSheet)
{
    // There is no check for an unchanged pointer, because the style behind it may have been
    // compiled again or replaced in place.
    d->m_styleSheet = styleSheet;
    d->m_dirty = true;
}

void SceneController::setView(const View *view)
{
    // Without this, a view that was replaced would go on marking the scene outdated.
    QObject::disconnect(d->m_viewTimeConnection);
    d->m_view = view;
    if (view) {
        // the controller is no QObject: the view is the context, the connection is dropped with either
        d->m_viewTimeConnection = QObject::connect(view, &View::timeChanged, view, [this]() {
            // The time range decides what the opening hours say during style evaluation. Zoom and
            // floor level need no connection, as updateScene() compares them itself.
            d->m_dirty = true;
        });
    }
    d->m_dirty = true;
}

void SceneController::setOverlaySources(std::vector<QPointer<AbstractOverlaySource>> &&overlays)
{
    d->m_overlaySources = std::move(overlays);
    d->m_dirty = true;
}

void SceneController::overlaySourceUpdated()
{
    d->m_dirty = true;
}

OSM::Element SceneController::hoveredElement() const
{
    return d->m_hoverElement;
}

void SceneController::setHoveredElement(OSM::Element element)
{
    // Pointer moves within one element report the same element again and again; they must not cost
    // a new scene each time.
    if (d->m_hoverElement == element) {
        return;
    }
    d->m_hoverElement = element;
    d->m_dirty = true;
}

namespace {
// a view without extent has an infinite zoom level
int truncatedZoomLevel(double zoom)
{
    // Clamped before the cast, since converting a double outside the range of int is undefined.
    // The cast cuts towards zero, so 18.9 becomes 18.
    return std::isfinite(zoom) ? static_cast<int>(std::clamp(zoom, -1000.0, 1000.0)) : 0;
}
}

void SceneController::updateScene(SceneGraph &sg) const
{
    QElapsedTimer sgUpdateTimer;
    sgUpdateTimer.start();

    // The graph and the dirty flag stay as they are, so the scene is built by the first call that
    // finds both a view and a style.
    if (!d->m_view || !d->m_styleSheet) {
        return;
    }

    // fractional zoom changes alone do not need a new scene
    const auto zoom = truncatedZoomLevel(d->m_view->zoomLevel());
    // The graph itself remembers the zoom and floor level it was built for. Going from 18.2 to
    // 18.9 keeps the scene, going on to 19.1 builds a new one.
    if (sg.zoomLevel() == zoom && sg.currentFloorLevel() == d->m_view->level() && !d->m_dirty) {
        return;
    }

    sg.setZoomLevel(zoom);
    sg.setCurrentFloorLevel(d->m_view->level());
    d->m_openingHours.setTimeRange(d->m_view->beginTime(), d->m_view->endTime());
    // Cleared before the work starts, so that a change reported while the scene is being built
    // leads to another update.
    d->m_dirty = false;

    // Each way out from here on has to call endSwap(), the early returns included.
    sg.beginSwap();
    updateCanvas(sg);

    if (d->m_data.isEmpty()) {
        sg.endSwap();
        return;
    }

    const auto &levelMap = d->m_data.levelMap();
    const auto levelIt = levelMap.find(MapLevel(d->m_view->level()));
    // A floor level that the map does not have shows the canvas alone.
    if (levelIt == levelMap.end()) {
        sg.endSwap();
        return;
    }

    // the current level plus the intermediate levels up to the neighbouring full levels;
    // the level map holds the highest level first
    auto beginIt = levelIt;
    // Levels are ten times the OSM level. With 20, 15, 10, 5 and 0 in the map and 10 shown, this
    // loop takes in 15 and stops before 20, and the next one takes in 5 and stops before 0. With
    // 15 shown, neither finds more.
    while (beginIt != levelMap.begin() && !std::prev(beginIt)->first.isFullLevel()) {
        --beginIt;
    }
    auto endIt = std::next(levelIt);
    while (endIt != levelMap.end() && !endIt->first.isFullLevel()) {
        ++endIt;
    }

    d->m_hiddenElements.clear();
    for (const auto &overlaySource : d->m_overlaySources) {
        // A source deleted since the list was handed over reads as null here.
        if (overlaySource) {
            overlaySource->hiddenElements(d->m_hiddenElements);
        }
    }
    std::sort(d->m_hiddenElements.begin(), d->m_hiddenElements.end());

    // The box of the whole scene, not the visible viewport: panning therefore needs no new scene.
    const auto geoBbox = d->m_view->mapSceneToGeo(d->m_view->sceneBoundingBox());
    for (auto it = beginIt; it != endIt; ++it) {
        for (const auto e : it->second) {
            if (!OSM::intersects(geoBbox, e.boundingBox()) || std::binary_search(d->m_hiddenElements.begin(), d->m_hiddenElements.end(), e)) {
                continue;
            }
            // The element's own level is passed on rather than the view's, so an item from level 5
            // stays on 5 while floor 0 is shown.
            updateElement(e, it->first.numericLevel(), sg);
        }
    }

    // Overlay elements follow the map's own and are not checked against the hidden ones, which
    // apply to the map alone.
    d->m_overlay = true;
    for (const auto &overlaySource : d->m_overlaySources) {
        if (!overlaySource) {
            continue;
        }
        overlaySource->forEach(d->m_view->level(), [this, &geoBbox, &sg](OSM::Element e, int floorLevel) {
            if (!e.isNull() && OSM::intersects(geoBbox, e.boundingBox())) {
                updateElement(e, floorLevel, sg);
            }
        });
    }
    // Has to be off again before the next update, or its map elements would land on the overlay
    // layer.
    d->m_overlay = false;

    // Sorting waits until the items of the map and of the overlays are all in the graph.
    sg.zSort();
    sg.endSwap();

    qCDebug(RenderLog) << "updated scenegraph took" << sgUpdateTimer.elapsed() << "ms";
}

void SceneController::updateCanvas(SceneGraph &sg) const
{
    const auto palette = QGuiApplication::palette();
    // The application's palette and font are the fallback; canvas declarations of the style
    // replace the colours below.
    sg.setBackgroundColor(palette.color(QPalette::Base));
    d->m_defaultTextColor = palette.color(QPalette::Text);
    d->m_defaultFont = QGuiApplication::font();

    MapCSSState state;
    // The style sees the exact zoom level, although just the truncated one decides about a
    // rebuild.
    state.zoomLevel = d->m_view->zoomLevel();
    state.floorLevel = d->m_view->level();
    d->m_styleSheet->evaluateCanvas(state, d->m_styleResult);
    for (const auto decl : std::as_const(d->m_styleResult)[LayerSelectorKey()].declarations()) {
        switch (decl->property()) {
        case MapCSSProperty::TextColor:
            // Becomes the colour of labels whose own declarations name none.
            d->m_defaultTextColor = decl->colorValue();
            break;
        case MapCSSProperty::FillColor:
            sg.setBackgroundColor(decl->colorValue());
            break;
        default:
            break;
        }
    }
}

// Evaluates the style for one element and turns each resulting layer into items. The openingHours
// pointer refers to the cache that updateScene() has just given the view's time range, so this
// must not run before that.
void SceneController::updateElement(OSM::Element e, int level, SceneGraph &sg) const
{
    MapCSSState state;
    state.element = e;
    state.zoomLevel = d->m_view->zoomLevel();
    state.floorLevel = d->m_view->level();
    state.state = e == d->m_hoverElement ? Hovered : NoPseudoClass;
    state.openingHours = &d->m_openingHours;
    d->m_styleSheet->evaluate(std::move(state), d->m_styleResult);

    // labels must never be placed on the outline of a previous element
    d->m_labelPlacementPath.clear();
    d->m_labelPlacementArea.clear();
    // The placement shape is cleared once per element and not per layer, so a label in a later
    // layer can still use the outline that an earlier layer of the same element left behind.
    for (const auto &result : d->m_styleResult.results()) {
        updateElement(e, level, sg, result);
    }
}

void SceneController::updateElement(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const
{
    // A layer with both area and line properties makes a single area item, whose pen takes the
    // line properties. The label comes last because it is placed on the shape stored by these
    // calls.
    if (result.hasAreaProperties()) {
        updateArea(e, level, sg, result);
    } else if (result.hasLineProperties()) {
        updateLine(e, level, sg, result);
    }
    if (result.hasLabelProperties()) {
        updateLabel(e, level, sg, result);
    }
}

namespace {
// the points of the first subpath, up to the second move-to
QPolygonF firstSubpath(const QPainterPath &path)
{
    QPolygonF poly;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto element = path.elementAt(i);
        if (i > 0 && element.isMoveTo()) {
            break;
        }
        poly.push_back(QPointF(element.x, element.y));
    }
    return poly;
}

template <typename Item>
void fillAreaStyle(Item *item)
{
    item->z = 0;
    item->brush = QBrush();
    item->textureBrush = QBrush();
    item->penWidthUnit = Unit::Pixel;
    item->casingPenWidthUnit = Unit::Pixel;
}
}

namespace {
// negative or undefined widths would make undefined pens
double usableWidth(double width)
{
    // A width of 0 then makes finalizePen() switch the pen off. The comparison is false for NaN as
    // well.
    return std::isfinite(width) && width > 0.0 ? width : 0.0;
}

// the properties that style one pen: a line's own, or its casing
struct PenProperties {
    MapCSSProperty width;
    MapCSSProperty color;
    MapCSSProperty opacity;
    MapCSSProperty dashes;
    MapCSSProperty cap;
    MapCSSProperty join;
};
constexpr PenProperties LinePen{MapCSSProperty::Width,  MapCSSProperty::Color,   MapCSSProperty::Opacity,
                                MapCSSProperty::Dashes, MapCSSProperty::LineCap, MapCSSProperty::LineJoin};
constexpr PenProperties CasingPen{MapCSSProperty::CasingWidth,  MapCSSProperty::CasingColor,   MapCSSProperty::CasingOpacity,
                                  MapCSSProperty::CasingDashes, MapCSSProperty::CasingLineCap, MapCSSProperty::CasingLineJoin};

// Runs twice for each declaration, once per set of properties, and ignores what belongs to
// neither. Opacity and dash lengths are just collected here, because the colour or width they
// depend on may be declared later; finalizePen() combines them.
void applyPenStyle(OSM::Element e, const MapCSSDeclaration *decl, const PenProperties &properties, QPen &pen, double &opacity, Unit &unit)
{
    const auto property = decl->property();
    if (property == properties.width) {
        pen.setWidthF(usableWidth(PenWidthUtil::penWidth(e, decl, unit)));
    } else if (property == properties.color) {
        pen.setColor(decl->colorValue());
    } else if (property == properties.opacity) {
        opacity = decl->doubleValue();
    } else if (property == properties.dashes) {
        pen.setDashPattern(decl->dashesValue());
    } else if (property == properties.cap) {
        pen.setCapStyle(decl->capStyle());
    } else if (property == properties.join) {
        pen.setJoinStyle(decl->joinStyle());
    }
}
}

void SceneController::updateArea(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const
{
    std::unique_ptr<PolygonBaseItem> baseItem;
    if (d->isMultiPolygon(e)) {
        auto item = sg.fetchItem<MultiPolygonItem>(e, level, result.layerSelector());
        // A payload reused from the previous scene still has its geometry, so the costly assembly
        // of rings runs just for new ones.
        if (item->path.isEmpty()) {
            item->path = createPath(e, d->m_labelPlacementPath);
        } else if (result.hasLabelProperties()) {
            // A reused path comes without the outline that createPath() would have filled in, so
            // the first ring is read back, and just when a label needs it.
            d->m_labelPlacementPath = firstSubpath(item->path);
        }
        // Lets areaLabelPosition() keep the label out of holes.
        d->m_labelPlacementArea = item->path;
        baseItem = std::move(item);
    } else {
        auto item = sg.fetchItem<PolygonItem>(e, level, result.layerSelector());
        if (item->polygon.isEmpty()) {
            item->polygon = createPolygon(e);
        }
        d->m_labelPlacementPath = item->polygon;
        baseItem = std::move(item);
    }

    auto item = baseItem.get();
    fillAreaStyle(item);
    initializePen(item->pen);
    initializePen(item->casingPen);
    double opacity = 1.0;
    double casingOpacity = 1.0;
    double fillOpacity = 1.0;
    bool hasTexture = false;
    for (const auto decl : result.declarations()) {
        applyGenericStyle(decl, item);
        applyPenStyle(e, decl, LinePen, item->pen, opacity, item->penWidthUnit);
        applyPenStyle(e, decl, CasingPen, item->casingPen, casingOpacity, item->casingPenWidthUnit);
        switch (decl->property()) {
        case MapCSSProperty::FillImage:
            item->textureBrush.setTextureImage(d->m_textureCache.image(decl->stringValue()));
            hasTexture = true;
            break;
        case MapCSSProperty::FillOpacity:
            fillOpacity = decl->doubleValue();
            break;
        case MapCSSProperty::FillColor:
            item->brush.setColor(decl->colorValue());
            // A default brush has the style NoBrush, so the colour alone would paint nothing.
            item->brush.setStyle(Qt::SolidPattern);
            break;
        default:
            break;
        }
    }
    finalizePen(item->pen, opacity);
    finalizePen(item->casingPen, casingOpacity);

    // The fill opacity belongs to the texture if there is one, otherwise to the colour: an alpha
    // of 0.8 with an opacity of 0.5 gives 0.4. An image that is null leaves the texture brush
    // without a style, so the colour is used then.
    if (item->brush.style() == Qt::SolidPattern && item->textureBrush.style() == Qt::NoBrush && fillOpacity < 1.0) {
        auto c = item->brush.color();
        c.setAlphaF(c.alphaF() * std::clamp(fillOpacity, 0.0, 1.0));
        item->brush.setColor(c);
    }
    if (item->brush.color().alpha() == 0) {
        item->brush.setStyle(Qt::NoBrush);
    }
    if (hasTexture && item->textureBrush.style() != Qt::NoBrush && fillOpacity > 0.0) {
        // the renderer takes this as painting opacity
        auto c = item->textureBrush.color();
        // The condition above has already ruled out values of 0 and below, so just the upper end
        // needs a limit.
        c.setAlphaF(std::min(fillOpacity, 1.0));
        item->textureBrush.setColor(c);
    } else {
        item->textureBrush.setStyle(Qt::NoBrush);
    }

    addItem(sg, e, level, result, std::move(baseItem));
}

void SceneController::updateLine(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const
{
    auto item = sg.fetchItem<PolylineItem>(e, level, result.layerSelector());
    if (item->path.isEmpty()) {
        // Built once and then kept with the payload. For a multipolygon this is the union of its
        // outer rings, without the holes.
        item->path = createPolygon(e);
    }

    item->z = 0;
    item->penWidthUnit = Unit::Pixel;
    item->casingPenWidthUnit = Unit::Pixel;
    initializePen(item->pen);
    initializePen(item->casingPen);
    double opacity = 1.0;
    double casingOpacity = 1.0;
    for (const auto decl : result.declarations()) {
        applyGenericStyle(decl, item.get());
        applyPenStyle(e, decl, LinePen, item->pen, opacity, item->penWidthUnit);
        applyPenStyle(e, decl, CasingPen, item->casingPen, casingOpacity, item->casingPenWidthUnit);
    }
    finalizePen(item->pen, opacity);
    finalizePen(item->casingPen, casingOpacity);

    // Has to be copied before the next line moves the item away.
    d->m_labelPlacementPath = item->path;
    addItem(sg, e, level, result, std::move(item));
}

namespace {
// resets everything the style sets, keeping the position (and so the placement work) of a reused label
void resetLabelStyle(LabelItem *item)
{
    // Negative sizes mean "not set"; updateLabel() tests the icon size for this to fill in what
    // the style left out.
    item->textSize = QSizeF(-1.0, -1.0);
    item->icon = QIcon();
    item->iconSize = QSizeF(-1.0, -1.0);
    item->iconOpacity = 1.0;
    item->iconWidthUnit = Unit::Pixel;
    item->iconHeightUnit = Unit::Pixel;
    item->casingWidth = 0.0;
    item->casingColor = Qt::transparent;
    item->frameWidth = 0.0;
    item->frameColor = Qt::transparent;
    item->shieldColor = Qt::transparent;
    item->angle = 0.0;
    item->offset = 0.0;
    item->haloColor = Qt::transparent;
    item->haloRadius = 0.0;
    item->allowTextOverlap = false;
    item->allowIconOverlap = false;
    item->text.setTextWidth(-1.0);
    item->z = 0;
}

// Tells whether a text has a place to wrap: "Entrance" has none, while the space in "Main
// entrance" counts, as would a digit or a hyphen.
bool hasNonLetter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return !c.isLetter();
    });
}
}

void SceneController::updateLabel(OSM::Element e, int level, SceneGraph &sg, const MapCSSResultLayer &result) const
{
    QString text;
    auto textDecl = result.declaration(MapCSSProperty::Text);
    // A shield text is used just when the layer declares no plain text.
    if (!textDecl) {
        textDecl = result.declaration(MapCSSProperty::ShieldText);
    }
    if (textDecl) {
        const auto key = textDecl->keyValue();
        // A declaration without a key holds the text itself; otherwise the tag is read in the
        // user's languages, and an element without that tag ends up with an empty text.
        text = key.isEmpty() ? textDecl->stringValue() : QString::fromUtf8(e.tagValue(d->m_langs, key.constData()));
    }
    // Leaves before a payload is fetched if there can be nothing to show. An icon may still turn
    // out to be missing, which the check at the end of the method handles.
    if (!result.declaration(MapCSSProperty::IconImage) && text.isEmpty()) {
        return;
    }

    auto item = sg.fetchItem<LabelItem>(e, level, result.layerSelector());
    resetLabelStyle(item.get());
    item->text.setText(text);
    item->hasText = !text.isEmpty();
    item->font = d->m_defaultFont;
    item->color = d->m_defaultTextColor;

    QString iconName;
    QColor iconColor;
    double textOpacity = 1.0;
    double shieldOpacity = 1.0;
    bool forceLinePosition = false;
    bool forceCenterPosition = false;
    const auto &outline = d->m_labelPlacementPath;

    for (const auto decl : result.declarations()) {
        applyGenericStyle(decl, item.get());
        applyFontStyle(decl, item->font);
        switch (decl->property()) {
        case MapCSSProperty::IconImage:
            // Read without the languages, unlike the text, since the value names an image and is
            // not shown.
            iconName = decl->keyValue().isEmpty() ? decl->stringValue() : QString::fromUtf8(e.tagValue(decl->keyValue().constData()));
            break;
        case MapCSSProperty::IconWidth:
            item->iconSize.setWidth(PenWidthUtil::penWidth(e, decl, item->iconWidthUnit));
            break;
        case MapCSSProperty::IconHeight:
            item->iconSize.setHeight(PenWidthUtil::penWidth(e, decl, item->iconHeightUnit));
            break;
        case MapCSSProperty::IconOpacity:
            iconColor.setAlphaF(static_cast<float>(std::clamp(decl->doubleValue(), 0.0, 1.0)));
            break;
        case MapCSSProperty::IconColor: {
            // The alpha channel carries the icon opacity, so an opacity declared before the colour
            // has to survive it. The alpha of the declared colour is not used.
            const auto alpha = iconColor.alpha();
            iconColor = decl->colorValue();
            iconColor.setAlpha(alpha);
            break;
        }
        case MapCSSProperty::IconAllowTextOverlap:
            item->allowTextOverlap = decl->boolValue();
            break;
        case MapCSSProperty::IconAllowIconOverlap:
            item->allowIconOverlap = decl->boolValue();
            break;
        case MapCSSProperty::TextColor:
            item->color = decl->colorValue();
            break;
        case MapCSSProperty::TextOpacity:
            textOpacity = decl->doubleValue();
            break;
        case MapCSSProperty::TextPosition:
            switch (decl->textPosition()) {
            case MapCSSDeclaration::Center:
                forceCenterPosition = true;
                break;
            case MapCSSDeclaration::Line:
                forceLinePosition = true;
                // An angle needs at least one segment. Without one it stays 0, which also skips
                // the check of the text against the line's length below.
                if (outline.size() > 1) {
                    item->angle = SceneGeometry::polylineMidPointAngle(outline);
                }
                break;
            case MapCSSDeclaration::NoPosition:
                break;
            }
            break;
        case MapCSSProperty::TextOffset:
            item->offset = decl->doubleValue();
            break;
        case MapCSSProperty::MaxWidth:
            // a single word is never broken up
            if (hasNonLetter(text)) {
                item->text.setTextWidth(decl->intValue());
            }
            break;
        case MapCSSProperty::TextHaloColor:
            item->haloColor = decl->colorValue();
            break;
        case MapCSSProperty::TextHaloRadius:
            item->haloRadius = decl->doubleValue();
            break;
        case MapCSSProperty::ShieldColor:
            item->shieldColor = decl->colorValue();
            break;
        case MapCSSProperty::ShieldOpacity:
            shieldOpacity = decl->doubleValue();
            break;
        case MapCSSProperty::ShieldFrameColor:
            item->frameColor = decl->colorValue();
            break;
        case MapCSSProperty::ShieldFrameWidth:
            item->frameWidth = decl->doubleValue();
            break;
        case MapCSSProperty::ShieldCasingColor:
            item->casingColor = decl->colorValue();
            break;
        case MapCSSProperty::ShieldCasingWidth:
            item->casingWidth = decl->doubleValue();
            break;
        default:
            break;
        }
    }

    // a reused label keeps its position
    if (item->pos.isNull()) {
        // An explicit position in the style wins over the kind of item: "line" puts the label of
        // an area on its outline, "center" puts that of a line where an area's label would go.
        if ((result.hasAreaProperties() || forceCenterPosition) && !forceLinePosition) {
            item->pos = d->areaLabelPosition(outline);
        } else if (result.hasLineProperties() || forceLinePosition) {
            item->pos = SceneGeometry::polylineMidPoint(outline);
        }
        if (item->pos.isNull()) {
            // For elements without an outline, such as nodes, and for outlines that yielded no
            // point.
            item->pos = View::mapGeoToScene(e.center());
        }
    }

    if (item->color.isValid() && textOpacity < 1.0) {
        // Multiplied into the alpha the colour already has, so a half transparent colour with an
        // opacity of 0.5 ends at 0.25.
        item->color.setAlphaF(item->color.alphaF() * static_cast<float>(std::clamp(textOpacity, 0.0, 1.0)));
    }
    if (item->shieldColor.isValid() && shieldOpacity < 1.0) {
        item->shieldColor.setAlphaF(item->shieldColor.alphaF() * static_cast<float>(std::clamp(shieldOpacity, 0.0, 1.0)));
    }

    // With an opacity of 0 the icon is not even loaded, and item->icon stays null.
    if (!iconName.isEmpty() && iconColor.alpha() > 0) {
        if (!iconColor.isValid()) {
            iconColor = d->m_defaultTextColor;
        }
        item->icon = d->m_iconCache.loadIcon(iconName, QSizeF(-1.0, -1.0), iconColor);
        item->iconOpacity = iconColor.alphaF();
    }
    if (!item->icon.isNull()) {
        // An icon that lists no sizes yields an invalid one here, which the checks for sizes above
        // 0 below turn into 0 instead of a division by it.
        const QSizeF naturalSize = item->icon.availableSizes().value(0);
        const auto hasWidth = item->iconSize.width() >= 0.0;
        const auto hasHeight = item->iconSize.height() >= 0.0;
        if (!hasWidth && !hasHeight) {
            item->iconSize = naturalSize;
        } else if (!hasHeight) {
            // A single given side keeps the icon's proportions: a natural size of 32 x 16 with a
            // width of 20 gives a height of 20 * 16 / 32 = 10. The computed side must take over
            // the unit of the given one, or the two would scale differently.
            item->iconSize.setHeight(naturalSize.width() > 0.0 ? item->iconSize.width() * naturalSize.height() / naturalSize.width() : 0.0);
            item->iconHeightUnit = item->iconWidthUnit;
        } else if (!hasWidth) {
            item->iconSize.setWidth(naturalSize.height() > 0.0 ? item->iconSize.height() * naturalSize.width() / naturalSize.height() : 0.0);
            item->iconWidthUnit = item->iconHeightUnit;
        }
    }

    if (!text.isEmpty()) {
        QTextOption opt;
        opt.setAlignment(Qt::AlignHCenter);
        // The text width is above 0 just if a maximum width was applied; otherwise the text stays
        // on one line.
        opt.setWrapMode(item->text.textWidth() > 0.0 ? QTextOption::WordWrap : QTextOption::NoWrap);
        item->text.setTextOption(opt);

        // text along a line that does not fit on the line's on-screen length is left out
        if (result.hasLineProperties() && outline.size() >= 2 && item->angle != 0.0) {
            const auto length = SceneGeometry::polylineLength(outline);
            const auto vp = d->m_view->viewport();
            // Maps two points that lie the line's length apart and takes their distance in pixels.
            // If a scene unit covers 4 pixels, a line of length 10 offers 40, and a text 60 pixels
            // wide is dropped.
            const auto screenLength = d->m_view->mapSceneToScreen(QPointF(vp.x() + length, vp.y())).x()
                - d->m_view->mapSceneToScreen(vp.topLeft()).x();
            if (screenLength < item->textOutputSize().width()) {
                item->text.setText(QString());
                // An icon of the same label still shows; without one the item is not added at all.
                item->hasText = false;
            }
        }
        // An offset of 0 stands for none given. The icon's height on the screen takes its place,
        // so that text and icon do not share one spot.
        if (item->hasIcon() && item->offset == 0.0) {
            item->offset = item->iconOutputSize(d->m_view).height();
        }
    }

    // Otherwise the fetched payload is simply released at the end of the method, for example when
    // the icon's tag was missing and there is no text.
    if (item->hasIcon() || item->hasText) {
        addItem(sg, e, level, result, std::move(item));
    }
}

QPointF SceneControllerPrivate::areaLabelPosition(const QPolygonF &outline) const
{
    // with holes or several outer rings, only the filled part is a place for the label
    if (m_labelPlacementArea.elementCount() > 0) {
        const auto rings = m_labelPlacementArea.toSubpathPolygons();
        if (rings.size() > 1) {
            return m_piaFinder.find(std::span<const QPolygonF>(rings.constData(), rings.size()));
        }
    }
    // Outlines repeat their first point, so up to five corners use the plain centroid: a rectangle
    // has 5 points, while a hexagon has 7 and goes to the finder.
    return outline.size() < 7 ? SceneGeometry::polygonCentroid(outline) : m_piaFinder.find(outline);
}

namespace {
// Ring nodes come without a repeated first node, so the closing point is added here: 4 nodes make
// 5 points. An empty ring stays empty.
QPolygonF toScenePolygon(const std::vector<const OSM::Node *> &nodes)
{
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(nodes.size()) + 1);
    std::transform(nodes.begin(), nodes.end(), std::back_inserter(poly), [](const OSM::Node *node) {
        return View::mapGeoToScene(node->coordinate);
    });
    if (!poly.isEmpty()) {
        poly.push_back(poly.front());
    }
    return poly;
}

const char *roleName(OSM::MultiPolygonRings::Role role)
{
    return role == OSM::MultiPolygonRings::Role::Inner ? "inner" : "outer";
}

QString idList(const std::vector<OSM::Id> &ids)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(ids.size()));
    std::transform(ids.begin(), ids.end(), std::back_inserter(list), [](OSM::Id id) {
        return QString::number(id);
    });
    return list.join(QLatin1Char(','));
}
}

// Decides between MultiPolygonItem and PolygonItem in updateArea(), and between assembled rings
// and the outer path in createPolygon().
bool SceneControllerPrivate::isMultiPolygon(OSM::Element e) const
{
    return e.type() == OSM::Type::Relation && e.tagValue(m_typeTag) == "multipolygon";
}

// Needs a relation, so callers test isMultiPolygon() first. Rings that could be closed are
// returned even if others could not; the rest of the method just logs the open ones.
OSM::MultiPolygonRings SceneControllerPrivate::assembleRings(OSM::Element e) const
{
    auto rings = OSM::assembleMultiPolygonRings(m_data.dataSet(), *e.relation());
    // The id is inserted just when there are open chains, and insert() reports false for a
    // relation that was logged before.
    if (rings.openChains.empty() || !m_reportedRelations.insert(e.id()).second) {
        return rings;
    }
    // one line per relation, however broken it is
    constexpr std::size_t MaxListedChains = 5;
    QStringList chains;
    for (std::size_t i = 0; i < std::min(rings.openChains.size(), MaxListedChains); ++i) {
        const auto &chain = rings.openChains[i];
        chains.push_back(QStringLiteral("%1 ways %2 from node %3 to node %4")
                             .arg(QLatin1String(roleName(chain.role)), idList(chain.ways))
                             .arg(chain.firstNode)
                             .arg(chain.lastNode));
    }
    if (rings.openChains.size() > MaxListedChains) {
        // Of 8 open chains, 5 are listed and the line ends with "3 more".
        chains.push_back(QStringLiteral("%1 more").arg(rings.openChains.size() - MaxListedChains));
    }
    if (!rings.missingWays.empty()) {
        // There is at least one entry at this point, because a relation without open chains has
        // returned above.
        chains.back() += QStringLiteral(" (%1 member ways not loaded)").arg(rings.missingWays.size());
    }
    qCWarning(Log).noquote().nospace() << "Unclosed multipolygon ring: " << e.url() << ": " << chains.join(QLatin1String("; "));
    return rings;
}

// Returns a single polygon in scene coordinates. Multipolygons lose their holes here; updateArea()
// uses createPath() for them instead, so this branch serves line items.
QPolygonF SceneController::createPolygon(OSM::Element e) const
{
    if (d->isMultiPolygon(e)) {
        QPolygonF poly;
        for (const auto &ring : d->assembleRings(e).rings) {
            if (ring.role == OSM::MultiPolygonRings::Role::Outer) {
                auto scenePoly = toScenePolygon(ring.nodes);
                // The first ring is taken as it is, as there is nothing yet to unite it with.
                poly = poly.isEmpty() ? std::move(scenePoly) : poly.united(scenePoly);
            }
        }
        return poly;
    }

    const auto path = e.outerPath(d->m_data.dataSet());
    QPolygonF poly;
    // a path may hold several rings, each ending at its first node again
    for (auto it = path.begin(); it != path.end();) {
        // Rings are split where the first node turns up again: nodes 1, 2, 3, 1, 5, 6, 7, 5 give
        // the rings 1, 2, 3, 1 and 5, 6, 7, 5.
        const auto firstId = (*it)->id;
        auto ringEnd = std::find_if(std::next(it), path.end(), [firstId](const OSM::Node *node) {
            return node->id == firstId;
        });
        // Includes the closing node in the ring. If the first node never returns, the rest of the
        // path is one open line, as for a way that is not closed.
        if (ringEnd != path.end()) {
            ++ringEnd;
        }
        QPolygonF ring;
        ring.reserve(std::distance(it, ringEnd));
        std::transform(it, ringEnd, std::back_inserter(ring), [](const OSM::Node *node) {
            return View::mapGeoToScene(node->coordinate);
        });
        poly = poly.isEmpty() ? std::move(ring) : poly.united(ring);
        it = ringEnd;
    }
    return poly;
}

QPainterPath SceneController::createPath(OSM::Element e, QPolygonF &outline) const
{
    // the outline for line placement is the first ring, an outer one if there is any, as
    // firstSubpath() finds it again in a reused path; uniting all outer rings would cost
    // quadratic time in their number
    outline.clear();
    QPainterPath path;
    // With this rule inner rings cut holes whatever direction their nodes run in.
    path.setFillRule(Qt::OddEvenFill);
    for (const auto &ring : d->assembleRings(e).rings) {
        const auto poly = toScenePolygon(ring.nodes);
        path.addPolygon(poly);
        path.closeSubpath();
        if (outline.isEmpty()) {
            outline = poly;
        }
    }
    return path;
}

// Starts from a new pen so that no dash pattern of a reused payload remains. Transparent and
// without width, it is switched off by finalizePen() unless the style declares both a colour and a
// width.
void SceneController::initializePen(QPen &pen) const
{
    pen = QPen();
    pen.setColor(Qt::transparent);
    pen.setWidthF(0.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setStyle(Qt::SolidLine);
}

void SceneController::applyGenericStyle(const MapCSSDeclaration *decl, SceneGraphItemPayload *item) const
{
    if (decl->property() == MapCSSProperty::ZIndex) {
        item->z = decl->intValue();
    }
}

// Must run once per pen and after all declarations, since it needs the final colour and width; a
// second run would scale opacity and dashes again.
void SceneController::finalizePen(QPen &pen, double opacity) const
{
    if (opacity < 1.0 && pen.color().isValid()) {
        auto c = pen.color();
        c.setAlphaF(c.alphaF() * static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
        pen.setColor(c);
    }

    // A pen of width 0 is not invisible to the painter, which draws it one pixel wide, so it has
    // to be switched off.
    if (pen.color().alpha() == 0 || pen.widthF() == 0.0) {
        pen.setStyle(Qt::NoPen);
    }

    // dash lengths are given in the width's unit, the painter wants multiples of the width
    if (pen.widthF() > 0.0 && pen.style() == Qt::CustomDashLine) {
        // A width of 2 with dashes of 6 and 4 becomes 3 and 2. Pens switched off above no longer
        // have the custom dash style, so there is no division by 0.
        auto dashes = pen.dashPattern();
        for (auto &dash : dashes) {
            dash /= pen.widthF();
        }
        pen.setDashPattern(dashes);
    }
}

void SceneController::applyFontStyle(const MapCSSDeclaration *decl, QFont &font) const
{
    switch (decl->property()) {
    case MapCSSProperty::FontFamily:
        font.setFamily(decl->stringValue());
        break;
    case MapCSSProperty::FontSize:
        // Sizes in pixels are set as whole pixels; any other unit is taken as points.
        if (decl->unit() == MapCSSDeclaration::Pixels) {
            font.setPixelSize(decl->intValue());
        } else {
            font.setPointSizeF(decl->doubleValue());
        }
        break;
    case MapCSSProperty::FontWeight:
        font.setWeight(decl->isBoldStyle() ? QFont::Bold : QFont::Normal);
        break;
    case MapCSSProperty::FontStyle:
        font.setStyle(decl->isItalicStyle() ? QFont::StyleItalic : QFont::StyleNormal);
        break;
    case MapCSSProperty::FontVariant:
    case MapCSSProperty::TextTransform:
        // Both properties write the same font setting, so the one declared later wins.
        font.setCapitalization(decl->capitalizationStyle());
        break;
    case MapCSSProperty::TextDecoration:
        font.setUnderline(decl->isUnderlineStyle());
        break;
    default:
        break;
    }
}

void SceneController::addItem(SceneGraph &sg, OSM::Element e, int level, const MapCSSResultLayer &result,
                              std::unique_ptr<SceneGraphItemPayload> &&payload) const
{
    SceneGraphItem item(e, level, result.layerSelector(), std::move(payload));

    if (d->m_overlay) {
        // No layer tag of the map can exceed this value.
        item.layer = INT_MAX;
    } else {
        // A layer set by the style takes precedence over the element's own tag.
        auto layerValue = result.tagValue(d->m_layerTag);
        if (layerValue.isEmpty()) {
            layerValue = e.tagValue(d->m_layerTag);
        }
        if (!layerValue.isEmpty()) {
            bool ok = false;
            const auto layer = layerValue.toInt(&ok);
            // A value that is no whole number is logged, and the item keeps its default layer.
            if (!ok) {
                qCWarning(Log) << "Invalid layer:" << e.url() << layerValue;
            } else if (static_cast<int64_t>(level) != static_cast<int64_t>(layer) * 10) {
                // data that repeats the floor level in "layer" is not stacked again
                item.layer = layer;
            }
        }
    }

    sg.addItem(std::move(item));
}
