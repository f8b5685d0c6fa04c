// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tilecache.h"
#include "settings.h"

#include <indoormap/logging.h>

#include <osm/o5m.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslError>
#include <QTimeZone>
#include <QUrl>

#include <cstring>
#include <filesystem>
#include <system_error>

using namespace Vantrel;
using namespace std::chrono_literals;

namespace {
// Every o5m stream starts with a reset byte and a header block naming the format.
constexpr char O5mHeader[] = "\xff\xe0\x04o5m2";
// sizeof counts the terminating NUL, which is not part of the stream: 8 - 1 = 7 bytes.
constexpr std::size_t O5mHeaderLength = sizeof(O5mHeader) - 1;
// block types from here on are single bytes without a length; only reset and end of file are defined
constexpr uint8_t FirstSingleByteBlock = 0xF0;

constexpr QLatin1String PartSuffix(".part");
// Bytes the network layer may hold for us before it stops reading from the socket.
constexpr qint64 ReadBufferSize = 1024 * 1024;

/** Why @p data is not a complete o5m tile, or empty: the header, then blocks whose lengths
 *  fit the data exactly, up to the end byte, which must be the last byte. */
QString o5mTileError(const uint8_t *data, std::size_t size)
{
    if (size < O5mHeaderLength || std::memcmp(data, O5mHeader, O5mHeaderLength) != 0) {
        return QStringLiteral("no o5m header");
    }
    const uint8_t *it = data + O5mHeaderLength;
    const uint8_t *const end = data + size;
    while (it < end) {
        const auto type = *it++;
        // End and reset bytes are handled before the single-byte range test below, which would
        // otherwise refuse them as unknown.
        if (type == OSM::O5m::EndOfFile) {
            return it == end ? QString() : QStringLiteral("%1 bytes after the end of the data").arg(end - it);
        }
        if (type == OSM::O5m::Reset) {
            continue;
        }
        if (type >= FirstSingleByteBlock) {
            return QStringLiteral("unknown block type 0x%1 at offset %2").arg(type, 0, 16).arg(it - 1 - data);
        }
        const auto *lengthStart = it;
        const auto length = OSM::O5m::decodeUnsigned(it, end);
        // Three ways to be cut short: no length byte at all, a last length byte whose high bit
        // announces another one, or a length beyond the remaining bytes. With 10 bytes left, a
        // length of 10 passes and 11 fails, so the advance below cannot leave the buffer.
        if (it == lengthStart || (it[-1] & 0x80) || length > static_cast<uint64_t>(end - it)) {
            return QStringLiteral("truncated block at offset %1").arg(lengthStart - 1 - data);
        }
        it += length;
    }
    return QStringLiteral("truncated: no end of data");
}

QString tileFileError(const QString &path)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly)) {
        return f.errorString();
    }
    // Mapping zero bytes fails, so an empty file gets its own, clearer message first.
    if (f.size() == 0) {
        return QStringLiteral("empty file");
    }
    const auto *data = f.map(0, f.size());
    if (!data) {
        return QStringLiteral("cannot map: %1").arg(f.errorString());
    }
    return o5mTileError(data, static_cast<std::size_t>(f.size()));
}

void removeEntry(const QFileInfo &fi)
{
    // A link to a directory is removed as a link; going into it would delete files outside the
    // cache.
    if (fi.isDir() && !fi.isSymLink()) {
        QDir(fi.filePath()).removeRecursively();
    } else {
        QFile::remove(fi.filePath());
    }
}

// Replaces @p to in one step (unlike QFile::rename), so that a reader sees the old file or the new one, never none.
QString replaceFile(const QString &from, const QString &to)
{
    // With an error code the rename reports failure through the return value instead of throwing.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
    return ec ? QString::fromLocal8Bit(ec.message()) : QString();
}

// Names no other download, in this process or another, can be using.
QString uniquePartName(const QString &path)
{
    // The name stays in the tile's own directory, so the final rename does not cross file systems,
    // and it ends in the suffix by which sweep() recognises partial files.
    return path + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
        + QString::number(QRandomGenerator::global()->generate64(), 36) + PartSuffix;
}

void registerMetaTypes()
{
    qRegisterMetaType<Vantrel::Tile>("Vantrel::Tile");
    qRegisterMetaType<QList<QSslError>>();
}
}

