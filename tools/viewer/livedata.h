// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <indoormap/loader/mapdata.h>

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace Ambrel {
class AbstractLocationModel;
class EquipmentStatusModel;
class GbfsLocationModel;
}
namespace Vantrel {
class LocationQueryOverlayProxyModel;
class RealtimeEquipmentModel;
}

/** Live rental vehicles and elevator states from open data feeds, as overlays of the map. */
class LiveData : public QObject
{
    Q_OBJECT
    /** The overlay models for the map's overlaySources. */
    Q_PROPERTY(QVariantList overlaySources READ overlaySources CONSTANT)
    Q_PROPERTY(Vantrel::MapData mapData READ mapData WRITE setMapData)
    /** Every feed has loaded or failed, for scripted taps, screenshots and renders to wait for. */
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    /** Either URL may be empty, which leaves its overlay out. */
    LiveData(const QUrl &gbfs, const QUrl &equipment, QObject *parent = nullptr);
    ~LiveData() override;

    [[nodiscard]] QVariantList overlaySources() const;
    [[nodiscard]] Vantrel::MapData mapData() const;
    /** Also limits the feeds to what lies on the map. */
    void setMapData(const Vantrel::MapData &data);
    [[nodiscard]] bool isReady() const;
    /** The feeds, null when not asked for. */
    [[nodiscard]] const Ambrel::AbstractLocationModel *rentalFeed() const;
    [[nodiscard]] const Ambrel::AbstractLocationModel *equipmentFeed() const;

    /** A feed given on the command line: an existing file or directory, or an http(s) URL;
     *  empty when it is neither. */
    [[nodiscard]] static QUrl feedUrl(const QString &value);

Q_SIGNALS:
    void readyChanged();

private:
    void updateReady();

    bool m_ready = false;
    Vantrel::MapData m_data;
    std::unique_ptr<Ambrel::GbfsLocationModel> m_gbfs;
    std::unique_ptr<Ambrel::EquipmentStatusModel> m_equipmentStatus;
    std::unique_ptr<Vantrel::LocationQueryOverlayProxyModel> m_locations;
    std::unique_ptr<Vantrel::RealtimeEquipmentModel> m_equipment;
};
