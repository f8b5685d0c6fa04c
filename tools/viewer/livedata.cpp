// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "livedata.h"

#include <locationqueryoverlayproxymodel.h>
#include <realtimeequipmentmodel.h>

#include <ambrel/equipmentstatusmodel.h>
#include <ambrel/gbfslocationmodel.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRectF>

namespace {
// Turns a rental feed and an equipment feed into overlay models for the map, each pair built only
// when its URL is not empty. The constructor attaches an overlay to its feed model, and setUp
// connects the status signal before it sets the URL, so that no change is missed. setMapData hands
// the map and its bounding box to whichever pairs exist, and updateReady announces once that no
// feed is still pending.
template <typename Model>
void setUp(Model &model, const QUrl &url, LiveData *live, void (LiveData::*update)())
{
    // the models log their failures themselves
    QObject::connect(&model, &Model::statusChanged, live, update);
    model.setUserAgent(QCoreApplication::applicationName().toUtf8());
    model.setUrl(url);
}
}

LiveData::LiveData(const QUrl &gbfs, const QUrl &equipment, QObject *parent)
    : QObject(parent)
{
    if (!gbfs.isEmpty()) {
        m_gbfs = std::make_unique<Ambrel::GbfsLocationModel>();
        m_locations = std::make_unique<Vantrel::LocationQueryOverlayProxyModel>();
        m_locations->setSourceModel(m_gbfs.get());
        setUp(*m_gbfs, gbfs, this, &LiveData::updateReady);
    }
    if (!equipment.isEmpty()) {
        m_equipmentStatus = std::make_unique<Ambrel::EquipmentStatusModel>();
        m_equipment = std::make_unique<Vantrel::RealtimeEquipmentModel>();
        m_equipment->setRealtimeModel(m_equipmentStatus.get());
        setUp(*m_equipmentStatus, equipment, this, &LiveData::updateReady);
    }
}

// the overlays go before the feeds they read
LiveData::~LiveData()
{
    m_locations.reset();
    m_equipment.reset();
}

QVariantList LiveData::overlaySources() const
{
    QVariantList sources;
    if (m_locations) {
        // Stored as a plain QObject pointer. The models stay owned by this object, so the list
        // must not be used after it is gone.
        sources.push_back(QVariant::fromValue<QObject *>(m_locations.get()));
    }
    if (m_equipment) {
        sources.push_back(QVariant::fromValue<QObject *>(m_equipment.get()));
    }
    return sources;
}

Vantrel::MapData LiveData::mapData() const
{
    return m_data;
}

void LiveData::setMapData(const Vantrel::MapData &data)
{
    m_data = data;
    const auto bbox = data.boundingBox();
    // Longitude is x and latitude is y, both in degrees, with the rectangle starting at the
    // south-western corner. An empty map passes a null rectangle on instead.
    const QRectF box(bbox.min.lonF(), bbox.min.latF(), bbox.max.lonF() - bbox.min.lonF(), bbox.max.latF() - bbox.min.latF());
    if (m_gbfs) {
        m_gbfs->setBoundingBox(data.isEmpty() ? QRectF() : box);
        m_locations->setMapData(data);
    }
    if (m_equipmentStatus) {
        m_equipmentStatus->setBoundingBox(data.isEmpty() ? QRectF() : box);
        m_equipment->setMapData(data);
    }
}

bool LiveData::isReady() const
{
    return m_ready;
}

void LiveData::updateReady()
{
    // Readiness is final: a feed that changes its status again later neither takes it back nor
    // sends the signal a second time.
    if (m_ready) {
        return;
    }
    const auto answered = [](const Ambrel::AbstractLocationModel *model) {
        // A feed that was not asked for counts as answered; otherwise a single feed could never
        // make this ready.
        return !model || model->status() == Ambrel::AbstractLocationModel::Ready || model->status() == Ambrel::AbstractLocationModel::Error;
    };
    const auto ready = answered(m_gbfs.get()) && answered(m_equipmentStatus.get());
    if (ready) {
        m_ready = true;
        Q_EMIT readyChanged();
    }
}

const Ambrel::AbstractLocationModel *LiveData::rentalFeed() const
{
    return m_gbfs.get();
}

const Ambrel::AbstractLocationModel *LiveData::equipmentFeed() const
{
    return m_equipmentStatus.get();
}

QUrl LiveData::feedUrl(const QString &value)
{
    // Text without a scheme is taken as a path relative to the current directory and never guessed
    // to be a host name. A web address therefore needs its http or https; "example/gbfs.json" is
    // accepted only if that file exists.
    const auto url = QUrl::fromUserInput(value, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (url.isLocalFile()) {
        return QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
    }
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ? url : QUrl();
}