// Both limits are read once here and stay fixed for the life of the object, while the server
// address and cache path are looked up again for each download.
TileCache::TileCache(QObject *parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this))
    , m_maxTileSize(Settings::maxTileSize())
    , m_tileDeadline(Settings::tileTransferDeadline())
{
    registerMetaTypes();
    // Redirects from https to plain http are refused.
    m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_nam->enableStrictTransportSecurityStore(true, Settings::hstsStorePath());
    m_nam->setStrictTransportSecurityEnabled(true);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this]() {
        if (m_reply) {
            const auto seconds = static_cast<double>(m_tileDeadline.count()) / 1000.0;
            abortDownload(m_reply, QStringLiteral("tile download timed out after %1 s: %2").arg(seconds).arg(m_reply->url().toString()));
        }
    });
}

TileCache::~TileCache()
{
    if (m_reply) {
        // abort() makes the reply emit finished(); still connected, that would run
        // downloadFinished() and start the next download from an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    // a download cut short by our end must not leave its partial file behind
    if (m_output.isOpen()) {
        m_output.close();
        m_output.remove();
    }
}

// The base path is joined as it stands, so it has to bring its own trailing separator; zoom 17,
// column 5, row 9 gives "17/5/9.o5m" below it.
QString TileCache::cachePath(const Tile &tile) const
{
    return Settings::tileCacheBasePath() + QString::number(tile.z) + QLatin1Char('/') + QString::number(tile.x) + QLatin1Char('/')
        + QString::number(tile.y) + QLatin1String(".o5m");
}

QString TileCache::cachedTile(const Tile &tile) const
{
    const auto path = cachePath(tile);
    return QFileInfo(path).isFile() ? path : QString();
}

void TileCache::ensureCached(const Tile &tile)
{
    const auto path = cachePath(tile);
    const QFileInfo fi(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to find and
    // remove that too.
    if (fi.exists() || fi.isSymLink()) {
        const auto problem = fi.isFile() ? tileFileError(path) : QStringLiteral("not a file");
        if (problem.isEmpty()) {
            // Without a valid ttl the present expiry is left alone.
            if (tile.ttl.isValid()) {
                updateTtl(path, tile.ttl);
            }
            return;
        }
        // a broken tile would otherwise be used, and never replaced, until it expires
        qCWarning(Log) << "removing broken tile" << path << problem;
        removeEntry(fi);
    }
    m_pending.push_back(tile);
    // Does nothing while another download runs; the end of that one picks up the queue.
    downloadNext();
}

int TileCache::pendingDownloads() const
{
    // The open output file stands for the running download. Three queued tiles, one running and
    // one failure not yet reported make 5.
    return static_cast<int>(m_pending.size()) + (m_output.isOpen() ? 1 : 0) + m_queuedErrors;
}

void TileCache::cancelPending()
{
    m_pending.clear();
}

void TileCache::abort(const QString &reason)
{
    // The queue goes first: the aborted download ends in failDownload(), which would otherwise
    // start the next tile.
    m_pending.clear();
    if (m_reply) {
        abortDownload(m_reply, reason);
    }
}

void TileCache::reportError(const Tile &tile, const QString &message)
{
    // Until the queued call has run, the failure counts as pending, so the owner does not take the
    // load for finished too early. If the cache is destroyed first, the call is dropped with it.
    ++m_queuedErrors;
    QMetaObject::invokeMethod(
        this,
        [this, tile, message]() {
            // Lowered before the signal, so that a slot asking pendingDownloads() no longer finds
            // this tile in the count.
            --m_queuedErrors;
            Q_EMIT tileError(tile, message);
            // The failed start left the rest of the queue waiting; it moves on from here.
            downloadNext();
        },
        Qt::QueuedConnection);
}

bool TileCache::openPartFile(const QString &path)
{
    // a second attempt, as the expiry sweep of another process may remove the directory we just made
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Succeeds as well when the directory already exists.
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_output.setFileName(uniquePartName(path));
        // NewOnly refuses an existing file instead of overwriting it. After a failure m_output
        // keeps its name and error for the caller's message.
        if (m_output.open(QFile::WriteOnly | QFile::NewOnly)) {
            return true;
        }
    }
    return false;
}

void TileCache::downloadNext()
{
    // One download at a time: m_output is shared, and its being open marks it as taken.
    if (m_output.isOpen() || m_pending.empty()) {
        return;
    }

    // A copy, as the queue entry is gone after the next line.
    const auto tile = m_pending.front();
    m_pending.pop_front();

    if (!openPartFile(QFileInfo(cachePath(tile)).absoluteFilePath())) {
        qCWarning(Log) << m_output.fileName() << m_output.errorString();
        // without this the owner would wait for the tile forever
        reportError(tile, QStringLiteral("cannot write tile cache file %1: %2").arg(m_output.fileName(), m_output.errorString()));
        return;
    }

    QUrl url = Settings::tileServerBaseUrl();
    // The server uses the same zoom/column/row layout as the cache directory.
    url.setPath(url.path() + QString::number(tile.z) + QLatin1Char('/') + QString::number(tile.x) + QLatin1Char('/') + QString::number(tile.y)
                + QLatin1String(".o5m"));

    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    req.setHeader(QNetworkRequest::UserAgentHeader, Settings::userAgent());
    m_received = 0;
    // A reason left from an earlier abort would make this download fail even if it succeeds.
    m_abortReason.clear();
    m_reply = m_nam->get(req);
    // Without a limit the network layer could collect a huge reply in memory before append() gets
    // to refuse it.
    m_reply->setReadBufferSize(ReadBufferSize);
    auto reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        receive(reply);
    });
    // Just recorded for the message in replyError(); the errors are not ignored, so the connection
    // still fails.
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError> &errors) {
        reply->setProperty("_ssl_errors", QVariant::fromValue(errors));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, tile]() {
        downloadFinished(reply, tile);
    });
    // Started once and not renewed by arriving data, so it limits the whole transfer and not a
    // pause in it.
    m_deadline.start(m_tileDeadline);
}

