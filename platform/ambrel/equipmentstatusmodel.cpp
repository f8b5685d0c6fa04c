// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "equipmentstatusmodel.h"
#include "feedjson_p.h"
#include "logging_p.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <utility>

using namespace Ambrel;

namespace {
// Reads a JSON list of elevators and escalators, turns the usable records into locations and
// replaces the model's rows with them. setUrl() resets the model and calls reload(), which starts
// one transfer. When that ends, the finished handler arms the single-shot timer, checks the list
// and publishes either new rows or an error. The timer calls reload() again, so refreshes follow
// one another, and a failed one leaves the existing rows in place.
constexpr int DefaultRefreshMs = 5 * 60 * 1000;

enum class Parsed { Ok, Skipped, Unknown };

// The state is tested before the position, so a record with state "UNKNOWN" and no coordinates
// counts as Unknown and not as broken. loc is written only when the result is Ok.
Parsed readFacility(const QJsonObject &obj, Location &loc)
{
    const auto id = FeedJson::identifier(obj.value(QLatin1String("equipmentnumber")));
    const auto type = obj.value(QLatin1String("type")).toString();
    const auto state = obj.value(QLatin1String("state")).toString();
    const auto lon = FeedJson::number(obj.value(QLatin1String("geocoordX")));
    const auto lat = FeedJson::number(obj.value(QLatin1String("geocoordY")));
    if (id.isEmpty() || (type != QLatin1String("ELEVATOR") && type != QLatin1String("ESCALATOR"))) {
        return Parsed::Skipped;
    }
    if (state != QLatin1String("ACTIVE") && state != QLatin1String("INACTIVE")) {
        return Parsed::Unknown;
    }
    if (!lat || !lon || !FeedJson::isValidCoordinate(*lat, *lon)) {
        return Parsed::Skipped;
    }
    Equipment equipment;
    equipment.setIdentifier(id);
    equipment.setType(type == QLatin1String("ELEVATOR") ? Equipment::Elevator : Equipment::Escalator);
    equipment.setDisruptionEffect(state == QLatin1String("INACTIVE") ? Equipment::NoService : Equipment::NormalService);
    equipment.setDescription(obj.value(QLatin1String("description")).toString());
    equipment.setStationIdentifier(FeedJson::identifier(obj.value(QLatin1String("stationnumber"))));
    loc.setType(Location::Type::Equipment);
    loc.setIdentifier(id);
    // The feed's X is the longitude and its Y the latitude, whereas the latitude goes first here.
    loc.setCoordinate(float(*lat), float(*lon));
    loc.setName(equipment.description());
    loc.setEquipment(equipment);
    return Parsed::Ok;
}
}

namespace Ambrel {
class EquipmentStatusModelPrivate
{
public:
    QUrl url;
    QTimer timer;
    QPointer<QNetworkReply> reply;
    // Count from an earlier list, kept so that the same number of bad records is not logged on
    // every refresh.
    qsizetype skipped = 0;
    int refreshInterval = DefaultRefreshMs;
};
}

EquipmentStatusModel::EquipmentStatusModel(QObject *parent)
    : AbstractLocationModel(QStringLiteral("facility-status-cache"), parent)
    , d(std::make_unique<EquipmentStatusModelPrivate>())
{
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, &EquipmentStatusModel::reload);
}

EquipmentStatusModel::~EquipmentStatusModel()
{
    // Runs while d still exists, because the finished handler reaches its state through it.
    abortTransfers();
}

QUrl EquipmentStatusModel::url() const
{
    return d->url;
}

void EquipmentStatusModel::setUrl(const QUrl &url)
{
    if (d->url == url) {
        return;
    }
    abortTransfers();
    d->timer.stop();
    d->url = url;
    d->skipped = 0;
    // A failed fetch keeps the existing rows, so rows of the old URL must go now or they would
    // appear to belong to the new one.
    setLocations({});
    setErrorMessage({});
    setStatus(url.isEmpty() ? Null : Loading);
    Q_EMIT urlChanged();
    reload();
}

int EquipmentStatusModel::refreshInterval() const
{
    return d->refreshInterval;
}

void EquipmentStatusModel::setRefreshInterval(int ms)
{
    // A timer that is already running keeps its delay; the new value counts from the next finished
    // reply.
    d->refreshInterval = ms;
}

void EquipmentStatusModel::reload()
{
    d->timer.stop();
    if (d->url.isEmpty() || d->reply) {
        return;
    }
    const auto scheme = d->url.scheme();
    // Returning from here leaves the timer stopped, so an unsupported URL is not retried by
    // itself.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && !d->url.isLocalFile()) {
        qCWarning(Log) << "facility status: unsupported URL scheme:" << scheme;
        setErrorMessage(QStringLiteral("unsupported URL scheme"));
        setStatus(Error);
        return;
    }
    d->reply = get(d->url);
    connect(d->reply, &QNetworkReply::finished, this, [this, reply = d->reply.data()]() {
        reply->deleteLater();
        d->reply.clear();
        // Armed before the reply is examined, so that a failed fetch is retried as well. An
        // interval of 0 becomes the minimum.
        d->timer.start(std::max(d->refreshInterval, minimumRefreshInterval()));

        QString error;
        const auto json = readReply(reply, error);
        std::optional<QJsonDocument> doc;
        if (error.isEmpty()) {
            doc = FeedJson::parse(json, error);
        }
        // After this check an empty error guarantees that doc holds an array, which the code below
        // relies on when it dereferences doc.
        if (doc && !doc->isArray()) {
            error = QStringLiteral("not a list of facilities");
        }
        QList<Location> locations;
        if (error.isEmpty()) {
            const auto list = doc->array();
            qsizetype skipped = 0;
            for (const auto &entry : list) {
                Location loc;
                const auto parsed = readFacility(entry.toObject(), loc);
                if (parsed == Parsed::Ok) {
                    locations.push_back(std::move(loc));
                } else if (parsed == Parsed::Skipped) {
                    // Unknown records are not counted: two broken records and one of unknown state
                    // (2 of 3) are accepted with no rows, while three broken ones (3 of 3) are an
                    // error.
                    ++skipped;
                }
            }
            // a list of nothing but broken records is a broken list, not an empty station
            if (!list.isEmpty() && skipped == list.size()) {
                error = QStringLiteral("no valid facility in the list");
            } else if (std::exchange(d->skipped, skipped) != skipped && skipped > 0) {
                qCInfo(Log) << "facility status: skipped records without number, known type or valid position:" << skipped;
            }
        }
        if (!error.isEmpty()) {
            qCWarning(Log).noquote() << "facility status failed, keeping the previous data:" << error << displayUrl(reply->url());
            setErrorMessage(error);
            setStatus(Error);
            return;
        }
        setErrorMessage({});
        setLocations(std::move(locations));
        setStatus(Ready);
    });
}
