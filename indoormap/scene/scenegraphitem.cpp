// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "scenegraphitem.h"

#include "view.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

using namespace Vantrel;

namespace {
// Answers two questions for scene payloads: in which render phases they draw, and how much room
// they take. Lines and polygons derive both from their pens and brushes, growing the bounds of
// their path by the reach of the strokes, converted to scene units through View. Labels start from
// the text and icon sizes in pixels and combine them into the text, icon and shield boxes. The
// measured text size is kept in the mutable textSize, so code that changes the text or font of a
// label has to reset that size to get a new measurement.
double mapToSceneWidth(double width, Unit unit, const View *view)
{
    return unit == Unit::Meter ? view->mapMetersToScene(width) : view->mapScreenDistanceToSceneDistance(width);
}

bool hasBrush(const QBrush &brush)
{
    return brush.style() != Qt::NoBrush;
}

bool hasPen(const QPen &pen)
{
    // A default-constructed QPen is a solid line, so a pen counts as present until it is set to
    // Qt::NoPen.
    return pen.style() != Qt::NoPen;
}

// How far a line and its casing reach beyond their path, in scene units: half their width, more
// at square caps and miter joins. Culling by less drops strokes that reach into the screen.
double strokeReach(const QPen &pen, Unit penUnit, const QPen &casingPen, Unit casingUnit, const View *view)
{
    // The widths add up while the largest factor wins. A pen of 4 and a casing of 2 scene units
    // give 6; with a miter limit of 2 the factor is 4, so the reach is 6 / 2 * 4 = 12.
    double width = 0.0;
    double factor = 1.0;
    for (const auto &[p, unit] : {std::pair{&pen, penUnit}, std::pair{&casingPen, casingUnit}}) {
        if (!hasPen(*p)) {
            continue;
        }
        width += mapToSceneWidth(p->widthF(), unit, view);
        if (p->capStyle() == Qt::SquareCap) {
            factor = std::max(factor, std::numbers::sqrt2);
        }
        if (p->joinStyle() == Qt::MiterJoin || p->joinStyle() == Qt::SvgMiterJoin) {
            // the limit counts in line widths, from the join point
            factor = std::max(factor, 2.0 * p->miterLimit());
        }
    }
    return std::isfinite(width) ? width / 2.0 * factor : 0.0;
}

// sizes from style sheets or tags can be absurd; consumers convert them to integer rectangles
double boundedPixels(double size)
{
    constexpr double MaxPixels = 1 << 20;
    // std::clamp() would let NaN through, hence the check first. Small negative sizes such as -1
    // pass unchanged.
    return std::isfinite(size) ? std::clamp(size, -MaxPixels, MaxPixels) : 0.0;
}
}

SceneGraphItemPayload::~SceneGraphItemPayload() = default;

bool SceneGraphItemPayload::inSceneSpace() const
{
    return renderPhases() & (FillPhase | CasingPhase | StrokePhase);
}

bool SceneGraphItemPayload::inHUDSpace() const
{
    return renderPhases() & (IconPhase | LabelPhase);
}

uint8_t PolylineItem::renderPhases() const
{
    return (hasPen(pen) ? StrokePhase : NoPhase) | (hasPen(casingPen) ? CasingPhase : NoPhase);
}

QRectF PolylineItem::boundingRect(const View *view) const
{
    const auto w = strokeReach(pen, penWidthUnit, casingPen, casingPenWidthUnit, view);
    return path.boundingRect().adjusted(-w, -w, w, w);
}

bool PolygonBaseItem::useCasingAndFill() const
{
    // Either kind of fill is enough, but without a casing the polygon falls back to plain fill and
    // outline.
    return hasPen(casingPen) && (hasBrush(brush) || hasBrush(textureBrush));
}

uint8_t PolygonBaseItem::renderPhases() const
{
    if (useCasingAndFill()) {
        // The fill has to go over the casing here, so FillPhase is not reported, and StrokePhase
        // is, even when the outline pen is Qt::NoPen.
        return CasingPhase | StrokePhase;
    }
    return (hasPen(pen) ? StrokePhase : NoPhase) | ((hasBrush(brush) || hasBrush(textureBrush)) ? FillPhase : NoPhase);
}

QRectF PolygonItem::boundingRect(const View *view) const
{
    const auto w = strokeReach(pen, penWidthUnit, casingPen, casingPenWidthUnit, view);
    return polygon.boundingRect().adjusted(-w, -w, w, w);
}

QRectF MultiPolygonItem::boundingRect(const View *view) const
{
    const auto w = strokeReach(pen, penWidthUnit, casingPen, casingPenWidthUnit, view);
    return path.boundingRect().adjusted(-w, -w, w, w);
}

