// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <cstdint>
#include <memory>

class QPainter;

namespace Vantrel {

class PainterRendererPrivate;
class SceneGraph;
class View;

/** Paints a scene graph with a QPainter: background, then each layer range in five phases
 *  (fill, casing, stroke, icons, labels), then a fade along the edges of the map.
 *
 *  Two back ends paint the same frame. Backend::QPainter draws every item with the painter, one
 *  after another; it is the reference. Backend::Raster, the default, lays out fills and wide lines
 *  once in device pixels and rasterizes them into the painter's image, band after band on several
 *  threads, with texts and icons blitted from cached images; on a device other than a raster image
 *  it hands its commands to the painter. Both agree within antialiasing (see docs/rendering.md).
 *
 *  The environment variable VANTREL_RENDERER ("qpainter" or "raster") chooses the back end of new
 *  renderers, VANTREL_RENDER_THREADS the number of threads of the raster back end; the setters
 *  override both.
 */
class VANTREL_EXPORT PainterRenderer
{
public:
    enum class Backend : uint8_t {
        QPainter, ///< plain QPainter calls
        Raster, ///< our rasterizers and worker threads
    };

    PainterRenderer();
    ~PainterRenderer();
    PainterRenderer(const PainterRenderer &) = delete;
    PainterRenderer &operator=(const PainterRenderer &) = delete;

    /** Not owned; must be set before render(). */
    void setPainter(QPainter *painter);

    [[nodiscard]] Backend backend() const;
    void setBackend(Backend backend);

    /** Threads that paint the bands of a frame of the raster back end, the caller's included:
     *  1 paints on the caller's thread alone, 0 (the default) as many as the processor has, up to 8.
     */
    [[nodiscard]] int threadCount() const;
    void setThreadCount(int count);

    /** Paints one frame. Also updates the labels' collision flags, which the hit detector reads. */
    void render(const SceneGraph &sg, View *view);

private:
    std::unique_ptr<PainterRendererPrivate> d;
};

}
