// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <memory>

class QPainter;

namespace Vantrel {

class PainterRendererPrivate;
class SceneGraph;
class View;

/** Paints a scene graph with a QPainter: background, then each layer range in five phases
 *  (fill, casing, stroke, icons, labels), then a fade along the edges of the map.
 */
class VANTREL_EXPORT PainterRenderer
{
public:
    PainterRenderer();
    ~PainterRenderer();
    PainterRenderer(const PainterRenderer &) = delete;
    PainterRenderer &operator=(const PainterRenderer &) = delete;

    /** Not owned; must be set before render(). */
    void setPainter(QPainter *painter);

    /** Paints one frame. Also updates the labels' collision flags, which the hit detector reads. */
    void render(const SceneGraph &sg, View *view);

private:
    std::unique_ptr<PainterRendererPrivate> d;
};

}