uint8_t LabelItem::renderPhases() const
{
    // a shield is drawn in one go with its icon and text
    if (hasShield()) {
        return IconPhase;
    }
    return (hasIcon() ? IconPhase : NoPhase) | (hasText ? LabelPhase : NoPhase);
}

double LabelItem::padding() const
{
    // Frame and halo share the same space around the casing, so only the wider one counts: casing
    // 2, frame 1 and halo 3 give 5.
    return casingWidth + std::max(frameWidth, haloRadius);
}

QRectF LabelItem::boundingRect(const View *view) const
{
    const auto textBox = hasText ? textOutputSize() : QSizeF(0.0, 0.0);
    // iconOutputSize() returns (-1, -1) without an icon, which would shrink the summed height by
    // one; zero keeps the sum right.
    const auto iconBox = hasIcon() ? iconOutputSize(view) : QSizeF(0.0, 0.0);
    const auto pad = 2.0 * padding();
    const QSizeF size(std::max(textBox.width(), iconBox.width()) + pad, textBox.height() + iconBox.height() + pad);
    return QRectF(pos - QPointF(size.width() / 2.0, size.height() / 2.0), size);
}

QSizeF LabelItem::textOutputSize() const
{
    if ((textSize.width() > 0.0 && textSize.height() > 0.0) || text.text().isEmpty()) {
        return textSize;
    }
    const QFontMetricsF fm(font);
    // A positive text width means wrapped text, measured by laying it out in a box of that width.
    // Otherwise only explicit line breaks split the text.
    if (text.textWidth() > 0.0) {
        textSize =
            fm.boundingRect(QRectF(0.0, 0.0, text.textWidth(), 1000.0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text.text()).size();
    } else {
        textSize = fm.size(0, text.text());
    }
    return textSize;
}

QSizeF LabelItem::iconOutputSize(const View *view) const
{
    if (!hasIcon()) {
        return QSizeF(-1.0, -1.0);
    }
    // Width and height each have their own unit, so one side can grow with the zoom while the
    // other stays constant.
    const auto w = iconWidthUnit == Unit::Meter ? view->mapMetersToScreen(iconSize.width()) : iconSize.width();
    const auto h = iconHeightUnit == Unit::Meter ? view->mapMetersToScreen(iconSize.height()) : iconSize.height();
    return QSizeF(boundedPixels(w), boundedPixels(h));
}

QRectF LabelItem::iconOutputRect(const View *view) const
{
    const auto size = iconOutputSize(view);
    const auto center = view->mapSceneToScreen(pos);
    return QRectF(center - QPointF(size.width() / 2.0, size.height() / 2.0), size);
}

QRectF LabelItem::textOutputRect(const View *view) const
{
    const auto size = textOutputSize();
    const auto center = view->mapSceneToScreen(pos);
    // With an icon, the offset counts from the top edge of the icon: an icon 16 high centred at y
    // = 100 and an offset of 18 put the text top at 92 + 18 = 110. Without one, it shifts the
    // vertically centred text.
    const auto top = hasIcon() ? iconOutputRect(view).top() : center.y() - size.height() / 2.0;
    return QRectF(QPointF(center.x() - size.width() / 2.0, top + offset), size);
}

QRectF LabelItem::shieldOutputRect(const View *view) const
{
    QRectF rect;
    if (hasIcon()) {
        rect = iconOutputRect(view);
    }
    if (hasText) {
        rect = rect.isNull() ? textOutputRect(view) : rect.united(textOutputRect(view));
    }
    const auto pad = padding();
    return rect.adjusted(-pad, -pad, pad, pad);
}

bool LabelItem::hasShield() const
{
    // Casing and frame need both a width and a visible colour, while the shield colour counts on
    // its own. The defaults therefore mean no shield.
    return (casingWidth > 0.0 && casingColor.alpha() > 0) || (frameWidth > 0.0 && frameColor.alpha() > 0) || shieldColor.alpha() > 0;
}

SceneGraphItem::SceneGraphItem() = default;

SceneGraphItem::SceneGraphItem(OSM::Element e, int l, LayerSelectorKey selector, std::unique_ptr<SceneGraphItemPayload> &&p)
    : element(e)
    , level(l)
    , layerSelector(selector)
    , payload(std::move(p))
{
}

SceneGraphItem::SceneGraphItem(SceneGraphItem &&) noexcept = default;
SceneGraphItem &SceneGraphItem::operator=(SceneGraphItem &&) noexcept = default;
SceneGraphItem::~SceneGraphItem() = default;
