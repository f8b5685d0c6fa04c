// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <indoormap/loader/mapdata.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <vector>

namespace Vantrel {

/** Puts rental stations and free-floating rental vehicles of a location query onto the map.
 *  Each source row becomes one synthetic node; a bike-sharing station that matches a station node
 *  of the map replaces that node by an enriched copy.
 */
class LocationQueryOverlayProxyModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Vantrel::MapData mapData READ mapData WRITE setMapData NOTIFY mapDataChanged)
    Q_PROPERTY(QObject *sourceModel READ sourceModel WRITE setSourceModel NOTIFY sourceModelChanged)

public:
    enum Role {
        ElementRole = Qt::UserRole,
        LevelRole,
        HiddenElementRole,
    };
    Q_ENUM(Role)

    explicit LocationQueryOverlayProxyModel(QObject *parent = nullptr);
    ~LocationQueryOverlayProxyModel() override;

    [[nodiscard]] MapData mapData() const;
    void setMapData(const MapData &data);
    [[nodiscard]] QObject *sourceModel() const;
    void setSourceModel(QObject *sourceModel);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void mapDataChanged();
    void sourceModelChanged();

private:
    struct Info {
        std::unique_ptr<OSM::Node> overlayNode;
        OSM::Element sourceElement;
    };

    void initialize();
    [[nodiscard]] Info nodeForRow(int row) const;

    MapData m_data;
    QPointer<QAbstractItemModel> m_sourceModel;
    std::vector<Info> m_nodes;

    struct {
        OSM::TagKey name;
        OSM::TagKey amenity;
        OSM::TagKey capacity;
        OSM::TagKey realtimeAvailable;
        OSM::TagKey network;
        OSM::TagKey mxoid;
        OSM::TagKey remainingRange;
        OSM::TagKey vehicle;
        OSM::TagKey addr_street;
        OSM::TagKey addr_city;
        OSM::TagKey addr_postcode;
    } m_tagKeys;
    std::array<OSM::TagKey, 5> m_realtimeAvailableTagKeys;
};

}
