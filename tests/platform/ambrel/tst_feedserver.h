// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// The server of the feed tests: answers each path with what the test put there, and can
// change it between refreshes or misbehave.

#include "testhttpserver.h"

#include <QFile>
#include <QHash>

class TestFeedServer : public TestHttpServer
{
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool stall = false; ///< send the header and then nothing
    };

    TestFeedServer()
        : TestHttpServer([this](const Request &request) {
            return answer(request);
        })
    {
        listen();
    }

    [[nodiscard]] QString base() const { return url(); }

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
        for (const auto name :
             {"gbfs", "system_information", "station_information", "station_status", "vehicle_types", "free_bike_status", "vehicle_status"}) {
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

private:
    TestHttpServer::Reply answer(const Request &request) const
    {
        const auto reply = replies.value(request.path, Reply{404, "not here", false});
        return {reply.status, reply.body, reply.stall ? TestHttpServer::Stall : TestHttpServer::Whole, "application/json"};
    }
};
