// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tile.h"
#include "vantrel_export.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace Vantrel {

/** Downloads tiles into the on-disk cache, one at a time, and tracks their expiry in file modification times.
 *  Several caches, in one process or in several, may share a cache directory. */
class VANTREL_EXPORT TileCache : public QObject
{
    Q_OBJECT
public:
    explicit TileCache(QObject *parent = nullptr);
    ~TileCache() override;

    /** Path of the cached tile file, or empty if it is not cached; expiry is not checked. */
    [[nodiscard]] QString cachedTile(const Tile &tile) const;
    /** Queues a download of @p tile unless a complete copy is cached (a broken entry is removed);
     *  for a cached tile, extends its expiry to tile.ttl. */
    void ensureCached(const Tile &tile);
    /** Queued downloads plus the running one. */
    [[nodiscard]] int pendingDownloads() const;
    /** Drops the queued downloads; a running one completes. */
    void cancelPending();
    /** Drops the queued downloads and stops the running one, which fails with @p reason. */
    void abort(const QString &reason);
    /** Removes expired tiles and empty directories below the default cache location, and
     *  abandoned partial downloads there and in the cache directory in use. */
    void expire();

Q_SIGNALS:
    void tileLoaded(Vantrel::Tile tile);
    void tileError(Vantrel::Tile tile, const QString &errorMessage);

private:
    [[nodiscard]] QString cachePath(const Tile &tile) const;
    bool openPartFile(const QString &path);
    void downloadNext();
    void receive(QNetworkReply *reply);
    [[nodiscard]] QString append(const QByteArray &data, const QUrl &url);
    void abortDownload(QNetworkReply *reply, const QString &reason);
    void downloadFinished(QNetworkReply *reply, const Tile &tile);
    [[nodiscard]] QString replyError(QNetworkReply *reply) const;
    void failDownload(const Tile &tile, const QString &message);
    void reportError(const Tile &tile, const QString &message);
    void updateTtl(const QString &filePath, const QDateTime &ttl);

    QNetworkAccessManager *m_nam = nullptr;
    QFile m_output;
    std::deque<Tile> m_pending;
    // failures reported through the event loop, so that callers are never re-entered from ensureCached()
    int m_queuedErrors = 0;

    QNetworkReply *m_reply = nullptr; // the running download
    qint64 m_received = 0;
    QString m_abortReason; // set when we end the running download ourselves
    QTimer m_deadline;
    const qint64 m_maxTileSize;
    const std::chrono::milliseconds m_tileDeadline;
};

}