void TileCache::receive(QNetworkReply *reply)
{
    if (const auto error = append(reply->readAll(), reply->url()); !error.isEmpty()) {
        abortDownload(reply, error);
    }
}

QString TileCache::append(const QByteArray &data, const QUrl &url)
{
    m_received += data.size();
    // Checked before writing, so the chunk that exceeds the limit does not reach the disk; a tile
    // of exactly the limit is accepted.
    if (m_received > m_maxTileSize) {
        return QStringLiteral("tile larger than %1 bytes: %2").arg(m_maxTileSize).arg(url.toString());
    }
    if (m_output.write(data) != data.size()) {
        return QStringLiteral("cannot write tile cache file %1: %2").arg(m_output.fileName(), m_output.errorString());
    }
    return {};
}

void TileCache::abortDownload(QNetworkReply *reply, const QString &reason)
{
    // Must be set before abort(), whose finished() signal leads to downloadFinished(), where the
    // reason is read.
    m_abortReason = reason;
    reply->abort();
}

QString TileCache::replyError(QNetworkReply *reply) const
{
    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        const auto sslErrors = reply->property("_ssl_errors").value<QList<QSslError>>();
        QStringList errorStrings;
        errorStrings.reserve(sslErrors.size());
        std::transform(sslErrors.begin(), sslErrors.end(), std::back_inserter(errorStrings), [](const QSslError &e) {
            return e.errorString();
        });
        qCWarning(Log) << errorStrings;
        return reply->errorString() + QLatin1String(" (") + errorStrings.join(QLatin1String(", ")) + QLatin1Char(')');
    }
    if (reply->error() != QNetworkReply::NoError) {
        return reply->errorString();
    }
    // a partial or empty reply is not the tile (no status at all: not HTTP)
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Success codes other than 200 arrive without a network error, for example 206 for partial
    // content, and are refused here.
    if (status.isValid() && status.toInt() != 200) {
        return QStringLiteral("unexpected reply %1 %2 from %3")
            .arg(status.toInt())
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), reply->url().toString());
    }
    return {};
}

void TileCache::downloadFinished(QNetworkReply *reply, const Tile &tile)
{
    m_deadline.stop();
    reply->disconnect(this);
    // We are inside a signal of the reply, so it is deleted later and stays readable for the rest
    // of this method.
    reply->deleteLater();
    m_reply = nullptr;

    // Our own reason comes first, since after an abort the reply itself would just report a
    // cancelled operation.
    auto error = m_abortReason.isEmpty() ? replyError(reply) : m_abortReason;
    if (error.isEmpty()) {
        // Fetches what came in since the last readyRead, under the same size limit.
        error = append(reply->readAll(), reply->url());
    }
    // Writes are buffered, so a full disk may show only at the flush. The message is saved before
    // close(), which can reset it.
    const bool writeOk = m_output.flush() && m_output.error() == QFileDevice::NoError;
    const auto writeError = m_output.errorString();
    m_output.close();
    if (error.isEmpty() && !writeOk) {
        error = QStringLiteral("cannot write tile cache file %1: %2").arg(m_output.fileName(), writeError);
    }
    // only a tile read to its end may be cached, as a cached file is never downloaded again
    if (error.isEmpty()) {
        if (const auto problem = tileFileError(m_output.fileName()); !problem.isEmpty()) {
            error = QStringLiteral("invalid tile data from %1: %2").arg(reply->url().toString(), problem);
        }
    }
    const auto path = cachePath(tile);
    if (error.isEmpty()) {
        // From this rename on cachedTile() can find the tile; until then the data exists just
        // under the partial name.
        if (const auto problem = replaceFile(m_output.fileName(), path); !problem.isEmpty()) {
            error = QStringLiteral("cannot store tile %1: %2").arg(path, problem);
        }
    }
    if (!error.isEmpty()) {
        failDownload(tile, error);
        return;
    }

    const auto now = QDateTime::currentDateTimeUtc();
    // A requested expiry is raised to at least one day: a ttl in 3 hours becomes 1 day, one in 30
    // days stays, and none at all means 14 days.
    const auto expiry = tile.ttl.isValid() ? std::max(tile.ttl, now.addDays(1)) : now.addDays(14);
    // The file still carries the time of its last write, which the next sweep would take for an
    // expiry already past.
    updateTtl(path, expiry);
    // A slot may call ensureCached() and so start the next download itself; the call below then
    // finds m_output open and returns.
    Q_EMIT tileLoaded(tile);
    downloadNext();
}

