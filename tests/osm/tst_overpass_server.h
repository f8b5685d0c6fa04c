// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

/** A minimal HTTP server on 127.0.0.1 standing in for an Overpass API interpreter. */
class FakeOverpassServer : public QTcpServer
{
public:
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    /** Answers the decoded "data" parameter of a request. */
    std::function<Reply(const QString &query)> handler = [](const QString &) {
        return Reply{200, "<osm version=\"0.6\"/>"};
    };
    /** The decoded "data" parameters of all requests received, in arrival order. */
    QStringList queries;

    FakeOverpassServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (auto *socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    buffer->append(socket->readAll());
                    if (buffer->contains("\r\n\r\n")) {
                        answer(socket, *buffer);
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }

    [[nodiscard]] QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/interpreter").arg(serverPort()); }

private:
    void answer(QTcpSocket *socket, const QByteArray &request)
    {
        const auto requestLine = request.left(request.indexOf("\r\n")).split(' ');
        const QUrl url(QStringLiteral("http://localhost") + QString::fromLatin1(requestLine.value(1)));
        const auto query = QUrlQuery(url).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
        queries.push_back(query);
        const auto reply = handler(query);
        QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Whatever\r\n";
        response += "Content-Type: application/osm3s+xml\r\n";
        response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        // without freshness information Qt does not answer later requests from its disk cache
        response += "Cache-Control: max-age=600\r\n";
        response += "Connection: close\r\n\r\n";
        response += reply.body;
        socket->write(response);
        socket->disconnectFromHost();
    }
};
