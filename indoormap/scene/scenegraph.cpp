#include "scenegraph.h"

#include <functional>

using namespace Vantrel;

SceneGraph::SceneGraph() = default;
SceneGraph::SceneGraph(SceneGraph &&) noexcept = default;
SceneGraph &SceneGraph::operator=(SceneGraph &&) noexcept = default;
SceneGraph::~SceneGraph() = default;

void SceneGraph::clear()
{
    m_items.clear();
    m_previousItems.clear();
    m_layerOffsets.clear();
    m_bgColor = QColor(Qt::color0);
    m_zoomLevel = 0;
    m_floorLevel = 0;
}

void SceneGraph::addItem(SceneGraphItem &&item)
{
    m_items.push_back(std::move(item));
}

void SceneGraph::zSort()
{
    std::stable_sort(m_items.begin(), m_items.end(), zOrderCompare);
    recomputeLayerIndex();
}

static uint64_t area(OSM::BoundingBox bbox)
{
    return static_cast<uint64_t>(bbox.width()) * static_cast<uint64_t>(bbox.height());
}

bool SceneGraph::zOrderCompare(const SceneGraphItem &lhs, const SceneGraphItem &rhs)
{
    if (lhs.level != rhs.level) {
        return lhs.level < rhs.level;
    }
    if (lhs.layer != rhs.layer) {
        return lhs.layer < rhs.layer;
    }
    const auto lhsZ = lhs.payload ? lhs.payload->z : 0;
    const auto rhsZ = rhs.payload ? rhs.payload->z : 0;
    if (lhsZ != rhsZ) {
        return lhsZ < rhsZ;
    }
    // large areas first, so that what lies on them stays visible
    return area(lhs.element.boundingBox()) > area(rhs.element.boundingBox());
}

void SceneGraph::beginSwap()
{
    std::swap(m_previousItems, m_items);
    m_items.clear();
    std::sort(m_previousItems.begin(), m_previousItems.end(), itemPoolCompare);
    m_layerOffsets.clear();
}

void SceneGraph::endSwap()
{
    m_previousItems.clear();
}

bool SceneGraph::itemPoolCompare(const SceneGraphItem &lhs, const SceneGraphItem &rhs)
{
    if (lhs.element.type() != rhs.element.type()) {
        return lhs.element.type() < rhs.element.type();
    }
    if (lhs.element.id() != rhs.element.id()) {
        return lhs.element.id() < rhs.element.id();
    }
    if (lhs.layerSelector.name() != rhs.layerSelector.name()) {
        return std::less<const char *>()(lhs.layerSelector.name(), rhs.layerSelector.name());
    }
    return lhs.level < rhs.level;
}

void SceneGraph::recomputeLayerIndex()
{
    m_layerOffsets.clear();
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= m_items.size(); ++i) {
        if (i == m_items.size() || m_items[i].level != m_items[begin].level || m_items[i].layer != m_items[begin].layer) {
            m_layerOffsets.emplace_back(begin, i);
            begin = i;
        }
    }
}
