#pragma once

// A minimal HTTP/1.1 tile server on 127.0.0.1 for tests, serving files below a directory
// and able to misbehave in the ways real servers do.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

class TestTileServer : public QObject
{
public:
    enum Mode { Serve, NotFound, ServerError, CutHalfway, Slow, Garbage, Stall };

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
        switch (mode) {
        case Serve:
        case Slow:
        case Stall:
            if (body.isEmpty()) {
                reply(socket, "404 Not Found", "not here");
            } else if (mode == Serve) {
                reply(socket, "200 OK", body);
            } else {
                replySlowly(socket, body, mode == Stall);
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
            socket->write(body.left(body.size() / 2));
            socket->flush();
            socket->disconnectFromHost();
            break;
        case Garbage: {
            QByteArray garbage(4096, '\0');
            for (int i = 0; i < garbage.size(); ++i) {
                garbage[i] = char((i * 7919) % 251);
            }
            reply(socket, "200 OK", garbage);
            break;
        }
        }
    }

    static QByteArray header(const QByteArray &status, qsizetype length)
    {
        return "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(length)
            + "\r\nConnection: close\r\n\r\n";
    }
    static void reply(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
    {
        socket->write(header(status, body.size()));
        socket->write(body);
        socket->disconnectFromHost();
    }
    // a few bytes every few milliseconds; Stall sends the header and then nothing at all
    void replySlowly(QTcpSocket *socket, const QByteArray &body, bool stall)
    {
        socket->write(header("200 OK", body.size()));
        socket->flush();
        if (stall) {
            return;
        }
        auto timer = new QTimer(socket);
        auto pos = std::make_shared<qsizetype>(0);
        const qsizetype chunk = std::max<qsizetype>(1, body.size() / 20);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, pos, chunk]() {
            socket->write(body.mid(*pos, chunk));
            *pos += chunk;
            if (*pos >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(20);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
