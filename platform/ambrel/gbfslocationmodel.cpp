// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "gbfslocationmodel.h"
#include "feedjson_p.h"
#include "logging_p.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <array>
#include <utility>

using namespace Ambrel;

namespace {
// Loads a GBFS vehicle sharing system and merges its feeds into one list of station and vehicle
// rows. start() finds the feed URLs, in a directory of files or through a discovery document, and
// fetch() requests them. feedFinished() has apply() parse a reply into the tables of the private
// class, arms that feed's timer and calls rebuild(), which joins the tables into rows. From then
// on the feeds refresh independently, and one that fails leaves its table as it was. No rows are
// built until every feed with a URL has been tried once.
enum FeedId { SystemInformation, StationInformation, StationStatus, VehicleTypes, VehicleStatus, FeedCount };
// Must stay in the order of FeedId: the enum value indexes this array, and discovery uses the
// position of a matching name as the feed id.
constexpr std::array<const char *, FeedCount> FeedNames{"system_information", "station_information", "station_status", "vehicle_types",
                                                        "vehicle_status"};
// what 2.x calls the vehicle status feed
constexpr const char *LegacyVehicleFeedName = "free_bike_status";
// the formats recommend this when a feed does not say
constexpr qint64 DefaultTtlSeconds = 60;

// State of one feed between refreshes. An empty url means that the system does not offer the feed;
// fetch() and firstRoundDone() then pass over it.
struct Feed {
    QString name; // as the system calls it, for messages
    QUrl url;
    QTimer timer;
    QPointer<QNetworkReply> reply;
    QString error;
    qint64 ttl = DefaultTtlSeconds;
    qsizetype skipped = 0;
    // Set by the first reply, good or bad, and reset only by clear(), so that a broken feed cannot
    // hold back the first round forever.
    bool attempted = false;
};

struct StationInfo {
    QString id;
    QString name;
    QString address;
    QString postCode;
    QString city;
    double latitude = 0.0;
    double longitude = 0.0;
    // -1 stands for a capacity that is missing or not a usable count.
    int capacity = -1;
};

struct StationStatusRecord {
    // Type ids are kept as sent and are resolved only in rebuild(), because the vehicle types feed
    // may arrive after this one.
    QList<std::pair<QString, int>> byType;
    int available = 0;
    bool renting = true;
};

struct VehicleRecord {
    QString id;
    QString typeId;
    double latitude = 0.0;
    double longitude = 0.0;
    int range = -1;
};

// The propulsion matters only for bicycles: "bicycle" with "electric_assist" gives Pedelec, with
// "human" Bicycle. The prefix test covers "scooter" as well as longer forms such as
// "scooter_standing". Anything unlisted, including an empty form factor, is Unknown.
RentalVehicle::VehicleType vehicleType(const QString &formFactor, const QString &propulsion)
{
    if (formFactor == QLatin1String("bicycle") || formFactor == QLatin1String("cargo_bicycle")) {
        return propulsion == QLatin1String("electric_assist") || propulsion == QLatin1String("electric") ? RentalVehicle::Pedelec
                                                                                                         : RentalVehicle::Bicycle;
    }
    if (formFactor.startsWith(QLatin1String("scooter"))) {
        return RentalVehicle::ElectricKickScooter;
    }
    if (formFactor == QLatin1String("moped")) {
        return RentalVehicle::ElectricMoped;
    }
    if (formFactor == QLatin1String("car")) {
        return RentalVehicle::Car;
    }
    return RentalVehicle::Unknown;
}

// Local files are accepted only if fromNetwork is false, so a discovery document loaded over the
// network cannot point the model at files on this machine.
bool isAllowedScheme(const QUrl &url, bool fromNetwork)
{
    const auto scheme = url.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || (!fromNetwork && url.isLocalFile());
}

/** The "data" object of a feed and its ttl, or false with @p error set. */
bool readFeed(const QByteArray &json, QJsonObject &data, qint64 &ttl, QString &error)
{
    const auto doc = FeedJson::parse(json, error);
    if (!doc) {
        return false;
    }
    const auto root = doc->object();
    if (!root.value(QLatin1String("data")).isObject()) {
        error = QStringLiteral("no data object");
        return false;
    }
    data = root.value(QLatin1String("data")).toObject();
    const auto t = root.value(QLatin1String("ttl"));
    // The cap is applied before the cast, because converting a double beyond the range of qint64
    // is undefined. A ttl of 300 stays 300 and 0 stays 0, while a negative, missing or non-numeric
    // one becomes 60.
    ttl = t.isDouble() && t.toDouble() >= 0.0 ? qint64(std::min(t.toDouble(), 1e12)) : DefaultTtlSeconds;
    return true;
}

// The fallback applies to absent values and to types other than boolean and number, so the string
// "false" also yields the fallback.
bool isTrue(const QJsonValue &v, bool fallback)
{
    // 1.x sent 0 and 1
    return v.isBool() ? v.toBool() : v.isDouble() ? v.toDouble() != 0.0 : fallback;
}
}

