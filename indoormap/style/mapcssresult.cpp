// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcssresult.h"
#include "mapcssdeclaration.h"
#include "mapcsswriter_p.h"

#include <algorithm>
#include <cmath>

using namespace Vantrel;

namespace Vantrel {
// Collects what matching rules contribute to an element, separately for each style layer.
// applyDeclarations() finds or activates the layer and sorts each declaration into its property,
// class or tag list, all kept ordered for binary search. Property declarations are borrowed
// pointers, so the style must outlive the result. clear() moves layers to a spare pool from which
// operator[] takes them back, so their allocated lists are reused.
class MapCSSResultLayerPrivate
{
public:
    // Ordered by property with at most one entry each; not owned.
    std::vector<const MapCSSDeclaration *> declarations;
    std::vector<ClassSelectorKey> classes;
    // Ordered by key with at most one entry each.
    std::vector<OSM::Tag> tags;
    LayerSelectorKey layer;
    // Union of the MapCSSPropertyFlag bits of the declarations added since the last clear().
    int flags = 0;
};

class MapCSSResultPrivate
{
public:
    std::vector<MapCSSResultLayer> results;
    // Entries must be empty, since the const operator[] hands one out as the empty layer.
    std::vector<MapCSSResultLayer> inactivePool;
};
}

MapCSSResultLayer::MapCSSResultLayer()
    : d(std::make_unique<MapCSSResultLayerPrivate>())
{
}

// A moved-from layer has a null d and may only be assigned to or destroyed.
MapCSSResultLayer::MapCSSResultLayer(MapCSSResultLayer &&) noexcept = default;
MapCSSResultLayer &MapCSSResultLayer::operator=(MapCSSResultLayer &&) noexcept = default;
MapCSSResultLayer::~MapCSSResultLayer() = default;

void MapCSSResultLayer::clear()
{
    d->declarations.clear();
    d->classes.clear();
    d->tags.clear();
    d->layer = {};
    d->flags = 0;
}

bool MapCSSResultLayer::hasAreaProperties() const
{
    // Flags combine as bits: 5 is AreaProperty and LabelProperty, so this test succeeds while the
    // one for LineProperty (2) fails.
    return d->flags & AreaProperty;
}

bool MapCSSResultLayer::hasLineProperties() const
{
    return d->flags & LineProperty;
}

bool MapCSSResultLayer::hasLabelProperties() const
{
    return d->flags & LabelProperty;
}

bool MapCSSResultLayer::hasExtrudeProperties() const
{
    return d->flags & ExtrudeProperty;
}

namespace {
// Returns the match or, failing that, the place to insert, so callers must still compare the
// property. A template serves both const and mutable lists.
template <typename Declarations>
auto findDeclaration(Declarations &declarations, MapCSSProperty property)
{
    return std::lower_bound(declarations.begin(), declarations.end(), property, [](const MapCSSDeclaration *decl, MapCSSProperty prop) {
        return decl->property() < prop;
    });
}
}

const MapCSSDeclaration *MapCSSResultLayer::declaration(MapCSSProperty property) const
{
    const auto it = findDeclaration(d->declarations, property);
    return it != d->declarations.end() && (*it)->property() == property ? *it : nullptr;
}

const std::vector<const MapCSSDeclaration *> &MapCSSResultLayer::declarations() const
{
    return d->declarations;
}

bool MapCSSResultLayer::hasClass(ClassSelectorKey cls) const
{
    return std::binary_search(d->classes.begin(), d->classes.end(), cls);
}

const std::vector<ClassSelectorKey> &MapCSSResultLayer::classes() const
{
    return d->classes;
}

LayerSelectorKey MapCSSResultLayer::layerSelector() const
{
    return d->layer;
}

QByteArray MapCSSResultLayer::tagValue(OSM::TagKey key) const
{
    // Tags are ordered by key, so a bare key can be searched for without building a tag.
    const auto it = std::lower_bound(d->tags.begin(), d->tags.end(), key);
    return it != d->tags.end() && it->key == key ? it->value : QByteArray();
}

const std::vector<OSM::Tag> &MapCSSResultLayer::tags() const
{
    return d->tags;
}

