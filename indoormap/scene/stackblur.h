// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

class QImage;

namespace Vantrel {

/** Mario Klingemann's StackBlur, on the alpha channel only. */
namespace StackBlur {

/** Largest radius the multiplier and shift tables cover; larger radii are clamped to it. */
constexpr int MaxRadius = 254;

/** Blurs the alpha channel of an ARGB32 image (one horizontal, one vertical pass) in place;
 *  the colour channels of every pixel are set to 0.
 */
VANTREL_EXPORT void blurAlpha(QImage &image, int radius);

/** The fixed-point factor of the weighted sum for @p radius: sum * multiplier >> shift. */
VANTREL_EXPORT int multiplier(int radius);
VANTREL_EXPORT int shift(int radius);

}

}