namespace Ambrel {
class GbfsLocationModelPrivate
{
public:
    explicit GbfsLocationModelPrivate(GbfsLocationModel *model)
        : q(model)
    {
        discoveryTimer.setSingleShot(true);
        QObject::connect(&discoveryTimer, &QTimer::timeout, q, [this]() {
            start();
        });
        for (int id = 0; id < FeedCount; ++id) {
            feeds[id].timer.setSingleShot(true);
            // id is captured by value because the loop variable is gone by the time the timer
            // fires.
            QObject::connect(&feeds[id].timer, &QTimer::timeout, q, [this, id]() {
                fetch(id);
            });
        }
    }

    void clear();
    void start();
    void discoveryFinished(QNetworkReply *reply);
    void fetch(int id);
    void feedFinished(int id, QNetworkReply *reply);
    [[nodiscard]] bool apply(int id, const QByteArray &json, QString &error);
    bool readSystemInformation(const QJsonObject &data, QString &error);
    bool readStationInformation(const QJsonObject &data, QString &error);
    bool readStationStatus(const QJsonObject &data, QString &error);
    bool readVehicleTypes(const QJsonObject &data, QString &error);
    bool readVehicles(const QJsonObject &data, QString &error);
    [[nodiscard]] bool firstRoundDone() const;
    void rebuild();
    void updateError();
    void fail(const QString &error);
    void logSkipped(int id, qsizetype count);

    GbfsLocationModel *q;
    QUrl url;
    QString language;
    // Whether the system URL is not a local file; set by start() and used to decide which feed
    // URLs discovery may accept.
    bool fromNetwork = false;
    QPointer<QNetworkReply> discoveryReply;
    QTimer discoveryTimer;
    QString discoveryError;
    std::array<Feed, FeedCount> feeds;

    RentalVehicleNetwork network;
    QList<StationInfo> stations;
    // Keyed by station_id, which rebuild() uses to join it with stations.
    QHash<QString, StationStatusRecord> status;
    QHash<QString, RentalVehicle::VehicleType> vehicleTypes;
    QList<VehicleRecord> vehicles;
};
}

// Brings everything except url and language back to its initial state. The feed URLs must go too,
// since reload() takes any remaining one as a sign that discovery has succeeded.
void GbfsLocationModelPrivate::clear()
{
    discoveryTimer.stop();
    discoveryError.clear();
    for (auto &feed : feeds) {
        feed.timer.stop();
        feed.url.clear();
        feed.error.clear();
        feed.ttl = DefaultTtlSeconds;
        feed.skipped = 0;
        feed.attempted = false;
    }
    network = {};
    stations.clear();
    status.clear();
    vehicleTypes.clear();
    vehicles.clear();
}