void TileCache::failDownload(const Tile &tile, const QString &message)
{
    qCWarning(Log) << message;
    // Removed before the signal, because a slot may start a new download that reuses m_output, and
    // its file would be deleted instead.
    m_output.remove();
    Q_EMIT tileError(tile, message);
    downloadNext();
}

void TileCache::updateTtl(const QString &filePath, const QDateTime &ttl)
{
    QFile f(filePath);
    // Append keeps the content; WriteOnly alone would truncate the tile. The file has to be open
    // for its time to be set.
    if (!f.open(QFile::WriteOnly | QFile::Append)) {
        qCWarning(Log) << "cannot update tile expiry" << filePath << f.errorString();
        return;
    }
    const auto mtime = f.fileTime(QFileDevice::FileModificationTime);
    // The later time wins, so an expiry is extended but not shortened: 10 days left and a ttl of 3
    // days stay 10 days.
    f.setFileTime(std::max(mtime, ttl), QFileDevice::FileModificationTime);
}

namespace {
// Rules for one sweep, with the times taken once so that the whole tree is judged by the same
// moment.
struct Sweep {
    QDateTime now;
    QDateTime stalePartTime; // partial downloads last written before this are abandoned
    bool tiles = true; // expired tiles and empty directories too
};

void sweep(const QString &path, const Sweep &s)
{
    // Links are skipped, so the sweep stays inside the given tree.
    QDirIterator it(path, QDir::Files | QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const auto fi = it.fileInfo();
        if (fi.isDir()) {
            // Contents first, so that a directory emptied by this sweep can go in the same pass.
            sweep(it.filePath(), s);
            if (s.tiles && QDir(it.filePath()).isEmpty()) {
                qCDebug(Log) << "removing empty tile directory" << it.fileName();
                // rmdir() fails on a directory that is not empty, so a file added by another
                // process since the check is kept.
                QDir(path).rmdir(it.fileName());
            }
        } else if (it.fileName().endsWith(PartSuffix)) {
            // Partial files have their own rule: their time is that of the last write, slightly in
            // the past, and the tile rule below would delete running downloads.
            if (fi.lastModified() < s.stalePartTime) {
                qCDebug(Log) << "removing abandoned partial tile" << it.filePath();
                QFile::remove(it.filePath());
            }
        } else if (s.tiles && fi.lastModified() < s.now) {
            // A tile's modification time is its expiry, as set by updateTtl().
            qCDebug(Log) << "removing expired tile" << it.filePath();
            QFile::remove(it.filePath());
        }
    }
}
}

void TileCache::expire()
{
    // a running download writes to its file all the time, or is ended by its deadline
    const auto stalePartAge = std::max<std::chrono::milliseconds>(1h, 2 * m_tileDeadline);
    Sweep s;
    s.now = QDateTime::currentDateTimeUtc();
    // With a deadline of 60 s, twice that is 2 minutes, so the age of 1 hour applies; a deadline
    // of 1 hour gives 2 hours.
    s.stalePartTime = s.now.addMSecs(-stalePartAge.count());
    const auto base = Settings::defaultTileCacheBasePath();
    sweep(base, s);

    const auto inUse = Settings::tileCacheBasePath();
    const auto canonicalInUse = QFileInfo(inUse).canonicalFilePath();
    // An empty canonical path means the directory does not exist. Comparing resolved paths keeps
    // one directory, reached by two names, from being swept twice.
    if (!canonicalInUse.isEmpty() && canonicalInUse != QFileInfo(base).canonicalFilePath()) {
        // A cache directory chosen through the environment keeps its expired tiles and empty
        // directories.
        s.tiles = false;
        sweep(inUse, s);
    }
}
