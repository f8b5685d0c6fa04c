// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QPointF>

#include <vector>

namespace Vantrel {

class LabelItem;
class MultiPolygonItem;
class PolygonItem;
class PolylineItem;
class SceneGraph;
class SceneGraphItem;
class View;

/** Finds the scene items at a screen point (logical pixels). Label hits use the rectangles
 *  of the last painted frame's collision pass.
 */
class VANTREL_EXPORT HitDetector
{
public:
    /** All items containing @p pos, bottom to top. */
    [[nodiscard]] std::vector<const SceneGraphItem *> itemsAt(QPointF pos, const SceneGraph &sg, const View *view) const;
    /** The item a tap at @p pos means: the topmost one unless that is translucent, then the smallest hit. */
    [[nodiscard]] const SceneGraphItem *itemAt(QPointF pos, const SceneGraph &sg, const View *view) const;

    /** Fill alpha (0 to 1) of an area, 1 for anything else. */
    [[nodiscard]] float itemFillAlpha(const SceneGraphItem *item) const;

private:
    [[nodiscard]] bool itemContainsPoint(const SceneGraphItem &item, QPointF screenPos, const View *view) const;
    [[nodiscard]] bool itemContainsPoint(const PolygonItem *item, QPointF scenePos) const;
    [[nodiscard]] bool itemContainsPoint(const MultiPolygonItem *item, QPointF scenePos) const;
    [[nodiscard]] bool itemContainsPoint(const PolylineItem *item, QPointF scenePos, const View *view) const;
    [[nodiscard]] bool itemContainsPoint(const LabelItem *item, QPointF screenPos, const View *view) const;
};

}