// A later declaration replaces an earlier one of the same property, so the order in which rules
// are applied decides the winner.
void MapCSSResultLayer::addDeclaration(const MapCSSDeclaration *declaration)
{
    const auto it = findDeclaration(d->declarations, declaration->property());
    if (it != d->declarations.end() && (*it)->property() == declaration->property()) {
        *it = declaration;
    } else {
        d->declarations.insert(it, declaration);
    }
    // Bits are only added here; clear() is what removes them.
    d->flags |= declaration->propertyFlags();
}

void MapCSSResultLayer::addClass(ClassSelectorKey cls)
{
    const auto it = std::lower_bound(d->classes.begin(), d->classes.end(), cls);
    // A class that is already present is left alone, which keeps the list free of duplicates.
    if (it == d->classes.end() || !(*it == cls)) {
        d->classes.insert(it, cls);
    }
}

void MapCSSResultLayer::setTag(OSM::Tag &&tag)
{
    const auto it = std::lower_bound(d->tags.begin(), d->tags.end(), tag);
    if (it != d->tags.end() && it->key == tag.key) {
        it->value = std::move(tag.value);
    } else {
        d->tags.insert(it, std::move(tag));
    }
}

MapCSSResult::MapCSSResult()
    : d(std::make_unique<MapCSSResultPrivate>())
{
}

MapCSSResult::MapCSSResult(MapCSSResult &&) noexcept = default;
MapCSSResult &MapCSSResult::operator=(MapCSSResult &&) noexcept = default;
MapCSSResult::~MapCSSResult() = default;

void MapCSSResult::clear()
{
    for (auto &layer : d->results) {
        // Emptied before it enters the pool, because a pooled layer may be read as the empty layer
        // or activated again.
        layer.clear();
        d->inactivePool.push_back(std::move(layer));
    }
    // The entries left behind are moved-from shells without data and must not stay visible through
    // results().
    d->results.clear();
}

const std::vector<MapCSSResultLayer> &MapCSSResult::results() const
{
    return d->results;
}

// The reference holds only until another layer is activated, as growing the list can move the
// layers.
MapCSSResultLayer &MapCSSResult::operator[](LayerSelectorKey layer)
{
    const auto it = std::find_if(d->results.begin(), d->results.end(), [layer](const auto &l) {
        return l.layerSelector() == layer;
    });
    if (it != d->results.end()) {
        return *it;
    }
    if (d->inactivePool.empty()) {
        d->results.emplace_back();
    } else {
        d->results.push_back(std::move(d->inactivePool.back()));
        d->inactivePool.pop_back();
    }
    // A new or pooled layer still has the default key; without this the next lookup would miss it
    // and activate a duplicate.
    d->results.back().d->layer = layer;
    return d->results.back();
}

const MapCSSResultLayer &MapCSSResult::operator[](LayerSelectorKey layer) const
{
    const auto it = std::find_if(d->results.begin(), d->results.end(), [layer](const auto &l) {
        return l.layerSelector() == layer;
    });
    if (it != d->results.end()) {
        return *it;
    }
    // Constness covers the pointer d but not the pool behind it, so a spare layer can be created
    // here. Its layerSelector() is the default key, not the requested one.
    if (d->inactivePool.empty()) {
        d->inactivePool.emplace_back();
    }
    return d->inactivePool.back();
}

void MapCSSResult::applyDeclarations(LayerSelectorKey layerKey, const std::vector<std::unique_ptr<MapCSSDeclaration>> &declarations)
{
    // This activates the layer even if the list of declarations is empty.
    auto &layer = (*this)[layerKey];
    for (const auto &decl : declarations) {
        switch (decl->type()) {
        case MapCSSDeclaration::ClassDeclaration:
            layer.addClass(decl->classSelectorKey());
            break;
        case MapCSSDeclaration::TagDeclaration:
            // A NaN double value marks a declaration without a number, whose string is used
            // instead; numbers are turned into text by the writer.
            layer.setTag(
                OSM::Tag{decl->tagKey(), std::isnan(decl->doubleValue()) ? decl->stringValue().toUtf8() : MapCSSWriter::number(decl->doubleValue())});
            break;
        case MapCSSDeclaration::PropertyDeclaration:
            layer.addDeclaration(decl.get());
            break;
        }
    }
}
