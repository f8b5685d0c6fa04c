// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "datatypes.h"
#include "languages.h"

#include <cstring>
#include <memory>

namespace OSM {

/** Non-owning one-word handle of a node, way or relation; the type lives in the two low bits. */
class GRALIC_EXPORT Element
{
public:
    constexpr Element() = default;
    Element(const Node *node)
        : m_elem(tagged(node, Type::Node))
    {
    }
    Element(const Way *way)
        : m_elem(tagged(way, Type::Way))
    {
    }
    Element(const Relation *relation)
        : m_elem(tagged(relation, Type::Relation))
    {
    }

    [[nodiscard]] Type type() const { return static_cast<Type>(m_elem & TypeMask); }
    [[nodiscard]] const Node *node() const { return type() == Type::Node ? pointer<Node>() : nullptr; }
    [[nodiscard]] const Way *way() const { return type() == Type::Way ? pointer<Way>() : nullptr; }
    [[nodiscard]] const Relation *relation() const { return type() == Type::Relation ? pointer<Relation>() : nullptr; }
    [[nodiscard]] bool isNull() const { return m_elem == 0; }
    explicit operator bool() const { return m_elem != 0; }

    [[nodiscard]] Id id() const;
    [[nodiscard]] Coordinate center() const;
    [[nodiscard]] BoundingBox boundingBox() const;

    [[nodiscard]] QByteArray tagValue(TagKey key) const;
    [[nodiscard]] QByteArray tagValue(const char *keyName) const;
    [[nodiscard]] QByteArray tagValue(const Languages &languages, const char *keyName) const;
    /** The first non-empty value of the given keys; the last key's value as it is. */
    template <typename... Keys>
    [[nodiscard]] QByteArray tagValue(const char *keyName, Keys &&...keys) const
    {
        const auto v = tagValue(keyName);
        return v.isEmpty() ? tagValue(std::forward<Keys>(keys)...) : v;
    }
    template <typename... Keys>
    [[nodiscard]] QByteArray tagValue(const Languages &languages, const char *keyName, Keys &&...keys) const
    {
        const auto v = tagValue(languages, keyName);
        return v.isEmpty() ? tagValue(languages, std::forward<Keys>(keys)...) : v;
    }
    [[nodiscard]] bool hasTag(TagKey key) const;
    [[nodiscard]] std::vector<Tag>::const_iterator tagsBegin() const;
    [[nodiscard]] std::vector<Tag>::const_iterator tagsEnd() const;

    [[nodiscard]] QString url() const;
    /** Outline as a node sequence; the outer rings one after the other for a multipolygon. */
    [[nodiscard]] std::vector<const Node *> outerPath(const DataSet &dataSet) const;
    /** Recomputes the bounding box of a way or relation (and of member ways/relations) in place. */
    void recomputeBoundingBox(const DataSet &dataSet) const;

    bool operator==(const Element &) const = default;
    bool operator<(Element other) const { return m_elem < other.m_elem; }
    [[nodiscard]] std::uintptr_t word() const { return m_elem; }

private:
    friend class UniqueElement;
    static constexpr std::uintptr_t TypeMask = 3;
    static std::uintptr_t tagged(const void *p, Type type)
    {
        return p ? (reinterpret_cast<std::uintptr_t>(p) | static_cast<std::uintptr_t>(type)) : 0;
    }
    template <typename T>
    [[nodiscard]] T *pointer() const
    {
        return reinterpret_cast<T *>(m_elem & ~TypeMask);
    }
    [[nodiscard]] const std::vector<Tag> *tags() const;

    std::uintptr_t m_elem = 0;
};

/** Owning handle of a heap-allocated element, for synthetic or edited copies. */
class GRALIC_EXPORT UniqueElement
{
public:
    UniqueElement() = default;
    explicit UniqueElement(Node *node);
    explicit UniqueElement(Way *way);
    explicit UniqueElement(Relation *relation);
    UniqueElement(UniqueElement &&other) noexcept;
    UniqueElement &operator=(UniqueElement &&other) noexcept;
    UniqueElement(const UniqueElement &) = delete;
    UniqueElement &operator=(const UniqueElement &) = delete;
    ~UniqueElement();

    [[nodiscard]] Element element() const { return m_element; }
    operator Element() const { return m_element; }
    [[nodiscard]] bool isNull() const { return m_element.isNull(); }
    explicit operator bool() const { return !m_element.isNull(); }

    [[nodiscard]] Node *node() const { return const_cast<Node *>(m_element.node()); }
    [[nodiscard]] Way *way() const { return const_cast<Way *>(m_element.way()); }
    [[nodiscard]] Relation *relation() const { return const_cast<Relation *>(m_element.relation()); }

    void setId(Id id);
    void setTagValue(TagKey key, QByteArray &&value);
    void removeTag(TagKey key);

private:
    [[nodiscard]] std::vector<Tag> *tags() const;
    Element m_element;
};

/** Deep copy of the referenced element. */
GRALIC_EXPORT UniqueElement copy_element(Element e);

GRALIC_EXPORT QDebug operator<<(QDebug debug, Element element);

/** Element kinds a data set walk visits. */
enum class ElementTypes : uint8_t {
    Nodes = 1,
    Ways = 2,
    Relations = 4,
    All = Nodes | Ways | Relations,
};

[[nodiscard]] constexpr ElementTypes operator|(ElementTypes a, ElementTypes b)
{
    return static_cast<ElementTypes>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

[[nodiscard]] constexpr bool operator&(ElementTypes a, ElementTypes b)
{
    return (static_cast<uint8_t>(a) & static_cast<uint8_t>(b)) != 0;
}

/** Order of a data set walk; relations first visits containers before their members. */
enum class ElementOrder : uint8_t {
    NodesFirst,
    RelationsFirst,
};

/** Calls @p fn with every element of @p dataSet of the given @p types, each kind in id order. */
template <typename Fn>
void forEach(const DataSet &dataSet, Fn &&fn, ElementTypes types = ElementTypes::All, ElementOrder order = ElementOrder::NodesFirst)
{
    const auto walk = [&fn](const auto &elements) {
        for (const auto &e : elements) {
            fn(Element(&e));
        }
    };
    const bool nodesFirst = order == ElementOrder::NodesFirst;
    if (nodesFirst && (types & ElementTypes::Nodes)) {
        walk(dataSet.nodes);
    }
    if (!nodesFirst && (types & ElementTypes::Relations)) {
        walk(dataSet.relations);
    }
    if (types & ElementTypes::Ways) {
        walk(dataSet.ways);
    }
    if (nodesFirst && (types & ElementTypes::Relations)) {
        walk(dataSet.relations);
    }
    if (!nodesFirst && (types & ElementTypes::Nodes)) {
        walk(dataSet.nodes);
    }
}

}
