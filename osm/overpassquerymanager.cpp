// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "overpassquerymanager.h"
#include "overpassquery.h"
#include "settings.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

using namespace OSM;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
// Spreads the tiles of Overpass queries over a fixed list of endpoints. execute() cuts a query's
// box into tasks and queues them; queueStep() gives queued tasks to idle endpoints, and
// sendRequest() sends them. replyStep() then stores the data, requeues or splits the task, or
// fails the query, and calls queueStep() again. A task first asks the disk cache alone and is
// allowed on the network after a miss. When endpoints are cooling down, a single-shot timer
// resumes the queue. A query counts as running as long as a task of it is queued or held by an
// endpoint.
constexpr auto DefaultCooldown = std::chrono::milliseconds(3s);
// Starting value for the shortest wait; it stands when the endpoints are all busy, in which case
// the next reply resumes the queue earlier.
constexpr auto MaximumWait = std::chrono::milliseconds(3600s);
constexpr qint64 MaximumCacheSize = 1'000'000'000;
// far beyond any sensible query, but keeps a tiny tile size from exhausting memory
constexpr double MaximumTaskCount = 1'000'000.0;

QString cacheLocation(const char *subdir)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String(subdir);
}

bool isPositiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}
}

namespace OSM {

class OverpassQueryManagerPrivate
{
public:
    struct Task {
        OverpassQuery *query = nullptr;
        QRectF box;
        // False for a cache look-up; replyStep() sets it when the cache has no usable answer.
        bool networkAllowed = false;
    };

    struct Endpoint {
        QUrl url;
        std::chrono::milliseconds cooldown = DefaultCooldown;
        // The default value is the clock's epoch, so a new endpoint may send at once.
        Clock::time_point notBefore;
        // Set from the moment a task is taken off the queue until its reply has been handled; an
        // endpoint that holds one is passed over.
        std::optional<Task> task;
        QPointer<QNetworkReply> reply;
    };

    void queueStep();
    void sendRequest(Endpoint &endpoint);
    void replyStep(Endpoint &endpoint, QNetworkReply *reply);
    void cancel(OverpassQuery *query);
    [[nodiscard]] bool isRunning(const OverpassQuery *query) const;

    OverpassQueryManager *q = nullptr;
    QNetworkAccessManager *nam = nullptr;
    QTimer timer;
    std::vector<Endpoint> endpoints;
    std::deque<Task> queue;
};

}

// Takes at most one task per idle endpoint. Tasks are assigned first and sent after the loop,
// since sendRequest() reads the task from its endpoint. If a network task is left and the only
// endpoint is ready in 1200.4 ms, the wait is rounded up to 1201 and the timer runs for 1202 ms.
void OverpassQueryManagerPrivate::queueStep()
{
    auto wait = MaximumWait;
    const auto now = Clock::now();
    std::vector<Endpoint *> started;
    for (auto &endpoint : endpoints) {
        if (queue.empty()) {
            break;
        }
        if (endpoint.task) {
            continue;
        }
        if (endpoint.notBefore <= now) {
            endpoint.task = queue.front();
        } else {
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(endpoint.notBefore - now));
            // during the cool-down only cache look-ups go out
            if (!queue.front().networkAllowed) {
                endpoint.task = queue.front();
            }
        }
        if (endpoint.task) {
            queue.pop_front();
            started.push_back(&endpoint);
        }
    }
    for (auto *endpoint : started) {
        sendRequest(*endpoint);
    }
    if (!queue.empty()) {
        // the cool-down is kept in milliseconds, so one millisecond past it is enough
        timer.start(wait + 1ms);
    }
}

