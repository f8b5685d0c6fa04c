// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Shared details of the OPL format: which characters are written as they are. Internal to gralic_opl.

#include <cstdint>

namespace OSM::Opl {

/** Code points written literally; everything else, including the separators
 *  space , = @ and the escape character %, becomes %hex%. */
constexpr bool isPlain(uint32_t c)
{
    return (c >= 0x21 && c <= 0x24) || (c >= 0x26 && c <= 0x2b) || (c >= 0x2d && c <= 0x3c) || (c >= 0x3e && c <= 0x3f) || (c >= 0x41 && c <= 0x7e)
        || (c >= 0xa1 && c <= 0xac) || (c >= 0xae && c <= 0x05ff);
}

constexpr char EscapeChar = '%';
constexpr uint32_t MaxCodePoint = 0x10ffff;

}
