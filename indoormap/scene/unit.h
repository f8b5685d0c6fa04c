// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <cstdint>

namespace Vantrel {

/** Unit of pen widths and icon sizes. */
enum class Unit : uint8_t {
    Pixel = 0, ///< screen pixels, constant size on screen
    Meter = 1, ///< metres on the ground, scales with the zoom level
};

}
