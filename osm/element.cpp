// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "element.h"

#include <QDebug>

using namespace OSM;

// Reads a node, way or relation through a one-word handle: the type bits select the pointer, and a
// null handle gives a zero, invalid or empty result. Tag lookups start from tags(), then search by
// bisection for a TagKey and by a scan for a name. UniqueElement puts ownership around the same
// handle, so it can change the element and deletes it in the end; copy_element() turns a borrowed
// handle into such an owner.
Id Element::id() const
{
    switch (type()) {
    case Type::Null:
        return 0;
    case Type::Node:
        return node()->id;
    case Type::Way:
        return way()->id;
    case Type::Relation:
        return relation()->id;
    }
    return 0;
}

Coordinate Element::center() const
{
    switch (type()) {
    case Type::Null:
        return {};
    case Type::Node:
        return node()->coordinate;
    case Type::Way:
        // A box that was never set has Invalid in all corners, and its center works out as Invalid
        // + 0, so the result is an invalid coordinate too.
        return way()->bbox.center();
    case Type::Relation:
        return relation()->bbox.center();
    }
    return {};
}

BoundingBox Element::boundingBox() const
{
    switch (type()) {
    case Type::Null:
        return {};
    case Type::Node:
        return BoundingBox(node()->coordinate, node()->coordinate);
    case Type::Way:
        return way()->bbox;
    case Type::Relation:
        return relation()->bbox;
    }
    return {};
}

// Null stands for a null handle only; an element without tags gives a pointer to its empty list.
const std::vector<Tag> *Element::tags() const
{
    switch (type()) {
    case Type::Null:
        return nullptr;
    case Type::Node:
        return &node()->tags;
    case Type::Way:
        return &way()->tags;
    case Type::Relation:
        return &relation()->tags;
    }
    return nullptr;
}

QByteArray Element::tagValue(TagKey key) const
{
    const auto *t = tags();
    if (!t || key.isNull()) {
        return {};
    }
    const auto it = std::lower_bound(t->begin(), t->end(), key);
    return (it != t->end() && it->key == key) ? it->value : QByteArray();
}

QByteArray Element::tagValue(const char *keyName) const
{
    const auto *t = tags();
    if (!t || !keyName) {
        return {};
    }
    // Tags are sorted by key identity, not by name, so a name can't be bisected for.
    const auto it = std::find_if(t->begin(), t->end(), [keyName](const Tag &tag) {
        return std::strcmp(tag.key.name(), keyName) == 0;
    });
    return it != t->end() ? it->value : QByteArray();
}

namespace {
// key == prefix + ":" + suffix, without building the concatenation
bool isLocalizedKey(const char *key, const char *prefix, std::size_t prefixLen, const char *suffix, std::size_t suffixLen)
{
    // The order of the tests keeps the reads inside the key: once the prefix matches,
    // key[prefixLen] is at worst the terminator. For "name" and "de", "name:de" has ':' at 4 and
    // its end at 7, while "name:deu" fails at 7.
    return std::strncmp(key, prefix, prefixLen) == 0 && key[prefixLen] == ':' && std::strncmp(key + prefixLen + 1, suffix, suffixLen) == 0
        && key[prefixLen + 1 + suffixLen] == '\0';
}
}

QByteArray Element::tagValue(const Languages &languages, const char *keyName) const
{
    const auto *t = tags();
    if (!t || !keyName) {
        return {};
    }
    const auto keyLen = std::strlen(keyName);
    // Languages are the outer loop, so their order decides and not that of the tags. With fr
    // before de, an element with name, name:de and name:en gives name:de.
    for (const auto &lang : languages.languages) {
        for (const auto &tag : *t) {
            if (isLocalizedKey(tag.key.name(), keyName, keyLen, lang.constData(), lang.size())) {
                return tag.value;
            }
        }
    }
    for (const auto &tag : *t) {
        // An empty plain value is passed over, which leaves the last loop its turn.
        if (std::strcmp(tag.key.name(), keyName) == 0 && !tag.value.isEmpty()) {
            return tag.value;
        }
    }
    for (const auto &tag : *t) {
        const char *k = tag.key.name();
        // Last resort, any two-character suffix: "name:en" qualifies, "name:etymology" doesn't.
        // Among several, the first in key identity order wins.
        if (std::strncmp(k, keyName, keyLen) == 0 && k[keyLen] == ':' && std::strlen(k + keyLen + 1) == 2) {
            return tag.value;
        }
    }
    return {};
}

bool Element::hasTag(TagKey key) const
{
    const auto *t = tags();
    if (!t || key.isNull()) {
        return false;
    }
    // A tag with an empty value counts as present here, which tagValue() can't tell from a missing
    // one.
    const auto it = std::lower_bound(t->begin(), t->end(), key);
    return it != t->end() && it->key == key;
}

namespace {
// begin and end of the null element must come from one and the same vector
const std::vector<Tag> s_noTags;
}

std::vector<Tag>::const_iterator Element::tagsBegin() const
{
    const auto *t = tags();
    return t ? t->begin() : s_noTags.begin();
}

std::vector<Tag>::const_iterator Element::tagsEnd() const
{
    const auto *t = tags();
    return t ? t->end() : s_noTags.end();
}

// Takes ownership, so the node must come from new and have no other owner. A null pointer gives a
// null handle.
UniqueElement::UniqueElement(Node *node)
    : m_element(node)
{
}
UniqueElement::UniqueElement(Way *way)
    : m_element(way)
{
}
UniqueElement::UniqueElement(Relation *relation)
    : m_element(relation)
{
}

// The source must become null, or both destructors would delete the same element.
UniqueElement::UniqueElement(UniqueElement &&other) noexcept
    : m_element(std::exchange(other.m_element, Element()))
{
}

UniqueElement &UniqueElement::operator=(UniqueElement &&other) noexcept
{
    if (this != &other) {
        // Takes over the present element and deletes it at the end of this block, after the new
        // one is in place.
        UniqueElement old(std::move(*this));
        m_element = std::exchange(other.m_element, Element());
    }
    return *this;
}

UniqueElement::~UniqueElement()
{
    // At most one of the three is non-null, and deleting null does nothing.
    delete node();
    delete way();
    delete relation();
}

std::vector<Tag> *UniqueElement::tags() const
{
    return const_cast<std::vector<Tag> *>(m_element.tags());
}

void UniqueElement::setId(Id id)
{
    if (auto *n = node()) {
        n->id = id;
    } else if (auto *w = way()) {
        w->id = id;
    } else if (auto *r = relation()) {
        r->id = id;
    }
}

void UniqueElement::setTagValue(TagKey key, QByteArray &&value)
{
    if (auto *t = tags()) {
        OSM::setTagValue(*t, key, std::move(value));
    }
}

void UniqueElement::removeTag(TagKey key)
{
    if (auto *t = tags()) {
        OSM::removeTag(*t, key);
    }
}

// Tag and member lists are copied, but member roles still point to the same names, which have to
// outlive the copy.
UniqueElement OSM::copy_element(Element e)
{
    switch (e.type()) {
    case Type::Null:
        return {};
    case Type::Node:
        return UniqueElement(new Node(*e.node()));
    case Type::Way:
        return UniqueElement(new Way(*e.way()));
    case Type::Relation:
        return UniqueElement(new Relation(*e.relation()));
    }
    return {};
}

QDebug OSM::operator<<(QDebug debug, Element element)
{
    QDebugStateSaver saver(debug);
    // A way with id 42 is printed as Element(2,42), a null handle as Element(0,0).
    debug.nospace() << "Element(" << static_cast<int>(element.type()) << ',' << element.id() << ')';
    return debug;
}
