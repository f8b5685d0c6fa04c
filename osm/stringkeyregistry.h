// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_export.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace OSM {

/** Whether the registry may keep the caller's string or must copy it. */
enum class StringMemory : unsigned char {
    Persistent = 0, ///< the string outlives the registry (e.g. a literal)
    Transient = 1, ///< the string may go away (e.g. it points into a file buffer)
};

/** Interning table: each distinct string exists once, and is represented by that copy's address. */
class GRALIC_EXPORT StringKeyRegistryBase
{
public:
    StringKeyRegistryBase();
    StringKeyRegistryBase(StringKeyRegistryBase &&other) noexcept;
    StringKeyRegistryBase &operator=(StringKeyRegistryBase &&other) noexcept;
    StringKeyRegistryBase(const StringKeyRegistryBase &) = delete;
    StringKeyRegistryBase &operator=(const StringKeyRegistryBase &) = delete;
    ~StringKeyRegistryBase();

    /** Interned pointer for the first @p length bytes of @p name, created if necessary. */
    const char *makeKeyInternal(const char *name, std::size_t length, StringMemory memory);
    /** Interned pointer for NUL-terminated @p name, or null if it was never registered. */
    [[nodiscard]] const char *keyInternal(const char *name) const;

    [[nodiscard]] std::size_t size() const { return m_registry.size(); }
    [[nodiscard]] bool empty() const { return m_registry.empty(); }
    /** A copy of all interned strings, in strcmp order. */
    [[nodiscard]] std::vector<const char *> keys() const;

private:
    void clear();

    std::vector<char *> m_owned;
    // hashed rather than sorted: an element with many distinct keys must not cost the square of their count
    std::unordered_set<std::string_view> m_registry;
};

/** A registry that hands out values of one key type. */
template <typename Key>
class StringKeyRegistry : public StringKeyRegistryBase
{
public:
    Key makeKey(const char *name, StringMemory memory) { return Key(makeKeyInternal(name, std::strlen(name), memory)); }
    Key makeKey(const char *name, std::size_t length, StringMemory memory) { return Key(makeKeyInternal(name, length, memory)); }
    [[nodiscard]] Key key(const char *name) const { return Key(keyInternal(name)); }
};

/** Common base of interned key types: one word, compared by address. */
class StringKey
{
public:
    constexpr StringKey() = default;
    constexpr explicit StringKey(const char *key)
        : m_key(key)
    {
    }

    [[nodiscard]] constexpr const char *name() const { return m_key; }
    [[nodiscard]] constexpr bool isNull() const { return !m_key; }
    [[nodiscard]] constexpr bool isValid() const { return m_key; }

protected:
    const char *m_key = nullptr;
};

/** Interned tag key. */
class TagKey : public StringKey
{
public:
    using StringKey::StringKey;
    constexpr bool operator==(TagKey other) const { return m_key == other.m_key; }
    bool operator<(TagKey other) const { return reinterpret_cast<std::uintptr_t>(m_key) < reinterpret_cast<std::uintptr_t>(other.m_key); }
};

/** Interned relation member role. */
class Role : public StringKey
{
public:
    using StringKey::StringKey;
    constexpr bool operator==(Role other) const { return m_key == other.m_key; }
    bool operator<(Role other) const { return reinterpret_cast<std::uintptr_t>(m_key) < reinterpret_cast<std::uintptr_t>(other.m_key); }
};

}
