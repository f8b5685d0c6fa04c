// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"

#include <indoormap/loader/tilegenerator.h>

#include <osm/io.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Vantrel;

namespace {
// every file below @p dir with its contents
std::map<QString, QByteArray> tree(const QString &dir)
{
    // Keys are paths relative to the directory, so the trees of two different directories are
    // equal under == exactly when names and bytes agree. A directory that does not exist gives an
    // empty map.
    std::map<QString, QByteArray> files;
    // Hidden is needed to descend into a dot directory such as .vantrel-tile-work; without it, run
    // files left behind would go unnoticed in the comparisons.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const auto path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files[QDir(dir).relativeFilePath(path)] = f.readAll();
    }
    return files;
}

// Serialises into memory rather than to a file, so that testBadInput_data() can cut the bytes or
// append nothing at all before they reach the disk.
QByteArray toO5m(const OSM::DataSet &ds)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    OSM::IO::writerForFileName(u".o5m")->write(ds, &buffer);
    return data;
}

// A short write counts as failure too, so a test never goes on with a partial input file by
// accident.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// small enough that every phase goes through many run files
constexpr uint64_t TinyBudget = 64 * 1024;
}

// Checks the streaming path of TileGenerator against its in-memory path: both write into temporary
// directories, and tree() turns the results into maps that must match byte for byte. The tiny
// budget forces the input through run files on disk. Further tests cover PBF input, resuming after
// an interruption, refusal of large areas and damaged input.
class TileStreamingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testSameTilesAsInMemory_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QString>("bbox");
        QTest::addColumn<double>("margin");
        // Each o5m file in the shared directory becomes a row, so a file added there is tested
        // without a change here, at zoom 17 unless its name starts with one of the prefixes below.
        for (const auto &name : QDir(QStringLiteral(SHARED_DATA_DIR)).entryList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Name)) {
            // a zoom that cuts each into many tiles, but not too many to keep the run short
            const int zoom = name.startsWith(QLatin1String("andorra"))                                  ? 14
                : name.startsWith(QLatin1String("dresden")) || name.startsWith(QLatin1String("berlin")) ? 19
                                                                                                        : 17;
            QTest::addRow("%s z%d", qPrintable(name), zoom) << name << zoom << QString() << 0.0;
        }
        // The test splits the box at its commas: the first two numbers are latitude and longitude
        // of one corner, the last two those of the opposite corner.
        QTest::newRow("box cutting through the data") << QStringLiteral("zuerich-hb.o5m") << 17 << QStringLiteral("47.376,8.536,47.380,8.542") << 0.0;
        QTest::newRow("margin around the data") << QStringLiteral("dresden-apb.o5m") << 17 << QString() << 500.0;
    }
    void testSameTilesAsInMemory()
    {
        QFETCH(QString, file);
        QFETCH(int, zoom);
        QFETCH(QString, bbox);
        QFETCH(double, margin);
        const auto path = TestData::sharedFile(file);
        OSM::DataSet ds;
        // read() reports failure through the returned text, so comparing with an empty string also
        // prints the reason when it fails.
        QCOMPARE(TestData::read(path, ds), QString());
        OSM::BoundingBox box;
        if (!bbox.isEmpty()) {
            const auto v = bbox.split(QLatin1Char(','));
            box = OSM::BoundingBox(OSM::Coordinate(v[0].toDouble(), v[1].toDouble()), OSM::Coordinate(v[2].toDouble(), v[3].toDouble()));
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Both generators get their common settings from here; only the budget and the thread
        // count differ, so a difference in the tiles must come from the way they were made.
        const auto setUp = [&](TileGenerator &gen) {
            gen.setZoom(uint8_t(zoom));
            gen.setBoundingBox(box);
            gen.setMaximumTileCount(0);
            gen.setMargin(margin);
        };
        TileGenerator inMemory;
        setUp(inMemory);
        QVERIFY2(inMemory.writeTiles(ds, dir.filePath(QStringLiteral("memory"))), qPrintable(inMemory.errorMessage()));

        TileGenerator streaming;
        setUp(streaming);
        streaming.setMemoryBudget(TinyBudget);
        streaming.setThreadCount(3);
        // Guards the premise of the test: with a budget of 65536 bytes, the generator itself must
        // consider this input too large for memory.
        QVERIFY(streaming.needsStreaming(uint64_t(QFileInfo(path).size())));
        QVERIFY2(streaming.writeTilesStreaming(path, dir.filePath(QStringLiteral("stream"))), qPrintable(streaming.errorMessage()));
        // A value above zero shows that data really went through the disk. The upper bound then
        // holds the advance estimate against the real use, so a change that writes larger run
        // files must raise the estimate too.
        QVERIFY(streaming.temporaryDiskUsed() > 0);
        QVERIFY(streaming.temporaryDiskUsed() <= TileGenerator::temporaryDiskFor(uint64_t(QFileInfo(path).size()), uint8_t(zoom)));

        const auto expected = tree(dir.filePath(QStringLiteral("memory")));
        const auto actual = tree(dir.filePath(QStringLiteral("stream"))); // the run files are gone too
        // Keeps the comparison from passing on next to nothing, such as two empty directories.
        QVERIFY(expected.size() > 4);
        // The tree lists every file, hidden ones included, so this also fails if anything but
        // tiles is left in the output directory.
        QCOMPARE(streaming.tilesWritten(), uint64_t(expected.size()));
        QCOMPARE(streaming.tilesWritten(), inMemory.tilesWritten());
        QCOMPARE(streaming.bytesWritten(), inMemory.bytesWritten());
        // With equal counts, finding each expected name in the actual tree is enough to show that
        // neither side has a tile the other lacks.
        QCOMPARE(actual.size(), expected.size());
        for (const auto &[name, data] : expected) {
            const auto it = actual.find(name);
            QVERIFY2(it != actual.end(), qPrintable(name));
            QVERIFY2(it->second == data, qPrintable(name));
        }
    }

    // PBF goes through the same element stream; standard input has no name, and a PBF file under
    // another name is still one
    void testPbfSameTilesAsO5m_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QString>("pbfName");
        QTest::newRow("dresden") << QStringLiteral("dresden-apb.o5m") << 19 << QStringLiteral("in.osm.pbf");
        QTest::newRow("darmstadt") << QStringLiteral("darmstadt-hbf.o5m") << 17 << QStringLiteral("in.osm.pbf");
        QTest::newRow("pbf without its suffix") << QStringLiteral("dresden-apb.o5m") << 19 << QStringLiteral("in.data");
    }
    void testPbfSameTilesAsO5m()
    {
        QFETCH(QString, file);
        QFETCH(int, zoom);
        QFETCH(QString, pbfName);
        const auto o5m = TestData::sharedFile(file);
        OSM::DataSet ds;
        QCOMPARE(TestData::read(o5m, ds), QString());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto pbf = dir.filePath(pbfName);
        {
            // The writer is picked by a fixed suffix, not by pbfName, so the row with in.data
            // holds real PBF bytes too. The block closes the file, which flushes it before the
            // generator reads it.
            auto writer = OSM::IO::writerForFileName(u".osm.pbf");
            QVERIFY(writer);
            QFile out(pbf);
            QVERIFY(out.open(QIODevice::WriteOnly));
            writer->write(ds, &out);
        }
        // Returns an empty string on success and the reason otherwise, so that QCOMPARE shows what
        // went wrong. Four tiles or fewer count as failure, since they would prove little.
        const auto stream = [&](const QString &input, const QString &out) {
            TileGenerator gen;
            gen.setZoom(uint8_t(zoom));
            gen.setMemoryBudget(TinyBudget);
            gen.setThreadCount(2);
            if (!gen.writeTilesStreaming(input, dir.filePath(out))) {
                return gen.errorMessage();
            }
            return gen.tilesWritten() > 4 ? QString() : QStringLiteral("only %1 tiles").arg(gen.tilesWritten());
        };
        QCOMPARE(stream(o5m, QStringLiteral("o5m")), QString());
        QCOMPARE(stream(pbf, QStringLiteral("pbf")), QString());
        QVERIFY(tree(dir.filePath(QStringLiteral("pbf"))) == tree(dir.filePath(QStringLiteral("o5m"))));
        // the estimates of memory and disk count o5m bytes, which PBF packs into about half
        QCOMPARE(TileGenerator::o5mEquivalentSize(pbf), 2 * uint64_t(QFileInfo(pbf).size()));
        QCOMPARE(TileGenerator::o5mEquivalentSize(o5m), uint64_t(QFileInfo(o5m).size()));
    }

    // where the keys of the input happen to lie in memory must not show in the tiles
    void testTagsInNameOrder()
    {
        OSM::DataSet ds;
        OSM::Node n;
        n.id = 1;
        n.coordinate = OSM::Coordinate(47.0, 8.0);
        // The keys are made in reverse order of their names, so tiles that kept the order of
        // creation would fail below.
        for (const auto *key : {"zeta", "mu", "alpha"}) {
            n.tags.push_back(OSM::Tag{ds.makeTagKey(key), "v"});
        }
        std::sort(n.tags.begin(), n.tags.end());
        ds.addNode(std::move(n));
        QTemporaryDir dir;
        TileGenerator gen;
        QVERIFY(gen.writeTiles(ds, dir.path()));
        const auto files = tree(dir.path());
        // A single node falls into a single tile, which makes the first entry of the map the one
        // to look at.
        QCOMPARE(files.size(), std::size_t(1));
        const auto &data = files.begin()->second;
        // indexOf() gives -1 for a missing key. Once alpha is known to be present, the two strict
        // comparisons also prove that mu and zeta are, as their positions must be larger.
        QVERIFY(data.indexOf("alpha") >= 0);
        QVERIFY(data.indexOf("alpha") < data.indexOf("mu"));
        QVERIFY(data.indexOf("mu") < data.indexOf("zeta"));
    }

    // stopped in each phase, a run resumed from its run files ends with the tiles of one that was not
    void testResume_data()
    {
        QTest::addColumn<QString>("phase");
        // These must be the very names the progress handler receives. With a name that never comes
        // up the handler would not stop the run, and the test would fail where it expects an
        // interruption.
        for (const auto *phase : {"reading", "locating nodes", "cutting ways", "placing relations", "writing tiles"}) {
            QTest::newRow(phase) << QString::fromLatin1(phase);
        }
    }
    void testResume()
    {
        QFETCH(QString, phase);
        const auto path = TestData::sharedFile(QStringLiteral("andorra.o5m"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto memoryDir = dir.filePath(QStringLiteral("memory"));
        const auto streamDir = dir.filePath(QStringLiteral("stream"));
        {
            OSM::DataSet ds;
            QCOMPARE(TestData::read(path, ds), QString());
            TileGenerator gen;
            gen.setZoom(14);
            QVERIFY(gen.writeTiles(ds, memoryDir));
        }
        const auto expected = tree(memoryDir);

        // The same generator makes the interrupted and the resumed run, so zoom, budget and
        // threads stay as they were.
        TileGenerator gen;
        gen.setZoom(14);
        gen.setMemoryBudget(TinyBudget);
        // in the last phase, on one thread and after four batches of tiles, so that a batch is surely written by then
        const int stopAt = phase == QLatin1String("writing tiles") ? 4 : 1;
        int calls = 0;
        gen.setThreadCount(stopAt > 1 ? 1 : 4);
        gen.setProgressHandler([&](const QString &current, double) {
            // Returning false stops the run. Other phases pass without being counted. With stopAt
            // 1 the first call of the wanted phase gives 1 < 1 and stops; with 4, three calls pass
            // and the fourth stops.
            return current != phase || ++calls < stopAt;
        });
        QVERIFY(!gen.writeTilesStreaming(path, streamDir));
        QVERIFY2(gen.errorMessage().startsWith(QLatin1String("interrupted")), qPrintable(gen.errorMessage()));
        // what is there under a tile's name is the whole tile
        int early = 0;
        for (const auto &[name, data] : tree(streamDir)) {
            if (name.endsWith(QLatin1String(".o5m"))) {
                // The count is checked first because at() would throw for a tile that the
                // in-memory run did not write.
                QVERIFY2(expected.count(name) && expected.at(name) == data, qPrintable(name));
                ++early;
            } else {
                QVERIFY2(name.startsWith(QLatin1String(".vantrel-tile-work/")), qPrintable(name));
            }
        }
        // Holds in both directions: stopped while writing, some tiles must be there; stopped in an
        // earlier phase, none may be.
        QCOMPARE(early > 0, phase == QLatin1String("writing tiles"));

        // The old handler has to go, as its counter has already reached the limit and it would
        // stop the resumed run in the same phase again.
        gen.setProgressHandler({});
        gen.setResume(true);
        QVERIFY2(gen.writeTilesStreaming(path, streamDir), qPrintable(gen.errorMessage()));
        // The count covers all tiles of the result, including those written before the
        // interruption.
        QCOMPARE(gen.tilesWritten(), uint64_t(expected.size()));
        QVERIFY(tree(streamDir) == expected);
    }

    // the extent is known once the nodes are read: an area too large is refused then, and a run
    // that would be refused again leaves nothing to resume
    void testAreaRefusedAfterReading()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TileGenerator gen;
        gen.setMemoryBudget(TinyBudget);
        gen.setMaximumTileCount(10);
        QStringList phases;
        gen.setProgressHandler([&](const QString &phase, double) {
            // The handler may be called many times in a phase, so each name is noted once, in
            // order of first appearance.
            if (!phases.contains(phase)) {
                phases.push_back(phase);
            }
            return true;
        });
        QVERIFY(!gen.writeTilesStreaming(TestData::sharedFile(QStringLiteral("andorra.o5m")), dir.path()));
        QVERIFY2(gen.errorMessage().startsWith(QLatin1String("area too large")), qPrintable(gen.errorMessage()));
        QVERIFY(gen.refusedTileCount() > 10);
        // No later phase may have begun: the refusal has to come before any work on nodes, ways or
        // relations.
        QCOMPARE(phases, QStringList{QStringLiteral("reading")});
        QCOMPARE(tree(dir.path()).size(), std::size_t(0));
        // Checked separately because tree() lists files only and would miss an empty work
        // directory.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".vantrel-tile-work"))));
    }

    void testBadInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        // Only a part of the error message, looked for with contains(), so the wording around it
        // may change.
        QTest::addColumn<QString>("message");
        OSM::DataSet ds;
        QVERIFY(TestData::read(TestData::sharedFile(QStringLiteral("dresden-apb.o5m")), ds).isEmpty());
        const auto whole = toO5m(ds);
        QTest::newRow("truncated") << whole.left(whole.size() / 2) << QStringLiteral("incomplete or damaged: truncated");
        QTest::newRow("no end byte") << whole.chopped(1) << QStringLiteral("no end byte");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("empty input");
        QTest::newRow("not o5m") << QByteArray("<osm version=\"0.6\"></osm>\n") << QStringLiteral("no o5m header");
        // Swapped only after the other rows have been made from the intact data, as it spoils the
        // data set for them.
        std::swap(ds.nodes[0], ds.nodes[1]);
        QTest::newRow("nodes out of order") << toO5m(ds) << QStringLiteral("nodes are not sorted by id");
    }
    void testBadInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const auto input = dir.filePath(QStringLiteral("in.o5m"));
        QVERIFY(writeFile(input, data));
        TileGenerator gen;
        gen.setMemoryBudget(TinyBudget);
        QVERIFY(!gen.writeTilesStreaming(input, dir.filePath(QStringLiteral("out"))));
        QVERIFY2(gen.errorMessage().contains(message), qPrintable(gen.errorMessage()));
        // Failed runs may leave other files, but nothing that could be taken for a tile. If the
        // output directory was never made, the map is empty and the loop passes.
        for (const auto &[name, content] : tree(dir.filePath(QStringLiteral("out")))) {
            QVERIFY2(!name.endsWith(QLatin1String(".o5m")), qPrintable(name));
        }
    }
};

// Nothing here needs a window system, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TileStreamingTest)

#include "tst_tilestreaming.moc"
