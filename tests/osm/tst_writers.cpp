// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"

#include <osm/abstractreader.h>
#include <osm/abstractwriter.h>
#include <osm/datatypes.h>
#include <osm/io.h>

#include <QBuffer>
#include <QDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

using namespace OSM;

namespace {
/** A device that takes @p capacity bytes, as a full disk does: a short write, then failures. */
class FullDevice : public QIODevice
{
public:
    // Opens itself, so it can be handed to a writer at once. The error text is set in advance for
    // whoever asks for errorString() after a failed write.
    explicit FullDevice(qint64 capacity)
        : m_capacity(capacity)
    {
        open(QIODevice::WriteOnly);
        setErrorString(QStringLiteral("No space left on device"));
    }
    [[nodiscard]] qint64 written() const { return m_written; }

protected:
    // Write-only, so reading always fails.
    qint64 readData(char *, qint64) override { return -1; }
    // Counts the bytes and drops them. With a capacity of 10 and 8 written, a write of 5 takes 2
    // and returns 2; the next one returns -1. An empty write returns 0 even when the device is
    // full.
    qint64 writeData(const char *, qint64 len) override
    {
        const auto taken = std::min(len, m_capacity - m_written);
        m_written += taken;
        return taken > 0 || len == 0 ? taken : -1;
    }

private:
    qint64 m_capacity;
    qint64 m_written = 0;
};

/** Enough elements for several blocks of buffered output. */
DataSet sampleData()
{
    // The tags and the member role use keys interned in this data set, so it has to outlive the
    // elements taken from it.
    DataSet ds;
    const auto name = ds.makeTagKey("name");
    const auto role = ds.makeRole("outer");
    // Ids rise within each type, as an element writer requires; testElementWriterSameAsDataSet()
    // streams this data in just this order.
    for (Id id = 1; id <= 20'000; ++id) {
        ds.nodes.push_back(Node{id, Coordinate(50.0 + double(id) * 1e-6, 8.0), {Tag{name, "node " + QByteArray::number(id)}}});
    }
    for (Id id = 1; id <= 2'000; ++id) {
        // The last way refers to nodes 2000 to 2002, so all references stay within the 20000 nodes
        // above.
        ds.ways.push_back(Way{id, {}, {id, id + 1, id + 2}, {Tag{name, "way " + QByteArray::number(id)}}});
    }
    Member member;
    member.id = 1;
    member.setType(Type::Way);
    member.setRole(role);
    ds.relations.push_back(Relation{1, {}, {member}, {Tag{name, "relation"}}});
    return ds;
}

// Returns nothing when the write fails, even if part of the output had already reached the buffer.
// A test that needs the partial output has to call write() itself.
QByteArray writeAll(AbstractWriter &writer, const DataSet &ds)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    return writer.write(ds, &buffer) ? data : QByteArray();
}

/** Hands the elements of @p ds to @p sink as a reader would; false once the sink said stop. */
bool feed(ElementSink &sink, DataSet &ds)
{
    // Elements are moved out, so the data set is of no use for comparison afterwards. Its keys and
    // roles stay, and the moved elements still depend on them. Nodes, then ways, then relations is
    // the order the sink accepts.
    for (auto &node : ds.nodes) {
        if (!sink.node(std::move(node))) {
            return false;
        }
    }
    for (auto &way : ds.ways) {
        if (!sink.way(std::move(way))) {
            return false;
        }
    }
    for (auto &relation : ds.relations) {
        if (!sink.relation(std::move(relation))) {
            return false;
        }
    }
    return true;
}

// The formats whose writers are tested element by element; initTestCase() also asks for a PBF
// writer, which is not among them.
const char *const StreamedFormats[] = {"out.o5m", "out.opl", "out.osm"};
}

class WritersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // first of all, while no plug-in is made yet: worker threads ask for writers at once, and a
    // plug-in made twice leaks one (which the sanitizer build reports)
    void initTestCase()
    {
        constexpr int Threads = 8;
        // Each thread counts the latch down and waits, so the eight are released together and
        // their first requests are likely to overlap.
        std::latch start(Threads);
        std::atomic<int> found{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (const auto *name : {u"out.o5m", u"out.opl", u"out.osm", u"out.osm.pbf"}) {
                    // Adds 1 for each writer found, so 8 threads with 4 names must reach 32. The
                    // counter is atomic because all threads add to it.
                    found += IO::writerForFileName(name) != nullptr;
                }
            });
        }
        // Joined before the check: a failing QCOMPARE returns from the function, and destroying a
        // thread that is still joinable ends the program.
        for (auto &thread : threads) {
            thread.join();
        }
        QCOMPARE(found.load(), Threads * 4);
    }

    void testFullDevice_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<double>("fraction"); // of the complete output that fits
        for (const auto *name : {"out.o5m", "out.opl", "out.osm"}) {
            // The fractions become capacities in testFullDevice(), which takes one byte off: 0.0
            // gives no room at all and 1.0 gives room for all but the last byte.
            QTest::addRow("%s nothing fits", name) << QString::fromLatin1(name) << 0.0;
            QTest::addRow("%s first bytes fit", name) << QString::fromLatin1(name) << 0.0001;
            QTest::addRow("%s half fits", name) << QString::fromLatin1(name) << 0.5;
            QTest::addRow("%s all but the last byte fit", name) << QString::fromLatin1(name) << 1.0;
        }
    }
    void testFullDevice()
    {
        QFETCH(QString, fileName);
        QFETCH(double, fraction);
        const auto ds = sampleData();
        const auto writer = IO::writerForFileName(fileName);
        QVERIFY(writer);
        const auto complete = writeAll(*writer, ds);
        // Guarantees that the smallest fraction above zero leaves some room: 0.0001 of 100000
        // bytes is 10, less one is 9.
        QVERIFY(complete.size() > 100'000);
        QVERIFY(!writer->hasError());

        // For a complete output of 200000 bytes, 0.5 gives 99999 and 1.0 gives 199999. The lower
        // bound catches 0.0, which would otherwise give -1.
        FullDevice device(std::max<qint64>(0, qint64(double(complete.size()) * fraction) - 1));
        // Has to be set before the write that warns. The test also fails if the warning does not
        // come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No space left on device")));
        QVERIFY(!writer->write(ds, &device));
        QVERIFY(writer->hasError());
        QVERIFY2(writer->errorMessage().contains(QLatin1String("No space left on device")), qPrintable(writer->errorMessage()));
        QVERIFY(device.written() < complete.size());

        // the error belongs to that write only
        QCOMPARE(writeAll(*writer, ds), complete);
        QVERIFY(!writer->hasError());
    }

    // the same data gives the same file: tags by name, not by where their keys were interned
    void testTagOrder_data()
    {
        QTest::addColumn<QString>("fileName");
        for (const auto *name : {"out.o5m", "out.opl", "out.osm"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void testTagOrder()
    {
        QFETCH(QString, fileName);
        DataSet ds;
        Node node{1, Coordinate(50.0, 8.0), {}};
        // interned in reverse, so that their addresses likely run against their names
        for (char c = 'j'; c >= 'a'; --c) {
            node.tags.push_back(Tag{ds.makeTagKey((QByteArray("key_") + c).constData(), StringMemory::Transient), QByteArray("value_") + c});
        }
        // Puts the tags into the order of Tag's own comparison, which need not be the order of the
        // names. Sorting by name is thus left to the writer.
        std::sort(node.tags.begin(), node.tags.end());
        ds.nodes.push_back(std::move(node));
        const auto writer = IO::writerForFileName(fileName);
        QVERIFY(writer);
        const auto data = writeAll(*writer, ds);
        // Starts at -1 so that a match at position 0 would count. A missing key also gives -1 and
        // fails, as -1 is not greater than -1.
        qsizetype previous = -1;
        for (char c = 'a'; c <= 'j'; ++c) {
            const auto at = data.indexOf(QByteArray("key_") + c);
            QVERIFY2(at > previous, qPrintable(QStringLiteral("key_%1").arg(QLatin1Char(c))));
            previous = at;
        }
    }

    // written while being read, a file comes out as the data set's writer makes it
    void testElementWriterSameAsDataSet_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("input"); // a shared file, or empty for the generated sample
        for (const auto *name : StreamedFormats) {
            QTest::addRow("%s sample", name) << QString::fromLatin1(name) << QString();
            // The dash stands for no elements at all: nothing is fed, and the result must equal
            // the output for an empty data set.
            QTest::addRow("%s no elements", name) << QString::fromLatin1(name) << QStringLiteral("-");
            for (const auto &file : QDir(QStringLiteral(SHARED_DATA_DIR)).entryList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Name)) {
                QTest::addRow("%s %s", name, qPrintable(file)) << QString::fromLatin1(name) << file;
            }
        }
    }
    void testElementWriterSameAsDataSet()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, input);
        const auto writer = IO::writerForFileName(fileName);
        QVERIFY(writer);
        QByteArray streamed;
        QBuffer buffer(&streamed);
        buffer.open(QIODevice::WriteOnly);
        // Writes to the buffer above, which therefore has to stay open until finish() is done.
        const auto stream = writer->elementWriter(&buffer);
        QVERIFY(stream);

        DataSet expected;
        DataSet keys; // what the elements' tag keys and roles live in while they are written
        if (input.isEmpty()) {
            expected = sampleData();
            // A second copy of the sample, because feed() empties the elements it hands over while
            // expected must stay whole.
            auto elements = sampleData();
            QVERIFY(feed(*stream, elements));
            // Without this the keys would be destroyed at the end of the branch, before finish()
            // has run. Moving a data set keeps the interned pointers valid.
            keys = std::move(elements);
        } else if (input != QLatin1String("-")) {
            const auto path = TestData::sharedFile(input);
            QCOMPARE(TestData::read(path, expected), QString());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file is read twice: once into expected, and here with the elements going to the
            // stream. This reader interns into keys, so the two runs share no pointers.
            auto reader = IO::readerForFileName(path, &keys);
            reader->setElementSink(stream.get());
            reader->read(&file);
            // Complete and not stopped together mean that the sink refused no element.
            QVERIFY(reader->isComplete());
            QVERIFY(!reader->wasStopped());
        }
        // Must come before the comparison, as the output is complete only after finish().
        QVERIFY2(stream->finish(), qPrintable(stream->errorMessage()));
        QVERIFY(!stream->isOutOfOrder());
        QCOMPARE(streamed, writeAll(*writer, expected));
    }

    // an element that a data set would sort elsewhere or drop ends the writing
    void testElementWriterOutOfOrder_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("sequence"); // type letters and ids, as in OPL
        QTest::addColumn<int>("taken"); // elements taken before the one refused, -1 for all
        for (const auto *name : StreamedFormats) {
            const auto n = QString::fromLatin1(name);
            // Negative ids count by value: -5, -3, 2 rises although the digits fall. Ids start
            // over with each type, so w-1 may follow n2.
            QTest::addRow("%s in order", name) << n << QStringLiteral("n-5 n-3 n2 w-1 w7 r1") << -1;
            // An equal id is refused like a falling one: n1 and the first n2 are taken, the second
            // n2 is not, which makes 2.
            QTest::addRow("%s id repeated", name) << n << QStringLiteral("n1 n2 n2 n3") << 2;
            QTest::addRow("%s ids falling", name) << n << QStringLiteral("n1 n3 n2") << 2;
            // The type counts before the id: n2 would be a fine successor to n1, but a way has
            // come in between.
            QTest::addRow("%s node after way", name) << n << QStringLiteral("n1 w1 n2") << 2;
            QTest::addRow("%s way after relation", name) << n << QStringLiteral("n1 r1 w2") << 2;
        }
    }
    void testElementWriterOutOfOrder()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, sequence);
        QFETCH(int, taken);
        const auto writer = IO::writerForFileName(fileName);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        const auto stream = writer->elementWriter(&buffer);
        int count = 0;
        bool refused = false;
        for (const auto &item : sequence.split(QLatin1Char(' '))) {
            // Everything after the type letter, sign included: "n-5" gives -5.
            const auto id = item.mid(1).toLongLong();
            bool ok = false;
            switch (item.front().toLatin1()) {
            case 'n':
                ok = stream->node(Node{id, Coordinate(50.0, 8.0), {}});
                break;
            case 'w':
                ok = stream->way(Way{id, {}, {1}, {}});
                break;
            default:
                ok = stream->relation(Relation{id, {}, {}, {}});
                break;
            }
            if (!ok) {
                refused = true;
                break;
            }
            // Reached only for accepted elements, so after a refusal it holds the number taken
            // before the refused one.
            ++count;
        }
        QCOMPARE(refused ? count : -1, taken);
        QCOMPARE(stream->isOutOfOrder(), refused);
        // A refusal is final: finish() must fail as well, and the message must name the order as
        // the reason.
        QCOMPARE(stream->finish(), !refused);
        QCOMPARE(stream->errorMessage().contains(QLatin1String("out of order")), refused);
    }

    // a failed write or an element the format cannot hold stops the writing as write() stops
    void testElementWriterFailures_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<double>("fraction"); // of the output that the device takes
        QTest::addColumn<QString>("message");
        for (const auto *name : StreamedFormats) {
            const auto n = QString::fromLatin1(name);
            QTest::addRow("%s nothing fits", name) << n << 0.0 << QStringLiteral("No space left on device");
            QTest::addRow("%s half fits", name) << n << 0.5 << QStringLiteral("No space left on device");
            QTest::addRow("%s all but the last byte fit", name) << n << 1.0 << QStringLiteral("No space left on device");
        }
        // A fraction above 1 selects the other kind of failure: the device takes everything, but
        // one value holds a character that XML 1.0 does not allow.
        QTest::newRow("out.osm control character") << QStringLiteral("out.osm") << 2.0 << QStringLiteral("cannot be written in XML 1.0");
    }
    void testElementWriterFailures()
    {
        QFETCH(QString, fileName);
        QFETCH(double, fraction);
        QFETCH(QString, message);
        auto ds = sampleData();
        if (fraction > 1.0) {
            // Index 15000 is the node with id 15001, so three quarters of the nodes come before
            // the failure.
            ds.nodes[15'000].tags.front().value = QByteArray("bell \x07 here");
        }
        const auto writer = IO::writerForFileName(fileName);
        // Filled by a direct write() and not by writeAll(), which would drop the partial output
        // that the control character row compares with.
        QByteArray complete;
        {
            QBuffer buffer(&complete);
            buffer.open(QIODevice::WriteOnly);
            if (fraction > 1.0) {
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
            }
            // Only the row with the control character fails here, since a buffer has no size limit
            // to run into.
            QCOMPARE(writer->write(ds, &buffer), fraction <= 1.0);
        }
        FullDevice device(fraction > 1.0 ? std::numeric_limits<qint64>::max() : std::max<qint64>(0, qint64(double(complete.size()) * fraction) - 1));
        const auto stream = writer->elementWriter(&device);
        // The result is not checked: with buffered output a full device may be noticed only in
        // finish(), after all elements were accepted. The check on finish() covers both cases.
        feed(*stream, ds);
        QVERIFY(!stream->finish());
        // A failed write must not be mistaken for a wrong order, which is reported separately.
        QVERIFY(!stream->isOutOfOrder());
        QVERIFY2(stream->errorMessage().contains(message), qPrintable(stream->errorMessage()));
        if (fraction > 1.0) {
            // the same text up to and with the element that could not be written
            QCOMPARE(device.written(), complete.size());
        } else {
            QVERIFY(device.written() < complete.size());
        }
    }
};

// The tests need no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(WritersTest)
#include "tst_writers.moc"
