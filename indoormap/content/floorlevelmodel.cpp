// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "floorlevelmodel.h"

#include <indoormap/loader/mapdata.h>

#include <algorithm>

using namespace Vantrel;

// Lists the full floors of a map as rows and answers questions about the floor above, the floor
// below and floor names. setMapData() refills the list inside a model reset, whose end signal is
// passed on as contentChanged. The lookups search the rows by numeric level, and those for
// neighbouring floors rely on the highest floor coming first.
FloorLevelModel::FloorLevelModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(this, &QAbstractItemModel::modelReset, this, &FloorLevelModel::contentChanged);
}

FloorLevelModel::~FloorLevelModel() = default;

void FloorLevelModel::setMapData(MapData *data)
{
    beginResetModel();
    m_levels.clear();
    if (data) {
        // Rows take over the order of levelMap(); the above and below lookups depend on it being
        // descending.
        for (const auto &[level, elements] : data->levelMap()) {
            if (level.isFullLevel()) {
                m_levels.push_back(level);
            }
        }
    }
    endResetModel();
}

int FloorLevelModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent gets no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_levels.size());
}

QVariant FloorLevelModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto &level = m_levels[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return level.name();
    case Qt::UserRole:
        return QVariant::fromValue(level);
    default:
        return {};
    }
}

bool FloorLevelModel::hasFloorLevels() const
{
    return rowCount() > 1;
}

std::vector<MapLevel>::const_iterator FloorLevelModel::find(int level) const
{
    return std::find_if(m_levels.begin(), m_levels.end(), [level](const MapLevel &l) {
        return l.numericLevel() == level;
    });
}

int FloorLevelModel::rowForLevel(int level) const
{
    const auto it = find(level);
    return it == m_levels.end() ? -1 : static_cast<int>(std::distance(m_levels.begin(), it));
}

int FloorLevelModel::levelForRow(int row) const
{
    // callers pass valid rows; anything else reads as the ground floor rather than out of bounds
    if (row < 0 || row >= rowCount()) {
        return 0;
    }
    return m_levels[static_cast<std::size_t>(row)].numericLevel();
}

bool FloorLevelModel::hasFloorLevelBelow(int level) const
{
    // Compares with the last row only, so a level that has no row also yields true.
    return !m_levels.empty() && m_levels.back().numericLevel() != level;
}

int FloorLevelModel::floorLevelBelow(int level) const
{
    const auto it = find(level);
    // With rows 20, 10, 0 the level below 10 is 0; nothing follows the last row, which also gives
    // 0.
    return it == m_levels.end() || std::next(it) == m_levels.end() ? 0 : std::next(it)->numericLevel();
}

bool FloorLevelModel::hasFloorLevelAbove(int level) const
{
    return !m_levels.empty() && m_levels.front().numericLevel() != level;
}

int FloorLevelModel::floorLevelAbove(int level) const
{
    if (m_levels.size() < 2) {
        return 0;
    }
    // Starts at the second row, so std::prev() has a row to step to. With rows 20, 10, 0 level 10
    // is found at row 1 and gives 20, while 20 is not found and gives 0.
    const auto it = std::find_if(std::next(m_levels.begin()), m_levels.end(), [level](const MapLevel &l) {
        return l.numericLevel() == level;
    });
    return it == m_levels.end() ? 0 : std::prev(it)->numericLevel();
}

bool FloorLevelModel::hasName(int level) const
{
    const auto it = find(level);
    return it != m_levels.end() && it->hasName();
}

QString FloorLevelModel::name(int level) const
{
    const auto it = find(level);
    return it == m_levels.end() ? QString() : it->name();
}