// Entry point for a new URL, for the retry timer and for reload() while no feed is known. A
// directory is searched directly for files named after the feeds; any other URL is fetched as a
// discovery document, unless that is already under way.
void GbfsLocationModelPrivate::start()
{
    discoveryTimer.stop();
    if (discoveryReply) {
        return;
    }
    discoveryError.clear();
    if (url.isEmpty()) {
        // Without a URL there is nothing to load; this only clears the old message.
        updateError();
        return;
    }
    fromNetwork = !url.isLocalFile();
    if (!isAllowedScheme(url, false)) {
        qCWarning(Log) << "GBFS: unsupported URL scheme:" << url.scheme();
        fail(QStringLiteral("unsupported URL scheme"));
        return;
    }
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
        const QDir dir(url.toLocalFile());
        bool any = false;
        for (int id = 0; id < FeedCount; ++id) {
            auto path = dir.filePath(QLatin1String(FeedNames[id]) + QLatin1String(".json"));
            // The legacy file is used only if vehicle_status.json does not exist, so the newer
            // name wins when a directory has both.
            if (id == VehicleStatus && !QFileInfo::exists(path)) {
                path = dir.filePath(QLatin1String(LegacyVehicleFeedName) + QLatin1String(".json"));
            }
            if (QFileInfo::exists(path)) {
                feeds[id].url = QUrl::fromLocalFile(path);
                feeds[id].name = QFileInfo(path).baseName();
                any = true;
            }
        }
        if (!any) {
            qCWarning(Log) << "GBFS: no feeds in directory" << dir.path();
            fail(QStringLiteral("no GBFS feeds found"));
            return;
        }
        updateError();
        // Fetching waits until all URLs are set, because firstRoundDone() treats a feed without a
        // URL as not offered and could otherwise report the round complete too early.
        for (int id = 0; id < FeedCount; ++id) {
            fetch(id);
        }
        return;
    }
    discoveryReply = q->get(url);
    QObject::connect(discoveryReply, &QNetworkReply::finished, q, [this, reply = discoveryReply.data()]() {
        discoveryFinished(reply);
    });
}

// Fills in the feed URLs from the discovery document and starts the first round. Unknown names and
// URLs of a disallowed scheme are passed over one by one; the whole discovery fails only if the
// document is unusable or neither station information nor vehicles can be fetched.
void GbfsLocationModelPrivate::discoveryFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    QString error;
    QJsonObject data;
    qint64 ttl = DefaultTtlSeconds;
    const auto json = GbfsLocationModel::readReply(reply, error);
    if (error.isEmpty() && readFeed(json, data, ttl, error)) {
        QJsonArray list;
        if (data.value(QLatin1String("feeds")).isArray()) {
            list = data.value(QLatin1String("feeds")).toArray(); // 3.x
        } else if (!data.isEmpty()) {
            // 2.x: one feed list per language
            auto lang = data.value(language).toObject();
            // The languages are tried in order: the chosen one, English, then the first key of the
            // object. With language "fr" and a document that has only "de" and "nl", the "de" list
            // is used. The data object is not empty here, so begin() is valid.
            if (lang.isEmpty()) {
                lang = data.value(QLatin1String("en")).toObject();
            }
            if (lang.isEmpty()) {
                lang = data.begin()->toObject();
            }
            list = lang.value(QLatin1String("feeds")).toArray();
        }
        for (const auto &entry : std::as_const(list)) {
            const auto obj = entry.toObject();
            const auto name = obj.value(QLatin1String("name")).toString();
            // A name that is not found gives the distance to the end, which equals FeedCount.
            // "system_alerts" thus yields 5 and is passed over below, while "station_status"
            // yields 2. The legacy vehicle name also yields 5 at first and is then mapped to
            // VehicleStatus.
            auto id = int(std::distance(FeedNames.begin(), std::find_if(FeedNames.begin(), FeedNames.end(), [&name](const char *n) {
                                            return name == QLatin1String(n);
                                        })));
            if (name == QLatin1String(LegacyVehicleFeedName)) {
                id = VehicleStatus;
            }
            if (id >= FeedCount) {
                continue;
            }
            // Relative feed URLs are resolved against the URL of the reply, and absolute ones stay
            // as they are.
            const auto feedUrl = reply->url().resolved(QUrl(obj.value(QLatin1String("url")).toString()));
            if (!feedUrl.isValid() || !isAllowedScheme(feedUrl, fromNetwork)) {
                qCWarning(Log) << "GBFS: ignoring feed with a URL of another scheme:" << name << feedUrl.scheme();
                continue;
            }
            feeds[id].url = feedUrl;
            feeds[id].name = name;
        }
        if (feeds[StationInformation].url.isEmpty() && feeds[VehicleStatus].url.isEmpty()) {
            error = QStringLiteral("discovery lists no station or vehicle feed");
        }
    }
    if (!error.isEmpty()) {
        // Some URLs may already be set when the check above fails. Clearing them makes reload()
        // start discovery again instead of fetching an incomplete set.
        for (auto &feed : feeds) {
            feed.url.clear();
        }
        qCWarning(Log).noquote() << "GBFS: discovery failed:" << error << GbfsLocationModel::displayUrl(reply->url());
        fail(error);
        // Only a failure arms this timer. After a success the feed URLs are kept until clear(),
        // and just the feeds themselves are refreshed.
        discoveryTimer.start(q->refreshDelay(0));
        return;
    }
    updateError();
    for (int id = 0; id < FeedCount; ++id) {
        fetch(id);
    }
}

