// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "stringkeyregistry.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

using namespace OSM;

namespace {
// Roles carry the member type in the two low bits of their address.
constexpr std::size_t KeyAlignment = 4;
}

StringKeyRegistryBase::StringKeyRegistryBase() = default;

// The strings keep their addresses, so keys already handed out stay valid. The standard leaves a
// moved-from set's content unspecified, hence the explicit clearing.
StringKeyRegistryBase::StringKeyRegistryBase(StringKeyRegistryBase &&other) noexcept
    : m_owned(std::move(other.m_owned))
    , m_registry(std::move(other.m_registry))
{
    other.m_owned.clear();
    other.m_registry.clear();
}

// Frees this registry's own copies first, so keys it handed out for them become dangling. The swap
// then leaves the other registry empty.
StringKeyRegistryBase &StringKeyRegistryBase::operator=(StringKeyRegistryBase &&other) noexcept
{
    if (this != &other) {
        clear();
        std::swap(m_owned, other.m_owned);
        std::swap(m_registry, other.m_registry);
    }
    return *this;
}

StringKeyRegistryBase::~StringKeyRegistryBase()
{
    clear();
}

// Only copies made here are freed; persistent strings belong to the caller. The alignment must
// match the one used for allocation.
void StringKeyRegistryBase::clear()
{
    for (char *s : m_owned) {
        ::operator delete(s, std::align_val_t(KeyAlignment));
    }
    m_owned.clear();
    m_registry.clear();
}

const char *StringKeyRegistryBase::makeKeyInternal(const char *name, std::size_t length, StringMemory memory)
{
    // the caller's text need not be terminated after length, nor may it hold a NUL before it
    const std::string_view text(name, ::strnlen(name, length));
    if (const auto it = m_registry.find(text); it != m_registry.end()) {
        return it->data();
    }

    const char *key = name;
    const bool aligned = reinterpret_cast<std::uintptr_t>(name) % KeyAlignment == 0;
    // The caller's pointer is kept only if it can serve as a key itself: lasting, aligned and
    // terminated right at length. The first 4 bytes of "highway" need a copy, for example. Testing
    // for transient memory first keeps name[length] from being read past the end of a file buffer.
    if (memory == StringMemory::Transient || !aligned || text.size() != length || name[length] != '\0') {
        auto *copy = static_cast<char *>(::operator new(text.size() + 1, std::align_val_t(KeyAlignment)));
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        m_owned.push_back(copy);
        key = copy;
    }
    // The view must cover key, not name, whose memory may go away.
    m_registry.emplace(key, text.size());
    return key;
}

const char *StringKeyRegistryBase::keyInternal(const char *name) const
{
    if (!name) {
        return nullptr;
    }
    const auto it = m_registry.find(std::string_view(name));
    return it != m_registry.end() ? it->data() : nullptr;
}

std::vector<const char *> StringKeyRegistryBase::keys() const
{
    std::vector<const char *> result;
    result.reserve(m_registry.size());
    std::transform(m_registry.begin(), m_registry.end(), std::back_inserter(result), [](std::string_view key) {
        return key.data();
    });
    std::sort(result.begin(), result.end(), [](const char *a, const char *b) {
        return std::strcmp(a, b) < 0;
    });
    return result;
}
