// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// The tile server of the tile tests: files below a directory, served or withheld in the ways
// real tile servers fail, and the set-up the tile tests share.

#include "testhttpserver.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TestTileServer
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
    static constexpr qint64 EndlessLimit = TestHttpServer::EndlessLimit;

    bool listen() { return m_http.listen(); }
    /** Base URL with path "/tiles/", to be set as VANTREL_TILESERVER. */
    QString baseUrl() const { return m_http.url(QStringLiteral("/tiles/")); }
    /** By the last Endless reply. */
    qint64 endlessBytesSent() const { return m_http.endlessBytesSent; }

    Mode mode = Serve;
    QString rootDir; // files below it are served under /tiles/
    QStringList requests; // request paths in arrival order
    QByteArray lastUserAgent;

private:
    TestHttpServer::Reply answer(const TestHttpServer::Request &request)
    {
        requests.push_back(request.path);
        if (const auto agent = request.headers.find("user-agent"); agent != request.headers.end()) {
            lastUserAgent = agent.value();
        }
        QByteArray body;
        if (request.path.startsWith(QLatin1String("/tiles/"))) {
            QFile f(rootDir + QLatin1Char('/') + request.path.mid(7));
            if (f.open(QFile::ReadOnly)) {
                body = f.readAll();
            }
        }
        const TestHttpServer::Reply notFound{404, "not here"};
        const QByteArray o5mHeader("\xff\xe0\x04o5m2", 7);
        switch (mode) {
        case Serve:
            return body.isEmpty() ? notFound : TestHttpServer::Reply{200, body};
        case Slow:
            return body.isEmpty() ? notFound : TestHttpServer::Reply{200, body, TestHttpServer::Slow};
        case Drip:
            return body.isEmpty() ? notFound : TestHttpServer::Reply{200, body, TestHttpServer::Drip};
        case Stall:
            return body.isEmpty() ? notFound : TestHttpServer::Reply{200, body, TestHttpServer::Stall};
        case NotFound:
            return notFound;
        case ServerError:
            return {500, "broken"};
        case CutHalfway:
            return {200, body, TestHttpServer::CutHalfway};
        case CloseWithoutLength:
            return {200, body, TestHttpServer::CloseWithoutLength};
        case ResetWithoutLength:
            return {200, body, TestHttpServer::ResetWithoutLength};
        case ShortLength:
            return {200, body, TestHttpServer::ShortLength};
        case Partial:
            return {200, body, TestHttpServer::Partial};
        case Garbage:
            return {200, TestHttpServer::junk(4096)};
        case HeaderThenGarbage:
            return {200, o5mHeader + TestHttpServer::junk(4096)};
        case Endless:
            return {200, o5mHeader, TestHttpServer::Endless};
        case Silent:
            break;
        }
        return {200, {}, TestHttpServer::Silent};
    }

    TestHttpServer m_http{[this](const TestHttpServer::Request &request) {
        return answer(request);
    }};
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