// Requests one feed unless it has no URL or is still being fetched. Stopping the timer first keeps
// a manual reload from being followed by the refresh that was already scheduled; feedFinished()
// arms it again.
void GbfsLocationModelPrivate::fetch(int id)
{
    auto &feed = feeds[id];
    feed.timer.stop();
    if (feed.url.isEmpty() || feed.reply) {
        return;
    }
    feed.reply = q->get(feed.url);
    QObject::connect(feed.reply, &QNetworkReply::finished, q, [this, id, reply = feed.reply.data()]() {
        feedFinished(id, reply);
    });
}

// Runs after every feed reply. The error is stored and the message updated before the status is
// chosen at the end, and the timer is armed on success and failure alike, so a broken feed is
// tried again.
void GbfsLocationModelPrivate::feedFinished(int id, QNetworkReply *reply)
{
    reply->deleteLater();
    auto &feed = feeds[id];
    feed.reply.clear();
    feed.attempted = true;
    QString error;
    const auto json = GbfsLocationModel::readReply(reply, error);
    // apply() is reached only if the transfer itself succeeded. On success error is still empty,
    // so storing it below also removes the error of an earlier attempt.
    const bool ok = error.isEmpty() && apply(id, json, error);
    feed.error = error;
    if (!ok) {
        qCWarning(Log).noquote() << "GBFS:" << feed.name << "feed failed, keeping the previous data:" << error
                                 << GbfsLocationModel::displayUrl(reply->url());
    }
    updateError();
    feed.timer.start(q->refreshDelay(feed.ttl));
    // also after a failure: the last feed of the first round may be the one that failed
    rebuild();
    // Until each listed feed has answered once, the status stays as it was. Afterwards one failing
    // feed is enough for Error, even though rows are still shown from the tables that could be
    // read.
    if (firstRoundDone()) {
        q->setStatus(q->hasError() ? GbfsLocationModel::Error : GbfsLocationModel::Ready);
    }
}

// Unpacks the common envelope and hands the data object to the reader for this feed. The readers
// replace their table only once the whole input has been processed, so a false result leaves the
// earlier data usable.
bool GbfsLocationModelPrivate::apply(int id, const QByteArray &json, QString &error)
{
    QJsonObject data;
    qint64 ttl = DefaultTtlSeconds;
    if (!readFeed(json, data, ttl, error)) {
        return false;
    }
    bool ok = false;
    switch (id) {
    case SystemInformation:
        ok = readSystemInformation(data, error);
        break;
    case StationInformation:
        ok = readStationInformation(data, error);
        break;
    case StationStatus:
        ok = readStationStatus(data, error);
        break;
    case VehicleTypes:
        ok = readVehicleTypes(data, error);
        break;
    case VehicleStatus:
        ok = readVehicles(data, error);
        break;
    default:
        break;
    }
    if (ok) {
        // A failed reply does not change the ttl, so the retry is timed by the last good one, or
        // by the default if there was none.
        feeds[id].ttl = ttl;
    }
    return ok;
}

// A system without a name is rejected as a whole, before the network is changed. The name is also
// what rebuild() gives to free vehicles as their location name.
bool GbfsLocationModelPrivate::readSystemInformation(const QJsonObject &data, QString &error)
{
    const auto name = FeedJson::localized(data.value(QLatin1String("name")), language);
    if (name.isEmpty()) {
        error = QStringLiteral("system has no name");
        return false;
    }
    network.setIdentifier(data.value(QLatin1String("system_id")).toString());
    // The signal is sent only for a real change, not on every refresh.
    if (network.name() != name) {
        network.setName(name);
        Q_EMIT q->networkNameChanged();
    }
    return true;
}

