#include "../indoormap/loader/tst_tileserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <set>

namespace {
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    Result r;
    if (!process.waitForFinished(300'000) || process.exitStatus() != QProcess::NormalExit) {
        r.err = "did not finish normally: " + process.errorString().toUtf8();
        return r;
    }
    r.exitCode = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

Result vantrel(const QStringList &args)
{
    return run(QStringLiteral(BIN_DIR "/vantrel"), args);
}

QString osmium()
{
    return QStandardPaths::findExecutable(QStringLiteral("osmium"));
}

QString sampleStation()
{
    return QStringLiteral(BIN_DIR "/../data/sample-station.o5m");
}

/** Decodes OPL's %hex% escapes (enough for comparing key names). */
QByteArray unescape(const QByteArray &s)
{
    static const QRegularExpression escape(QStringLiteral("%([0-9a-f]+)%"));
    QString text = QString::fromUtf8(s);
    QString result;
    qsizetype pos = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        result += text.mid(pos, m.capturedStart() - pos);
        const char32_t c = m.captured(1).toUInt(nullptr, 16);
        result += QString::fromUcs4(&c, 1);
        pos = m.capturedEnd();
    }
    result += text.mid(pos);
    return result.toUtf8();
}

QByteArray keyOf(const QByteArray &tag)
{
    return unescape(tag.left(tag.indexOf('=')));
}

/** osmium keeps tags in file order; ours are sorted by key name. */
QByteArray sortTags(const QByteArray &line)
{
    auto fields = line.split(' ');
    for (auto &f : fields) {
        if (f.startsWith('T') && f.size() > 1) {
            auto tags = f.mid(1).split(',');
            std::stable_sort(tags.begin(), tags.end(), [](const QByteArray &a, const QByteArray &b) {
                return keyOf(a) < keyOf(b);
            });
            f = 'T' + tags.join(',');
        }
    }
    return fields.join(' ');
}

QStringList sharedDataFiles()
{
    QStringList files;
    for (const auto &f : QDir(QStringLiteral(SHARED_DATA_DIR)).entryList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Name)) {
        files.push_back(QStringLiteral(SHARED_DATA_DIR "/") + f);
    }
    return files;
}

void addFileRows()
{
    QTest::addColumn<QString>("fileName");
    for (const auto &f : sharedDataFiles()) {
        QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }
    QTest::newRow("sample station") << sampleStation();
}

QMap<QByteArray, QByteArray> infoValues(const QByteArray &out)
{
    QMap<QByteArray, QByteArray> values;
    for (const auto &line : out.split('\n')) {
        if (const auto colon = line.indexOf(": "); colon > 0) {
            values.insert(line.left(colon), line.mid(colon + 2));
        }
    }
    return values;
}
}

class ToolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral(BIN_DIR "/vantrel")), "the vantrel tool is not built");
    }

    void testCatMatchesOsmium_data()
    {
        addFileRows();
    }
    void testCatMatchesOsmium()
    {
        QFETCH(QString, fileName);
        if (osmium().isEmpty()) {
            QSKIP("osmium is not installed");
        }
        const auto ours = vantrel({QStringLiteral("cat"), fileName});
        QCOMPARE(ours.exitCode, 0);
        QVERIFY(ours.err.isEmpty());
        const auto theirs = run(osmium(), {QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("opl,add_metadata=false"), fileName});
        QCOMPARE(theirs.exitCode, 0);

        const auto ourLines = ours.out.split('\n');
        const auto theirLines = theirs.out.split('\n');
        QCOMPARE(ourLines.size(), theirLines.size());
        for (qsizetype i = 0; i < ourLines.size(); ++i) {
            const auto expected = sortTags(theirLines[i]);
            if (ourLines[i] != expected) {
                QFAIL(qPrintable(QStringLiteral("line %1 differs:\nours:   %2\nosmium: %3")
                                     .arg(i + 1)
                                     .arg(QString::fromUtf8(ourLines[i].left(500)), QString::fromUtf8(expected.left(500)))));
            }
        }
    }

    void testInfoMatchesOsmium_data()
    {
        addFileRows();
    }
    void testInfoMatchesOsmium()
    {
        QFETCH(QString, fileName);
        if (osmium().isEmpty()) {
            QSKIP("osmium is not installed");
        }
        const auto ours = vantrel({QStringLiteral("info"), fileName});
        QCOMPARE(ours.exitCode, 0);
        const auto values = infoValues(ours.out);
        QCOMPARE(values.size(), 5);

        const auto fileInfo = run(osmium(), {QStringLiteral("fileinfo"), QStringLiteral("-e"), fileName});
        QCOMPARE(fileInfo.exitCode, 0);
        for (const auto &[ourKey, theirKey] : {std::pair{"nodes", "nodes"}, std::pair{"ways", "ways"}, std::pair{"relations", "relations"}}) {
            static const QRegularExpression count(QStringLiteral("Number of (\\w+): (\\d+)"));
            bool found = false;
            for (auto it = count.globalMatch(QString::fromUtf8(fileInfo.out)); it.hasNext();) {
                const auto m = it.next();
                if (m.captured(1) == QLatin1String(theirKey)) {
                    QCOMPARE(values.value(ourKey), m.captured(2).toUtf8());
                    found = true;
                }
            }
            QVERIFY(found);
        }

        // osmium: "Bounding box: (MINLON,MINLAT,MAXLON,MAXLAT)" of the data; ours: MINLAT,MINLON,MAXLAT,MAXLON
        static const QRegularExpression bboxRe(QStringLiteral("Data:\\s*\\n\\s*Bounding box: \\(([-0-9.]+),([-0-9.]+),([-0-9.]+),([-0-9.]+)\\)"));
        const auto m = bboxRe.match(QString::fromUtf8(fileInfo.out));
        QVERIFY(m.hasMatch());
        const auto bbox = values.value("bbox").split(',');
        QCOMPARE(bbox.size(), 4);
        for (const auto &[i, j] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{2, 4}, std::pair{3, 3}}) {
            QVERIFY(bbox[i].contains('.') && bbox[i].size() - bbox[i].indexOf('.') == 8); // 7 decimals
            QVERIFY2(std::abs(bbox[i].toDouble() - m.captured(j).toDouble()) < 5e-8, bbox[i].constData());
        }

        // distinct keys, counted independently on osmium's OPL
        const auto opl = run(osmium(), {QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("opl,add_metadata=false"), fileName});
        std::set<QByteArray> keys;
        for (const auto &line : opl.out.split('\n')) {
            for (const auto &field : line.split(' ')) {
                if (field.startsWith('T') && field.size() > 1) {
                    for (const auto &tag : field.mid(1).split(',')) {
                        keys.insert(keyOf(tag));
                    }
                }
            }
        }
        QCOMPARE(values.value("tag keys"), QByteArray::number(qulonglong(keys.size())));
    }

    void testConvertRoundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto source = QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor-with-metadata.o5m");
        const auto opl = dir.filePath(QStringLiteral("berlin.opl"));
        const auto o5m = dir.filePath(QStringLiteral("berlin.O5M"));
        QCOMPARE(vantrel({QStringLiteral("convert"), source, opl}).exitCode, 0);
        QCOMPARE(vantrel({QStringLiteral("convert"), opl, o5m}).exitCode, 0);
        const auto original = vantrel({QStringLiteral("cat"), source});
        QCOMPARE(original.exitCode, 0);
        QVERIFY(original.out.size() > 1000);
        QFile oplFile(opl);
        QVERIFY(oplFile.open(QIODevice::ReadOnly));
        QCOMPARE(oplFile.readAll(), original.out);
        QCOMPARE(vantrel({QStringLiteral("cat"), o5m}).out, original.out);
        QCOMPARE(vantrel({QStringLiteral("info"), o5m}).out, vantrel({QStringLiteral("info"), source}).out);

        // converting a file onto itself works, and a failed conversion keeps the old output
        QCOMPARE(vantrel({QStringLiteral("convert"), opl, opl}).exitCode, 0);
        QVERIFY(oplFile.seek(0));
        QCOMPARE(oplFile.readAll(), original.out);
        QCOMPARE(vantrel({QStringLiteral("convert"), dir.filePath(QStringLiteral("missing.o5m")), opl}).exitCode, 1);
        QCOMPARE(QFileInfo(opl).size(), original.out.size());
    }

    void testSampleStation()
    {
        QVERIFY2(QFile::exists(sampleStation()), "the sample station is not converted");
        const auto fromO5m = vantrel({QStringLiteral("info"), sampleStation()});
        QCOMPARE(fromO5m.exitCode, 0);
        QCOMPARE(fromO5m.out, vantrel({QStringLiteral("info"), QStringLiteral(PROJECT_SOURCE_DIR "/data/sample-station.opl")}).out);
        const auto values = infoValues(fromO5m.out);
        QVERIFY(values.value("nodes").toInt() > 50);
        QVERIFY(values.value("relations").toInt() >= 2);

        // the levels, platforms and equipment the map is there to show
        const auto opl = vantrel({QStringLiteral("cat"), sampleStation()}).out;
        for (const char *tag : {"level=-1", "level=0.5", "level=1", "level:ref=ZG", "building=train_station", "railway=platform",
                                "public_transport=platform", "railway:platform:section=D", "railway:track_ref=3", "public_transport=stop_position",
                                "elevator=yes", "highway=elevator", "conveying=yes", "highway=steps", "shop=kiosk", "shop=bakery", "shop=ticket",
                                "amenity=cafe", "amenity=toilets", "aeroway=gate", "ref=A1;A2", "entrance=main", "type=multipolygon",
                                "public_transport=stop_area"}) {
            QVERIFY2(opl.contains(tag), tag);
        }
    }

    void testExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // on stderr, or on stdout when successful
        const auto missing = QStringLiteral("/nonexistent/station.o5m");
        const auto o5m = QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m");
        QTest::newRow("no command") << QStringList{} << 2 << QStringLiteral("Usage: vantrel COMMAND");
        QTest::newRow("overview") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("convert");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2 << QStringLiteral("unknown command 'frobnicate'");
        for (const auto *command : {"info", "convert", "cat"}) {
            const auto c = QString::fromLatin1(command);
            QTest::addRow("%s --help", command) << QStringList{c, QStringLiteral("--help")} << 0 << QStringLiteral("Usage: vantrel %1").arg(c);
            QTest::addRow("%s without file", command) << QStringList{c} << 2 << QStringLiteral("expected");
            QTest::addRow("%s unknown option", command) << QStringList{c, QStringLiteral("--bogus"), o5m} << 2 << QStringLiteral("Unknown option 'bogus'");
        }
        QTest::newRow("info two files") << QStringList{QStringLiteral("info"), o5m, o5m} << 2 << QStringLiteral("expected exactly one FILE");
        QTest::newRow("info missing file") << QStringList{QStringLiteral("info"), missing} << 1 << QStringLiteral("cannot open /nonexistent/station.o5m");
        QTest::newRow("info unknown format") << QStringList{QStringLiteral("info"), QStringLiteral("map.xyz")} << 1
                                             << QStringLiteral("no reader for the file format of map.xyz");
        QTest::newRow("cat missing file") << QStringList{QStringLiteral("cat"), missing} << 1 << QStringLiteral("cannot open");
        QTest::newRow("convert one file") << QStringList{QStringLiteral("convert"), o5m} << 2 << QStringLiteral("expected IN and OUT");
        QTest::newRow("convert unknown output format") << QStringList{QStringLiteral("convert"), o5m, QStringLiteral("out.xyz")} << 1
                                                       << QStringLiteral("no writer for the file format of out.xyz");
        for (const auto *command : {"levels", "style", "render", "pick", "tile", "load"}) {
            const auto c = QString::fromLatin1(command);
            QTest::addRow("%s --help", command) << QStringList{c, QStringLiteral("--help")} << 0 << QStringLiteral("Usage: vantrel %1").arg(c);
        }
        const auto light = QStringLiteral(":/org.pellan.vantrel/assets/css/veyla-light.mapcss");
        QTest::newRow("style check built-in") << QStringList{QStringLiteral("style"), QStringLiteral("check"), light} << 0 << QString();
        QTest::newRow("style check broken") << QStringList{QStringLiteral("style"), QStringLiteral("check"), QStringLiteral(TEST_SOURCE_DIR "/data/broken.mapcss")}
                                            << 1 << QStringLiteral("syntax error, unexpected T_LBRACE, expecting T_RBRACKET");
        QTest::newRow("style without subcommand") << QStringList{QStringLiteral("style")} << 2 << QString();
        QTest::newRow("style canvas above ground") << QStringList{QStringLiteral("style"), QStringLiteral("canvas"), light, QStringLiteral("--level"), QStringLiteral("1")}
                                                   << 0 << QStringLiteral("fill-color: #ffeff7ff");
        QTest::newRow("style eval unknown element") << QStringList{QStringLiteral("style"), QStringLiteral("eval"), light, o5m, QStringLiteral("--id"), QStringLiteral("node/1")}
                                                    << 1 << QString();
        QTest::newRow("levels missing file") << QStringList{QStringLiteral("levels"), missing} << 1 << QStringLiteral("cannot open");
        QTest::newRow("render missing file") << QStringList{QStringLiteral("render"), missing, QStringLiteral("--out"), QStringLiteral("/tmp/x.png")} << 1
                                             << QStringLiteral("cannot open");
        QTest::newRow("pick without point") << QStringList{QStringLiteral("pick"), o5m} << 2 << QStringLiteral("expected --at X,Y");
        QTest::newRow("convert unwritable output") << QStringList{QStringLiteral("convert"), o5m, QStringLiteral("/nonexistent/dir/out.opl")} << 1
                                                   << QStringLiteral("cannot write /nonexistent/dir/out.opl");
    }
    void testExitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const auto r = vantrel(args);
        QCOMPARE(r.exitCode, exitCode);
        const auto &text = exitCode == 0 ? r.out : r.err;
        QVERIFY2(QString::fromUtf8(text).contains(message), text.constData());
        if (exitCode != 0) {
            QVERIFY2(r.out.isEmpty(), r.out.constData());
        }
    }

    void testBadFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto damaged = dir.filePath(QStringLiteral("damaged.opl"));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("n1 Tname=ok x1 y1\nw2 Nn1,banana\n");
        file.close();
        for (const auto *command : {"info", "cat"}) {
            const auto r = vantrel({QString::fromLatin1(command), damaged});
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("cannot read") && r.err.contains("OPL line 2: bad node reference"), r.err.constData());
        }
        const auto directory = dir.filePath(QStringLiteral("folder.o5m"));
        QVERIFY(QDir().mkdir(directory));
        const auto r = vantrel({QStringLiteral("info"), directory});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("is a directory"), r.err.constData());

        const auto empty = dir.filePath(QStringLiteral("empty.opl"));
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));
        emptyFile.close();
        const auto info = vantrel({QStringLiteral("info"), empty});
        QCOMPARE(info.exitCode, 0);
        QCOMPARE(info.out, QByteArray("nodes: 0\nways: 0\nrelations: 0\ntag keys: 0\nbbox: none\n"));
    }

    void testLoadInterrupted_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void testLoadInterrupted()
    {
        QFETCH(int, signal);
        // a tile that arrives a byte at a time, for minutes
        TestTileServer server;
        QTemporaryDir serverDir;
        QTemporaryDir home;
        QVERIFY(server.listen());
        server.rootDir = serverDir.path();
        server.mode = TestTileServer::Drip;
        QVERIFY(TileTestSupport::writeFile(serverDir.filePath(QStringLiteral("17/10/21.o5m")),
                                           QByteArray("\xff\xe0\x04o5m2", 7) + QByteArray(2000, '\xff') + '\xfe'));
        const auto cache = home.filePath(QStringLiteral("tiles/"));

        QProcess proc;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("VANTREL_TILESERVER"), server.baseUrl());
        env.insert(QStringLiteral("VANTREL_CACHE_PATH"), cache);
        proc.setProcessEnvironment(env);
        QSignalSpy finished(&proc, &QProcess::finished);
        // the server answers from this event loop, so the tool must not be waited for blockingly
        proc.start(QStringLiteral(BIN_DIR "/vantrel"), {QStringLiteral("load"), QStringLiteral("--tile"), QStringLiteral("17/10/21")});
        QTRY_VERIFY_WITH_TIMEOUT(server.requests.size() == 1 && TileTestSupport::filesBelow(cache).size() == 1, 20000);
        QVERIFY(TileTestSupport::filesBelow(cache).front().endsWith(QLatin1String(".part")));
        QTest::qWait(300); // a few bytes into the download

        QCOMPARE(::kill(static_cast<pid_t>(proc.processId()), signal), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 128 + signal);
        QVERIFY(proc.readAllStandardError().contains("interrupted"));
        QCOMPARE(TileTestSupport::filesBelow(cache), QStringList());
    }
};

QTEST_GUILESS_MAIN(ToolTest)
#include "tst_tool.moc"
