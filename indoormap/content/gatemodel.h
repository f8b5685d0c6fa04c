// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <indoormap/loader/mapdata.h>

#include <QAbstractListModel>

#include <memory>

namespace Vantrel {

class GateModelPrivate;

/** The departure gates of an airport, one row per gate name, marking arrival and departure gate on the map. */
class VANTREL_EXPORT GateModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(Vantrel::MapData mapData READ mapData WRITE setMapData NOTIFY mapDataChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY mapDataChanged)
    Q_PROPERTY(int arrivalGateRow READ arrivalGateRow NOTIFY gateIndexChanged)
    Q_PROPERTY(int departureGateRow READ departureGateRow NOTIFY gateIndexChanged)

public:
    explicit GateModel(QObject *parent = nullptr);
    ~GateModel() override;

    enum Role {
        CoordinateRole = Qt::UserRole,
        ElementRole,
        LevelRole,
        ArrivalGateRole,
        DepartureGateRole,
        HiddenElementRole,
    };
    Q_ENUM(Role)

    [[nodiscard]] MapData mapData() const;
    void setMapData(const MapData &data);

    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] int arrivalGateRow() const;
    [[nodiscard]] int departureGateRow() const;

    /** Matches @p name exactly against the gate names. */
    Q_INVOKABLE void setArrivalGate(const QString &name);
    Q_INVOKABLE void setDepartureGate(const QString &name);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void mapDataChanged();
    void gateIndexChanged();

private:
    std::unique_ptr<GateModelPrivate> d;
};

}