// Only a missing stations array fails the feed. Single records without an id or a valid position
// are dropped, and an empty array is valid and empties the table.
bool GbfsLocationModelPrivate::readStationInformation(const QJsonObject &data, QString &error)
{
    if (!data.value(QLatin1String("stations")).isArray()) {
        error = QStringLiteral("no stations array");
        return false;
    }
    const auto list = data.value(QLatin1String("stations")).toArray();
    QList<StationInfo> result;
    result.reserve(list.size());
    for (const auto &entry : list) {
        const auto obj = entry.toObject();
        StationInfo info;
        info.id = FeedJson::identifier(obj.value(QLatin1String("station_id")));
        const auto lat = FeedJson::number(obj.value(QLatin1String("lat")));
        const auto lon = FeedJson::number(obj.value(QLatin1String("lon")));
        if (info.id.isEmpty() || !lat || !lon || !FeedJson::isValidCoordinate(*lat, *lon)) {
            continue;
        }
        info.latitude = *lat;
        info.longitude = *lon;
        info.name = FeedJson::localized(obj.value(QLatin1String("name")), language);
        info.address = obj.value(QLatin1String("address")).toString();
        info.postCode = obj.value(QLatin1String("post_code")).toString();
        info.city = obj.value(QLatin1String("city")).toString();
        info.capacity = FeedJson::count(obj.value(QLatin1String("capacity"))).value_or(-1);
        result.push_back(std::move(info));
    }
    logSkipped(StationInformation, list.size() - result.size());
    stations = std::move(result);
    return true;
}

// Builds the table that rebuild() looks up by station id. A record needs an id and a usable total,
// and a repeated id replaces the earlier record.
bool GbfsLocationModelPrivate::readStationStatus(const QJsonObject &data, QString &error)
{
    if (!data.value(QLatin1String("stations")).isArray()) {
        error = QStringLiteral("no stations array");
        return false;
    }
    const auto list = data.value(QLatin1String("stations")).toArray();
    QHash<QString, StationStatusRecord> result;
    result.reserve(list.size());
    for (const auto &entry : list) {
        const auto obj = entry.toObject();
        const auto id = FeedJson::identifier(obj.value(QLatin1String("station_id")));
        auto available = FeedJson::count(obj.value(QLatin1String("num_vehicles_available")));
        // Older feeds count bikes instead of vehicles. The old key is read only if the new one is
        // missing or unusable, so a valid 0 under the new key is kept.
        if (!available) {
            available = FeedJson::count(obj.value(QLatin1String("num_bikes_available")));
        }
        if (id.isEmpty() || !available) {
            continue;
        }
        StationStatusRecord rec;
        rec.available = *available;
        // Both flags count as true when absent, so only an explicit false or 0 marks a station as
        // not renting.
        rec.renting = isTrue(obj.value(QLatin1String("is_renting")), true) && isTrue(obj.value(QLatin1String("is_installed")), true);
        const auto types = obj.value(QLatin1String("vehicle_types_available")).toArray();
        for (const auto &t : types) {
            const auto typeObj = t.toObject();
            const auto typeId = FeedJson::identifier(typeObj.value(QLatin1String("vehicle_type_id")));
            const auto n = FeedJson::count(typeObj.value(QLatin1String("count")));
            // An unusable entry costs only its share of the breakdown; the station and its total
            // are kept.
            if (!typeId.isEmpty() && n) {
                rec.byType.push_back({typeId, *n});
            }
        }
        result.insert(id, std::move(rec));
    }
    logSkipped(StationStatus, list.size() - result.size());
    status = std::move(result);
    return true;
}

// Reduces each type to the kinds that RentalVehicle knows. A type with an unknown form factor is
// still stored, as Unknown, and is not counted as skipped.
bool GbfsLocationModelPrivate::readVehicleTypes(const QJsonObject &data, QString &error)
{
    if (!data.value(QLatin1String("vehicle_types")).isArray()) {
        error = QStringLiteral("no vehicle_types array");
        return false;
    }
    const auto list = data.value(QLatin1String("vehicle_types")).toArray();
    QHash<QString, RentalVehicle::VehicleType> result;
    for (const auto &entry : list) {
        const auto obj = entry.toObject();
        const auto id = FeedJson::identifier(obj.value(QLatin1String("vehicle_type_id")));
        if (!id.isEmpty()) {
            result.insert(id,
                          vehicleType(obj.value(QLatin1String("form_factor")).toString(), obj.value(QLatin1String("propulsion_type")).toString()));
        }
    }
    logSkipped(VehicleTypes, list.size() - result.size());
    vehicleTypes = std::move(result);
    return true;
}

