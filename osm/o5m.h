// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <cstddef>
#include <cstdint>

/** Constants and number primitives of the o5m format, shared by reader and writer. */
namespace OSM::O5m {

enum BlockType : uint8_t {
    NodeBlock = 0x10,
    WayBlock = 0x11,
    RelationBlock = 0x12,
    BoundingBoxBlock = 0xDB,
    TimestampBlock = 0xDC,
    HeaderBlock = 0xE0,
    EndOfFile = 0xFE,
    Reset = 0xFF,
};

inline constexpr char FileMagic[] = "o5m2";
inline constexpr std::size_t FileMagicLength = 4;

/** Entries of the string reference ring. */
inline constexpr std::size_t StringTableSize = 15'000;
/** Longer strings (key + value for pairs, terminators not counted) are never stored for reference. */
inline constexpr std::size_t StringTableMaxLength = 250;

/** Member type characters in front of relation member roles. */
inline constexpr char NodeMemberType = '0';
inline constexpr char WayMemberType = '1';
inline constexpr char RelationMemberType = '2';

/** A 64-bit number takes at most ten 7-bit groups. */
inline constexpr int MaxVarintLength = 10;

/** Unsigned number at @p it, 7 bits per byte, low group first.
 *  Never reads at or beyond @p end, consumes at most MaxVarintLength bytes, and advances by at
 *  least one byte unless @p it is already at @p end (then 0 is returned). */
[[nodiscard]] inline uint64_t decodeUnsigned(const uint8_t *&it, const uint8_t *end)
{
    if (it < end && *it < 0x80) [[likely]] {
        return *it++;
    }
    uint64_t result = 0;
    for (int shift = 0; it < end && shift < 7 * MaxVarintLength; shift += 7) {
        const uint8_t b = *it++;
        result |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            break;
        }
    }
    return result;
}

[[nodiscard]] constexpr int64_t zigzagDecode(uint64_t u)
{
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

[[nodiscard]] constexpr uint64_t zigzagEncode(int64_t n)
{
    return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
}

[[nodiscard]] inline int64_t decodeSigned(const uint8_t *&it, const uint8_t *end)
{
    return zigzagDecode(decodeUnsigned(it, end));
}

/** Signed 32-bit delta (coordinates): decoded on the low 32 bits of the number. */
[[nodiscard]] inline int32_t decodeSigned32(const uint8_t *&it, const uint8_t *end)
{
    const auto u = static_cast<uint32_t>(decodeUnsigned(it, end));
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
}

/** Writes @p value to @p out (room for MaxVarintLength bytes); returns the number of bytes written. */
inline std::size_t encodeUnsigned(uint64_t value, uint8_t *out)
{
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<uint8_t>(value);
    return n;
}

}
