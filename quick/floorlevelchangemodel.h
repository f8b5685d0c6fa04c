// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "osmelement.h"

#include <indoormap/content/floorlevelmodel.h>
#include <indoormap/loader/level.h>
#include <osm/element.h>

#include <QAbstractListModel>
#include <QPointer>

#include <vector>

namespace Vantrel {

/** The floors an elevator or a staircase connects, highest first, for a floor change choice. */
class FloorLevelChangeModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int currentFloorLevel READ currentFloorLevel WRITE setCurrentFloorLevel NOTIFY contentChanged)
    Q_PROPERTY(Vantrel::FloorLevelModel *floorLevelModel READ floorLevelModel WRITE setFloorLevelModel NOTIFY contentChanged)
    Q_PROPERTY(Vantrel::OSMElement element READ element WRITE setElement NOTIFY contentChanged)
    Q_PROPERTY(bool hasSingleLevelChange READ hasSingleLevelChange NOTIFY contentChanged)
    Q_PROPERTY(int destinationLevel READ destinationLevel NOTIFY contentChanged)
    Q_PROPERTY(QString destinationLevelName READ destinationLevelName NOTIFY contentChanged)
    Q_PROPERTY(bool hasMultipleLevelChanges READ hasMultipleLevelChanges NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
public:
    // Starting at Qt::UserRole keeps these values clear of Qt's own roles. CurrentFloorRole is
    // Qt::UserRole + 1, so inserting a role above it shifts its number.
    enum Role {
        FloorLevelRole = Qt::UserRole,
        CurrentFloorRole,
    };

    explicit FloorLevelChangeModel(QObject *parent = nullptr);
    ~FloorLevelChangeModel() override;

    [[nodiscard]] int currentFloorLevel() const;
    void setCurrentFloorLevel(int level);
    [[nodiscard]] FloorLevelModel *floorLevelModel() const;
    /** Only elements set afterwards are restricted to the floors of @p model. */
    void setFloorLevelModel(FloorLevelModel *model);
    // QML sees the element wrapped as an OSMElement, while the member keeps the plain
    // OSM::Element.
    [[nodiscard]] OSMElement element() const;
    void setElement(const OSMElement &element);

    [[nodiscard]] bool hasSingleLevelChange() const;
    [[nodiscard]] int destinationLevel() const;
    [[nodiscard]] QString destinationLevelName() const;
    [[nodiscard]] bool hasMultipleLevelChanges() const;
    /** Logs a warning for an element that is neither an elevator nor a staircase. */
    [[nodiscard]] QString title() const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    // Unlike in the base class, the role has no default here, so a call through this type has to
    // name one.
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // Notify signal of every property above, so a single emission makes QML bindings read all of
    // them again.
    void contentChanged();

private:
    void computeLevels();
    void appendLevel(int level);
    [[nodiscard]] const MapLevel *destination() const;

    int m_currentFloorLevel = 0;
    // Not owned: the QPointer turns null when the model is destroyed elsewhere, so test it before
    // use.
    QPointer<FloorLevelModel> m_floorLevelModel;
    OSM::Element m_element;
    // Holds the levels by value. Appending can reallocate the vector, so a pointer to an entry
    // must not be kept across a change.
    std::vector<MapLevel> m_levels;
};

}