void OverpassQueryManagerPrivate::sendRequest(Endpoint &endpoint)
{
    const auto &task = *endpoint.task;
    QUrl url = endpoint.url;
    // fully encoded, so that '+', '&' or '#' in the query text reach the server as they are
    url.setQuery(QLatin1String("data=") + QString::fromLatin1(QUrl::toPercentEncoding(task.query->query(task.box))), QUrl::StrictMode);
    QNetworkRequest request(url);
    // With AlwaysCache a request that the cache cannot answer fails with ContentNotFoundError,
    // which replyStep() takes as the sign to allow the network.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         task.networkAllowed ? QNetworkRequest::PreferNetwork : QNetworkRequest::AlwaysCache);
    auto *reply = nam->get(request);
    endpoint.reply = reply;
    // endpoints never move: the list is fixed at construction
    QObject::connect(reply, &QNetworkReply::finished, q, [this, &endpoint, reply]() {
        replyStep(endpoint, reply);
    });
}

// Decides what becomes of a task once its reply is in. Requeued tasks go to the back of the queue,
// so other tiles get their turn first.
void OverpassQueryManagerPrivate::replyStep(Endpoint &endpoint, QNetworkReply *reply)
{
    endpoint.reply = nullptr;
    reply->deleteLater();
    auto task = *endpoint.task;
    auto *query = task.query;
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    if (query->m_error != OverpassQuery::NoError) {
        // cancelled while this reply was under way: nothing of it may revive the query
    } else if (reply->error() == QNetworkReply::UnknownContentError && status == 429) {
        // The doubled time already applies to the wait set below: 3 s becomes 6 s, then 12 s. Only
        // setCooldown() brings it down again.
        endpoint.cooldown *= 2;
        qDebug() << "rate limit error, increasing cooldown time to" << std::chrono::duration<double>(endpoint.cooldown).count() << "seconds";
        queue.push_back(task);
    } else if (reply->error() == QNetworkReply::ContentNotFoundError && !task.networkAllowed) {
        task.networkAllowed = true;
        queue.push_back(task);
    } else if (reply->error() != QNetworkReply::NoError) {
        qDebug() << reply->error() << reply->errorString() << status << reply->readAll();
        query->m_error = OverpassQuery::NetworkError;
        cancel(query);
    } else if (const auto result = query->processReply(reply); result != OverpassQuery::NoError) {
        const auto &box = task.box;
        const auto minSize = query->minimumTileSize();
        // Both sides must exceed the minimum. With a minimum of 1 x 1, a 2 x 2 tile is split into
        // four of 1 x 1, and those are not split further.
        if (result == OverpassQuery::QueryTimeout && box.width() > minSize.width() && box.height() > minSize.height()) {
            qDebug() << "Splitting task due to query timeout:" << box;
            const auto w = box.width() / 2.0;
            const auto h = box.height() / 2.0;
            for (int i = 0; i < 2; ++i) {
                for (int j = 0; j < 2; ++j) {
                    // The quarters are new requests with their own cache entries, so they start
                    // with a cache look-up again.
                    queue.push_back(Task{query, QRectF(box.x() + i * w, box.y() + j * h, w, h), false});
                }
            }
        } else if (task.networkAllowed) {
            query->m_error = result;
            cancel(query);
        } else {
            // a stale or damaged cache entry: ask the server
            task.networkAllowed = true;
            queue.push_back(task);
        }
    }

    endpoint.task.reset();
    endpoint.notBefore = Clock::now() + endpoint.cooldown;
    // Asked after the endpoint let go of its task and after any requeueing, so this task counts
    // only if it goes on. After a failure, tasks of the same query on other endpoints still count,
    // and the last of their replies emits finished().
    const bool done = !isRunning(query);
    queueStep();
    // last, so that a receiver may delete the query or this manager
    if (done) {
        Q_EMIT query->finished();
    }
}

void OverpassQueryManagerPrivate::cancel(OverpassQuery *query)
{
    qDebug() << "cancelling query...";
    std::erase_if(queue, [query](const Task &task) {
        return task.query == query;
    });
    // only called from the reply step, whose endpoint still holds a task of the query;
    // finished() follows there once the query's last reply is in
}

