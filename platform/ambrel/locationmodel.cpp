// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "locationmodel.h"
#include "logging_p.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace Ambrel {
// Turns the full list of locations from a feed into model rows with the fewest change signals it
// can, and gives subclasses the network side of loading. get() starts a transfer, readReply()
// turns the finished reply into bytes or an error text, and setLocations() merges a new list into
// the rows. d->all keeps everything the feed delivered and d->rows the part that views see, so a
// new bounding box filters again without a transfer. The network manager is created by the first
// get() and deleted by abortTransfers().
Q_LOGGING_CATEGORY(Log, "org.pellan.ambrel", QtInfoMsg)

namespace {
constexpr int DefaultTransferTimeoutMs = 30'000;
constexpr int DefaultMinimumRefreshMs = 30'000;
// static data such as station names announces ttls of days or more; a day still catches edits
constexpr qint64 MaximumRefreshMs = 24 * 3600 * 1000;
constexpr qint64 MaximumReplySize = 64 * 1024 * 1024;
constexpr qint64 MaximumCacheSize = 32 * 1024 * 1024;

// The separator keeps type and identifier apart: without it, type 1 with "6a" and type 16 with "a"
// would both give "16a".
QString rowKey(const Location &loc)
{
    return QString::number(int(loc.type())) + QLatin1Char('\x1f') + loc.identifier();
}
}

class AbstractLocationModelPrivate
{
public:
    QList<Location> all;
    QList<Location> rows;
    QRectF box;
    QString error;
    AbstractLocationModel::Status status = AbstractLocationModel::Null;
    QByteArray userAgent;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QNetworkAccessManager *nam = nullptr;
    QString cacheName;
    int transferTimeout = DefaultTransferTimeoutMs;
    int minimumRefresh = DefaultMinimumRefreshMs;
};
}

using namespace Ambrel;

AbstractLocationModel::AbstractLocationModel(const QString &cacheName, QObject *parent)
    : QAbstractListModel(parent)
    , d(std::make_unique<AbstractLocationModelPrivate>())
{
    d->cacheName = cacheName;
}

AbstractLocationModel::~AbstractLocationModel()
{
    // The manager is a child QObject and would otherwise be deleted in the QObject destructor,
    // after d is gone.
    abortTransfers();
}

int AbstractLocationModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(d->rows.size());
}

QVariant AbstractLocationModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of another model, with a parent or past the last row, which makes the
    // unchecked row access below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto &loc = d->rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return loc.name();
    case LocationRole:
        return QVariant::fromValue(loc);
    default:
        return {};
    }
}

QHash<int, QByteArray> AbstractLocationModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(LocationRole, "location");
    return names;
}

QRectF AbstractLocationModel::boundingBox() const
{
    return d->box;
}

void AbstractLocationModel::setBoundingBox(const QRectF &box)
{
    if (d->box == box) {
        return;
    }
    d->box = box;
    // Moved out first because setLocations() assigns its argument to d->all, which must not be the
    // same object. The rows are up to date before the signal goes out.
    auto all = std::move(d->all);
    setLocations(std::move(all));
    Q_EMIT boundingBoxChanged();
}

bool AbstractLocationModel::hasError() const
{
    return !d->error.isEmpty();
}

QString AbstractLocationModel::errorMessage() const
{
    return d->error;
}

AbstractLocationModel::Status AbstractLocationModel::status() const
{
    return d->status;
}

QByteArray AbstractLocationModel::userAgent() const
{
    if (!d->userAgent.isEmpty()) {
        return d->userAgent;
    }
    // Built at each call, so an application name set after the model was created still counts.
    const auto app = QCoreApplication::applicationName();
    return app.isEmpty() ? QByteArrayLiteral("Ambrel") : (app + QLatin1Char('/') + QCoreApplication::applicationVersion()).toUtf8();
}

void AbstractLocationModel::setUserAgent(const QByteArray &userAgent)
{
    d->userAgent = userAgent;
}

int AbstractLocationModel::transferTimeout() const
{
    return d->transferTimeout;
}

void AbstractLocationModel::setTransferTimeout(int ms)
{
    // Zero would switch the timeout off in Qt, so the smallest value is 1 ms.
    d->transferTimeout = std::max(1, ms);
}

int AbstractLocationModel::minimumRefreshInterval() const
{
    return d->minimumRefresh;
}

void AbstractLocationModel::setMinimumRefreshInterval(int ms)
{
    d->minimumRefresh = std::max(1, ms);
}

