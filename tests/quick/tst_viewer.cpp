#include "testdata.h"

#include <osm/element.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result viewer(const QStringList &args, const QStringList &extraEnv = {})
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const auto &entry : extraEnv) {
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // the English source texts
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(BIN_DIR "/vantrel-viewer"), args);
    Result r;
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        r.err = QStringLiteral("did not finish normally: ") + process.errorString();
        return r;
    }
    r.exitCode = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

const QString Zurich = TestData::sharedFile(QStringLiteral("zuerich-hb.o5m"));
}

class ViewerTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString coordinateOf(const char *name)
    {
        OSM::DataSet ds;
        if (!TestData::read(Zurich, ds).isEmpty()) {
            return {};
        }
        for (const auto &node : ds.nodes) {
            if (OSM::Element(&node).tagValue("name") == name) {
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
        const auto r = viewer({Zurich, QStringLiteral("--center"), at, QStringLiteral("--zoom"), QStringLiteral("20"),
                               QStringLiteral("--tap"), QStringLiteral("center"), QStringLiteral("--screenshot"), png});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QLatin1String("name: San Gennaro\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QLatin1String("type: Restaurant\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("address: 8001 Zürich\n")), qPrintable(r.out));
        QVERIFY(!QImage(png).isNull());

        // outside the map nothing is picked
        const auto outside = viewer({Zurich, QStringLiteral("--tap"), QStringLiteral("-20,-20"), QStringLiteral("--screenshot"), png});
        QVERIFY2(outside.exitCode == 0, qPrintable(outside.err));
        QCOMPARE(outside.out, QStringLiteral("picked: nothing\n"));
    }

    // bad input still shows a window that paints, and the program ends normally
    void testBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fileContent");
        QTest::addColumn<QStringList>("env");
        QTest::newRow("missing file") << QStringList{m_dir.filePath(QStringLiteral("missing.o5m"))} << QString() << QStringList();
        QTest::newRow("not OSM data") << QStringList{m_dir.filePath(QStringLiteral("garbage.o5m"))} << QStringLiteral("\xff\xfe garbage") << QStringList();
        QTest::newRow("broken style sheet") << QStringList{Zurich, QStringLiteral("--style"), m_dir.filePath(QStringLiteral("broken.mapcss"))}
                                            << QStringLiteral("node[shop] { color: ; {") << QStringList();
        QTest::newRow("floor not in the data") << QStringList{Zurich, QStringLiteral("--level"), QStringLiteral("7")} << QString() << QStringList();
        // nothing listens on the discard port
        QTest::newRow("tile server that fails") << QStringList{QStringLiteral("--at"), QStringLiteral("47.3778,8.5403")} << QString()
                                                << QStringList{QStringLiteral("VANTREL_TILESERVER=http://127.0.0.1:9/"),
                                                               QStringLiteral("VANTREL_CACHE_PATH=") + m_dir.filePath(QStringLiteral("cache"))};
    }
    void testBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, fileContent);
        QFETCH(QStringList, env);
        if (!QFile::exists(Zurich)) {
            QSKIP("Zürich HB extract not available");
        }
        if (!fileContent.isEmpty()) {
            QFile f(args.back());
            QVERIFY(f.open(QFile::WriteOnly));
            f.write(fileContent.toLatin1());
        }
        const auto png = m_dir.filePath(QStringLiteral("bad.png"));
        QFile::remove(png);
        const auto r = viewer(args + QStringList{QStringLiteral("--screenshot"), png}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(!QImage(png).isNull());
    }

    void testUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing to show") << QStringList{};
        QTest::newRow("file and place") << QStringList{Zurich, QStringLiteral("--at"), QStringLiteral("47.3778,8.5403")};
        QTest::newRow("bad coordinate") << QStringList{QStringLiteral("--at"), QStringLiteral("47.3778")};
        QTest::newRow("latitude out of range") << QStringList{QStringLiteral("--at"), QStringLiteral("147.3,8.5")};
        QTest::newRow("bad colour scheme") << QStringList{Zurich, QStringLiteral("--color-scheme"), QStringLiteral("purple")};
    }
    void testUsage()
    {
        QFETCH(QStringList, args);
        const auto r = viewer(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QLatin1String("vantrel-viewer: ")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(ViewerTest)
#include "tst_viewer.moc"
