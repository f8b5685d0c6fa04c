// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// A minimal HTTP/1.1 server on 127.0.0.1 for feed tests: answers each path with what the
// test put there, and can change it between refreshes or misbehave.

#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class TestFeedServer : public QObject
{
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool stall = false; ///< send the header and then nothing
    };
    struct Request {
        QString path;
        QHash<QByteArray, QByteArray> headers; ///< lower-case names
    };

    TestFeedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (auto socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    buffer->append(socket->readAll());
                    if (const auto end = buffer->indexOf("\r\n\r\n"); end >= 0) {
                        answer(socket, buffer->left(end));
                        buffer->clear();
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    /** Serves @p file of the test data under /@p path, with "{base}" replaced by the server's URL. */
    void serveFile(const QString &path, const QString &file)
    {
        QFile f(QStringLiteral(TEST_SOURCE_DIR "/data/") + file);
        if (f.open(QFile::ReadOnly)) {
            serve(path, f.readAll());
        } else {
            qWarning() << "missing fixture" << file;
        }
    }
    /** Serves every feed of a fixture directory under /@p dir/. */
    void serveDirectory(const QString &dir)
    {
        for (const auto name : {"gbfs", "system_information", "station_information", "station_status", "vehicle_types", "free_bike_status",
                                "vehicle_status"}) {
            const auto file = dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".json");
            if (QFile::exists(QStringLiteral(TEST_SOURCE_DIR "/data/") + file)) {
                serveFile(QLatin1Char('/') + file, file);
            }
        }
    }
    void serve(const QString &path, QByteArray body, int status = 200)
    {
        body.replace("{base}", base().toUtf8());
        replies[path] = Reply{status, body, false};
    }

    QHash<QString, Reply> replies; ///< by path; anything else is a 404
    QList<Request> requests;

private:
    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        const auto lines = head.split('\n');
        Request request;
        request.path = QString::fromUtf8(lines.value(0).split(' ').value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        requests.push_back(request);
        const auto reply = replies.value(request.path, Reply{404, "not here", false});
        QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Whatever\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(response);
        if (reply.stall) {
            return;
        }
        socket->write(reply.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};
