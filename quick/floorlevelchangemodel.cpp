// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "floorlevelchangemodel.h"

#include <indoormap/content/floorlevelmodel.h>

#include <lingra/lingra.h>

#include <QDebug>

#include <algorithm>

using namespace Vantrel;

namespace {

// Far more floors than any building has; larger counts are mapping errors that would
// otherwise fill the list with thousands of rows.
constexpr unsigned int MaxFloorCount = 1000;

// Used by title() to choose the text. Whether an element is accepted at all is decided by
// isLevelChanger().
bool isElevator(OSM::Element e)
{
    return e.tagValue("highway") == "elevator" || !e.tagValue("elevator").isEmpty() || e.tagValue("building:part") == "elevator"
        || e.tagValue("building") == "elevator" || e.tagValue("room") == "elevator" || e.tagValue("levelpart") == "elevator_platform";
}

bool isStaircase(OSM::Element e)
{
    return !e.tagValue("stairwell").isEmpty() || e.tagValue("stairs") == "yes" || e.tagValue("room") == "stairs";
}

// Decides whether setElement() computes levels. Any highway value passes, as does any elevator or
// stairwell tag, but stairs=yes counts only together with an indoor tag.
bool isLevelChanger(OSM::Element e)
{
    return !e.tagValue("highway").isEmpty() || !e.tagValue("elevator").isEmpty() || !e.tagValue("stairwell").isEmpty()
        || e.tagValue("building:part") == "elevator" || e.tagValue("building") == "elevator" || e.tagValue("room") == "elevator"
        || e.tagValue("levelpart") == "elevator_platform" || (!e.tagValue("indoor").isEmpty() && e.tagValue("stairs") == "yes")
        || e.tagValue("room") == "stairs";
}

// 0 for anything that is not a plain count, and for absurd counts (with a warning)
unsigned int floorCount(OSM::Element e, const char *key)
{
    const auto value = e.tagValue(key);
    if (value.isEmpty()) {
        return 0;
    }
    bool ok = false;
    // The conversion fails for values such as "-1", "2.5" or "3;4", which then count as 0 without
    // a warning.
    const auto n = value.toUInt(&ok);
    if (ok && n > MaxFloorCount) {
        qWarning().noquote().nospace() << "Ignoring implausible floor count: " << key << '=' << value << ' ' << e.url();
        return 0;
    }
    return ok ? n : 0;
}

}

FloorLevelChangeModel::FloorLevelChangeModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

FloorLevelChangeModel::~FloorLevelChangeModel() = default;

int FloorLevelChangeModel::currentFloorLevel() const
{
    return m_currentFloorLevel;
}

