// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "hitdetector.h"

#include "scenegeometry.h"
#include "scenegraph.h"
#include "scenegraphitem.h"
#include "view.h"

#include <QDebug>

#include <algorithm>
#include <limits>

using namespace Vantrel;

namespace {
// Tests a screen point against the items of a scene graph and picks the one that was meant.
// itemsAt() narrows the items by bounding box, then by a test that depends on the payload's type;
// itemAt() chooses from its result and takes the last entry as the topmost, so the scene graph's
// order must be kept. The screen point is passed down and mapped to the scene for areas and lines,
// while labels are tested in screen pixels.
double mapToSceneWidth(double width, Unit unit, const View *view)
{
    return unit == Unit::Meter ? view->mapMetersToScene(width) : view->mapScreenDistanceToSceneDistance(width);
}
}

std::vector<const SceneGraphItem *> HitDetector::itemsAt(QPointF pos, const SceneGraph &sg, const View *view) const
{
    std::vector<const SceneGraphItem *> result;
    const auto scenePos = view->mapScreenToScene(pos);
    for (const auto &item : sg.items()) {
        if (!item.payload || item.payload->renderPhases() == SceneGraphItemPayload::NoPhase) {
            continue;
        }
        // for labels only a coarse test: scene position, pixel size
        if (!item.payload->boundingRect(view).contains(scenePos)) {
            continue;
        }
        if (itemContainsPoint(item, pos, view)) {
            // Points at the scene graph's own item, so the result is usable only while the items
            // stay in place.
            result.push_back(&item);
        }
    }
    return result;
}

const SceneGraphItem *HitDetector::itemAt(QPointF pos, const SceneGraph &sg, const View *view) const
{
    auto hits = itemsAt(pos, sg, view);
    if (hits.empty()) {
        return nullptr;
    }
    // A lone hit wins however translucent it is.
    if (hits.size() == 1) {
        return hits.front();
    }

    const auto top = hits.back();
    const auto alpha = itemFillAlpha(top);
    qDebug() << "hit:" << top->element.url() << "fill alpha:" << alpha;
    // An alpha of 128 out of 255 is about 0.502 and ends the search here; 127 is about 0.498 and
    // leads on to the comparison by size.
    if (alpha >= 0.5f) {
        return top;
    }

    // a translucent area, a line or a label on top: the smallest hit is what was meant.
    // Label boxes have pixel sizes; compare them in scene units like the rest.
    const auto pixelToScene = view->mapScreenDistanceToSceneDistance(1.0);
    const auto area = [view, pixelToScene](const SceneGraphItem *item) {
        const auto r = item->payload->boundingRect(view);
        // Squared because both sides are converted: at 0.5 scene units per pixel, a box of 20 x 10
        // pixels counts as 200 * 0.25 = 50.
        const auto scale = item->payload->inSceneSpace() ? 1.0 : pixelToScene * pixelToScene;
        return r.width() * r.height() * scale;
    };
    std::sort(hits.begin(), hits.end(), [&area](auto lhs, auto rhs) {
        return area(lhs) < area(rhs);
    });
    return hits.front();
}

float HitDetector::itemFillAlpha(const SceneGraphItem *item) const
{
    if (!item || !item->payload) {
        return 1.0f;
    }
    if (const auto polygon = dynamic_cast<const PolygonBaseItem *>(item->payload.get())) {
        return polygon->brush.color().alphaF();
    }
    return 1.0f;
}

bool HitDetector::itemContainsPoint(const SceneGraphItem &item, QPointF screenPos, const View *view) const
{
    const auto payload = item.payload.get();
    if (const auto polygon = dynamic_cast<const PolygonItem *>(payload)) {
        return itemContainsPoint(polygon, view->mapScreenToScene(screenPos));
    }
    if (const auto multiPolygon = dynamic_cast<const MultiPolygonItem *>(payload)) {
        return itemContainsPoint(multiPolygon, view->mapScreenToScene(screenPos));
    }
    if (const auto line = dynamic_cast<const PolylineItem *>(payload)) {
        return itemContainsPoint(line, view->mapScreenToScene(screenPos), view);
    }
    if (const auto label = dynamic_cast<const LabelItem *>(payload)) {
        return itemContainsPoint(label, screenPos, view);
    }
    // Payloads of other types are hit by the bounding box test in itemsAt() alone.
    return true;
}

bool HitDetector::itemContainsPoint(const PolygonItem *item, QPointF scenePos) const
{
    return item->polygon.containsPoint(scenePos, Qt::OddEvenFill);
}

bool HitDetector::itemContainsPoint(const MultiPolygonItem *item, QPointF scenePos) const
{
    // Follows the path's own fill rule, whereas a single polygon is tested odd-even.
    return item->path.contains(scenePos);
}

bool HitDetector::itemContainsPoint(const PolylineItem *item, QPointF scenePos, const View *view) const
{
    if (item->path.size() < 2) {
        return false;
    }
    double dist = std::numeric_limits<double>::max();
    // Each segment joins a point to the one before it; none leads from the last point back to the
    // first.
    for (qsizetype i = 1; i < item->path.size(); ++i) {
        dist = std::min(dist, SceneGeometry::distanceToLine(QLineF(item->path.at(i - 1), item->path.at(i)), scenePos));
    }
    // the full widths, generous for thin lines
    const auto tolerance = mapToSceneWidth(item->pen.widthF(), item->penWidthUnit, view)
        + mapToSceneWidth(item->casingPen.widthF(), item->casingPenWidthUnit, view);
    // A pen of 4 and a casing of 2 scene units accept points up to 6 from the line, but only
    // inside the bounding box that itemsAt() checks first.
    return dist <= tolerance;
}

bool HitDetector::itemContainsPoint(const LabelItem *item, QPointF screenPos, const View *view) const
{
    if (item->iconHidden) {
        return false;
    }
    if (item->textHidden) {
        return item->iconOutputRect(view).contains(screenPos);
    }
    return item->shieldOutputRect(view).contains(screenPos);
}