void AbstractLocationModel::setRequestHeader(const QByteArray &name, const QByteArray &value)
{
    // HTTP header names ignore case, so setting "X-Key" replaces an earlier "x-key" rather than
    // sending both.
    std::erase_if(d->headers, [&name](const auto &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!name.isEmpty() && !value.isEmpty()) {
        d->headers.emplace_back(name, value);
    }
}

void AbstractLocationModel::setLocations(QList<Location> &&locations)
{
    d->all = std::move(locations);
    const auto inBox = [this](const Location &loc) {
        if (!d->box.isValid()) {
            return true;
        }
        // Latitude grows northwards, so top() is the southern edge; all four edges count as
        // inside. A location with NaN coordinates fails these comparisons and is hidden while a
        // box is set.
        return loc.longitude() >= d->box.left() && loc.longitude() <= d->box.right() && loc.latitude() >= d->box.top()
            && loc.latitude() <= d->box.bottom();
    };

    // Maps each key to its position in order. The first of several locations with the same key
    // wins. The pointers in order refer into d->all, which must stay unchanged until this method
    // ends.
    QHash<QString, qsizetype> wanted;
    QList<const Location *> order;
    for (const auto &loc : std::as_const(d->all)) {
        if (inBox(loc) && !wanted.contains(rowKey(loc))) {
            wanted.insert(rowKey(loc), order.size());
            order.push_back(&loc);
        }
    }

    // Walks backwards so that a removal does not shift rows still to be checked, and removes
    // neighbours together. With A B C D where B and C went away, D is kept, then i stops at 1 with
    // last at 2, and one signal covers rows 1 to 2.
    for (auto i = d->rows.size(); i > 0;) {
        if (wanted.contains(rowKey(d->rows[i - 1]))) {
            --i;
            continue;
        }
        const auto last = i - 1;
        while (i > 0 && !wanted.contains(rowKey(d->rows[i - 1]))) {
            --i;
        }
        beginRemoveRows({}, int(i), int(last));
        d->rows.remove(i, last - i + 1);
        endRemoveRows();
    }

    std::vector<bool> present(order.size(), false);
    for (qsizetype row = 0; row < d->rows.size(); ++row) {
        // After the removals each remaining row has an entry in wanted, so the lookup cannot fall
        // back to its default of 0.
        const auto pos = wanted.value(rowKey(d->rows[row]));
        present[pos] = true;
        if (!(*order[pos] == d->rows[row])) {
            d->rows[row] = *order[pos];
            const auto idx = index(int(row), 0);
            Q_EMIT dataChanged(idx, idx);
        }
    }

    // Counted beforehand because beginInsertRows() needs the last new row before the data changes.
    // New rows go to the end in feed order, so existing rows keep their numbers.
    const auto added = std::count(present.begin(), present.end(), false);
    if (added > 0) {
        beginInsertRows({}, int(d->rows.size()), int(d->rows.size() + added - 1));
        for (qsizetype pos = 0; pos < order.size(); ++pos) {
            if (!present[pos]) {
                d->rows.push_back(*order[pos]);
            }
        }
        endInsertRows();
    }
}

QNetworkReply *AbstractLocationModel::get(const QUrl &url)
{
    if (!d->nam) {
        d->nam = new QNetworkAccessManager(this);
        // Follows redirects but refuses one that leads from https to http.
        d->nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        auto cache = new QNetworkDiskCache(d->nam);
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/org.pellan.osm/")
                                 + d->cacheName + QLatin1Char('/'));
        cache->setMaximumCacheSize(MaximumCacheSize);
        d->nam->setCache(cache);
    }
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    req.setTransferTimeout(d->transferTimeout);
    // A cached reply is used only while it is fresh; a stale one is checked with the server first.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // Applied after the User-Agent, so a configured header of that name overrides it.
    for (const auto &[name, value] : d->headers) {
        req.setRawHeader(name, value);
    }
    auto reply = d->nam->get(req);
    // With reply as the context object the connection ends together with it. The abort finishes
    // the reply with OperationCanceledError, which readReply() turns into its message.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaximumReplySize) {
            qCWarning(Log) << "feed too large, giving up:" << displayUrl(reply->url());
            reply->abort();
        }
    });
    return reply;
}

QByteArray AbstractLocationModel::readReply(QNetworkReply *reply, QString &error)
{
    if (reply->error() != QNetworkReply::NoError) {
        // The value is 0 when there was no HTTP answer, as for a local file or a failed
        // connection.
        const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Checked before the Qt error code, since a 404 also sets one and the number tells the
        // user more.
        if (status >= 400) {
            error = QStringLiteral("HTTP status %1").arg(status);
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            error = QStringLiteral("transfer timed out or was too large");
        } else {
            // not errorString(): it quotes the whole URL, and a query may hold a key
            error = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
        }
        return {};
    }
    auto data = reply->readAll();
    // An empty body counts as a failure, so a caller can rely on an empty result coming with an
    // error text.
    if (data.isEmpty()) {
        error = QStringLiteral("empty reply");
    }
    return data;
}

void AbstractLocationModel::abortTransfers()
{
    if (!d->nam) {
        return;
    }
    const auto replies = d->nam->findChildren<QNetworkReply *>();
    for (auto reply : replies) {
        // abort() emits finished() at once, so the signals are cut first; otherwise handlers would
        // run inside an object being destroyed.
        reply->disconnect();
        reply->abort();
    }
    // The replies are children of the manager and are deleted with it. Clearing the pointer lets a
    // later get() start afresh.
    delete d->nam;
    d->nam = nullptr;
}

void AbstractLocationModel::setErrorMessage(const QString &message)
{
    if (d->error == message) {
        return;
    }
    d->error = message;
    Q_EMIT errorChanged();
}

void AbstractLocationModel::setStatus(Status status)
{
    if (d->status == status) {
        return;
    }
    d->status = status;
    Q_EMIT statusChanged();
}

int AbstractLocationModel::refreshDelay(qint64 ttlSeconds) const
{
    // Compared in seconds before multiplying, so a huge ttl cannot overflow. With the default
    // minimum, a ttl of 0 gives 30000 ms and a ttl of 60 gives 60000 ms.
    const auto ms = ttlSeconds > MaximumRefreshMs / 1000 ? MaximumRefreshMs : ttlSeconds * 1000;
    return int(std::clamp<qint64>(ms, d->minimumRefresh, MaximumRefreshMs));
}

QString AbstractLocationModel::displayUrl(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}