void FloorLevelChangeModel::setCurrentFloorLevel(int level)
{
    if (m_currentFloorLevel == level) {
        return;
    }
    m_currentFloorLevel = level;
    // A change can affect the isCurrentFloor value of two rows, the old and the new floor, so the
    // whole range is reported. An empty list has no last row to build the range from.
    if (!m_levels.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
    // The destination and the single change test depend on the current floor too, even though the
    // rows stay the same.
    Q_EMIT contentChanged();
}

FloorLevelModel *FloorLevelChangeModel::floorLevelModel() const
{
    return m_floorLevelModel;
}

void FloorLevelChangeModel::setFloorLevelModel(FloorLevelModel *model)
{
    if (m_floorLevelModel == model) {
        return;
    }
    if (m_floorLevelModel) {
        // Otherwise a reset of the previous model would still clear this one.
        disconnect(m_floorLevelModel, nullptr, this, nullptr);
    }
    // The floors are consulted only while computeLevels() runs, so this model must be set before
    // the element for the list to be limited to them.
    m_floorLevelModel = model;
    if (m_floorLevelModel) {
        // the levels came from the floors of the old map, and the element from its data set
        connect(m_floorLevelModel, &QAbstractItemModel::modelAboutToBeReset, this, [this]() {
            beginResetModel();
            m_element = {};
            m_levels.clear();
            endResetModel();
        });
    }
    Q_EMIT contentChanged();
}

OSMElement FloorLevelChangeModel::element() const
{
    return OSMElement(m_element);
}

void FloorLevelChangeModel::setElement(const OSMElement &element)
{
    if (m_element == element.element()) {
        return;
    }
    beginResetModel();
    // An element that is no level changer is still stored, but has no rows. The levels are
    // computed inside the reset, so appendLevel() needs no insert signals.
    m_element = element.element();
    m_levels.clear();
    if (!m_element.isNull() && isLevelChanger(m_element)) {
        computeLevels();
    }
    endResetModel();
    Q_EMIT contentChanged();
}

// Collects levels from three sources: the floors above ground, those below, and the level tags.
// They may overlap and come in any order, which the last two statements put right.
void FloorLevelChangeModel::computeLevels()
{
    if (const auto n = floorCount(m_element, "building:levels"); n > 0) {
        bool ok = false;
        const auto m = m_element.tagValue("building:min_level", "level").toUInt(&ok);
        // The count is an exclusive upper end, starting from 0 or from the lowest level if that is
        // a plain number: 4 levels with a minimum of 1 give 10, 20 and 30. A minimum at or above
        // the count gives none.
        for (auto l = ok ? m : 0u; l < n; ++l) {
            appendLevel(static_cast<int>(l) * 10);
        }
    }
    const auto u = static_cast<int>(floorCount(m_element, "building:levels:underground"));
    // Two underground floors give -20 and -10. Ground level is not added here.
    for (int l = -u; l < 0; ++l) {
        appendLevel(l * 10);
    }

    LevelParser::parse(m_element.tagValue("level", "repeat_on"), m_element, [this](int level, OSM::Element) {
        const MapLevel l(level);
        // Something between two floors is reached from both, so a level of 5 is replaced by the
        // full levels around it, 0 and 10.
        if (l.isFullLevel()) {
            appendLevel(level);
        } else {
            appendLevel(l.fullLevelBelow());
            appendLevel(l.fullLevelAbove());
        }
    });

    // std::unique only removes neighbouring duplicates, so sorting comes first. A repeated level
    // would otherwise break the tests for exactly two levels.
    std::sort(m_levels.begin(), m_levels.end());
    m_levels.erase(std::unique(m_levels.begin(), m_levels.end()), m_levels.end());
}

// Without a floor model each level is taken as it is. With one, only levels that are floors of the
// map are kept, and the model's own MapLevel is stored in place of a bare number: 4 building
// levels on a map with just the floors 0 and 10 leave two rows.
void FloorLevelChangeModel::appendLevel(int level)
{
    if (!m_floorLevelModel) {
        m_levels.emplace_back(level);
        return;
    }
    const auto row = m_floorLevelModel->rowForLevel(level);
    if (row >= 0) {
        m_levels.push_back(m_floorLevelModel->data(m_floorLevelModel->index(row), Qt::UserRole).value<MapLevel>());
    }
}

bool FloorLevelChangeModel::hasSingleLevelChange() const
{
    // True only if there are two floors and the user is on one of them, so that the other is the
    // one possible destination.
    return m_levels.size() == 2 && (m_levels[0].numericLevel() == m_currentFloorLevel || m_levels[1].numericLevel() == m_currentFloorLevel);
}

const MapLevel *FloorLevelChangeModel::destination() const
{
    if (m_levels.size() != 2) {
        return nullptr;
    }
    // If the current floor is neither of the two, this gives the lower one. The pointer leads into
    // m_levels and is valid only until the list changes.
    return m_levels[0].numericLevel() == m_currentFloorLevel ? &m_levels[1] : &m_levels[0];
}

int FloorLevelChangeModel::destinationLevel() const
{
    const auto level = destination();
    // 0 is also the number of a real floor, so it does not by itself tell that there is no
    // destination.
    return level ? level->numericLevel() : 0;
}

QString FloorLevelChangeModel::destinationLevelName() const
{
    const auto level = destination();
    return level ? level->name() : QString();
}

bool FloorLevelChangeModel::hasMultipleLevelChanges() const
{
    return m_levels.size() > 1;
}

QString FloorLevelChangeModel::title() const
{
    if (m_element.isNull()) {
        return {};
    }
    // The elevator test comes first, so an element tagged as both is called an elevator.
    if (isElevator(m_element)) {
        return Lingra::i18nd("vantrel", "Elevator").toString();
    }
    if (isStaircase(m_element)) {
        return Lingra::i18nd("vantrel", "Staircase").toString();
    }
    qWarning().noquote() << "Unknown floor level change element type:" << m_element.url();
    return {};
}

int FloorLevelChangeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_levels.size());
}

QVariant FloorLevelChangeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const auto &level = m_levels[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return level.name();
    case FloorLevelRole:
        return level.numericLevel();
    case CurrentFloorRole:
        return level.numericLevel() == m_currentFloorLevel;
    default:
        return {};
    }
}

QHash<int, QByteArray> FloorLevelChangeModel::roleNames() const
{
    // The base names are kept, so the level name remains available to QML as "display".
    auto names = QAbstractListModel::roleNames();
    names.insert(FloorLevelRole, "floorLevel");
    names.insert(CurrentFloorRole, "isCurrentFloor");
    return names;
}
