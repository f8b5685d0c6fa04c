// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "testhttpserver.h"

#include <QUrl>
#include <QUrlQuery>

#include <functional>

/** An HTTP server on 127.0.0.1 standing in for an Overpass API interpreter. */
class FakeOverpassServer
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

    FakeOverpassServer() { m_http.listen(); }

    [[nodiscard]] bool isListening() const { return m_http.isListening(); }
    [[nodiscard]] QString url() const { return m_http.url(QStringLiteral("/api/interpreter")); }

private:
    TestHttpServer::Reply answer(const TestHttpServer::Request &request)
    {
        const QUrl url(QStringLiteral("http://localhost") + request.path);
        const auto query = QUrlQuery(url).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
        queries.push_back(query);
        const auto reply = handler(query);
        // without freshness information Qt does not answer later requests from its disk cache
        return {reply.status, reply.body, TestHttpServer::Whole, "application/osm3s+xml", "Cache-Control: max-age=600\r\n"};
    }

    TestHttpServer m_http{[this](const TestHttpServer::Request &request) {
        return answer(request);
    }};
};
