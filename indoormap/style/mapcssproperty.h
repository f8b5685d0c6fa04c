// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <cstdint>

namespace Vantrel {

/** Style properties; the values are stable and ordered as the lookup table. */
enum class MapCSSProperty : uint8_t {
    Unknown = 0,
    ZIndex,
    Width,
    Color,
    Opacity,
    Dashes,
    Image,
    LineCap,
    LineJoin,
    CasingWidth,
    CasingColor,
    CasingOpacity,
    CasingDashes,
    CasingLineCap,
    CasingLineJoin,
    FillColor,
    FillOpacity,
    FillImage,
    IconImage,
    IconWidth,
    IconHeight,
    IconOpacity,
    IconColor,
    IconAllowTextOverlap,
    IconAllowIconOverlap,
    FontFamily,
    FontSize,
    FontWeight,
    FontStyle,
    FontVariant,
    TextDecoration,
    TextTransform,
    TextColor,
    TextOpacity,
    TextPosition,
    TextOffset,
    MaxWidth,
    Text,
    TextHaloColor,
    TextHaloRadius,
    ShieldColor,
    ShieldOpacity,
    ShieldFrameColor,
    ShieldFrameWidth,
    ShieldCasingColor,
    ShieldCasingWidth,
    ShieldText,
    ShieldImage,
    ShieldShape,
    Extrude,
};

/** Which kind of scene item a property contributes to. */
enum MapCSSPropertyFlag {
    NoFlag = 0,
    AreaProperty = 1,
    LineProperty = 2,
    LabelProperty = 4,
    CanvasProperty = 8,
    ExtrudeProperty = 16,
};

}