// Reads both the old layout ("bikes" with "bike_id") and the newer one ("vehicles" with
// "vehicle_id"). The array that is present decides which id key is used for all records.
bool GbfsLocationModelPrivate::readVehicles(const QJsonObject &data, QString &error)
{
    const bool legacy = data.value(QLatin1String("bikes")).isArray();
    if (!legacy && !data.value(QLatin1String("vehicles")).isArray()) {
        error = QStringLiteral("no vehicles array");
        return false;
    }
    const auto list = data.value(legacy ? QLatin1String("bikes") : QLatin1String("vehicles")).toArray();
    const auto idKey = legacy ? QLatin1String("bike_id") : QLatin1String("vehicle_id");
    QList<VehicleRecord> result;
    result.reserve(list.size());
    qsizetype invalid = 0;
    for (const auto &entry : list) {
        const auto obj = entry.toObject();
        // vehicles in a dock have no position of their own and are counted by the station
        if (isTrue(obj.value(QLatin1String("is_reserved")), false) || isTrue(obj.value(QLatin1String("is_disabled")), false)
            || (!obj.contains(QLatin1String("lat")) && obj.contains(QLatin1String("station_id")))) {
            continue;
        }
        VehicleRecord rec;
        rec.id = FeedJson::identifier(obj.value(idKey));
        const auto lat = FeedJson::number(obj.value(QLatin1String("lat")));
        const auto lon = FeedJson::number(obj.value(QLatin1String("lon")));
        if (rec.id.isEmpty() || !lat || !lon || !FeedJson::isValidCoordinate(*lat, *lon)) {
            ++invalid;
            continue;
        }
        rec.latitude = *lat;
        rec.longitude = *lon;
        rec.typeId = FeedJson::identifier(obj.value(QLatin1String("vehicle_type_id")));
        // The upper bound keeps the conversion to int in range. 12000.7 becomes 12000, while a
        // negative, missing or huge value leaves -1.
        if (const auto range = FeedJson::number(obj.value(QLatin1String("current_range_meters"))); range && *range >= 0.0 && *range < 1e9) {
            rec.range = int(*range);
        }
        result.push_back(std::move(rec));
    }
    logSkipped(VehicleStatus, invalid);
    vehicles = std::move(result);
    return true;
}

void GbfsLocationModelPrivate::logSkipped(int id, qsizetype count)
{
    // once, not on every refresh
    if (std::exchange(feeds[id].skipped, count) != count && count > 0) {
        qCInfo(Log).noquote() << "GBFS: skipped records without identifier or valid position in" << feeds[id].name << count;
    }
}

// True once no feed with a URL is still waiting for its first reply. Later refreshes do not make
// it false again, since attempted stays set.
bool GbfsLocationModelPrivate::firstRoundDone() const
{
    return std::none_of(feeds.begin(), feeds.end(), [](const Feed &feed) {
        return !feed.url.isEmpty() && !feed.attempted;
    });
}

// Builds all rows anew from the stored tables, so the feeds may arrive in any order and each later
// reply updates the combined result.
void GbfsLocationModelPrivate::rebuild()
{
    // the first round is shown at once, not feed by feed
    if (!firstRoundDone()) {
        return;
    }
    // Depends on the feed being listed, not on its having loaded. If the types feed fails at
    // first, vehicles are Unknown and not wrongly called bicycles.
    const bool typed = !feeds[VehicleTypes].url.isEmpty();
    QList<Location> result;
    result.reserve(stations.size() + vehicles.size());
    for (const auto &info : std::as_const(stations)) {
        // A station needs a record in both feeds. Without a status its availability is unknown, so
        // it gets no row.
        const auto it = status.constFind(info.id);
        if (it == status.constEnd()) {
            continue;
        }
        RentalVehicleStation station;
        station.setNetwork(network);
        station.setCapacity(info.capacity);
        station.setIsRenting(it->renting);
        // For a station that does not rent, the counts from the feed are not passed on, even if
        // vehicles stand there.
        if (it->renting) {
            station.setAvailableVehicles(it->available);
            // A system that lists no types feed is taken to have only bicycles, so the total is
            // also the bicycle count.
            if (!typed) {
                station.setAvailableVehicles(RentalVehicle::Bicycle, it->available);
            }
            // Several type ids can map to the same kind, so the counts are added up first: two
            // bicycle models with 3 and 2 available give 5. A kind that is not in KnownTypes adds
            // nothing here and shows only in the total.
            std::array<int, RentalVehicle::KnownTypes.size()> counts{};
            for (const auto &[typeId, n] : it->byType) {
                const auto type = vehicleTypes.value(typeId, RentalVehicle::Unknown);
                const auto pos = std::find(RentalVehicle::KnownTypes.begin(), RentalVehicle::KnownTypes.end(), type);
                if (pos != RentalVehicle::KnownTypes.end()) {
                    counts[std::distance(RentalVehicle::KnownTypes.begin(), pos)] += n;
                }
            }
            if (typed) {
                // Zeros are set as well, so that a kind with no vehicles is reported as 0.
                for (std::size_t i = 0; i < counts.size(); ++i) {
                    station.setAvailableVehicles(RentalVehicle::KnownTypes[i], counts[i]);
                }
            }
        }
        Location loc;
        loc.setType(Location::Type::RentalVehicleStation);
        loc.setIdentifier(info.id);
        loc.setCoordinate(float(info.latitude), float(info.longitude));
        loc.setName(info.name);
        loc.setStreetAddress(info.address);
        loc.setPostalCode(info.postCode);
        loc.setLocality(info.city);
        loc.setRentalVehicleStation(station);
        result.push_back(std::move(loc));
    }
    for (const auto &rec : std::as_const(vehicles)) {
        RentalVehicle vehicle;
        vehicle.setNetwork(network);
        vehicle.setType(typed ? vehicleTypes.value(rec.typeId, RentalVehicle::Unknown) : RentalVehicle::Bicycle);
        vehicle.setRemainingRange(rec.range);
        Location loc;
        loc.setType(Location::Type::RentalVehicle);
        loc.setIdentifier(rec.id);
        loc.setCoordinate(float(rec.latitude), float(rec.longitude));
        // The vehicle records carry no name of their own, so the network's name is shown.
        loc.setName(network.name());
        loc.setRentalVehicle(vehicle);
        result.push_back(std::move(loc));
    }
    q->setLocations(std::move(result));
}

