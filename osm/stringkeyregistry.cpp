#include "stringkeyregistry.h"

#include <algorithm>
#include <cstdlib>
#include <new>

using namespace OSM;

namespace {
// Roles carry the member type in the two low bits of their address.
constexpr std::size_t KeyAlignment = 4;
}

StringKeyRegistryBase::StringKeyRegistryBase() = default;

StringKeyRegistryBase::StringKeyRegistryBase(StringKeyRegistryBase &&other) noexcept
    : m_owned(std::move(other.m_owned))
    , m_registry(std::move(other.m_registry))
{
    other.m_owned.clear();
    other.m_registry.clear();
}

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
    const auto it = std::lower_bound(m_registry.begin(), m_registry.end(), name, [length](const char *entry, const char *n) {
        return std::strncmp(entry, n, length) < 0;
    });
    if (it != m_registry.end() && std::strncmp(*it, name, length) == 0 && (*it)[length] == '\0') {
        return *it;
    }

    const char *key = name;
    const bool aligned = reinterpret_cast<std::uintptr_t>(name) % KeyAlignment == 0;
    if (memory == StringMemory::Transient || !aligned) {
        auto *copy = static_cast<char *>(::operator new(length + 1, std::align_val_t(KeyAlignment)));
        std::memcpy(copy, name, length);
        copy[length] = '\0';
        m_owned.push_back(copy);
        key = copy;
    }
    m_registry.insert(it, key);
    return key;
}

const char *StringKeyRegistryBase::keyInternal(const char *name) const
{
    if (!name) {
        return nullptr;
    }
    const auto it = std::lower_bound(m_registry.begin(), m_registry.end(), name, [](const char *entry, const char *n) {
        return std::strcmp(entry, n) < 0;
    });
    return (it != m_registry.end() && std::strcmp(*it, name) == 0) ? *it : nullptr;
}
