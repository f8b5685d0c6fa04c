// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "scenegraphitem.h"
#include "vantrel_export.h"

#include <QColor>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel {

/** The styled scene of one floor: a flat list of items in drawing order, split into
 *  ranges of equal (level, layer).
 *
 *  A rebuild is bracketed by beginSwap() and endSwap(); in between, fetchItem() hands out
 *  the payloads of the previous build so their projected geometry survives.
 */
class VANTREL_EXPORT SceneGraph
{
public:
    using LayerOffset = std::pair<std::size_t, std::size_t>;
    using const_iterator = std::vector<SceneGraphItem>::const_iterator;

    SceneGraph();
    SceneGraph(SceneGraph &&) noexcept;
    SceneGraph &operator=(SceneGraph &&) noexcept;
    SceneGraph(const SceneGraph &) = delete;
    SceneGraph &operator=(const SceneGraph &) = delete;
    ~SceneGraph();

    /** Drops everything, including the item pool. */
    void clear();

    void addItem(SceneGraphItem &&item);
    /** Stable sort into drawing order, then recomputes the layer ranges. */
    void zSort();
    /** True if @p lhs is drawn before @p rhs. */
    [[nodiscard]] static bool zOrderCompare(const SceneGraphItem &lhs, const SceneGraphItem &rhs);

    /** Moves the current items into the pool for reuse by fetchItem(). */
    void beginSwap();
    /** Destroys what is left in the pool. */
    void endSwap();
    [[nodiscard]] static bool itemPoolCompare(const SceneGraphItem &lhs, const SceneGraphItem &rhs);

    /** A payload of type T of the previous build for the same element, level and style layer,
     *  or a new default one.
     */
    template <typename T>
    [[nodiscard]] std::unique_ptr<T> fetchItem(OSM::Element element, int level, LayerSelectorKey layerSelector)
    {
        const auto key = PoolKey::of(element, level, layerSelector);
        for (auto it = std::lower_bound(m_previousKeys.begin(), m_previousKeys.end(), key); it != m_previousKeys.end() && !(key < *it); ++it) {
            auto &item = m_previousItems[static_cast<std::size_t>(it - m_previousKeys.begin())];
            if (auto payload = dynamic_cast<T *>(item.payload.get())) {
                item.payload.release();
                return std::unique_ptr<T>(payload);
            }
        }
        return std::make_unique<T>();
    }

    [[nodiscard]] int zoomLevel() const { return m_zoomLevel; }
    void setZoomLevel(int zoom) { m_zoomLevel = zoom; }
    [[nodiscard]] int currentFloorLevel() const { return m_floorLevel; }
    void setCurrentFloorLevel(int level) { m_floorLevel = level; }
    [[nodiscard]] QColor backgroundColor() const { return m_bgColor; }
    void setBackgroundColor(const QColor &color) { m_bgColor = color; }

    [[nodiscard]] const std::vector<LayerOffset> &layerOffsets() const { return m_layerOffsets; }
    [[nodiscard]] const_iterator itemsBegin(LayerOffset layer) const { return m_items.begin() + static_cast<std::ptrdiff_t>(layer.first); }
    [[nodiscard]] const_iterator itemsEnd(LayerOffset layer) const { return m_items.begin() + static_cast<std::ptrdiff_t>(layer.second); }
    [[nodiscard]] const std::vector<SceneGraphItem> &items() const { return m_items; }

private:
    // itemPoolCompare() and zOrderCompare() as plain values, taken once per item rather than once per comparison
    struct PoolKey {
        int type;
        int64_t id;
        const char *layerSelector;
        int level;
        [[nodiscard]] static PoolKey of(OSM::Element element, int level, LayerSelectorKey layerSelector);
        bool operator<(const PoolKey &other) const;
    };
    struct DrawKey {
        int level;
        int layer;
        int z;
        uint64_t area;
        std::size_t index; ///< in the order added: equal keys keep it
        bool operator<(const DrawKey &other) const;
    };
    void recomputeLayerIndex();

    std::vector<SceneGraphItem> m_items;
    std::vector<PoolKey> m_itemKeys; ///< of m_items, in the same order
    std::vector<SceneGraphItem> m_previousItems;
    std::vector<PoolKey> m_previousKeys; ///< of m_previousItems, sorted
    std::vector<LayerOffset> m_layerOffsets;
    QColor m_bgColor;
    int m_zoomLevel = 0;
    int m_floorLevel = 0;
};

}
