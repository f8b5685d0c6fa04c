// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "scenegraph.h"

#include <functional>
#include <tuple>

using namespace Vantrel;

// Holds the items of a scene in drawing order and keeps those of the previous build as a pool
// sorted by key. A rebuild starts with beginSwap(), which turns the current items into the pool,
// then adds items, sorts them with zSort() and drops the remaining pool with endSwap(). Items and
// their pool keys sit in parallel vectors, so every change to one has to be mirrored in the other.
SceneGraph::SceneGraph() = default;
SceneGraph::SceneGraph(SceneGraph &&) noexcept = default;
SceneGraph &SceneGraph::operator=(SceneGraph &&) noexcept = default;
SceneGraph::~SceneGraph() = default;

void SceneGraph::clear()
{
    m_items.clear();
    m_itemKeys.clear();
    m_previousItems.clear();
    m_previousKeys.clear();
    m_layerOffsets.clear();
    m_bgColor = QColor(Qt::color0);
    m_zoomLevel = 0;
    m_floorLevel = 0;
}

void SceneGraph::addItem(SceneGraphItem &&item)
{
    // taken now: an overlay source may free its elements before the next build reuses the payloads
    m_itemKeys.push_back(PoolKey::of(item.element, item.level, item.layerSelector));
    m_items.push_back(std::move(item));
}

namespace {
uint64_t area(OSM::BoundingBox bbox)
{
    // Widening both sides first makes the multiplication run in 64 bits.
    return static_cast<uint64_t>(bbox.width()) * static_cast<uint64_t>(bbox.height());
}
}

void SceneGraph::zSort()
{
    std::vector<DrawKey> keys;
    keys.reserve(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto &item = m_items[i];
        // The index leads back to the item after sorting and breaks ties, so equal items keep the
        // order in which they were added.
        keys.push_back({item.level, item.layer, item.payload ? item.payload->z : 0, area(item.element.boundingBox()), i});
    }
    std::sort(keys.begin(), keys.end());
    std::vector<SceneGraphItem> sorted;
    sorted.reserve(m_items.size());
    std::vector<PoolKey> sortedKeys;
    sortedKeys.reserve(m_items.size());
    for (const auto &key : keys) {
        sorted.push_back(std::move(m_items[key.index]));
        sortedKeys.push_back(m_itemKeys[key.index]);
    }
    m_items = std::move(sorted);
    m_itemKeys = std::move(sortedKeys);
    // The offsets refer to positions in m_items, so they are valid only after the reordering.
    recomputeLayerIndex();
}

bool SceneGraph::zOrderCompare(const SceneGraphItem &lhs, const SceneGraphItem &rhs)
{
    const DrawKey l{lhs.level, lhs.layer, lhs.payload ? lhs.payload->z : 0, area(lhs.element.boundingBox()), 0};
    const DrawKey r{rhs.level, rhs.layer, rhs.payload ? rhs.payload->z : 0, area(rhs.element.boundingBox()), 0};
    return l < r;
}

bool SceneGraph::DrawKey::operator<(const DrawKey &other) const
{
    // large areas first, so that what lies on them stays visible
    return std::tie(level, layer, z, other.area, index) < std::tie(other.level, other.layer, other.z, area, other.index);
}

void SceneGraph::beginSwap()
{
    std::swap(m_previousItems, m_items);
    m_items.clear();
    std::vector<std::pair<PoolKey, std::size_t>> keys;
    keys.reserve(m_previousItems.size());
    for (std::size_t i = 0; i < m_previousItems.size(); ++i) {
        // Uses the keys stored by addItem(), since the elements may be gone by now; m_itemKeys can
        // be cleared only after this loop.
        keys.emplace_back(m_itemKeys[i], i);
    }
    m_itemKeys.clear();
    std::sort(keys.begin(), keys.end(), [](const auto &lhs, const auto &rhs) {
        return lhs.first < rhs.first;
    });
    std::vector<SceneGraphItem> sorted;
    sorted.reserve(m_previousItems.size());
    m_previousKeys.clear();
    m_previousKeys.reserve(keys.size());
    for (const auto &[key, index] : keys) {
        sorted.push_back(std::move(m_previousItems[index]));
        m_previousKeys.push_back(key);
    }
    m_previousItems = std::move(sorted);
    m_layerOffsets.clear();
}

void SceneGraph::endSwap()
{
    m_previousItems.clear();
    m_previousKeys.clear();
}

bool SceneGraph::itemPoolCompare(const SceneGraphItem &lhs, const SceneGraphItem &rhs)
{
    // Reads type and id from the elements themselves, so both must still be alive.
    return PoolKey::of(lhs.element, lhs.level, lhs.layerSelector) < PoolKey::of(rhs.element, rhs.level, rhs.layerSelector);
}

SceneGraph::PoolKey SceneGraph::PoolKey::of(OSM::Element element, int level, LayerSelectorKey layerSelector)
{
    return {static_cast<int>(element.type()), element.id(), layerSelector.name(), level};
}

bool SceneGraph::PoolKey::operator<(const PoolKey &other) const
{
    if (type != other.type) {
        return type < other.type;
    }
    if (id != other.id) {
        return id < other.id;
    }
    if (layerSelector != other.layerSelector) {
        // std::less gives a total order even for pointers, which the built-in comparison does not
        // guarantee.
        return std::less<>()(layerSelector, other.layerSelector);
    }
    return level < other.level;
}

void SceneGraph::recomputeLayerIndex()
{
    m_layerOffsets.clear();
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= m_items.size(); ++i) {
        // Running i up to the size closes the last run, and testing that first avoids reading past
        // the end. Level and layer pairs (0,0), (0,0), (0,1), (1,1) give the half-open ranges
        // (0,2), (2,3), (3,4); no items give none.
        if (i == m_items.size() || m_items[i].level != m_items[begin].level || m_items[i].layer != m_items[begin].layer) {
            m_layerOffsets.emplace_back(begin, i);
            begin = i;
        }
    }
}
