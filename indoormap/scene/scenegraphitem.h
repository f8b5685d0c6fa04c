// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "unit.h"
#include "vantrel_export.h"

#include <indoormap/style/mapcsstypes.h>

#include <osm/element.h>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QSizeF>
#include <QStaticText>

#include <cstdint>
#include <memory>

namespace Vantrel {

class View;

/** What a scene item draws: a filled polygon, a multipolygon, a line or a label. */
class VANTREL_EXPORT SceneGraphItemPayload
{
public:
    virtual ~SceneGraphItemPayload();

    enum RenderPhase : uint8_t {
        NoPhase = 0,
        FillPhase = 1,
        CasingPhase = 2,
        StrokePhase = 4,
        IconPhase = 8,
        LabelPhase = 16,
    };

    /** Set of RenderPhase values in which this payload draws something. */
    [[nodiscard]] virtual uint8_t renderPhases() const = 0;
    /** Scene coordinates for scene-space payloads; see LabelItem for screen-space ones. */
    [[nodiscard]] virtual QRectF boundingRect(const View *view) const = 0;

    /** Drawn in scene coordinates (fill, casing or stroke phase). */
    [[nodiscard]] bool inSceneSpace() const;
    /** Drawn in screen coordinates (icon or label phase). */
    [[nodiscard]] bool inHUDSpace() const;

    int z = 0; ///< MapCSS z-index
};

/** A line. */
class VANTREL_EXPORT PolylineItem : public SceneGraphItemPayload
{
public:
    [[nodiscard]] uint8_t renderPhases() const override;
    [[nodiscard]] QRectF boundingRect(const View *view) const override;

    QPolygonF path;
    QPen pen;
    QPen casingPen;
    Unit penWidthUnit = Unit::Pixel;
    Unit casingPenWidthUnit = Unit::Pixel;
};

/** Common base of polygons and multipolygons. */
class VANTREL_EXPORT PolygonBaseItem : public SceneGraphItemPayload
{
public:
    /** With a casing and any fill, the casing is drawn and the fill covers its inner half; the outline pen is unused. */
    [[nodiscard]] bool useCasingAndFill() const;
    [[nodiscard]] uint8_t renderPhases() const override;

    QBrush brush = Qt::NoBrush; ///< colour fill
    QBrush textureBrush = Qt::NoBrush; ///< image fill; its colour's alpha is the painting opacity
    QPen pen;
    QPen casingPen;
    Unit penWidthUnit = Unit::Pixel;
    Unit casingPenWidthUnit = Unit::Pixel;
};

/** A simple polygon, filled with the odd-even rule. */
class VANTREL_EXPORT PolygonItem : public PolygonBaseItem
{
public:
    [[nodiscard]] QRectF boundingRect(const View *view) const override;

    QPolygonF polygon;
};

/** A polygon with holes, filled with the odd-even rule. */
class VANTREL_EXPORT MultiPolygonItem : public PolygonBaseItem
{
public:
    [[nodiscard]] QRectF boundingRect(const View *view) const override;

    QPainterPath path;
};

/** A text label with optional icon and shield, drawn in screen space.
 *  All output geometry is in screen pixels.
 */
class VANTREL_EXPORT LabelItem : public SceneGraphItemPayload
{
public:
    [[nodiscard]] uint8_t renderPhases() const override;
    /** Centred on the scene position @c pos, with a size in pixels. */
    [[nodiscard]] QRectF boundingRect(const View *view) const override;

    /** Size of the laid-out text, cached in @c textSize. */
    [[nodiscard]] QSizeF textOutputSize() const;
    /** Icon size in pixels, (-1, -1) without icon. */
    [[nodiscard]] QSizeF iconOutputSize(const View *view) const;
    [[nodiscard]] QRectF iconOutputRect(const View *view) const;
    [[nodiscard]] QRectF textOutputRect(const View *view) const;
    [[nodiscard]] QRectF shieldOutputRect(const View *view) const;
    [[nodiscard]] bool hasShield() const;
    [[nodiscard]] bool hasIcon() const { return !icon.isNull(); }

    QPointF pos; ///< scene coordinates
    QColor color;
    QFont font;
    QStaticText text;
    mutable QSizeF textSize = QSizeF(-1.0, -1.0);

    QIcon icon;
    QSizeF iconSize = QSizeF(-1.0, -1.0);
    double iconOpacity = 1.0;
    Unit iconWidthUnit = Unit::Pixel;
    Unit iconHeightUnit = Unit::Pixel;

    double casingWidth = 0.0;
    QColor casingColor = Qt::transparent;
    double frameWidth = 0.0;
    QColor frameColor = Qt::transparent;
    QColor shieldColor = Qt::transparent;

    double angle = 0.0; ///< degrees, clockwise
    double offset = 0.0; ///< pixels, vertical offset of the text

    QColor haloColor = Qt::transparent;
    double haloRadius = 0.0;

    bool allowTextOverlap : 1 = false;
    bool allowIconOverlap : 1 = false;
    bool iconHidden : 1 = false; ///< set by the renderer's collision pass
    bool textHidden : 1 = false; ///< set by the renderer's collision pass
    bool hasText : 1 = false;

private:
    [[nodiscard]] double padding() const;
};

/** One entry of the scene graph: an element drawn on a level in one style layer. */
class VANTREL_EXPORT SceneGraphItem
{
public:
    SceneGraphItem();
    SceneGraphItem(OSM::Element element, int level, LayerSelectorKey layerSelector, std::unique_ptr<SceneGraphItemPayload> &&payload);
    SceneGraphItem(SceneGraphItem &&) noexcept;
    SceneGraphItem &operator=(SceneGraphItem &&) noexcept;
    SceneGraphItem(const SceneGraphItem &) = delete;
    SceneGraphItem &operator=(const SceneGraphItem &) = delete;
    ~SceneGraphItem();

    OSM::Element element;
    int level = 0;
    int layer = 0; ///< OSM "layer"; INT_MAX for overlay elements
    LayerSelectorKey layerSelector;
    std::unique_ptr<SceneGraphItemPayload> payload;
};

}
