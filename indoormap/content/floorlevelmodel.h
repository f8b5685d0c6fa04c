// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <indoormap/loader/level.h>

#include <QAbstractListModel>

#include <vector>

namespace Vantrel {

class MapData;

/** The selectable floors of a loaded map, highest first. Levels between floors are left out. */
class VANTREL_EXPORT FloorLevelModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool hasFloorLevels READ hasFloorLevels NOTIFY contentChanged)
public:
    explicit FloorLevelModel(QObject *parent = nullptr);
    ~FloorLevelModel() override;

    /** Copies the full levels of @p data; null empties the model. */
    void setMapData(MapData *data);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    /** A single floor counts as none: there is nothing to choose from. */
    [[nodiscard]] bool hasFloorLevels() const;

    [[nodiscard]] Q_INVOKABLE int rowForLevel(int level) const;
    /** @p row must be a valid row. */
    [[nodiscard]] Q_INVOKABLE int levelForRow(int row) const;
    [[nodiscard]] Q_INVOKABLE bool hasFloorLevelBelow(int level) const;
    /** 0 when @p level is no row or the lowest one; ask hasFloorLevelBelow() first. */
    [[nodiscard]] Q_INVOKABLE int floorLevelBelow(int level) const;
    [[nodiscard]] Q_INVOKABLE bool hasFloorLevelAbove(int level) const;
    /** 0 when @p level is no row or the highest one; ask hasFloorLevelAbove() first. */
    [[nodiscard]] Q_INVOKABLE int floorLevelAbove(int level) const;
    [[nodiscard]] Q_INVOKABLE bool hasName(int level) const;
    [[nodiscard]] Q_INVOKABLE QString name(int level) const;

Q_SIGNALS:
    void contentChanged();

private:
    [[nodiscard]] std::vector<MapLevel>::const_iterator find(int level) const;

    std::vector<MapLevel> m_levels;
};

}