// Shows one message at a time: the discovery error first, then the first failing feed in FeedId
// order, such as "station_status: no data object". With no error left, the message is set to
// empty.
void GbfsLocationModelPrivate::updateError()
{
    QString message = discoveryError;
    for (int id = 0; id < FeedCount && message.isEmpty(); ++id) {
        if (!feeds[id].error.isEmpty()) {
            message = feeds[id].name + QLatin1String(": ") + feeds[id].error;
        }
    }
    q->setErrorMessage(message);
}

// For failures before any feed can be fetched. The error is stored and not just shown, so that a
// later updateError() does not drop it; start() clears it on the next try.
void GbfsLocationModelPrivate::fail(const QString &error)
{
    discoveryError = error;
    updateError();
    q->setStatus(GbfsLocationModel::Error);
}

GbfsLocationModel::GbfsLocationModel(QObject *parent)
    : AbstractLocationModel(QStringLiteral("gbfs-cache"), parent)
    , d(std::make_unique<GbfsLocationModelPrivate>(this))
{
    // Keeps only the language part of the locale name: "de_DE" becomes "de".
    d->language = QLocale().name().section(QLatin1Char('_'), 0, 0);
}

GbfsLocationModel::~GbfsLocationModel()
{
    // Must come before d is destroyed, since the handlers of running transfers use it.
    abortTransfers();
}

QUrl GbfsLocationModel::url() const
{
    return d->url;
}

void GbfsLocationModel::setUrl(const QUrl &url)
{
    if (d->url == url) {
        return;
    }
    // The transfers are aborted before clear(), so that anything a handler might still store or
    // schedule for the old URL is wiped with the rest.
    abortTransfers();
    d->clear();
    d->url = url;
    setLocations({});
    setStatus(url.isEmpty() ? Null : Loading);
    Q_EMIT urlChanged();
    d->start();
}

QString GbfsLocationModel::language() const
{
    return d->language;
}

void GbfsLocationModel::setLanguage(const QString &language)
{
    // Only stores the value. Texts are picked while a feed is parsed, so names already read keep
    // their language until that feed is fetched again.
    d->language = language;
}

QString GbfsLocationModel::networkName() const
{
    return d->network.name();
}

void GbfsLocationModel::reload()
{
    // With no feed URL known, discovery has not succeeded yet and is started again. Otherwise the
    // known feeds are fetched directly, without reading the discovery document or the directory
    // anew.
    if (std::all_of(d->feeds.begin(), d->feeds.end(), [](const Feed &feed) {
            return feed.url.isEmpty();
        })) {
        d->start();
        return;
    }
    for (int id = 0; id < FeedCount; ++id) {
        d->fetch(id);
    }
}
