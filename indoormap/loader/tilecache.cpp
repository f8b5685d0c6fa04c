#include "tilecache.h"
#include "settings.h"

#include <indoormap/logging.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimeZone>
#include <QUrl>

using namespace Vantrel;

namespace {
// Every o5m stream starts with a reset byte and a header block naming the format.
constexpr char O5mHeader[] = "\xff\xe0\x04o5m2";
constexpr qsizetype O5mHeaderLength = sizeof(O5mHeader) - 1;

// A server that accepts the connection and then goes silent must not stall a load forever.
constexpr int TransferTimeoutMs = 60'000;

bool hasO5mHeader(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(O5mHeaderLength) == QByteArray(O5mHeader, O5mHeaderLength);
}

void registerMetaTypes()
{
    qRegisterMetaType<Vantrel::Tile>("Vantrel::Tile");
    qRegisterMetaType<QList<QSslError>>();
}
}

TileCache::TileCache(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    registerMetaTypes();
    m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_nam->enableStrictTransportSecurityStore(true, Settings::hstsStorePath());
    m_nam->setStrictTransportSecurityEnabled(true);
}

TileCache::~TileCache()
{
    // a download cut short by our end must not leave its partial file behind
    if (m_output.isOpen()) {
        m_output.close();
        m_output.remove();
    }
}

QString TileCache::cachePath(const Tile &tile) const
{
    return Settings::tileCacheBasePath() + QString::number(tile.z) + QLatin1Char('/') + QString::number(tile.x) + QLatin1Char('/')
        + QString::number(tile.y) + QLatin1String(".o5m");
}

QString TileCache::cachedTile(const Tile &tile) const
{
    const auto path = cachePath(tile);
    return QFile::exists(path) ? path : QString();
}

void TileCache::ensureCached(const Tile &tile)
{
    const auto path = cachedTile(tile);
    if (path.isEmpty()) {
        m_pending.push_back(tile);
        downloadNext();
        return;
    }
    if (tile.ttl.isValid()) {
        updateTtl(path, tile.ttl);
    }
}

int TileCache::pendingDownloads() const
{
    return static_cast<int>(m_pending.size()) + (m_output.isOpen() ? 1 : 0) + m_queuedErrors;
}

void TileCache::cancelPending()
{
    m_pending.clear();
}

void TileCache::reportError(const Tile &tile, const QString &message)
{
    ++m_queuedErrors;
    QMetaObject::invokeMethod(
        this,
        [this, tile, message]() {
            --m_queuedErrors;
            Q_EMIT tileError(tile, message);
            downloadNext();
        },
        Qt::QueuedConnection);
}

void TileCache::downloadNext()
{
    if (m_output.isOpen() || m_pending.empty()) {
        return;
    }

    const auto tile = m_pending.front();
    m_pending.pop_front();

    const QFileInfo fi(cachePath(tile));
    QDir().mkpath(fi.absolutePath());
    m_output.setFileName(fi.absoluteFilePath() + QLatin1String(".part"));
    if (!m_output.open(QFile::WriteOnly)) {
        qCWarning(Log) << m_output.fileName() << m_output.errorString();
        // without this the owner would wait for the tile forever
        reportError(tile, QStringLiteral("cannot write tile cache file %1: %2").arg(m_output.fileName(), m_output.errorString()));
        return;
    }

    QUrl url = Settings::tileServerBaseUrl();
    url.setPath(url.path() + QString::number(tile.z) + QLatin1Char('/') + QString::number(tile.x) + QLatin1Char('/')
                + QString::number(tile.y) + QLatin1String(".o5m"));

    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    req.setHeader(QNetworkRequest::UserAgentHeader, Settings::userAgent());
    req.setTransferTimeout(TransferTimeoutMs);
    auto reply = m_nam->get(req);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        m_output.write(reply->readAll());
    });
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError> &errors) {
        reply->setProperty("_ssl_errors", QVariant::fromValue(errors));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, tile]() {
        downloadFinished(reply, tile);
    });
}

void TileCache::downloadFinished(QNetworkReply *reply, const Tile &tile)
{
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
        m_output.write(reply->readAll());
    }
    const bool writeOk = m_output.error() == QFileDevice::NoError;
    const auto writeError = m_output.errorString();
    m_output.close();

    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(Log) << reply->errorString() << reply->url();
        m_output.remove();
        if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
            const auto sslErrors = reply->property("_ssl_errors").value<QList<QSslError>>();
            QStringList errorStrings;
            errorStrings.reserve(sslErrors.size());
            for (const auto &error : sslErrors) {
                errorStrings.push_back(error.errorString());
            }
            qCWarning(Log) << errorStrings;
            Q_EMIT tileError(tile, reply->errorString() + QLatin1String(" (") + errorStrings.join(QLatin1String(", ")) + QLatin1Char(')'));
        } else {
            Q_EMIT tileError(tile, reply->errorString());
        }
        downloadNext();
        return;
    }

    // a full disk or a server that answers with something else must not leave a broken tile behind,
    // as a cached file is never downloaded again
    QString badData;
    if (!writeOk) {
        badData = QStringLiteral("cannot write tile cache file %1: %2").arg(m_output.fileName(), writeError);
    } else if (!hasO5mHeader(m_output.fileName())) {
        badData = QStringLiteral("invalid tile data from %1").arg(reply->url().toString());
    }
    if (!badData.isEmpty()) {
        qCWarning(Log) << badData;
        m_output.remove();
        Q_EMIT tileError(tile, badData);
        downloadNext();
        return;
    }

    const auto path = cachePath(tile);
    QFile::remove(path);
    if (!m_output.rename(path)) {
        const auto message = QStringLiteral("cannot store tile %1: %2").arg(path, m_output.errorString());
        qCWarning(Log) << message;
        m_output.remove();
        Q_EMIT tileError(tile, message);
        downloadNext();
        return;
    }

    const auto now = QDateTime::currentDateTimeUtc();
    const auto expiry = tile.ttl.isValid() ? std::max(tile.ttl, now.addDays(1)) : now.addDays(14);
    updateTtl(path, expiry);
    Q_EMIT tileLoaded(tile);
    downloadNext();
}

void TileCache::updateTtl(const QString &filePath, const QDateTime &ttl)
{
    QFile f(filePath);
    if (!f.open(QFile::WriteOnly | QFile::Append)) {
        qCWarning(Log) << "cannot update tile expiry" << filePath << f.errorString();
        return;
    }
    const auto mtime = f.fileTime(QFileDevice::FileModificationTime);
    f.setFileTime(std::max(mtime, ttl), QFileDevice::FileModificationTime);
}

namespace {
void expireRecursive(const QString &path)
{
    QDirIterator it(path, QDir::Files | QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    const auto now = QDateTime::currentDateTimeUtc();
    while (it.hasNext()) {
        it.next();
        const auto fi = it.fileInfo();
        if (fi.isDir()) {
            expireRecursive(it.filePath());
            if (QDir(it.filePath()).isEmpty()) {
                qCDebug(Log) << "removing empty tile directory" << it.fileName();
                QDir(path).rmdir(it.fileName());
            }
        } else if (fi.lastModified() < now) {
            qCDebug(Log) << "removing expired tile" << it.filePath();
            QFile::remove(it.filePath());
        }
    }
}
}

void TileCache::expire()
{
    expireRecursive(Settings::defaultTileCacheBasePath());
}
