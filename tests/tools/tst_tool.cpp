// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "../indoormap/loader/tst_tileserver.h"
#include "decimalcommalocale.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <set>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

/** Starts @p process and waits for it, collecting its exit code and output. */
Result finish(QProcess &process, const QString &program, const QStringList &args)
{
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

Result run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
           const std::function<void()> &childSetup = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (childSetup) {
        process.setChildProcessModifier(childSetup);
    }
    return finish(process, program, args);
}

Result vantrel(const QStringList &args)
{
    return run(QStringLiteral(BIN_DIR "/vantrel"), args);
}

Result vantrelInLocale(const QStringList &args, const QString &locale)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    return run(QStringLiteral(BIN_DIR "/vantrel"), args, env);
}

/** Runs the tool with files limited to @p bytes, as on a full disk: writes past it fail with EFBIG.
 *  Unlike permissions, root is held to it too. */
Result vantrelWithFileLimit(const QStringList &args, rlim_t bytes)
{
    return run(QStringLiteral(BIN_DIR "/vantrel"), args, QProcessEnvironment::systemEnvironment(), [bytes]() {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
}

/** Runs the tool with @p input as its standard input. */
Result vantrelWithInput(const QStringList &args, const QString &input)
{
    QProcess process;
    process.setStandardInputFile(input);
    return finish(process, QStringLiteral(BIN_DIR "/vantrel"), args);
}

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/** All entries of @p dir, hidden ones included, recursively. */
QStringList listAll(const QString &dir)
{
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        names.push_back(QDir(dir).relativeFilePath(it.next()));
    }
    names.sort();
    return names;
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

/** Whether @p actual holds @p expected: every key of an expected object, arrays of equal length element by element. */
bool containsJson(const QJsonValue &actual, const QJsonValue &expected)
{
    if (expected.isObject()) {
        const auto a = actual.toObject();
        const auto e = expected.toObject();
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!actual.isObject() || !a.contains(it.key()) || !containsJson(a.value(it.key()), it.value())) {
                return false;
            }
        }
        return true;
    }
    if (expected.isArray()) {
        const auto a = actual.toArray();
        const auto e = expected.toArray();
        if (!actual.isArray() || a.size() != e.size()) {
            return false;
        }
        for (qsizetype i = 0; i < e.size(); ++i) {
            if (!containsJson(a.at(i), e.at(i))) {
                return false;
            }
        }
        return true;
    }
    return actual == expected;
}

/** The items of the tool's JSON output {"version": 1, "<command>": [...]}; what is wrong with it goes to @p error. */
QJsonArray envelopeItems(const QByteArray &out, const QString &command, QString &error)
{
    QJsonParseError parse;
    const auto root = QJsonDocument::fromJson(out, &parse).object();
    if (parse.error != QJsonParseError::NoError) {
        error = parse.errorString();
    } else if (root.value(QLatin1String("version")) != QJsonValue(1) || root.size() != 2 || !root.value(command).isArray()) {
        error = QStringLiteral("not a version 1 envelope of %1: %2").arg(command, QString::fromUtf8(out.left(200)));
    }
    return root.value(command).toArray();
}

/** Whether one of @p items holds the JSON object @p record. */
bool anyItemContains(const QJsonArray &items, const QByteArray &record)
{
    const auto expected = QJsonDocument::fromJson(record).object();
    return !expected.isEmpty() && std::any_of(items.begin(), items.end(), [&expected](const QJsonValue &item) {
        return containsJson(item, expected);
    });
}
}

class ToolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(QStringLiteral(BIN_DIR "/vantrel")), "the vantrel tool is not built"); }

    void testCatMatchesOsmium_data() { addFileRows(); }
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

    void testInfoMatchesOsmium_data() { addFileRows(); }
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
        QCOMPARE(vantrel({QStringLiteral("convert"), QStringLiteral("-O"), opl, opl}).exitCode, 0);
        QVERIFY(oplFile.seek(0));
        QCOMPARE(oplFile.readAll(), original.out);
        QCOMPARE(vantrel({QStringLiteral("convert"), QStringLiteral("-O"), dir.filePath(QStringLiteral("missing.o5m")), opl}).exitCode, 1);
        QCOMPARE(QFileInfo(opl).size(), original.out.size());
    }

    // ids out of order, one of them twice: as the data set keeps each id once, info counts it
    // once and convert writes it once
    void testInfoOfUnsortedFile()
    {
        if (osmium().isEmpty()) {
            QSKIP("osmium is not installed");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto opl = dir.filePath(QStringLiteral("unsorted.opl"));
        QFile file(opl);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("n3 Ta=1 x1 y1\nn1 Tb=2 x2 y2\nn3 Tc=3 x9 y9\nw5 Td=4 Nn1,n3\nw5 Te=5 Nn1\n");
        file.close();
        const auto expected = QByteArray("nodes: 2\nways: 1\nrelations: 0\ntag keys: 3\nbbox: 1.0000000,1.0000000,2.0000000,2.0000000\n");
        QCOMPARE(vantrel({QStringLiteral("info"), opl}).out, expected);
        // osmium keeps the order and the duplicate (neither it nor osmconvert writes such an o5m)
        const auto pbf = dir.filePath(QStringLiteral("unsorted.osm.pbf"));
        QCOMPARE(run(osmium(), {QStringLiteral("cat"), opl, QStringLiteral("-o"), pbf}).exitCode, 0);
        QCOMPARE(vantrel({QStringLiteral("info"), pbf}).out, expected);

        // a conversion written while reading starts again from the data set, and so writes what
        // a conversion from the data set does: sorted, each id once
        for (const auto *suffix : {".opl", ".osm"}) {
            const auto fromPbf = dir.filePath(QLatin1String("from-pbf") + QLatin1String(suffix));
            const auto fromOpl = dir.filePath(QLatin1String("from-opl") + QLatin1String(suffix));
            QCOMPARE(vantrel({QStringLiteral("convert"), pbf, fromPbf}).exitCode, 0);
            QCOMPARE(vantrel({QStringLiteral("convert"), opl, fromOpl}).exitCode, 0);
            QCOMPARE(readAll(fromPbf), readAll(fromOpl));
        }
        QCOMPARE(readAll(dir.filePath(QStringLiteral("from-pbf.opl"))), QByteArray("n1 Tb=2 x2 y2\nn3 Ta=1 x1 y1\nw5 Td=4 Nn1,n3\n"));
    }

    // PBF goes in and out as o5m does: found by its suffix or by -f, same elements, same map
    void testPbfFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto source = QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m");
        const auto pbf = dir.filePath(QStringLiteral("dresden.osm.pbf"));
        const auto unnamed = dir.filePath(QStringLiteral("dresden.data"));
        QCOMPARE(vantrel({QStringLiteral("convert"), source, pbf}).exitCode, 0);
        QCOMPARE(vantrel({QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("pbf"), source, unnamed}).exitCode, 0);
        QCOMPARE(readAll(unnamed), readAll(pbf));
        QVERIFY(readAll(pbf).contains("OSMHeader"));

        for (const auto *command : {"cat", "info", "levels"}) {
            const auto fromPbf = vantrel({QLatin1String(command), pbf});
            QCOMPARE(fromPbf.exitCode, 0);
            QVERIFY(!fromPbf.out.isEmpty());
            QCOMPARE(fromPbf.out, vantrel({QLatin1String(command), source}).out);
        }
        const auto png = dir.filePath(QStringLiteral("dresden.png"));
        const auto render = vantrel(
            {QStringLiteral("render"), pbf, QStringLiteral("--size"), QStringLiteral("200x150"), QStringLiteral("--out"), png});
        QVERIFY2(render.exitCode == 0, render.err.constData());
        QVERIFY(readAll(png).startsWith("\x89PNG"));

        const auto broken = dir.filePath(QStringLiteral("broken.osm.pbf"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(readAll(pbf).chopped(10));
        f.close();
        const auto cat = vantrel({QStringLiteral("cat"), broken});
        QCOMPARE(cat.exitCode, 1);
        QVERIFY2(cat.err.contains("truncated block"), cat.err.constData());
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
        for (const char *tag : {"level=-1",
                                "level=0.5",
                                "level=1",
                                "level:ref=ZG",
                                "building=train_station",
                                "railway=platform",
                                "public_transport=platform",
                                "railway:platform:section=D",
                                "railway:track_ref=3",
                                "public_transport=stop_position",
                                "elevator=yes",
                                "highway=elevator",
                                "conveying=yes",
                                "highway=steps",
                                "shop=kiosk",
                                "shop=bakery",
                                "shop=ticket",
                                "amenity=cafe",
                                "amenity=toilets",
                                "aeroway=gate",
                                "ref=A1;A2",
                                "entrance=main",
                                "type=multipolygon",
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
            QTest::addRow("%s unknown option", command)
                << QStringList{c, QStringLiteral("--bogus"), o5m} << 2 << QStringLiteral("Unknown option 'bogus'");
        }
        QTest::newRow("info two files") << QStringList{QStringLiteral("info"), o5m, o5m} << 2 << QStringLiteral("expected exactly one FILE");
        QTest::newRow("info missing file") << QStringList{QStringLiteral("info"), missing} << 1
                                           << QStringLiteral("cannot open /nonexistent/station.o5m");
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
        QTest::newRow("style check broken") << QStringList{QStringLiteral("style"), QStringLiteral("check"),
                                                           QStringLiteral(TEST_SOURCE_DIR "/data/broken.mapcss")}
                                            << 1 << QStringLiteral("syntax error, unexpected T_LBRACE, expecting T_RBRACKET");
        QTest::newRow("style without subcommand") << QStringList{QStringLiteral("style")} << 2 << QString();
        QTest::newRow("style canvas above ground") << QStringList{QStringLiteral("style"), QStringLiteral("canvas"), light, QStringLiteral("--level"),
                                                                  QStringLiteral("1")}
                                                   << 0 << QStringLiteral("fill-color: #ffeff7ff");
        QTest::newRow("style eval unknown element")
            << QStringList{QStringLiteral("style"), QStringLiteral("eval"), light, o5m, QStringLiteral("--id"), QStringLiteral("node/1")} << 1
            << QString();
        QTest::newRow("levels missing file") << QStringList{QStringLiteral("levels"), missing} << 1 << QStringLiteral("cannot open");
        QTest::newRow("render missing file") << QStringList{QStringLiteral("render"), missing, QStringLiteral("--out"), QStringLiteral("/tmp/x.png")}
                                             << 1 << QStringLiteral("cannot open");
        QTest::newRow("pick without point") << QStringList{QStringLiteral("pick"), o5m} << 2 << QStringLiteral("expected --at X,Y");
        QTest::newRow("convert unwritable output") << QStringList{QStringLiteral("convert"), o5m, QStringLiteral("/nonexistent/dir/out.opl")} << 1
                                                   << QStringLiteral("cannot write /nonexistent/dir/out.opl");
        // numbers that fail every range check unless checked for being finite
        const auto out = QStringLiteral("/nonexistent/out");
        const QStringList tile{QStringLiteral("tile"), o5m, QStringLiteral("--out"), out};
        for (const auto *bbox :
             {"51,13,nan,14", "51,13,inf,14", "NaN,13,52,14", "-inf,13,52,14", "51,13,52", "51,13,52,14,15", "52,13,51,14", "51,13,91,14"}) {
            QTest::addRow("tile --bbox %s", bbox) << tile + QStringList{QStringLiteral("--bbox"), QString::fromLatin1(bbox)} << 2
                                                  << QStringLiteral("invalid bounding box");
        }
        QTest::newRow("tile --max-tiles -1") << tile + QStringList{QStringLiteral("--max-tiles"), QStringLiteral("-1")} << 2
                                             << QStringLiteral("invalid number of tiles");
        QTest::newRow("tile area too large") << QStringList{QStringLiteral("tile"),       o5m, QStringLiteral("--out"), out, QStringLiteral("--bbox"),
                                                            QStringLiteral("50,10,52,14")}
                                             << 2 << QStringLiteral("area too large: 1688364 tiles, more than --max-tiles 4096");
        QTest::newRow("tile data wider than --max-tiles")
            << tile + QStringList{QStringLiteral("--max-tiles"), QStringLiteral("1")} << 2 << QStringLiteral("tiles, more than --max-tiles 1");
        QTest::newRow("tile --memory banana") << tile + QStringList{QStringLiteral("--memory"), QStringLiteral("banana")} << 2
                                              << QStringLiteral("invalid memory size");
        QTest::newRow("tile --memory 0") << tile + QStringList{QStringLiteral("--memory"), QStringLiteral("0")} << 2
                                         << QStringLiteral("invalid memory size");
        QTest::newRow("tile --threads -1") << tile + QStringList{QStringLiteral("--threads"), QStringLiteral("-1")} << 2
                                           << QStringLiteral("invalid number of threads");
        QTest::newRow("tile --resume in memory") << tile + QStringList{QStringLiteral("--resume")} << 2
                                                 << QStringLiteral("--resume continues a streaming run");
        // below a file, where not even root can make a directory
        QTest::newRow("tile streamed to an unwritable directory")
            << QStringList{QStringLiteral("tile"), o5m, QStringLiteral("--out"), QStringLiteral("/dev/null/out"), QStringLiteral("--memory"),
                           QStringLiteral("64K")}
            << 1 << QStringLiteral("cannot create the output directory /dev/null/out");
        QTest::newRow("load --level nan")
            << QStringList{QStringLiteral("load"),    QStringLiteral("--tile"), QStringLiteral("17/1/1"), QStringLiteral("--render"), out,
                           QStringLiteral("--level"), QStringLiteral("nan")}
            << 2 << QStringLiteral("invalid level");
        // a device is written as a stream, and one that fails is an error
        QTest::newRow("convert to /dev/null") << QStringList{QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("opl"), o5m,
                                                             QStringLiteral("/dev/null")}
                                              << 0 << QString();
        QTest::newRow("convert to /dev/full") << QStringList{QStringLiteral("convert"), QStringLiteral("--output-format"), QStringLiteral("o5m"), o5m,
                                                             QStringLiteral("/dev/full")}
                                              << 1 << QStringLiteral("cannot write /dev/full: No space left on device");
        QTest::newRow("info - without -F") << QStringList{QStringLiteral("info"), QStringLiteral("-")} << 1
                                           << QStringLiteral("needs -F/--input-format");
        QTest::newRow("info unknown -F") << QStringList{QStringLiteral("info"), QStringLiteral("-F"), QStringLiteral("xyz"), o5m} << 1
                                         << QStringLiteral("unknown input format: xyz");
        QTest::newRow("convert to - without -f") << QStringList{QStringLiteral("convert"), o5m, QStringLiteral("-")} << 2
                                                 << QStringLiteral("needs -f/--output-format");
        QTest::newRow("convert unknown -f") << QStringList{QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("xyz"), o5m,
                                                           QStringLiteral("/dev/null")}
                                            << 2 << QStringLiteral("unknown output format: xyz");
        for (const auto *at : {"nan,13", "51,nan", "inf,13", "51,-inf", "90,13", "51,180"}) {
            QTest::addRow("load --at %s", at) << QStringList{QStringLiteral("load"), QStringLiteral("--at"), QString::fromLatin1(at)} << 2
                                              << QStringLiteral("invalid coordinate");
        }
        QTest::newRow("load --bbox nan") << QStringList{QStringLiteral("load"), QStringLiteral("--bbox"), QStringLiteral("51,13,nan,14")} << 2
                                         << QStringLiteral("invalid bounding box");
        const QStringList render{QStringLiteral("render"), o5m, QStringLiteral("--out"), out + QStringLiteral(".png")};
        for (const auto &[option, value, message] :
             {std::tuple{"center", "nan,13", "invalid coordinate"}, std::tuple{"center", "51,inf", "invalid coordinate"},
              std::tuple{"zoom", "nan", "invalid zoom level"}, std::tuple{"zoom", "inf", "invalid zoom level"},
              std::tuple{"dpr", "nan", "invalid device pixel ratio"}, std::tuple{"level", "nan", "invalid level"},
              std::tuple{"level", "-inf", "invalid level"}}) {
            QTest::addRow("render --%s %s", option, value)
                << render + QStringList{QStringLiteral("--") + QLatin1String(option), QString::fromLatin1(value)} << 2
                << QString::fromLatin1(message);
        }
#ifdef TOOL_LIVE_DATA
        for (const auto &[option, value, message] :
             {std::tuple{"gbfs", "/nonexistent/missing/gbfs", "invalid --gbfs"},
              std::tuple{"equipment", "ftp://127.0.0.1/facilities.json", "invalid --equipment"},
              std::tuple{"feed-timeout", "nan", "invalid feed timeout"}, std::tuple{"feed-timeout", "-1", "invalid feed timeout"}}) {
            QTest::addRow("render --%s %s", option, value)
                << render + QStringList{QStringLiteral("--") + QLatin1String(option), QString::fromLatin1(value)} << 2
                << QString::fromLatin1(message);
        }
#endif
        QTest::newRow("pick --at nan") << QStringList{QStringLiteral("pick"), o5m, QStringLiteral("--at"), QStringLiteral("nan,1")} << 2
                                       << QStringLiteral("expected --at X,Y");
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

    // JOSM's "[foo?]" parses as "[foo]": a check that passed it would hide a rule that tests something else
    void testStyleSkippedCharacters()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto sheet = dir.filePath(QStringLiteral("josm.mapcss"));
        QFile file(sheet);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("node[foo?] { width: 1; }\n");
        file.close();

        const auto check = vantrel({QStringLiteral("style"), QStringLiteral("check"), sheet});
        QCOMPARE(check.exitCode, 1);
        QVERIFY2(check.err.contains("unexpected character: ? at 1:9"), check.err.constData());
        QVERIFY2(check.err.contains("josm.mapcss"), check.err.constData());
        QVERIFY2(check.out.isEmpty(), check.out.constData());

        // the note stays out of the written sheet, which must parse again
        const auto write = vantrel({QStringLiteral("style"), QStringLiteral("write"), sheet});
        QCOMPARE(write.exitCode, 0);
        QCOMPARE(write.out, QByteArray("node[foo]\n{\n    width: 1;\n}\n\n"));
        QVERIFY2(write.err.contains("unexpected character: ? at 1:9"), write.err.constData());
    }

    // QCoreApplication takes the C library's locale from the environment, where strtod reads
    // "2.5" as 2 under a decimal-comma locale; every number read from data or style sheets must
    // come out as in the C locale. "%1" stands for the fixture directory, "%out" for an image.
    void testNumbersIgnoreLocale_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QByteArray>("expected"); // in the output under the C locale
        QTest::newRow("OPL coordinates") << QStringLiteral("cat %1/map.opl") << QByteArray("x13.7373012 y51.0403219");
        QTest::newRow("XML coordinates") << QStringLiteral("cat %1/map.osm") << QByteArray("x13.7373012 y51.0403219\nn2 T x15 y51.04");
        QTest::newRow("fractional level") << QStringLiteral("levels %1/map.opl") << QByteArray("-5\t");
        QTest::newRow("MapCSS values") << QStringLiteral("style write %1/style.mapcss") << QByteArray("width: 2.5;");
        QTest::newRow("MapCSS comparison and level option")
            << QStringLiteral("style eval %1/style.mapcss %1/map.opl --id way/3 --level -0.5") << QByteArray("color: #ff000000");
        QTest::newRow("tag width in pixels") << QStringLiteral("render %1/map.opl --style %1/style.mapcss --level -0.5 --size 200x200 --out %out")
                                             << QByteArray();
    }

    void testNumbersIgnoreLocale()
    {
        QFETCH(QString, args);
        QFETCH(QByteArray, expected);
        {
            const TestSupport::DecimalCommaLocale probe;
            if (!probe.isActive()) {
                QSKIP(TestSupport::DecimalCommaLocale::MissingMessage);
            }
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto write = [&dir](const char *name, const QByteArray &content) {
            QFile f(dir.filePath(QLatin1String(name)));
            return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
        };
        QVERIFY(write("map.opl",
                      "n1 Tlevel=-0.5 x13.7373012 y51.0403219\nn2 x13.7374 y51.0404\n"
                      "w3 Tindoor=corridor,level=-0.5,width=2.5 Nn1,n2\n"));
        QVERIFY(write("map.osm",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n"
                      " <node id=\"1\" lat=\"51.0403219\" lon=\"13.7373012\"><tag k=\"level\" v=\"-0.5\"/></node>\n"
                      " <node id=\"2\" lat=\"51.04\" lon=\"1.5e1\"/>\n</osm>\n"));
        QVERIFY(write("style.mapcss",
                      "canvas { fill-color: #ffffff; }\n"
                      "way[width>2.25] { color: #000000; width: width; }\n"
                      "way[width<=2.25] { color: #ff0000; width: 2.5; }\n"));

        Result results[2];
        QByteArray images[2];
        const QString locales[2] = {QStringLiteral("C"), QStringLiteral("de_DE.UTF-8")};
        for (int i = 0; i < 2; ++i) {
            const auto image = dir.filePath(QStringLiteral("out-%1.png").arg(i));
            auto argList = args.split(QLatin1Char(' '));
            argList.replaceInStrings(QLatin1String("%out"), image).replaceInStrings(QLatin1String("%1"), dir.path());
            results[i] = vantrelInLocale(argList, locales[i]);
            QVERIFY2(results[i].exitCode == 0, results[i].err.constData());
            QFile f(image);
            if (f.open(QIODevice::ReadOnly)) {
                images[i] = f.readAll();
            }
        }
        if (args.contains(QLatin1String("%out"))) {
            // the tool also prints timings, so only the images must agree
            QVERIFY(!images[0].isEmpty());
            QVERIFY2(images[0] == images[1], "the image differs under de_DE.UTF-8");
        } else {
            QVERIFY2(results[0].out.contains(expected), results[0].out.constData());
            QCOMPARE(results[1].out, results[0].out);
        }
    }

    void testConvertFailureKeepsOutput_data()
    {
        QTest::addColumn<QString>("input"); // relative to the test's directory
        QTest::addColumn<int>("fileLimit"); // bytes a file may have, 0 for no limit
        QTest::addColumn<QString>("message");
        const auto station = QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor.o5m");
        QTest::newRow("missing input") << QStringLiteral("/nonexistent/station.o5m") << 0 << QStringLiteral("cannot open");
        QTest::newRow("damaged input") << QStringLiteral("damaged.opl") << 0 << QStringLiteral("bad node reference");
        QTest::newRow("disk full at once") << station << 1 << QStringLiteral("cannot write %1/out.opl:");
        QTest::newRow("disk full midway") << station << 70'000 << QStringLiteral("cannot write %1/out.opl:");
    }
    void testConvertFailureKeepsOutput()
    {
        QFETCH(QString, input);
        QFETCH(int, fileLimit);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile damaged(dir.filePath(QStringLiteral("damaged.opl")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("n1 x1 y1\nw2 Nn1,banana\n");
        damaged.close();
        const auto outName = dir.filePath(QStringLiteral("out.opl"));
        QFile old(outName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("n1 x1 y1\n");
        old.close();
        const auto before = listAll(dir.path());

        const QStringList args{QStringLiteral("convert"), QStringLiteral("-O"), QDir(dir.path()).absoluteFilePath(input), outName};
        const auto r = fileLimit > 0 ? vantrelWithFileLimit(args, rlim_t(fileLimit)) : vantrel(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QString(message).replace(QStringLiteral("%1"), dir.path()).toUtf8()), r.err.constData());
        QCOMPARE(readAll(outName), QByteArray("n1 x1 y1\n"));
        QCOMPARE(listAll(dir.path()), before); // nothing written aside is left
    }

    void testNonRegularOutput()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto station = QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor.o5m");
        const auto path = [&dir](const char *name) {
            return dir.filePath(QString::fromLatin1(name));
        };
        QCOMPARE(vantrel({QStringLiteral("convert"), station, path("expected.opl")}).exitCode, 0);
        const auto expected = readAll(path("expected.opl"));
        QVERIFY(expected.size() > 1000);

        // a FIFO is a stream: written in place, and still a FIFO afterwards
        QCOMPARE(mkfifo(QFile::encodeName(path("fifo.opl")).constData(), 0600), 0);
        QProcess reader;
        reader.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("cat \"$0\" > \"$1\""), path("fifo.opl"), path("from-fifo.opl")});
        QVERIFY(reader.waitForStarted());
        QCOMPARE(vantrel({QStringLiteral("convert"), station, path("fifo.opl")}).exitCode, 0);
        QVERIFY(reader.waitForFinished());
        QCOMPARE(readAll(path("from-fifo.opl")), expected);
        QVERIFY(QFileInfo(path("fifo.opl")).isFile() == false && QFileInfo(path("fifo.opl")).exists());

        // a symbolic link is refused without --overwrite: neither it nor its target change
        QFile target(path("target.opl"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("n1 x1 y1\n");
        target.close();
        QVERIFY(QFile::link(QStringLiteral("target.opl"), path("link.opl")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path("null.opl")));
        for (const auto *link : {"link.opl", "null.opl"}) {
            const auto r = vantrel({QStringLiteral("convert"), station, path(link)});
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("is a symbolic link"), r.err.constData());
            QVERIFY(QFileInfo(path(link)).isSymLink());
        }
        // the same for a picture
        const auto render = vantrel({QStringLiteral("render"), station, QStringLiteral("--out"), path("link.opl")});
        QCOMPARE(render.exitCode, 1);
        QVERIFY2(render.err.contains("is a symbolic link (give -O/--overwrite"), render.err.constData());
        QCOMPARE(readAll(path("target.opl")), QByteArray("n1 x1 y1\n"));

        // with it, the link stays and what it points to is written: a file replaced, a device as a stream
        for (const auto *option : {"-O", "--overwrite"}) {
            QCOMPARE(vantrel({QStringLiteral("convert"), QString::fromLatin1(option), station, path("link.opl")}).exitCode, 0);
            QVERIFY(QFileInfo(path("link.opl")).isSymLink());
            QCOMPARE(readAll(path("target.opl")), expected);
            QCOMPARE(vantrel({QStringLiteral("convert"), QString::fromLatin1(option), station, path("null.opl")}).exitCode, 0);
            QVERIFY(QFileInfo(path("null.opl")).isSymLink());
            struct stat st {
            };
            QCOMPARE(stat("/dev/null", &st), 0);
            QVERIFY(S_ISCHR(st.st_mode));
        }

        // a device that fails is an error, and the link is left alone
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path("full.opl")));
        const auto full = vantrel({QStringLiteral("convert"), QStringLiteral("-O"), station, path("full.opl")});
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.err.contains("No space left on device"), full.err.constData());
        QVERIFY(QFileInfo(path("full.opl")).isSymLink());

        QVERIFY(QDir().mkdir(path("folder.opl")));
        const auto folder = vantrel({QStringLiteral("convert"), station, path("folder.opl")});
        QCOMPARE(folder.exitCode, 1);
        QVERIFY2(folder.err.contains("folder.opl: Is a directory"), folder.err.constData());

        QCOMPARE(
            listAll(dir.path()),
            (QStringList{QStringLiteral("expected.opl"), QStringLiteral("fifo.opl"), QStringLiteral("folder.opl"), QStringLiteral("from-fifo.opl"),
                         QStringLiteral("full.opl"), QStringLiteral("link.opl"), QStringLiteral("null.opl"), QStringLiteral("target.opl")}));
    }

    // "-" reads standard input in the format of -F and writes standard output in the format of -f
    void testStandardStreams_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("input"); // standard input
        QTest::addColumn<QStringList>("expected"); // a command whose standard output it must match
        const auto o5m = QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor.o5m");
        const auto opl = QStringLiteral(PROJECT_SOURCE_DIR "/data/sample-station.opl");
        const auto dash = QStringLiteral("-");
        QTest::newRow("info") << QStringList{QStringLiteral("info"), QStringLiteral("-F"), QStringLiteral("o5m"), dash} << o5m
                              << QStringList{QStringLiteral("info"), o5m};
        QTest::newRow("cat") << QStringList{QStringLiteral("cat"), QStringLiteral("--input-format"), QStringLiteral("opl"), dash} << opl
                             << QStringList{QStringLiteral("cat"), opl};
        QTest::newRow("levels") << QStringList{QStringLiteral("levels"), QStringLiteral("-F"), QStringLiteral("o5m"), dash} << o5m
                                << QStringList{QStringLiteral("levels"), o5m};
        QTest::newRow("convert to opl") << QStringList{QStringLiteral("convert"),
                                                       QStringLiteral("-F"),
                                                       QStringLiteral("o5m"),
                                                       QStringLiteral("-f"),
                                                       QStringLiteral("opl"),
                                                       dash,
                                                       dash}
                                        << o5m << QStringList{QStringLiteral("cat"), o5m};
        // -F wins over the name, as -f does
        QTest::newRow("convert named file") << QStringList{QStringLiteral("convert"),
                                                           QStringLiteral("-F"),
                                                           QStringLiteral("opl"),
                                                           QStringLiteral("-f"),
                                                           QStringLiteral("opl"),
                                                           QStringLiteral("/dev/stdin"),
                                                           dash}
                                            << opl << QStringList{QStringLiteral("cat"), opl};
    }
    void testStandardStreams()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, input);
        QFETCH(QStringList, expected);
        const auto r = vantrelWithInput(args, input);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        const auto reference = vantrel(expected);
        QVERIFY(reference.out.size() > 50);
        QCOMPARE(r.out, reference.out);
    }

    void testStandardStreamsRoundTrip()
    {
        // o5m out of one process and into the next loses nothing
        const auto o5m = QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor.o5m");
        QProcess writer;
        QProcess reader;
        writer.setStandardOutputProcess(&reader);
        writer.start(QStringLiteral(BIN_DIR "/vantrel"),
                     {QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("o5m"), o5m, QStringLiteral("-")});
        reader.start(QStringLiteral(BIN_DIR "/vantrel"), {QStringLiteral("cat"), QStringLiteral("-F"), QStringLiteral("o5m"), QStringLiteral("-")});
        QVERIFY(writer.waitForFinished());
        QVERIFY(reader.waitForFinished());
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput(), vantrel({QStringLiteral("cat"), o5m}).out);
    }

    // timings go to standard error and only when asked for; standard output holds results alone
    void testTimingsOnlyVerbose_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("quiet") << QString();
        QTest::newRow("-v") << QStringLiteral("-v");
        QTest::newRow("--verbose") << QStringLiteral("--verbose");
    }
    void testTimingsOnlyVerbose()
    {
        QFETCH(QString, option);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList args{QStringLiteral("render"), QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor.o5m"),
                         QStringLiteral("--size"), QStringLiteral("64x48"),
                         QStringLiteral("--out"),  dir.filePath(QStringLiteral("out.png"))};
        if (!option.isEmpty()) {
            args.push_back(option);
        }
        const auto r = vantrel(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("items: ") && !r.out.contains(" ms"), r.out.constData());
        QCOMPARE(r.err.contains("painting: "), !option.isEmpty());
        QCOMPARE(r.err.contains("scene update: "), !option.isEmpty());
    }

    // the short names of render work wherever a sheet is named
    void testStyleShortNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sheet");
        const auto css = QStringLiteral(":/org.pellan.vantrel/assets/css/%1.mapcss");
        QTest::newRow("light") << QStringLiteral("light") << css.arg(QStringLiteral("veyla-light"));
        QTest::newRow("dark") << QStringLiteral("dark") << css.arg(QStringLiteral("veyla-dark"));
        QTest::newRow("diagnostic") << QStringLiteral("diagnostic") << css.arg(QStringLiteral("diagnostic"));
        QTest::newRow("default without a palette") << QStringLiteral("default") << css.arg(QStringLiteral("veyla-light"));
    }
    void testStyleShortNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, sheet);
        const auto check = vantrel({QStringLiteral("style"), QStringLiteral("check"), name});
        QCOMPARE(check.exitCode, 0);
        QCOMPARE(check.err, QByteArray());
        const auto written = vantrel({QStringLiteral("style"), QStringLiteral("write"), name});
        QCOMPARE(written.exitCode, 0);
        QVERIFY(written.out.size() > 100);
        QCOMPARE(written.out, vantrel({QStringLiteral("style"), QStringLiteral("write"), sheet}).out);
    }

    // a read that waits on its input for longer than a second shows it on a terminal, and nowhere else
    void testProgress_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("pipe") << false;
        QTest::newRow("terminal") << true;
    }
    void testProgress()
    {
        QFETCH(bool, terminal);
        const auto script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (terminal && script.isEmpty()) {
            QSKIP("script (util-linux) not installed");
        }
        const auto opl = QStringLiteral(PROJECT_SOURCE_DIR "/data/sample-station.opl");
        const auto command = QStringLiteral("(cat \"$0\"; sleep 1.5) | \"$1\" info -F opl - > /dev/null");
        const QStringList sh{QStringLiteral("-c"), command, opl, QStringLiteral(BIN_DIR "/vantrel")};
        // script runs the pipeline with standard error on a pseudo-terminal and copies what it shows to our standard output
        const auto r = terminal ? run(script,
                                      {QStringLiteral("-qec"),
                                       QStringLiteral("/bin/sh ") +
                                           [&sh] {
                                               QStringList quoted;
                                               for (const auto &arg : sh) {
                                                   quoted.push_back(QLatin1Char('\'') + arg + QLatin1Char('\''));
                                               }
                                               return quoted.join(QLatin1Char(' '));
                                           }(),
                                       QStringLiteral("/dev/null")})
                                : run(QStringLiteral("/bin/sh"), sh);
        QCOMPARE(r.exitCode, 0);
        const auto shown = terminal ? r.out : r.err;
        QCOMPARE(shown.contains("vantrel: reading standard input"), terminal);
        if (!terminal) {
            QCOMPARE(r.err, QByteArray());
        }
    }

    void testVersion_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("tool") << QStringList{QStringLiteral("--version")};
        for (const auto *command : {"info", "convert", "cat", "style", "levels", "tile", "load", "render", "pick"}) {
            QTest::addRow("%s", command) << QStringList{QString::fromLatin1(command), QStringLiteral("--version")};
        }
        QTest::newRow("style check") << QStringList{QStringLiteral("style"), QStringLiteral("check"), QStringLiteral("--version")};
    }
    void testVersion()
    {
        QFETCH(QStringList, args);
        const auto r = vantrel(args);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("vantrel " PROJECT_VERSION "\n"));
        QCOMPARE(r.err, QByteArray()); // nor any noise of a GUI started for nothing
        // and the help, of the tool or the command, says so
        args.last() = QStringLiteral("--help");
        const auto help = vantrel(args);
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.contains("--version"), help.out.constData());
    }

    // reading and writing files starts without the map library and the GUI, which take longer to
    // load than a city takes to convert; the dynamic loader's log tells what was loaded
    void testFileCommandsLoadNoGui_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("gui");
        const auto sample = sampleStation();
        QTest::newRow("info") << QStringList{QStringLiteral("info"), sample} << false;
        QTest::newRow("cat") << QStringList{QStringLiteral("cat"), sample} << false;
        QTest::newRow("convert") << QStringList{QStringLiteral("convert"), sample, QStringLiteral("-"), QStringLiteral("-f"), QStringLiteral("osm")}
                                 << false;
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << false;
        QTest::newRow("levels") << QStringList{QStringLiteral("levels"), sample} << true;
        QTest::newRow("overview") << QStringList{QStringLiteral("--help")} << true;
    }
    void testFileCommandsLoadNoGui()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, gui);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        const auto r = run(QStringLiteral(BIN_DIR "/vantrel"), args, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("file=libQt6Core.so"), "no loader log");
        QCOMPARE(r.err.contains("file=libQt6Gui.so"), gui);
        QCOMPARE(r.err.contains("file=libvantrel.so"), gui);
        // nor the network stack, with Kerberos and the proxy lookup in tow
        if (!gui) {
            QVERIFY(!r.err.contains("file=libQt6Network.so"));
        }
    }

    // an existing file is only replaced when asked to, whatever writes it
    void testOverwriteRefused_data()
    {
        QTest::addColumn<QStringList>("args"); // %1 is the existing output
        QTest::addColumn<bool>("overwrite");
        const auto station = QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor.o5m");
        const QStringList convert{QStringLiteral("convert"), station, QStringLiteral("%1")};
        const QStringList render{QStringLiteral("render"), station, QStringLiteral("--size"), QStringLiteral("64x48"), QStringLiteral("--out"),
                                 QStringLiteral("%1")};
        QTest::newRow("convert") << convert << false;
        QTest::newRow("convert -O") << convert + QStringList{QStringLiteral("-O")} << true;
        QTest::newRow("convert --overwrite") << convert + QStringList{QStringLiteral("--overwrite")} << true;
        QTest::newRow("render") << render << false;
        QTest::newRow("render -O") << render + QStringList{QStringLiteral("-O")} << true;
    }
    void testOverwriteRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, overwrite);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto outName = dir.filePath(QStringLiteral("out.opl"));
        QFile old(outName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("n1 x1 y1\n");
        old.close();
        args.replaceInStrings(QStringLiteral("%1"), outName);
        const auto r = vantrel(args);
        if (overwrite) {
            QCOMPARE(r.exitCode, 0);
            QVERIFY(readAll(outName).size() > 100);
        } else {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QStringLiteral("cannot write %1: it exists (give -O/--overwrite").arg(outName).toUtf8()), r.err.constData());
            QCOMPARE(readAll(outName), QByteArray("n1 x1 y1\n"));
        }
        QCOMPARE(listAll(dir.path()), QStringList{QStringLiteral("out.opl")});
    }

    void testTileWriteFailure()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // room for small tiles only: the others fail
        const auto r = vantrelWithFileLimit({QStringLiteral("tile"), QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m"), QStringLiteral("--zoom"),
                                             QStringLiteral("19"), QStringLiteral("--out"), dir.path()},
                                            8192);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("cannot write"), r.err.constData());
        // whatever is there under a tile's name is a complete tile, and nothing written aside is left
        for (const auto &name : listAll(dir.path())) {
            const QFileInfo info(dir.filePath(name));
            if (info.isDir()) {
                continue;
            }
            QVERIFY2(name.endsWith(QLatin1String(".o5m")) && !info.fileName().startsWith(QLatin1Char('.')), qPrintable(name));
            QVERIFY2(readAll(info.filePath()).endsWith('\xfe'), qPrintable(name));
            QCOMPARE(vantrel({QStringLiteral("info"), info.filePath()}).exitCode, 0);
        }
    }

    // a full disk stops a streamed run with an error and no partial tile; once there is room, it resumes
    void testTileStreamDiskFullAndResume()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto input = QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m");
        const QStringList args{QStringLiteral("tile"),     input,
                               QStringLiteral("--zoom"),   QStringLiteral("19"),
                               QStringLiteral("--memory"), QStringLiteral("64K"),
                               QStringLiteral("--out"),    dir.filePath(QStringLiteral("stream"))};
        const auto full = vantrelWithFileLimit(args, 8192);
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.err.contains("streaming through run files in") && full.err.contains("MB of temporary disk"), full.err.constData());
        QVERIFY2(full.err.contains("MB, more than --memory; give fewer --threads or more memory"), full.err.constData());
        QVERIFY2(full.err.contains("cannot write") && full.err.contains("File too large"), full.err.constData());
        for (const auto &name : listAll(dir.filePath(QStringLiteral("stream")))) {
            QVERIFY2(!name.endsWith(QLatin1String(".o5m")) && !name.endsWith(QLatin1String(".part")), qPrintable(name));
        }

        const auto resumed = vantrel(args + QStringList{QStringLiteral("--resume")});
        QCOMPARE(resumed.exitCode, 0);
        for (const auto *line : {"\ntiles: ", "\nbytes: ", "\nseconds: ", "\npeak-memory: ", "\ntemporary-disk: ", "\nmode: streaming\n"}) {
            QVERIFY2(("\n" + resumed.out).contains(line), resumed.out.constData());
        }
        const auto memory = vantrel({QStringLiteral("tile"), input, QStringLiteral("--zoom"), QStringLiteral("19"), QStringLiteral("--out"),
                                     dir.filePath(QStringLiteral("memory"))});
        QCOMPARE(memory.exitCode, 0);
        QVERIFY(memory.out.contains("\nmode: memory\n"));
        const auto names = listAll(dir.filePath(QStringLiteral("memory")));
        QCOMPARE(listAll(dir.filePath(QStringLiteral("stream"))), names); // the run files are gone
        for (const auto &name : names) {
            QVERIFY2(readAll(dir.filePath(QStringLiteral("stream/") + name)) == readAll(dir.filePath(QStringLiteral("memory/") + name)),
                     qPrintable(name));
        }
    }

    // standard input has no size to choose by, and o5m or PBF there is always streamed; a PBF file
    // larger than the budget streams like an o5m one
    void testTileStreamFromStandardInput_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("o5m") << QStringLiteral("o5m");
        QTest::newRow("pbf") << QStringLiteral("pbf");
    }
    void testTileStreamFromStandardInput()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto input = QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m");
        if (format == QLatin1String("pbf")) {
            const auto pbf = dir.filePath(QStringLiteral("dresden.osm.pbf"));
            QCOMPARE(vantrel({QStringLiteral("convert"), input, pbf}).exitCode, 0);
            input = pbf;
            const auto file = vantrel({QStringLiteral("tile"), input, QStringLiteral("--memory"), QStringLiteral("64K"), QStringLiteral("--out"),
                                       dir.filePath(QStringLiteral("file"))});
            QCOMPARE(file.exitCode, 0);
            QVERIFY2(file.out.contains("\nmode: streaming\n"), file.out.constData());
        }
        const auto piped = vantrelWithInput({QStringLiteral("tile"), QStringLiteral("-"), QStringLiteral("-F"), format, QStringLiteral("--out"),
                                             dir.filePath(QStringLiteral("stream"))},
                                            input);
        QCOMPARE(piped.exitCode, 0);
        QVERIFY2(piped.out.contains("\nmode: streaming\n"), piped.out.constData());
        QCOMPARE(vantrel({QStringLiteral("tile"), input, QStringLiteral("--out"), dir.filePath(QStringLiteral("memory"))}).exitCode, 0);
        const auto names = listAll(dir.filePath(QStringLiteral("memory")));
        QVERIFY(names.size() > 100);
        QCOMPARE(listAll(dir.filePath(QStringLiteral("stream"))), names);
        for (const auto &name : names) {
            QVERIFY2(readAll(dir.filePath(QStringLiteral("stream/") + name)) == readAll(dir.filePath(QStringLiteral("memory/") + name)),
                     qPrintable(name));
            if (format == QLatin1String("pbf")) {
                QVERIFY2(readAll(dir.filePath(QStringLiteral("file/") + name)) == readAll(dir.filePath(QStringLiteral("memory/") + name)),
                         qPrintable(name));
            }
        }
    }

    // what a streamed run can only learn while reading stops it then, before any tile is written
    void testTileStreamStopsEarly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("fromStandardInput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("data wider than --max-tiles") << QStringList{QStringLiteral("--max-tiles"), QStringLiteral("1")} << false << 2
                                                     << QStringLiteral("tiles, more than --max-tiles 1 (choose a smaller --bbox or --zoom");
        // more free disk asked for than any disk has: as when it fills up during the run
        QTest::newRow("standard input on a full disk")
            << QStringList{QStringLiteral("--keep-free"), QStringLiteral("100000T")} << true << 1 << QStringLiteral("MB free in");
        QTest::newRow("--keep-free banana") << QStringList{QStringLiteral("--keep-free"), QStringLiteral("banana")} << true << 2
                                            << QStringLiteral("invalid free disk size");
    }
    void testTileStreamStopsEarly()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, fromStandardInput);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto input = QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m");
        args = QStringList{QStringLiteral("tile"),     fromStandardInput ? QStringLiteral("-") : input,
                           QStringLiteral("-F"),       QStringLiteral("o5m"),
                           QStringLiteral("--memory"), QStringLiteral("64K"),
                           QStringLiteral("--out"),    dir.path()}
            + args;
        const auto r = fromStandardInput ? vantrelWithInput(args, input) : vantrel(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QCOMPARE(listAll(dir.path()).filter(QStringLiteral(".o5m")), QStringList());
        if (exitCode == 2) {
            QCOMPARE(listAll(dir.path()), QStringList()); // and nothing to resume
        }
    }

    // an interrupt ends a streamed run between tiles, and the run goes on from there with --resume
    void testTileStreamInterrupted()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList args{QStringLiteral("tile"),        QStringLiteral(SHARED_DATA_DIR "/andorra.o5m"),
                               QStringLiteral("--memory"),    QStringLiteral("1M"),
                               QStringLiteral("--zoom"),      QStringLiteral("16"),
                               QStringLiteral("--threads"),   QStringLiteral("1"),
                               QStringLiteral("--max-tiles"), QStringLiteral("0"),
                               QStringLiteral("--out"),       dir.path()};
        QProcess process;
        process.start(QStringLiteral(BIN_DIR "/vantrel"), args);
        QVERIFY(process.waitForStarted());
        // once the input is read, the run has its longest part still ahead
        const auto state = dir.filePath(QStringLiteral(".vantrel-tile-work/state"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(state) || process.state() == QProcess::NotRunning, 60000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGINT);
        QVERIFY2(process.readAllStandardError().contains("interrupted; --resume continues"), "");
        for (const auto &name : listAll(dir.path())) {
            QVERIFY2(!name.endsWith(QLatin1String(".part")), qPrintable(name));
        }
        const auto resumed = vantrel(args + QStringList{QStringLiteral("--resume")});
        QCOMPARE(resumed.exitCode, 0);
        const auto files = listAll(dir.path()).filter(QStringLiteral(".o5m"));
        QVERIFY(files.size() > 10000);
        QVERIFY2(resumed.out.startsWith("tiles: " + QByteArray::number(files.size()) + '\n'), resumed.out.constData());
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

    // Damaged input is read as far as it goes, but must not pass for a whole file.
    void testDamagedO5m_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        QFile source(QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const auto good = source.readAll();
        QTest::newRow("truncated") << good.left(good.size() / 2) << QStringLiteral("truncated");
        QTest::newRow("without end byte") << good.chopped(1) << QStringLiteral("no end byte");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("empty input");
        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i) {
            garbage[i] = char((i * 7919 + 13) % 251);
        }
        QTest::newRow("garbage") << garbage << QStringLiteral("no o5m header");
        auto change = good;
        change.replace(3, 4, "o5c2");
        QTest::newRow("change file header") << change << QStringLiteral("invalid o5m header");
    }
    void testDamagedO5m()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const auto path = dir.filePath(QStringLiteral("damaged.o5m"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        for (const auto *command : {"info", "cat"}) {
            const auto r = vantrel({QString::fromLatin1(command), path});
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("warning: " + path.toUtf8() + " is incomplete or damaged: " + reason.toUtf8()), r.err.constData());
            QVERIFY2(r.out.isEmpty(), r.out.constData());
        }
    }

    // a setting that is not a finite number in range is a usage error, not a silent default
    void testBadSettings_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("nan tile timeout") << QStringLiteral("VANTREL_TILE_TIMEOUT") << QStringLiteral("nan");
        QTest::newRow("negative load timeout") << QStringLiteral("VANTREL_LOAD_TIMEOUT") << QStringLiteral("-1");
        QTest::newRow("infinite tile size") << QStringLiteral("VANTREL_MAX_TILE_SIZE") << QStringLiteral("inf");
        QTest::newRow("not a number") << QStringLiteral("VANTREL_MAX_TILE_SIZE") << QStringLiteral("64M");
    }
    void testBadSettings()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QTemporaryDir home;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(variable, value);
        // nothing listens there: the settings must be refused before any download
        env.insert(QStringLiteral("VANTREL_TILESERVER"), QStringLiteral("http://127.0.0.1:9/"));
        env.insert(QStringLiteral("VANTREL_CACHE_PATH"), home.filePath(QStringLiteral("tiles/")));
        const auto r = run(QStringLiteral(BIN_DIR "/vantrel"), {QStringLiteral("load"), QStringLiteral("--tile"), QStringLiteral("17/10/21")}, env);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(variable.toUtf8()), r.err.constData());
    }

    // the tiles written by default reach as far around the data as the loader looks, so that a
    // place at the edge of the data loads; a tree of the data's extent alone answers 404 there
    void testTileLoadAtTheEdge_data()
    {
        QTest::addColumn<QStringList>("tileArgs");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("default area, streamed") << QStringList{QStringLiteral("--memory"), QStringLiteral("64K")} << 0;
        QTest::newRow("default area, in memory") << QStringList() << 0;
        QTest::newRow("the extent of the data only")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("51.0250169,13.7221723,51.0259054,13.7237507")} << 1;
    }
    void testTileLoadAtTheEdge()
    {
        QFETCH(QStringList, tileArgs);
        QFETCH(int, exitCode);
        TestTileServer server;
        QTemporaryDir serverDir;
        QTemporaryDir home;
        QVERIFY(server.listen());
        server.rootDir = serverDir.path();
        const auto made = vantrel(
            QStringList{QStringLiteral("tile"), QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m"), QStringLiteral("--out"), serverDir.path()}
            + tileArgs);
        QCOMPARE(made.exitCode, 0);

        QProcess proc;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("VANTREL_TILESERVER"), server.baseUrl());
        env.insert(QStringLiteral("VANTREL_CACHE_PATH"), home.filePath(QStringLiteral("tiles/")));
        proc.setProcessEnvironment(env);
        QSignalSpy finished(&proc, &QProcess::finished);
        // on the western edge of the data, which the loader looks beyond
        proc.start(QStringLiteral(BIN_DIR "/vantrel"), {QStringLiteral("load"), QStringLiteral("--at"), QStringLiteral("51.0254,13.7221723")});
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        const auto err = proc.readAllStandardError();
        QVERIFY2(proc.exitCode() == exitCode, err.constData());
        QCOMPARE(err.contains("Not Found"), exitCode != 0);
        QVERIFY(server.requests.size() > 1);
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

    // the content commands: a known record in the table and in the JSON, which has the documented keys
    void testContentCommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text"); // a line of the table, or the message on stderr
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("keys"); // of every JSON record
        QTest::addColumn<QByteArray>("record"); // part of one JSON record
        const auto zuerich = QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m");
        const auto keys = [](const char *names) {
            return QString::fromLatin1(names).split(QLatin1Char(' '));
        };
        const auto platformKeys = keys("elements ifopt lat level lines lon mode name sections");
        const auto gateKeys = keys("element lat level lon name");
        const auto equipmentKeys = keys("elements lat levels lon type united");
        // from the tags: only tracks 6 and 7 have their sections mapped, the platform areas carry the levels;
        // 28 train and 22 tram platforms
        QTest::newRow("platform 6") << QStringList{QStringLiteral("platforms"), zuerich} << 0
                                    << QStringLiteral("^6 +rail +0 +A,B,C,D +47\\.\\d{7},8\\.\\d{7} +IR 13, S25$") << 50 << platformKeys
                                    << QByteArray(R"({"name": "6", "mode": "rail", "level": 0, "lines": ["IR 13", "S25"], "ifopt": "",
                                                      "sections": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "D"}]})");
        QTest::newRow("platform 7") << QStringList{QStringLiteral("platforms"), zuerich} << 0 << QStringLiteral("^7 +rail +0 +A,B,C,D ") << 50
                                    << platformKeys
                                    << QByteArray(
                                           R"({"name": "7", "level": 0, "sections": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "D"}]})");
        QTest::newRow("platform 31") << QStringList{QStringLiteral("platforms"), zuerich} << 0
                                     << QStringLiteral("^31 +rail +-4 +- +47\\.\\d{7},8\\.\\d{7} +750, 840, ") << 50 << platformKeys
                                     << QByteArray(R"({"name": "31", "level": -4, "sections": []})");
        QTest::newRow("funicular stop without level")
            << QStringList{QStringLiteral("platforms"), zuerich} << 0 << QStringLiteral("^1896 +rail +- +- ") << 50 << platformKeys
            << QByteArray(R"({"name": "1896", "level": null, "lines": ["24"]})");
        QTest::newRow("no platforms") << QStringList{QStringLiteral("platforms"), QStringLiteral(SHARED_DATA_DIR "/andorra.o5m")} << 0
                                      << QStringLiteral("^NAME +MODE +LEVEL +SECTIONS +POSITION +LINES$") << 0 << platformKeys << QByteArray();
        // one node, ref=A1;A2
        QTest::newRow("gate A1") << QStringList{QStringLiteral("gates"), sampleStation()} << 0
                                 << QStringLiteral("^A1 +0 +50.6422497,10.4835509 +node/126$") << 2 << gateKeys
                                 << QByteArray(R"({"name": "A1", "level": 0, "lat": 50.6422497, "lon": 10.4835509, "element": "node/126"})");
        QTest::newRow("gate A2") << QStringList{QStringLiteral("gates"), sampleStation()} << 0
                                 << QStringLiteral("^A2 +0 +50.6422497,10.4835509 +node/126$") << 2 << gateKeys
                                 << QByteArray(R"({"name": "A2", "element": "node/126"})");
        QTest::newRow("no gates") << QStringList{QStringLiteral("gates"), zuerich} << 0 << QStringLiteral("^NAME +LEVEL +POSITION +ELEMENT$") << 0
                                  << gateKeys << QByteArray();
        // a shaft mapped as a room on each floor
        QTest::newRow("elevator shaft")
            << QStringList{QStringLiteral("equipment"), zuerich} << 0
            << QStringLiteral("^elevator +-4;-3;-2 +47\\.\\d{7},8\\.\\d{7} +way/389727108 way/389727109 node/3928946882 node/11292974120$")
            << 35 + 115 << equipmentKeys << QByteArray(R"({"type": "elevator", "levels": [-4, -3, -2], "united": true,
                                                          "elements": ["way/389727108", "way/389727109", "node/3928946882", "node/11292974120"]})");

        const auto missing = QStringLiteral("/nonexistent/station.o5m");
        for (const auto *command : {"platforms", "gates", "equipment"}) {
            const auto c = QString::fromLatin1(command);
            QTest::addRow("%s missing file", command) << QStringList{c, missing, QStringLiteral("--json")} << 1
                                                      << QStringLiteral("cannot open /nonexistent/station.o5m") << 0 << QStringList() << QByteArray();
            QTest::addRow("%s without file", command)
                << QStringList{c, QStringLiteral("--json")} << 2 << QStringLiteral("expected exactly one FILE") << 0 << QStringList() << QByteArray();
            QTest::addRow("%s unknown option", command) << QStringList{c, QStringLiteral("--jsn"), zuerich} << 2
                                                        << QStringLiteral("Unknown option 'jsn'") << 0 << QStringList() << QByteArray();
        }
    }
    void testContentCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, record);
        const auto table = vantrel(args);
        QCOMPARE(table.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY2(table.out.isEmpty(), table.out.constData());
            QVERIFY2(QString::fromUtf8(table.err).contains(text), table.err.constData());
            return;
        }
        QVERIFY2(table.err.isEmpty(), table.err.constData());
        const auto lines = QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), count + 1); // the header
        const QRegularExpression line(text);
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&line](const QString &l) {
                                 return line.match(l).hasMatch();
                             }),
                 table.out.constData());

        const auto json = vantrel(args + QStringList{QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        QString error;
        const auto items = envelopeItems(json.out, args.front(), error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(items.size(), count);
        for (const auto &item : items) {
            QCOMPARE(item.toObject().keys(), keys);
        }
        if (!record.isEmpty()) {
            QVERIFY2(anyItemContains(items, record), record.constData());
        }
    }

    void testTravellerCommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text"); // a line of the table, or the message on stderr
        QTest::addColumn<QString>("absent"); // a line the table must not have
        QTest::addColumn<QStringList>("keys"); // of every JSON record
        QTest::addColumn<QByteArray>("record"); // part of one JSON record
        QTest::addColumn<QStringList>("rowKeys"); // the "key" of every record in order, if given
        const auto zuerich = QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m");
        const auto oscar = QStringLiteral("node/4424600900");
        const auto keys = [](const char *names) {
            return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        const auto amenityKeys = keys("cuisine element fallbackName group groupName lat level lon name openingHours type");
        const auto rowKeys = keys("category categoryLabel key label type url value");
        const QStringList en{QStringLiteral("--lang"), QStringLiteral("en")};
        const QStringList de{QStringLiteral("--lang"), QStringLiteral("de")};
        const QStringList amenities{QStringLiteral("amenities"), zuerich};

        QTest::newRow("amenity") << amenities + en << 0
                                 << QStringLiteral("^Cafe Oscar +Cafe +Food & Drinks +0 +47\\.3778329,8\\.5396019 +node/4424600900$") << QString()
                                 << amenityKeys
                                 << QByteArray(R"({"name": "Cafe Oscar", "type": "Cafe", "group": "food", "level": 0, "element": "node/4424600900",
                                                   "fallbackName": "Candrian Catering", "openingHours": "Sa-We 06:00-21:00, Th-Sa 06:00-22:00"})")
                                 << QStringList();
        QTest::newRow("amenity below ground") << amenities + en << 0 << QStringLiteral("^Caffè Spettacolo +Cafe +Food & Drinks +-2 ") << QString()
                                              << amenityKeys << QByteArray(R"({"name": "Caffè Spettacolo", "level": -2})") << QStringList();
        // by type: "Action Burger" is fast food, and neither its name nor its type has "caf"
        QTest::newRow("search") << amenities + en + QStringList{QStringLiteral("--search"), QStringLiteral("caf")} << 0
                                << QStringLiteral("^Cafe Oscar +Cafe ") << QStringLiteral("^Action Burger ") << amenityKeys
                                << QByteArray(R"({"name": "Cafe Oscar"})") << QStringList();
        QTest::newRow("search ignores case") << amenities + en + QStringList{QStringLiteral("--search"), QStringLiteral("OSCAR")} << 0
                                             << QStringLiteral("^Cafe Oscar ") << QStringLiteral("^Albanesi ") << amenityKeys << QByteArray()
                                             << QStringList();
        QTest::newRow("search in German") << amenities + de + QStringList{QStringLiteral("--search"), QStringLiteral("café")} << 0
                                          << QStringLiteral("^Cafe Oscar +Café +Essen und Trinken +0 ") << QString() << amenityKeys
                                          << QByteArray(
                                                 R"({"name": "Cafe Oscar", "type": "Café", "group": "food", "groupName": "Essen und Trinken"})")
                                          << QStringList();
        QTest::newRow("no amenities") << QStringList{QStringLiteral("amenities"), zuerich, QStringLiteral("--search"),
                                                     QStringLiteral("no such amenity")}
                                      << 0 << QStringLiteral("^NAME +TYPE +GROUP +LEVEL +POSITION +ELEMENT$") << QStringLiteral("^Cafe")
                                      << amenityKeys << QByteArray() << QStringList();

        // from its tags: name, amenity=cafe, opening_hours, addr:*, website, wheelchair, operator; no cuisine
        const auto oscarRows = keys("Name Category OpeningHours Address Website Wheelchair OperatorName");
        QTest::newRow("describe") << QStringList{QStringLiteral("describe"), zuerich, oscar} + en << 0
                                  << QStringLiteral("^Contact +Website +Website +https://www.cafe-oscar.ch/ +https://www.cafe-oscar.ch/$")
                                  << QString() << rowKeys
                                  << QByteArray(R"({"category": "OpeningHoursCategory", "categoryLabel": "Opening Hours", "key": "OpeningHours",
                                                    "type": "opening_hours", "url": null, "value": "Sa-We 06:00-21:00, Th-Sa 06:00-22:00"})")
                                  << oscarRows;
        QTest::newRow("describe header") << QStringList{QStringLiteral("describe"), zuerich, oscar} + en << 0
                                         << QStringLiteral("^Header +Category +- +Cafe +-$") << QString() << rowKeys
                                         << QByteArray(R"({"category": "Header", "key": "Name", "value": "Cafe Oscar"})") << oscarRows;
        QTest::newRow("describe address") << QStringList{QStringLiteral("describe"), zuerich, oscar} + en << 0
                                          << QStringLiteral("^Contact +Address +Address +8001 Zürich") << QString() << rowKeys
                                          << QByteArray(R"({"key": "Address", "type": "address", "category": "Contact"})") << oscarRows;
        QTest::newRow("describe in German") << QStringList{QStringLiteral("describe"), zuerich, oscar} + de << 0
                                            << QStringLiteral("^Accessibility +Wheelchair +Rollstuhlzugang +ja +-$") << QString() << rowKeys
                                            << QByteArray(R"({"key": "Category", "value": "Café"})") << oscarRows;

        QTest::newRow("unknown element") << QStringList{QStringLiteral("describe"), zuerich, QStringLiteral("node/1")} << 1
                                         << QStringLiteral("no element node/1 in ") << QString() << QStringList() << QByteArray() << QStringList();
        QTest::newRow("not an element") << QStringList{QStringLiteral("describe"), zuerich, QStringLiteral("cafe")} << 1
                                        << QStringLiteral("no element cafe in ") << QString() << QStringList() << QByteArray() << QStringList();
        QTest::newRow("describe without element") << QStringList{QStringLiteral("describe"), zuerich} << 2
                                                  << QStringLiteral("expected FILE and TYPE/ID") << QString() << QStringList() << QByteArray()
                                                  << QStringList();
        QTest::newRow("describe missing file") << QStringList{QStringLiteral("describe"), QStringLiteral("/nonexistent/station.o5m"), oscar} << 1
                                               << QStringLiteral("cannot open /nonexistent/station.o5m") << QString() << QStringList() << QByteArray()
                                               << QStringList();
        QTest::newRow("amenities missing file") << QStringList{QStringLiteral("amenities"), QStringLiteral("/nonexistent/station.o5m")} << 1
                                                << QStringLiteral("cannot open /nonexistent/station.o5m") << QString() << QStringList()
                                                << QByteArray() << QStringList();
        QTest::newRow("unknown language") << amenities + QStringList{QStringLiteral("--lang"), QStringLiteral("xx")} << 2
                                          << QStringLiteral("unknown language 'xx'") << QString() << QStringList() << QByteArray() << QStringList();
    }
    void testTravellerCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(QString, absent);
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, rowKeys);
        // a GUI application would fail on a platform that does not exist: these commands need none
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        // a user's language that --lang must win over: French names cafés "Café" too, but not the group
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("fr"));
        const auto tool = [&env](const QStringList &arguments) {
            return run(QStringLiteral(BIN_DIR "/vantrel"), arguments, env);
        };
        const auto table = tool(args);
        QCOMPARE(table.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY2(table.out.isEmpty(), table.out.constData());
            QVERIFY2(QString::fromUtf8(table.err).contains(text), table.err.constData());
            return;
        }
        const auto lines = QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QRegularExpression line(text);
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&line](const QString &l) {
                                 return line.match(l).hasMatch();
                             }),
                 table.out.constData());
        if (!absent.isEmpty()) {
            const QRegularExpression absentLine(absent);
            QVERIFY2(std::none_of(lines.begin(), lines.end(),
                                  [&absentLine](const QString &l) {
                                      return absentLine.match(l).hasMatch();
                                  }),
                     table.out.constData());
        }

        const auto json = tool(args + QStringList{QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        QString error;
        const auto items = envelopeItems(json.out, args.front(), error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(items.size(), lines.size() - 1); // the table's header
        QStringList itemKeys;
        for (const auto &item : items) {
            QCOMPARE(item.toObject().keys(), keys);
            itemKeys.push_back(item.toObject().value(QLatin1String("key")).toString());
        }
        if (!rowKeys.isEmpty()) {
            QCOMPARE(itemKeys, rowKeys);
        }
        if (!record.isEmpty()) {
            QVERIFY2(anyItemContains(items, record), record.constData());
        }
    }
};

QTEST_GUILESS_MAIN(ToolTest)
#include "tst_tool.moc"
