// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// A minimal HTTP/1.1 server on 127.0.0.1 for tests. The test's handler answers each request;
// the answer can arrive whole or in the broken ways real servers and networks deliver it.

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/socket.h>

class TestHttpServer : public QObject
{
public:
    enum Delivery {
        Whole,
        CutHalfway, // Content-Length, half the body, clean close
        CloseWithoutLength, // no Content-Length, half the body, clean close
        ResetWithoutLength, // no Content-Length, half the body, connection reset
        ShortLength, // Content-Length of half the body, then all of it
        Partial, // 206 with the first half
        Slow, // the body in 20 pieces, 20 ms apart
        Drip, // the body, a byte every 100 ms
        Stall, // the header, then nothing
        Endless, // no Content-Length, the body, then junk without end up to EndlessLimit
        Silent, // no answer at all
    };
    static constexpr qint64 EndlessLimit = 256ll * 1024 * 1024;

    struct Request {
        QString path; // with the query, as sent
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray line; // the request line, as sent
    };
    struct Reply {
        Reply(int code = 200, QByteArray content = {}, Delivery how = Whole, QByteArray type = "application/octet-stream", QByteArray headers = {})
            : status(code)
            , body(std::move(content))
            , delivery(how)
            , contentType(std::move(type))
            , extraHeaders(std::move(headers))
        {
        }
        int status;
        QByteArray body;
        Delivery delivery;
        QByteArray contentType;
        QByteArray extraHeaders; // whole lines, each ending in "\r\n"
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit TestHttpServer(Handler respond = {}, QObject *parent = nullptr)
        : QObject(parent)
        , handler(std::move(respond))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (auto socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    buffer->append(socket->readAll());
                    if (const auto end = buffer->indexOf("\r\n\r\n"); end >= 0) {
                        const auto head = buffer->left(end);
                        buffer->clear();
                        answer(socket, parse(head));
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    /** Stops listening; the port then refuses connections. */
    void close() { m_server.close(); }
    bool isListening() const { return m_server.isListening(); }
    /** "http://127.0.0.1:port" followed by @p path. */
    QString url(const QString &path = {}) const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + path; }

    Handler handler;
    QList<Request> requests; // in arrival order
    qint64 endlessBytesSent = 0; // by the last Endless reply

    /** Bytes that are no format at all. */
    static QByteArray junk(qsizetype size)
    {
        QByteArray junk(size, '\0');
        for (qsizetype i = 0; i < size; ++i) {
            junk[i] = char((i * 7919) % 251);
        }
        return junk;
    }

private:
    static Request parse(const QByteArray &head)
    {
        const auto lines = head.split('\n');
        Request request;
        request.line = lines.value(0).trimmed();
        request.path = QString::fromUtf8(request.line.split(' ').value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        return request;
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        }
        return "Whatever";
    }

    /** Without Content-Length for a negative @p length. */
    static QByteArray header(const Reply &reply, qsizetype length)
    {
        return "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\nContent-Type: " + reply.contentType + "\r\n"
            + (length < 0 ? QByteArray() : "Content-Length: " + QByteArray::number(length) + "\r\n") + reply.extraHeaders
            + "Connection: close\r\n\r\n";
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        requests.push_back(request);
        auto reply = handler ? handler(request) : Reply{404, "not here"};
        const auto &body = reply.body;
        const auto half = body.left(body.size() / 2);
        switch (reply.delivery) {
        case Whole:
            socket->write(header(reply, body.size()) + body);
            socket->disconnectFromHost();
            break;
        case CutHalfway:
            socket->write(header(reply, body.size()) + half);
            socket->disconnectFromHost();
            break;
        case CloseWithoutLength:
            socket->write(header(reply, -1) + half);
            socket->disconnectFromHost();
            break;
        case ResetWithoutLength:
            socket->write(header(reply, -1) + half);
            socket->flush();
            // after a moment, so that the data arrives before the reset
            QTimer::singleShot(100, socket, [socket]() {
                const linger reset{1, 0};
                setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
                socket->abort();
            });
            break;
        case ShortLength:
            socket->write(header(reply, half.size()) + body);
            socket->disconnectFromHost();
            break;
        case Partial:
            reply.status = 206;
            reply.extraHeaders += "Content-Range: bytes 0-" + QByteArray::number(half.size() - 1) + '/' + QByteArray::number(body.size()) + "\r\n";
            socket->write(header(reply, half.size()) + half);
            socket->disconnectFromHost();
            break;
        case Slow:
        case Drip:
            socket->write(header(reply, body.size()));
            sendSlowly(socket, body, reply.delivery == Drip);
            break;
        case Stall:
            socket->write(header(reply, body.size()));
            socket->flush();
            break;
        case Endless:
            socket->write(header(reply, -1) + body);
            sendEndlessly(socket);
            break;
        case Silent:
            break;
        }
    }

    static void sendSlowly(QTcpSocket *socket, const QByteArray &body, bool drip)
    {
        socket->flush();
        auto timer = new QTimer(socket);
        auto pos = std::make_shared<qsizetype>(0);
        const qsizetype chunk = drip ? 1 : std::max<qsizetype>(1, body.size() / 20);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, pos, chunk]() {
            socket->write(body.mid(*pos, chunk));
            *pos += chunk;
            if (*pos >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(drip ? 100 : 20);
    }

    // written as fast as the client takes it, never more than a little ahead
    void sendEndlessly(QTcpSocket *socket)
    {
        endlessBytesSent = 0;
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
};
