// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QRect>

#include <cstdint>

class QColor;
class QPainter;

namespace Vantrel {

/** Solid colours blended straight into the image a painter paints on, for our own rasterizers
 *  of the shapes Qt's raster engine is slow at. Only 32-bit premultiplied (or opaque) images.
 */
namespace RasterBlend {

/** x * a / 255 on all four bytes of a pixel at once, rounded as Qt's raster engine does. */
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

/** Where a rasterizer may write. */
struct VANTREL_EXPORT Target {
    uint8_t *bits = nullptr;
    qsizetype bytesPerLine = 0;
    QRect clip; ///< device pixels, within the image
    bool swapRedBlue = false;

    uint32_t *row(int y) const { return reinterpret_cast<uint32_t *>(bits + y * bytesPerLine); }
    /** @p color premultiplied, in the byte order of the image. */
    uint32_t pixel(const QColor &color) const;
};

/** The image @p painter paints on, if it is one and the painter's state is plain: raster engine,
 *  source-over, full opacity, antialiasing as @p antialiased. @p clip (device pixels) is the
 *  rectangle the caller set as the painter's clip; without it a painter with a clip is declined,
 *  as that clip could be any region.
 */
VANTREL_EXPORT bool target(QPainter *painter, bool antialiased, const QRect *clip, Target &target);

/** The rectangle of device pixels Qt's raster engine keeps for a clip rectangle @p rect; empty if not finite. */
VANTREL_EXPORT QRect clipRect(const QRectF &rect);

/** Source-over of @p color with the coverage of each pixel, clearing the coverage. */
VANTREL_EXPORT void compositeRow(uint32_t *dst, uint8_t *coverage, int count, uint32_t color);
/** Source-over of @p color on every pixel. */
VANTREL_EXPORT void fillRow(uint32_t *dst, int count, uint32_t color);
/** Source-over of the premultiplied ARGB pixels @p src, times @p opacity (0 to 255); @p swapRedBlue
 *  for a target in RGBA byte order.
 */
VANTREL_EXPORT void blendRow(uint32_t *dst, const uint32_t *src, int count, uint32_t opacity, bool swapRedBlue);

/** Whether the loops may use the processor's vector instructions (AVX2), so that tests can run
 *  the plain code too; returns whether they now do.
 */
VANTREL_EXPORT bool setVectorised(bool enabled);
VANTREL_EXPORT bool vectorised();
}
}