bool OverpassQueryManagerPrivate::isRunning(const OverpassQuery *query) const
{
    return std::any_of(queue.begin(), queue.end(),
                       [query](const Task &task) {
                           return task.query == query;
                       })
        || std::any_of(endpoints.begin(), endpoints.end(), [query](const Endpoint &endpoint) {
               return endpoint.task && endpoint.task->query == query;
           });
}

OverpassQueryManager::OverpassQueryManager(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<OverpassQueryManagerPrivate>())
{
    d->q = this;
    d->nam = new QNetworkAccessManager(this);
    d->nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    d->nam->setStrictTransportSecurityEnabled(true);
    d->nam->enableStrictTransportSecurityStore(true, cacheLocation("/org.pellan.osm/hsts/"));
    auto *cache = new QNetworkDiskCache(d->nam);
    cache->setCacheDirectory(cacheLocation("/org.pellan.osm/overpass-cache/"));
    cache->setMaximumCacheSize(MaximumCacheSize);
    d->nam->setCache(cache);

    // queueStep() restarts the timer itself for as long as tasks are left waiting.
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    connect(&d->timer, &QTimer::timeout, this, [this]() {
        d->queueStep();
    });

    const auto urls = Settings::overpassEndpoints();
    d->endpoints.reserve(urls.size());
    for (const auto &url : urls) {
        d->endpoints.push_back({QUrl(url), DefaultCooldown, {}, {}, {}});
    }
}

OverpassQueryManager::~OverpassQueryManager()
{
    // replies in flight must not call back into the half-destroyed manager
    for (auto &endpoint : d->endpoints) {
        if (endpoint.reply) {
            // The endpoints go away with d, before the base class deletes the access manager as a
            // child object; a finished() signal arriving in between would use a destroyed
            // endpoint.
            endpoint.reply->disconnect(this);
        }
    }
}

// Applies from the next reply on; a wait that is already running keeps its end.
void OverpassQueryManager::setCooldown(std::chrono::milliseconds cooldown)
{
    for (auto &endpoint : d->endpoints) {
        endpoint.cooldown = cooldown;
    }
}

void OverpassQueryManager::execute(OverpassQuery *query)
{
    const auto box = query->boundingBox();
    const auto tileSize = query->tileSize();
    // a tile size with a zero dimension would give an endless number of tiles
    const bool valid = !query->query().isEmpty() && isPositiveFinite(box.width()) && isPositiveFinite(box.height()) && std::isfinite(box.x())
        && std::isfinite(box.y()) && isPositiveFinite(tileSize.width()) && isPositiveFinite(tileSize.height());
    // Rounding down makes tiles at least as large as asked for, except that a smaller box is one
    // tile: width 10 with tile width 3 gives 3 tiles of 3.33.
    const auto nx = valid ? std::max(1.0, std::floor(box.width() / tileSize.width())) : 0.0;
    const auto ny = valid ? std::max(1.0, std::floor(box.height() / tileSize.height())) : 0.0;
    if (!valid || nx * ny > MaximumTaskCount || d->endpoints.empty()) {
        qWarning() << "Invalid Overpass query, box" << box << "tile size" << tileSize << "endpoints" << d->endpoints.size();
        query->m_error = OverpassQuery::QueryError;
        // Emitted from the event loop, so that execute() has returned before a receiver runs. With
        // the query as context object, nothing is emitted if it is deleted first.
        QTimer::singleShot(0, query, [query]() {
            Q_EMIT query->finished();
        });
        return;
    }

    query->m_error = OverpassQuery::NoError;
    const auto w = box.width() / nx;
    const auto h = box.height() / ny;
    qDebug() << "Creating" << nx * ny << "tasks with tile size" << w << "x" << h;
    for (int i = 0; i < static_cast<int>(nx); ++i) {
        for (int j = 0; j < static_cast<int>(ny); ++j) {
            d->queue.push_back({query, QRectF(box.x() + i * w, box.y() + j * h, w, h), false});
        }
    }
    d->queueStep();
}
