// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tst_overpass_server.h"

#include <osm/overpassquery.h>
#include <osm/overpassquerymanager.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace OSM;

// Linked without any OSM XML reader: Overpass replies cannot be read.
class OverpassNoXmlTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testNoXmlReader()
    {
        QTemporaryDir cacheDir;
        // Both environment variables are set before the manager is constructed, and the cache
        // directory is a fresh one, so no earlier reply is at hand.
        qputenv("XDG_CACHE_HOME", cacheDir.path().toUtf8());
        FakeOverpassServer server;
        qputenv("GRALIC_OVERPASS_ENDPOINTS", server.url().toUtf8());

        OverpassQueryManager manager;
        manager.setCooldown(std::chrono::milliseconds(5));
        OverpassQuery query;
        query.setQuery(QStringLiteral("nwr({{bbox}});out;"));
        // As x, y, width and height this gives west 8.5, south 50, east 8.75 and north 50.1, which
        // the query lists as south, west, north, east.
        query.setBoundingBox(QRectF(8.5, 50.0, 0.25, 0.1));
        QSignalSpy finished(&query, &OverpassQuery::finished);
        QTest::ignoreMessage(QtWarningMsg, "No support for reading OSM XML available!");
        manager.execute(&query);
        QVERIFY(finished.wait());
        QCOMPARE(query.error(), OverpassQuery::QueryError);
        QCOMPARE(server.queries, QStringList{QStringLiteral("nwr(50,8.5,50.1,8.75);out;")});
        // Ten times the 5 ms cooldown leaves room for a second finished signal, which would fail
        // the count below.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
    }
};

QTEST_GUILESS_MAIN(OverpassNoXmlTest)
#include "tst_overpass_noxml.moc"
