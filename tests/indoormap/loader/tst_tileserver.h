// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// A minimal HTTP/1.1 tile server on 127.0.0.1 for tests, serving files below a directory
// and able to misbehave in the ways real servers do, and the set-up the tile tests share.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>

#include <sys/socket.h>

class TestTileServer : public QObject
{
public:
    enum Mode {
        Serve, // the file, or 404
        NotFound,
        ServerError,
        CutHalfway, // Content-Length, half the body, clean close
        CloseWithoutLength, // no Content-Length, half the body, clean close
        ResetWithoutLength, // no Content-Length, half the body, connection reset
        ShortLength, // Content-Length of half the body, then all of it
        Partial, // 206 with the first half
        Garbage, // junk, no o5m header
        HeaderThenGarbage, // o5m header, then junk
        Endless, // o5m header, then junk without end and without Content-Length, up to EndlessLimit
        Slow, // the file in 20 pieces
        Drip, // the file, a byte every 100 ms
        Stall, // the HTTP header, then nothing
        Silent, // no answer at all
    };
    static constexpr qint64 EndlessLimit = 256ll * 1024 * 1024;

    explicit TestTileServer(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (auto socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
                    handle(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    /** Base URL with path "/tiles/", to be set as VANTREL_TILESERVER. */
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/tiles/").arg(m_server.serverPort()); }

    Mode mode = Serve;
    QString rootDir; // files below it are served under /tiles/
    QStringList requests; // request paths in arrival order
    QByteArray lastUserAgent;
    qint64 endlessBytesSent = 0; // by the last Endless reply

private:
    void handle(QTcpSocket *socket)
    {
        auto &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const auto end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const auto head = buffer.left(end);
        buffer.clear();
        const auto lines = head.split('\n');
        const auto requestLine = lines.value(0).trimmed().split(' ');
        const auto path = QString::fromUtf8(requestLine.value(1));
        for (const auto &line : lines) {
            if (line.toLower().startsWith("user-agent:")) {
                lastUserAgent = line.mid(11).trimmed();
            }
        }
        requests.push_back(path);

        QByteArray body;
        if (path.startsWith(QLatin1String("/tiles/"))) {
            QFile f(rootDir + QLatin1Char('/') + path.mid(7));
            if (f.open(QFile::ReadOnly)) {
                body = f.readAll();
            }
        }
        const auto half = body.left(body.size() / 2);
        switch (mode) {
        case Serve:
        case Slow:
        case Drip:
        case Stall:
            if (body.isEmpty()) {
                reply(socket, "404 Not Found", "not here");
            } else if (mode == Serve) {
                reply(socket, "200 OK", body);
            } else {
                replySlowly(socket, body);
            }
            break;
        case NotFound:
            reply(socket, "404 Not Found", "not here");
            break;
        case ServerError:
            reply(socket, "500 Internal Server Error", "broken");
            break;
        case CutHalfway:
            socket->write(header("200 OK", body.size()));
            socket->write(half);
            socket->disconnectFromHost();
            break;
        case CloseWithoutLength:
            socket->write(header("200 OK", -1) + half);
            socket->disconnectFromHost();
            break;
        case ResetWithoutLength:
            socket->write(header("200 OK", -1) + half);
            socket->flush();
            // after a moment, so that the data arrives before the reset
            QTimer::singleShot(100, socket, [socket]() {
                const linger reset{1, 0};
                setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
                socket->abort();
            });
            break;
        case ShortLength:
            socket->write(header("200 OK", half.size()) + body);
            socket->disconnectFromHost();
            break;
        case Partial:
            socket->write("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + QByteArray::number(half.size() - 1) + '/'
                          + QByteArray::number(body.size()) + "\r\nContent-Length: " + QByteArray::number(half.size())
                          + "\r\nConnection: close\r\n\r\n" + half);
            socket->disconnectFromHost();
            break;
        case Garbage:
            reply(socket, "200 OK", junk(4096));
            break;
        case HeaderThenGarbage:
            reply(socket, "200 OK", o5mHeader() + junk(4096));
            break;
        case Endless:
            replyEndlessly(socket);
            break;
        case Silent:
            break;
        }
    }

    static QByteArray o5mHeader() { return QByteArray("\xff\xe0\x04o5m2", 7); }
    static QByteArray junk(qsizetype size)
    {
        QByteArray junk(size, '\0');
        for (qsizetype i = 0; i < size; ++i) {
            junk[i] = char((i * 7919) % 251);
        }
        return junk;
    }
    /** Without Content-Length for a negative @p length. */
    static QByteArray header(const QByteArray &status, qsizetype length)
    {
        return "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\n"
            + (length < 0 ? QByteArray() : "Content-Length: " + QByteArray::number(length) + "\r\n") + "Connection: close\r\n\r\n";
    }
    static void reply(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
    {
        socket->write(header(status, body.size()));
        socket->write(body);
        socket->disconnectFromHost();
    }
    // Slow: 20 pieces 20 ms apart; Drip: a byte every 100 ms; Stall: the header and then nothing at all
    void replySlowly(QTcpSocket *socket, const QByteArray &body)
    {
        socket->write(header("200 OK", body.size()));
        socket->flush();
        if (mode == Stall) {
            return;
        }
        auto timer = new QTimer(socket);
        auto pos = std::make_shared<qsizetype>(0);
        const qsizetype chunk = mode == Drip ? 1 : std::max<qsizetype>(1, body.size() / 20);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, pos, chunk]() {
            socket->write(body.mid(*pos, chunk));
            *pos += chunk;
            if (*pos >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(mode == Drip ? 100 : 20);
    }
    // written as fast as the client takes it, never more than a little ahead
    void replyEndlessly(QTcpSocket *socket)
    {
        endlessBytesSent = 0;
        socket->write(header("200 OK", -1) + o5mHeader());
        const auto piece = junk(64 * 1024);
        const auto more = [this, socket, piece]() {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < piece.size() && endlessBytesSent < EndlessLimit) {
                socket->write(piece);
                endlessBytesSent += piece.size();
            }
            if (endlessBytesSent >= EndlessLimit) {
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

namespace TileTestSupport {

/** Files below @p dir, relative to it ("z/x/y.o5m"), sorted. */
inline QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.push_back(it.next().mid(dir.size()));
    }
    files.sort();
    return files;
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QFile::WriteOnly) && f.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

/** The server, a private HOME (the expiry sweep works on the default cache location, which must not be
 *  shared with tests running alongside) and a new cache directory for every test function. */
class Environment
{
public:
    /** In initTestCase(). */
    bool start()
    {
        qputenv("HOME", m_home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        server.rootDir = m_serverDir.path();
        qputenv("VANTREL_TILESERVER", server.baseUrl().toUtf8());
        return m_home.isValid() && m_serverDir.isValid() && server.listen() && qputenv("VANTREL_TILESERVER", server.baseUrl().toUtf8());
    }
    /** In init(). */
    void reset()
    {
        m_cacheDir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_CACHE_PATH", cacheBase().toUtf8());
        for (const char *setting : {"VANTREL_MAX_TILE_SIZE", "VANTREL_TILE_TIMEOUT", "VANTREL_LOAD_TIMEOUT"}) {
            qunsetenv(setting);
        }
        server.mode = TestTileServer::Serve;
        server.requests.clear();
        server.endlessBytesSent = 0;
    }

    /** The cache directory of this test function, ending in "/". */
    QString cacheBase() const { return m_cacheDir->path() + QLatin1Char('/'); }
    QString serverRoot() const { return m_serverDir.path() + QLatin1Char('/'); }

    /** Empty if every file in the cache is a tile identical to the server's (no partial download, nothing broken),
     *  else what differs. */
    QString cacheMismatch() const
    {
        for (const auto &f : filesBelow(cacheBase())) {
            if (!QFile::exists(serverRoot() + f)) {
                return QStringLiteral("not a tile of the server: ") + f;
            }
            if (readFile(cacheBase() + f) != readFile(serverRoot() + f)) {
                return QStringLiteral("differs from the server's: ") + f;
            }
        }
        return {};
    }

    TestTileServer server;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_serverDir;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
};

}
