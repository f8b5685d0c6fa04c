// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/stringkeyregistry.h>

#include <cstdint>

namespace Vantrel {

/** Object type of a basic selector, and the classified type of the element being styled. */
enum class ObjectType : uint8_t {
    Node = 0,
    Way = 1,
    Relation = 2,
    Area = 3,
    Line = 4,
    LineOrArea = 5, ///< a closed way that is not explicitly an area
    Canvas = 6,
    Any = 7,
};

/** Element state flags. */
enum PseudoClass {
    NoPseudoClass = 0,
    Active = 1,
    Hovered = 2,
};

/** Interned style class name; only meaningful together with the style that produced it. */
class ClassSelectorKey : public OSM::StringKey
{
public:
    using StringKey::StringKey;
    constexpr bool operator==(ClassSelectorKey other) const { return m_key == other.m_key; }
    bool operator<(ClassSelectorKey other) const { return reinterpret_cast<std::uintptr_t>(m_key) < reinterpret_cast<std::uintptr_t>(other.m_key); }
};

/** Interned style layer name; the null key is the default layer. */
class LayerSelectorKey : public OSM::StringKey
{
public:
    using StringKey::StringKey;
    constexpr bool operator==(LayerSelectorKey other) const { return m_key == other.m_key; }
    bool operator<(LayerSelectorKey other) const { return reinterpret_cast<std::uintptr_t>(m_key) < reinterpret_cast<std::uintptr_t>(other.m_key); }
};

}
