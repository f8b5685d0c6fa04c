// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"

#include <osm/element.h>
#include <osm/geometry.h>

#ifdef VIEWER_LIVE_DATA
#include "tst_feedserver.h"
#endif

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
// Runs the viewer as a separate offscreen process and judges it from outside, by its exit code,
// its output texts and the screenshot it writes. viewer() and viewerAsync() start the program in
// the environment built by viewerEnvironment(), wait for it, and let outcome() turn the ended
// process into a Result. Qt Test calls each _data function first and then runs the test of the
// same name once per row. Tests that need the Zürich extract skip when it is missing. Files go
// into one temporary directory shared by the tests, and file names recur between rows, so old
// screenshots are removed where a row must prove it wrote its own.
struct Result {
    // Stays -1 for a run that did not end normally, so it equals neither the 0 nor the 2 that the
    // tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

/** A warning of the window's QML fails a run like a crash. */
void failOnQmlWarnings(Result &r)
{
    // Matches a source position such as "Main.qml:12" anywhere in the text, or a line that begins
    // with "QQml". The multiline option is what lets ^ match after each line break and not just at
    // the start of the whole error output.
    static const QRegularExpression qmlWarning(QStringLiteral("\\.qml:\\d+|^QQml"), QRegularExpression::MultilineOption);
    if (r.err.contains(qmlWarning)) {
        // Overwrites even a clean exit code, so the exit code check in each test also catches QML
        // warnings and prints them.
        r.exitCode = -1;
        r.err.prepend(QStringLiteral("QML warnings: "));
    }
}

// Starts from the environment of the test itself, pins platform and language, then applies
// extraEnv in order. As the entries come last they can undo the pinned values: "LC_ALL",
// "LANGUAGE", "LANG=de_DE.UTF-8" removes the first two and leaves the choice of language to LANG.
QProcessEnvironment viewerEnvironment(const QStringList &extraEnv)
{
    auto env = QProcessEnvironment::systemEnvironment();
    // Lets the window render into memory, so the tests need no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // the English source texts
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // LANGUAGE can choose translations on its own, so it is pinned along with LC_ALL.
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    // "NAME=VALUE" sets, a bare "NAME" removes
    for (const auto &entry : extraEnv) {
        if (entry.contains(QLatin1Char('='))) {
            // Splits at the first "=" only: section(0, 0) is the text before it and section(1)
            // everything after it, so a value may itself contain "=".
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        } else {
            // Removing is not the same as setting another value: only when LC_ALL is absent can
            // LANG take effect.
            env.remove(entry);
        }
    }
    return env;
}

/** What the viewer @p process left; @p finished is whether it ended in time. */
Result outcome(QProcess &process, bool finished)
{
    Result r;
    // Covers a timeout, a program that could not be started, and a crash. A crashed process has
    // finished, so the exit status has to be looked at as well.
    if (!finished || process.exitStatus() != QProcess::NormalExit) {
        // Ends a viewer that is still running after the timeout. The wait that follows makes sure
        // it is gone before the QProcess is destroyed; for a process that has already ended,
        // neither call has anything to do.
        process.kill();
        process.waitForFinished();
        r.err = QStringLiteral("did not finish normally: ") + process.errorString();
        return r;
    }
    // The exit code has a meaning only after a normal exit, which is certain from here on.
    r.exitCode = process.exitCode();
    // QProcess buffers both channels while it waits, so the complete output can be read after the
    // end. Decoding as UTF-8 is what makes comparisons with texts like "Zürich" work.
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    // Has to come last, as it searches the error text and may replace the exit code set above.
    failOnQmlWarnings(r);
    return r;
}

// Blocks in waitForFinished() without running this process's event loop, so a server living in
// this process could not answer the viewer meanwhile. Use viewerAsync() for that.
Result viewer(const QStringList &args, const QStringList &extraEnv = {})
{
    QProcess process;
    process.setProcessEnvironment(viewerEnvironment(extraEnv));
    process.start(QStringLiteral(BIN_DIR "/vantrel-viewer"), args);
    // The limit is in milliseconds, thus two minutes.
    const bool finished = process.waitForFinished(120'000);
    return outcome(process, finished);
}

#ifdef VIEWER_LIVE_DATA
/** Like viewer(), with the event loop running for a server in this process. */
Result viewerAsync(const QStringList &args)
{
    QProcess process;
    process.setProcessEnvironment(viewerEnvironment({}));
    // Connected before start(), so that the signal of a viewer that ends quickly is not missed.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(BIN_DIR "/vantrel-viewer"), args);
    // Runs the event loop until the signal arrives or two minutes have passed, and returns false
    // in the latter case.
    const bool ended = finished.wait(120'000);
    return outcome(process, ended);
}

// Gives an empty array if the fixture cannot be read; the failure then shows in a later check of
// the test, such as the comparison of the station id.
QByteArray feedFixture(const QString &name)
{
    QFile f(QStringLiteral(FEED_DATA_DIR "/") + name);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}
#endif

// Initialized before main(), so the _data functions can already put the path into their rows. The
// file itself may be absent, which each test that uses it checks.
const QString Zurich = TestData::sharedFile(QStringLiteral("zuerich-hb.o5m"));
}

class ViewerTest : public QObject
{
    Q_OBJECT
private:
    // Deleted with its contents when the test object goes away. All test functions write here, so
    // a file from an earlier row is still present in a later one.
    QTemporaryDir m_dir;

    // Returns "latitude,longitude" of the first node with that name, in the form --center takes.
    // Ways and relations are not searched. The result is empty both when the extract cannot be
    // read and when no node matches; callers skip in either case.
    QString coordinateOf(const char *name)
    {
        OSM::DataSet ds;
        // read() reports failure by a non-empty result, so an empty one means the data set is
        // filled.
        if (!TestData::read(Zurich, ds).isEmpty()) {
            return {};
        }
        for (const auto &node : ds.nodes) {
            if (OSM::Element(&node).tagValue("name") == name) {
                // Seven fixed decimals, the resolution of OSM coordinates: 47.3778 becomes
                // "47.3778000". This keeps the tap on the node even at high zoom.
                return QStringLiteral("%1,%2").arg(node.coordinate.latF(), 0, 'f', 7).arg(node.coordinate.lonF(), 0, 'f', 7);
            }
        }
        return {};
    }

private Q_SLOTS:
    void testTapOpensPanel()
    {
        const auto at = coordinateOf("San Gennaro");
        if (at.isEmpty()) {
            QSKIP("Zürich HB extract not available");
        }
        const auto png = m_dir.filePath(QStringLiteral("tap.png"));
        // The node is placed in the middle of the view and the tap goes to the same point, so the
        // test needs no pixel position that depends on the window size.
        const auto r = viewer({Zurich, QStringLiteral("--center"), at, QStringLiteral("--zoom"), QStringLiteral("20"), QStringLiteral("--tap"),
                               QStringLiteral("center"), QStringLiteral("--screenshot"), png});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The line break is part of the expected text, so a longer name that merely starts this
        // way does not match.
        QVERIFY2(r.out.contains(QLatin1String("name: San Gennaro\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QLatin1String("type: Restaurant\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("address: 8001 Zürich\n")), qPrintable(r.out));
        // The image is null if the file is missing or cannot be decoded.
        QVERIFY(!QImage(png).isNull());

        // outside the map nothing is picked
        const auto outside = viewer({Zurich, QStringLiteral("--tap"), QStringLiteral("-20,-20"), QStringLiteral("--screenshot"), png});
        QVERIFY2(outside.exitCode == 0, qPrintable(outside.err));
        // Compares the complete output, so any panel line besides this one would fail the test.
        QCOMPARE(outside.out, QStringLiteral("picked: nothing\n"));
    }

    // the panel's type name in the language of the environment, English where no catalogue has it
    void testTranslatedTypeName_data()
    {
        // The values in each row must follow the order and types of these columns, and QFETCH
        // finds them by these names.
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("type");
        // Without extra entries the pinned C locale stays in force.
        QTest::newRow("C") << QStringList() << QStringLiteral("Cafe");
        // The two bare names remove what viewerEnvironment() pinned; with either left at C, LANG
        // alone would not decide the language.
        QTest::newRow("de_DE") << QStringList{QStringLiteral("LC_ALL"), QStringLiteral("LANGUAGE"), QStringLiteral("LANG=de_DE.UTF-8")}
                               << QStringLiteral("Café");
        QTest::newRow("ja_JP") << QStringList{QStringLiteral("LC_ALL"), QStringLiteral("LANGUAGE"), QStringLiteral("LANG=ja_JP.UTF-8")}
                               << QStringLiteral("喫茶店");
        QTest::newRow("no catalogue") << QStringList{QStringLiteral("LC_ALL"), QStringLiteral("LANGUAGE"), QStringLiteral("LANG=is_IS.UTF-8")}
                                      << QStringLiteral("Cafe");
    }
    void testTranslatedTypeName()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, type);
        const auto at = coordinateOf("Cafe Oscar");
        if (at.isEmpty()) {
            QSKIP("Zürich HB extract not available");
        }
        const auto r = viewer({Zurich, QStringLiteral("--center"), at, QStringLiteral("--zoom"), QStringLiteral("21"), QStringLiteral("--tap"),
                               QStringLiteral("center"), QStringLiteral("--screenshot"), m_dir.filePath(QStringLiteral("type.png"))},
                              env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The name comes from the map data and is the same for every language; only the type below
        // differs between rows.
        QVERIFY2(r.out.contains(QLatin1String("name: Cafe Oscar\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("type: ") + type + QLatin1Char('\n')), qPrintable(r.out));
    }

    // a scripted journey and search say what they found, and the window shows it
    void testScriptedGuide_data()
    {
        // An empty fixture stands for the Zürich extract, anything else is written to a file and
        // opened instead. The column "lines" holds the complete expected output, one entry per
        // line.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("lines");
        // a terminal with a gate node for two gates on the ground floor and one gate upstairs
        const auto terminal = QStringLiteral(
            "n1 v1 Taeroway=gate,ref=B5;B6,level=0 x8.5000 y47.3000\n"
            "n2 v1 Taeroway=gate,ref=C1,level=1 x8.5003 y47.3001\n"
            "n10 v1 T x8.4995 y47.2995\nn11 v1 T x8.5010 y47.2995\nn12 v1 T x8.5010 y47.3005\nn13 v1 T x8.4995 y47.3005\n"
            "n14 v1 T x8.5001 y47.2999\nn15 v1 T x8.5005 y47.2999\nn16 v1 T x8.5005 y47.3003\nn17 v1 T x8.5001 y47.3003\n"
            "w20 v1 Tbuilding=yes,aeroway=terminal Nn10,n11,n12,n13,n10\n"
            "w21 v1 Tindoor=room,level=1,name=Lounge Nn14,n15,n16,n17,n14\n");
        // B6 is the second entry of the ref "B5;B6" on a single node, and the output names just
        // the gate asked for. The levels 0 and 1 are those tagged on the two gates.
        QTest::newRow("gates") << terminal
                               << QStringList{QStringLiteral("--arrival"), QStringLiteral("B6"), QStringLiteral("--departure"), QStringLiteral("C1")}
                               << QStringList{QStringLiteral("arrival: gate B6, level 0"), QStringLiteral("departure: gate C1, level 1")};
        // gate names match exactly
        QTest::newRow("gate in other case") << terminal << QStringList{QStringLiteral("--arrival"), QStringLiteral("b6")}
                                            << QStringList{QStringLiteral("arrival: not found")};
        // The part after the colon names platform sections; the output gives only the platform and
        // its level. Level -4 also covers a floor below ground.
        QTest::newRow("journey") << QString() << QStringList{QStringLiteral("--arrival"), QStringLiteral("16:A-C"),  QStringLiteral("--departure"),
                                                             QStringLiteral("33"),        QStringLiteral("--panel"), QStringLiteral("platforms")}
                                 << QStringList{QStringLiteral("arrival: platform 16, level 0"), QStringLiteral("departure: platform 33, level -4")};
        // Here the section letter follows the number directly, and "7A" has to be read as platform
        // 7.
        QTest::newRow("sections without a space") << QString() << QStringList{QStringLiteral("--arrival"), QStringLiteral("7A")}
                                                  << QStringList{QStringLiteral("arrival: platform 7, level 0")};
        // A platform that is not found is reported in the output and is no error: the exit code
        // must still be 0, unlike for the malformed values in testUsage_data().
        QTest::newRow("no such platform") << QString() << QStringList{QStringLiteral("--departure"), QStringLiteral("99")}
                                          << QStringList{QStringLiteral("departure: not found")};
        // The count depends on the contents of the extract and has to be adapted when the extract
        // changes.
        QTest::newRow("search") << QString()
                                << QStringList{QStringLiteral("--search"), QStringLiteral("café"), QStringLiteral("--time"),
                                               QStringLiteral("2026-05-04T10:30")}
                                << QStringList{QStringLiteral("found: 30")};
        QTest::newRow("search for nothing") << QString() << QStringList{QStringLiteral("--search"), QStringLiteral("xyzzy")}
                                            << QStringList{QStringLiteral("found: 0")};
    }
    void testScriptedGuide()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        auto file = Zurich;
        if (!fixture.isEmpty()) {
            file = m_dir.filePath(QStringLiteral("terminal.opl"));
            QFile f(file);
            // Truncates because several rows write the same file. The QFile closes at the end of
            // this block, so its content is on disk before the viewer starts.
            QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
            f.write(fixture.toUtf8());
        } else if (!QFile::exists(Zurich)) {
            // Reached only by rows without a fixture; the terminal rows run without the extract
            // too.
            QSKIP("Zürich HB extract not available");
        }
        const auto png = m_dir.filePath(QStringLiteral("guide.png"));
        // Without this, the screenshot of the previous row would satisfy the image check below.
        QFile::remove(png);
        const auto r = viewer(QStringList{file} + args + QStringList{QStringLiteral("--screenshot"), png});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Entries "a" and "b" become "a\nb\n", compared with the whole output. Extra lines,
        // missing lines and a different order all fail.
        QCOMPARE(r.out, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QVERIFY(!QImage(png).isNull());
    }

    // bad input still shows a window that paints, and the program ends normally
    void testBadInput_data()
    {
        // If fileContent is not empty, the last entry of args must be the path to write it to. The
        // column "message" is a part of the expected error output, and an empty one sets no
        // demand.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fileContent");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("message");
        const QStringList german{QStringLiteral("LC_ALL"), QStringLiteral("LANGUAGE"), QStringLiteral("LANG=de_DE.UTF-8")};
        // With no content given, nothing is written and the path stays missing.
        QTest::newRow("missing file") << QStringList{m_dir.filePath(QStringLiteral("missing.o5m"))} << QString() << QStringList()
                                      << QStringLiteral("missing.o5m: no such file\n");
        QTest::newRow("missing file, German") << QStringList{m_dir.filePath(QStringLiteral("missing.o5m"))} << QString() << german
                                              << QStringLiteral("missing.o5m: Datei nicht gefunden\n");
        QTest::newRow("not OSM data") << QStringList{m_dir.filePath(QStringLiteral("garbage.o5m"))} << QStringLiteral("\xff\xfe garbage")
                                      << QStringList() << QStringLiteral("vantrel-viewer: garbage.o5m: no map data\n");
        QTest::newRow("not OSM data, German") << QStringList{m_dir.filePath(QStringLiteral("garbage.o5m"))} << QStringLiteral("\xff\xfe garbage")
                                              << german << QStringLiteral("vantrel-viewer: garbage.o5m: keine Kartendaten\n");
        // The style sheet is the last argument, so the broken text goes there and the extract is
        // left alone. What counts is that the window still paints.
        QTest::newRow("broken style sheet") << QStringList{Zurich, QStringLiteral("--style"), m_dir.filePath(QStringLiteral("broken.mapcss"))}
                                            << QStringLiteral("node[shop] { color: ; {") << QStringList() << QString();
        QTest::newRow("floor not in the data") << QStringList{Zurich, QStringLiteral("--level"), QStringLiteral("7")} << QString() << QStringList()
                                               << QString();
        // nothing listens on the discard port
        QTest::newRow("tile server that fails") << QStringList{QStringLiteral("--at"), QStringLiteral("47.3778,8.5403")} << QString()
                                                << QStringList{QStringLiteral("VANTREL_TILESERVER=http://127.0.0.1:9/"),
                                                               QStringLiteral("VANTREL_CACHE_PATH=") + m_dir.filePath(QStringLiteral("cache"))}
                                                << QString();
#ifdef VIEWER_LIVE_DATA
        // Both addresses refuse the connection, so no server is needed in this process and the
        // blocking viewer() will do. Only the address of the equipment feed is looked for in the
        // error output.
        QTest::newRow("live feeds that fail") << QStringList{Zurich, QStringLiteral("--gbfs"), QStringLiteral("http://127.0.0.1:9/gbfs.json"),
                                                             QStringLiteral("--equipment"), QStringLiteral("http://127.0.0.1:9/facilities.json")}
                                              << QString() << QStringList() << QStringLiteral("127.0.0.1:9/facilities.json");
#endif
    }
    void testBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, fileContent);
        QFETCH(QStringList, env);
        QFETCH(QString, message);
        if (!QFile::exists(Zurich)) {
            QSKIP("Zürich HB extract not available");
        }
        if (!fileContent.isEmpty()) {
            // The last argument is the file to create: the map file itself in the garbage rows,
            // the style sheet after --style in the other one.
            QFile f(args.back());
            QVERIFY(f.open(QFile::WriteOnly));
            // Latin-1 writes one byte per character, so the bytes 0xff and 0xfe reach the file as
            // they are. UTF-8 would turn each of them into two bytes.
            f.write(fileContent.toLatin1());
        }
        const auto png = m_dir.filePath(QStringLiteral("bad.png"));
        // Makes sure that the image checked below comes from this row.
        QFile::remove(png);
        const auto r = viewer(args + QStringList{QStringLiteral("--screenshot"), png}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(!QImage(png).isNull());
        // Every string contains the empty string, so rows without a message pass here.
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

#ifdef VIEWER_LIVE_DATA
    // a dock of the feed takes the place of the mapped bike-sharing station next to it
    void testLiveData()
    {
        // Has to stay alive and unchanged to the end of the test, because "mapped" points into its
        // nodes.
        OSM::DataSet ds;
        if (!QFile::exists(Zurich) || !TestData::read(Zurich, ds).isEmpty()) {
            QSKIP("Zürich HB extract not available");
        }
        const OSM::Node *mapped = nullptr;
        for (const auto &node : ds.nodes) {
            if (OSM::Element(&node).tagValue("amenity") == "bicycle_rental" && OSM::Element(&node).tagValue("name") == "Sihlpost") {
                mapped = &node;
            }
        }
        // Stops the test before the pointer is used if the extract has no such station.
        QVERIFY(mapped);
        const auto at = QStringLiteral("%1,%2").arg(mapped->coordinate.latF(), 0, 'f', 7).arg(mapped->coordinate.lonF(), 0, 'f', 7);
        // Both runs share these arguments, so any difference between their outputs comes from the
        // feed options.
        const QStringList tap{Zurich,
                              QStringLiteral("--center"),
                              at,
                              QStringLiteral("--zoom"),
                              QStringLiteral("21"),
                              QStringLiteral("--tap"),
                              QStringLiteral("center"),
                              QStringLiteral("--screenshot"),
                              m_dir.filePath(QStringLiteral("live.png"))};

        // The run without feeds shows that the tap hits the mapped station and that no counts
        // appear by themselves.
        const auto plain = viewer(tap);
        QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));
        QVERIFY2(plain.out.contains(OSM::Element(mapped).url() + QLatin1Char('\n')), qPrintable(plain.out));
        QVERIFY2(!plain.out.contains(QLatin1String("available:")), qPrintable(plain.out));

        // Lives in this process and so needs a running event loop while the viewer is at work.
        TestFeedServer server;
        for (const auto name : {"gbfs", "system_information", "station_information", "station_status", "vehicle_types", "free_bike_status"}) {
            // The path on the server mirrors the one in the fixture directory: "gbfs2/gbfs.json"
            // is served as "/gbfs2/gbfs.json".
            const auto path = QStringLiteral("gbfs2/%1.json").arg(QLatin1String(name));
            server.serve(QLatin1Char('/') + path, feedFixture(path));
        }
        // the fixture's Berlin dock "Hauptbahnhof / Europaplatz" moved 5 m north of the mapped one
        auto stations = QJsonDocument::fromJson(feedFixture(QStringLiteral("gbfs2/station_information.json"))).object();
        auto data = stations.value(QLatin1String("data")).toObject();
        auto list = data.value(QLatin1String("stations")).toArray();
        auto dock = list.at(0).toObject();
        // The code below changes the first station of the list, so this makes sure it is the
        // expected one. An unreadable fixture is noticed here as well.
        QCOMPARE(dock.value(QLatin1String("station_id")).toString(), QStringLiteral("101"));
        // A degree of latitude is about 111 km, so 0.000045 degrees are about 5 m. With the
        // longitude unchanged, the dock lies due north of the mapped node.
        dock.insert(QLatin1String("lat"), mapped->coordinate.latF() + 0.000045);
        dock.insert(QLatin1String("lon"), mapped->coordinate.lonF());
        // The JSON objects and arrays taken out above are copies. The change has to be put back
        // from the inside out, dock into list, list into data, data into the document, or the
        // served file would still have the old position.
        list.replace(0, dock);
        data.insert(QLatin1String("stations"), list);
        stations.insert(QLatin1String("data"), data);
        server.serve(QStringLiteral("/gbfs2/station_information.json"), QJsonDocument(stations).toJson());
        // and one elevator on this map, or the viewer waits for the list's first row until it gives up
        auto facilities = QJsonDocument::fromJson(feedFixture(QStringLiteral("facilities.json"))).array();
        // A copy of the first entry that keeps its other fields. It is appended under a changed
        // number, so the original entry stays in the list.
        auto elevator = facilities.at(0).toObject();
        elevator.insert(QLatin1String("equipmentnumber"), 99);
        // X takes the longitude and Y the latitude; swapped, the elevator would lie far outside
        // this map.
        elevator.insert(QLatin1String("geocoordX"), mapped->coordinate.lonF());
        elevator.insert(QLatin1String("geocoordY"), mapped->coordinate.latF());
        facilities.append(elevator);
        server.serve(QStringLiteral("/facilities.json"), QJsonDocument(facilities).toJson());
        // viewer() would block the event loop, and the server could not answer any request.
        const auto live = viewerAsync(tap
                                      + QStringList{QStringLiteral("--gbfs"), server.base() + QStringLiteral("/gbfs2/gbfs.json"),
                                                    QStringLiteral("--equipment"), server.base() + QStringLiteral("/facilities.json")});
        QVERIFY2(live.exitCode == 0, qPrintable(live.err));
        // the enriched copy keeps the mapped node's identity and name and gains the live counts
        QVERIFY2(live.out.contains(OSM::Element(mapped).url() + QLatin1Char('\n')), qPrintable(live.out));
        QVERIFY2(live.out.contains(QLatin1String("name: Sihlpost\n")), qPrintable(live.out));
        QVERIFY2(live.out.contains(QLatin1String("available: 3/10\n")), qPrintable(live.out));
        // Tells whether the viewer asked the server for exactly this path.
        const auto requested = [&server](const QString &path) {
            return std::any_of(server.requests.begin(), server.requests.end(), [&path](const auto &r) {
                return r.path == path;
            });
        };
        QVERIFY(requested(QStringLiteral("/gbfs2/station_status.json")));
        // Nothing in the checked output comes from the equipment list, so the request is the
        // evidence that it was fetched.
        QVERIFY(requested(QStringLiteral("/facilities.json")));
    }
#endif

    void testUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        // Neither a file nor a place is given.
        QTest::newRow("nothing to show") << QStringList{};
        // A file and a place exclude each other, though each is accepted alone in
        // testBadInput_data().
        QTest::newRow("file and place") << QStringList{Zurich, QStringLiteral("--at"), QStringLiteral("47.3778,8.5403")};
        QTest::newRow("bad coordinate") << QStringList{QStringLiteral("--at"), QStringLiteral("47.3778")};
        // Well-formed, but a latitude cannot exceed 90 degrees.
        QTest::newRow("latitude out of range") << QStringList{QStringLiteral("--at"), QStringLiteral("147.3,8.5")};
        QTest::newRow("bad colour scheme") << QStringList{Zurich, QStringLiteral("--color-scheme"), QStringLiteral("purple")};
        // This and the next two rows break the form "16:A-C": nothing after the colon, nothing
        // before it, and one colon too many.
        QTest::newRow("arrival without sections after the colon") << QStringList{Zurich, QStringLiteral("--arrival"), QStringLiteral("16:")};
        QTest::newRow("departure without platform") << QStringList{Zurich, QStringLiteral("--departure"), QStringLiteral(":A-C")};
        QTest::newRow("arrival with two colons") << QStringList{Zurich, QStringLiteral("--arrival"), QStringLiteral("16:A:C")};
        QTest::newRow("unknown panel") << QStringList{Zurich, QStringLiteral("--panel"), QStringLiteral("gates")};
        QTest::newRow("bad time") << QStringList{Zurich, QStringLiteral("--time"), QStringLiteral("tomorrow")};
#ifdef VIEWER_LIVE_DATA
        // Nothing creates this directory. A local path that does not exist is a usage error, while
        // a web address that cannot be reached is not, as the failing feeds in testBadInput_data()
        // show.
        QTest::newRow("missing GBFS directory") << QStringList{Zurich, QStringLiteral("--gbfs"), m_dir.filePath(QStringLiteral("missing"))};
        // The scheme alone is refused.
        QTest::newRow("equipment over FTP") << QStringList{Zurich, QStringLiteral("--equipment"), QStringLiteral("ftp://127.0.0.1/facilities.json")};
#endif
    }
    void testUsage()
    {
        QFETCH(QStringList, args);
        const auto r = viewer(args);
        // Exactly 2, which sets a usage error apart from bad data, where the viewer exits with 0,
        // and from a crash or timeout, which give -1.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QLatin1String("vantrel-viewer: ")), qPrintable(r.err));
    }
};

// The window belongs to the child process, so a core application is enough here; it also provides
// the event loop that viewerAsync() runs.
QTEST_GUILESS_MAIN(ViewerTest)
#include "tst_viewer.moc"
