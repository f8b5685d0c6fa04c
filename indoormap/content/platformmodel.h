// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include "platform.h"

#include <indoormap/loader/mapdata.h>

#include <QAbstractItemModel>

#include <memory>

namespace Vantrel {

// Offers the platforms of a map to views and QML. Map and requested platforms can be set in any
// order; the matching rows are worked out later, from the event loop, and announced by
// platformIndexChanged. The request and its result are separate: arrivalPlatform is what was asked
// for, arrivalPlatformRow is where it was found.
class PlatformModelPrivate;

/** The platforms of the loaded station, with their sections as child rows.
 *  Marks the arrival and departure platform on the map through label elements.
 */
class VANTREL_EXPORT PlatformModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(Vantrel::MapData mapData READ mapData WRITE setMapData NOTIFY mapDataChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY mapDataChanged)
    Q_PROPERTY(int arrivalPlatformRow READ arrivalPlatformRow NOTIFY platformIndexChanged)
    Q_PROPERTY(int departurePlatformRow READ departurePlatformRow NOTIFY platformIndexChanged)
    Q_PROPERTY(Vantrel::Platform arrivalPlatform READ arrivalPlatform WRITE setArrivalPlatform NOTIFY arrivalPlatformChanged)
    Q_PROPERTY(Vantrel::Platform departurePlatform READ departurePlatform WRITE setDeparturePlatform NOTIFY departurePlatformChanged)

public:
    explicit PlatformModel(QObject *parent = nullptr);
    ~PlatformModel() override;

    // Coordinate, element and level are answered for platforms and sections alike. The other four
    // apply to platform rows only and give an invalid QVariant for a section.
    enum Role {
        CoordinateRole = Qt::UserRole,
        ElementRole,
        LevelRole,
        TransportModeRole,
        LinesRole,
        ArrivalPlatformRole,
        DeparturePlatformRole,
    };
    Q_ENUM(Role)

    [[nodiscard]] MapData mapData() const;
    void setMapData(const MapData &data);

    // Also true for a loaded map in which no platform was found.
    [[nodiscard]] bool isEmpty() const;
    // -1 if nothing matches or the matching for a new map has not run yet.
    [[nodiscard]] int arrivalPlatformRow() const;
    [[nodiscard]] int departurePlatformRow() const;

    [[nodiscard]] Platform arrivalPlatform() const;
    void setArrivalPlatform(const Platform &platform);
    [[nodiscard]] Platform departurePlatform() const;
    void setDeparturePlatform(const Platform &platform);

    /** @p name may carry sections, as in "12 A-C". */
    Q_INVOKABLE void setArrivalPlatform(const QString &name, Vantrel::Platform::Mode mode);
    Q_INVOKABLE void setDeparturePlatform(const QString &name, Vantrel::Platform::Mode mode);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex &child) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void mapDataChanged();
    // Emitted on a change of map and after each matching run, even if both rows stay the same.
    void platformIndexChanged();
    void arrivalPlatformChanged();
    void departurePlatformChanged();

private:
    std::unique_ptr<PlatformModelPrivate> d;
};

}
