// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <osm/datatypes.h>
#include <osm/io.h>
#include <osm/o5mparser.h>
#include <osm/opl/oplreader.h>
#include <osm/opl/oplwriter.h>
#include <osm/pbf/pbfreader.h>
#include <osm/pbf/pbfwriter.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>
#include <limits>

using namespace OSM;

namespace {
// Gives a data set a text form that QCOMPARE can compare and print. Elements are not sorted here,
// so a difference in element order shows up as well.
QByteArray toOpl(const DataSet &ds)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OplWriter().write(ds, &buffer);
    return buffer.data();
}

QByteArray toPbf(const DataSet &ds)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PbfWriter writer;
    // A failed write is only logged, and the bytes written so far are returned, so a caller
    // notices it when reading or comparing the result.
    if (!writer.write(ds, &buffer)) {
        qWarning() << writer.errorMessage();
    }
    return buffer.data();
}

/** Reads @p pbf; returns the error string (empty on success). */
QString readPbf(const QByteArray &pbf, DataSet &ds, BoundingBox *bbox = nullptr)
{
    // Takes the path that reads the whole file from memory and fills the data set directly,
    // without an element sink. The tests use it as the reference for reading from a device.
    PbfReader reader(&ds);
    reader.read(reinterpret_cast<const uint8_t *>(pbf.constData()), static_cast<std::size_t>(pbf.size()));
    if (bbox) {
        *bbox = reader.boundingBox();
    }
    return reader.errorString();
}

/** Keeps what a reader hands on, in order; stops after @p limit elements or progress reports. */
class RecordingSink : public ElementSink
{
public:
    bool node(Node &&node) override
    {
        // The element is stored before the limit is checked, so the one that reaches the limit is
        // kept too.
        elements.nodes.push_back(std::move(node));
        return record(Type::Node);
    }
    bool way(Way &&way) override
    {
        elements.ways.push_back(std::move(way));
        return record(Type::Way);
    }
    bool relation(Relation &&relation) override
    {
        elements.relations.push_back(std::move(relation));
        return record(Type::Relation);
    }
    // With a progressLimit of 0 the first report already returns false (1 <= 0), which asks the
    // reader to stop. The default limit is out of reach.
    bool progress(uint64_t) override { return ++progressReports <= progressLimit; }

    DataSet elements;
    // The kinds of all elements in order of arrival. The vectors in elements are separate per kind
    // and cannot show how nodes, ways and relations were interleaved.
    std::vector<Type> order;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    int progressReports = 0;
    int progressLimit = std::numeric_limits<int>::max();

private:
    bool record(Type type)
    {
        order.push_back(type);
        // Returns false on the element that fills the limit: with limit 1 the size is 1 after the
        // first element, and 1 < 1 asks for a stop.
        return order.size() < limit;
    }
};

/** A stream that, like a socket, may only be read from the thread it belongs to. */
class ThreadBoundDevice : public QIODevice
{
public:
    explicit ThreadBoundDevice(const QByteArray &data)
        : m_data(data)
    {
        // Opened here so that a reader can be given the device as it is. The array member keeps
        // the data alive even when a temporary was passed in.
        open(QIODevice::ReadOnly);
    }
    // A sequential device has no usable size and no seeking, so a reader has to take the bytes in
    // the order they come.
    [[nodiscard]] bool isSequential() const override { return true; }
    bool readFromOtherThread = false;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The flag is sticky: one read from a foreign thread sets it for good, whatever reads
        // follow. thread() is the thread on which the device was created.
        readFromOtherThread = readFromOtherThread || QThread::currentThread() != thread();
        // Never copies more than is left. At the end n is 0 and the position stays where it is.
        const auto n = std::min<qint64>(maxSize, m_data.size() - m_pos);
        std::memcpy(data, m_data.constData() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

QByteArray readFile(const QString &fileName)
{
    QFile f(fileName);
    // A file that cannot be opened gives an empty array, the same as an empty file, so callers
    // notice it only by what they do with the content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/** Reads the o5m file @p fileName into @p dataSet; false on a read error. */
bool readO5m(const QString &fileName, DataSet &dataSet)
{
    O5mParser o5m(&dataSet);
    const auto data = readFile(fileName);
    // The parser gets a bare pointer, so the array is held in a local variable for the whole call.
    o5m.read(reinterpret_cast<const uint8_t *>(data.constData()), static_cast<std::size_t>(data.size()));
    return !o5m.hasError();
}

QString osmium()
{
    // Searches the PATH and returns an empty string if there is no such program. The tests that
    // need osmium check for that first and skip themselves.
    return QStandardPaths::findExecutable(QStringLiteral("osmium"));
}

/** Runs osmium; returns its standard output, or a null array when it failed. */
QByteArray runOsmium(const QStringList &args)
{
    QProcess p;
    p.start(osmium(), args);
    // Waits for at most two minutes. A program that did not start, ran out of time, crashed or
    // returned a nonzero code is treated alike, as a failure.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "osmium" << args << "failed:" << p.readAllStandardError();
        return {};
    }
    auto out = p.readAllStandardOutput();
    // A successful run may print nothing, for example when it writes to a file with -o. Its output
    // is then turned into an empty but non-null array, as null is kept for failure.
    return out.isNull() ? QByteArray("") : out;
}

/** OPL lines with their tags in a fixed order, then the lines sorted, so files of any tag order compare. */
QByteArrayList normalizedOpl(const QByteArray &opl)
{
    QByteArrayList lines;
    for (const auto &line : opl.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        auto fields = line.split(' ');
        for (auto &f : fields) {
            // Only the tag field starts with a capital T, and a lone T means no tags. For example,
            // "n1 Tb=2,a=1" becomes "n1 Ta=1,b=2".
            if (f.startsWith('T') && f.size() > 1) {
                auto tags = f.mid(1).split(',');
                std::sort(tags.begin(), tags.end());
                f = 'T' + tags.join(',');
            }
        }
        lines.push_back(fields.join(' '));
    }
    // The order is bytewise, not by id, so n10 comes before n9. That is enough, since both sides
    // of a comparison are sorted the same way.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Hand-made protobuf pieces for damaged files.
QByteArray varint(uint64_t v)
{
    QByteArray out;
    while (v >= 0x80) {
        out += char((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += char(v);
    return out;
}
QByteArray varintField(uint32_t field, uint64_t v)
{
    // The key is the field number shifted left by three with wire type 0 in the low bits, so field
    // 3 gets the key 0x18.
    return varint(uint64_t(field) << 3) + varint(v);
}
QByteArray bytesField(uint32_t field, const QByteArray &bytes)
{
    // Wire type 2 marks a field with a length prefix: field 1 gets the key 0x0A, followed by the
    // byte count and the bytes. Strings, nested messages and packed numbers all take this form.
    return varint((uint64_t(field) << 3) | 2) + varint(static_cast<uint64_t>(bytes.size())) + bytes;
}
QByteArray zlib(const QByteArray &data)
{
    if (data.isEmpty()) {
        // The length is passed explicitly because the stream contains zero bytes, at which a plain
        // C string would end.
        return QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8); // qCompress gives no stream for this
    }
    return qCompress(data).mid(4); // without Qt's size prefix
}
// Builds one file block: the length of the block header, the header with type and blob size, then
// the blob. A declaredSize of 0 or more replaces the real blob size, so a test can announce a huge
// block without having to supply it.
QByteArray frame(const QByteArray &type, const QByteArray &blob, int64_t declaredSize = -1)
{
    const auto header = bytesField(1, type) + varintField(3, static_cast<uint64_t>(declaredSize < 0 ? blob.size() : declaredSize));
    const auto n = static_cast<uint32_t>(header.size());
    // The length is big-endian and covers the header alone. For "OSMData" and a blob below 128
    // bytes the header has 9 + 2 = 11 bytes, giving 0, 0, 0, 11.
    const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(length, 4) + header + blob;
}
QByteArray zlibBlob(const QByteArray &payload)
{
    // Field 2 declares the uncompressed size and is right here. Rows that need a wrong size put
    // the two fields together themselves.
    return varintField(2, static_cast<uint64_t>(payload.size())) + bytesField(3, zlib(payload));
}
QByteArray headerBlock(const QByteArray &feature = QByteArray("OsmSchema-V0.6"))
{
    // Field 4 names a feature a reader must support to read the file, so another name passed in
    // makes the header one that has to be rejected.
    return frame("OSMHeader", zlibBlob(bytesField(4, feature)));
}
/** A block of one dense node with id 1 and tag keys/values given as string indexes into {"", "a", "b"}. */
QByteArray denseBlock(const QByteArray &keysVals)
{
    // Position in the table is the index. The empty string is written as a field of length 0 and
    // so takes index 0, leaving 1 for "a" and 2 for "b".
    const auto strings = bytesField(1, bytesField(1, "") + bytesField(1, "a") + bytesField(1, "b"));
    // Ids and coordinates are zigzag-coded deltas, so varint(2) stands for id 1 and 0 for a
    // coordinate of 0. In keysVals each node's key and value indexes are followed by a 0 that ends
    // its tags.
    const auto dense = bytesField(1, varint(2)) + bytesField(8, varint(0)) + bytesField(9, varint(0)) + bytesField(10, keysVals);
    return frame("OSMData", zlibBlob(strings + bytesField(2, bytesField(2, dense))));
}
}

// Checks the PBF reader and writer against each other, against osmium where it is installed, and
// against damaged input built by hand. Contents are mostly compared as OPL text. Reading is tested
// both from memory into a data set and from a device into a sink, and the two must agree.
class PbfTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testRoundTrip()
    {
        // Covers the edges of the format: negative and zero ids, coordinates at the limits and
        // missing ones, empty tag keys, escaped spaces, empty ways and relations. 9007199254740993
        // is 2^53 + 1, which would be changed by a detour through double.
        QByteArray opl = "n-7 Tname=Z\xc3\xbcrich,amenity=cafe x-180 y-90\n"
                         "n0 T x180 y90\n"
                         "n5 T x y\n"
                         "n9007199254740993 Ta=1 x0.0000001 y-0.0000001\n"
                         "w-3 Tbuilding=yes,=empty%20%key Nn-7,n0,n9007199254740993,n-7\n"
                         "w4 T N\n"
                         "r-2 Ttype=multipolygon Mw-3@outer,n5@,r-2@sub%20%area,w4@inner\n"
                         "r8 T M\n";
        // more nodes than one block holds, so that deltas and string tables start over
        for (int i = 0; i < 8003; ++i) {
            // The ids rise in steps of two while tag values and coordinates repeat, so values
            // recur on both sides of the block boundary. Latitudes stay within -89.25 and
            // longitudes within 179.5.
            opl += "n" + QByteArray::number(100 + 2 * i) + " Tk=" + QByteArray::number(i % 7) + " x" + QByteArray::number(i % 180) + ".5 y-"
                + QByteArray::number(i % 90) + ".25\n";
        }
        DataSet source;
        OplReader oplReader(&source);
        oplReader.read(reinterpret_cast<const uint8_t *>(opl.constData()), static_cast<std::size_t>(opl.size()));
        QVERIFY2(!oplReader.hasError(), qPrintable(oplReader.errorString()));

        const auto pbf = toPbf(source);
        DataSet copy;
        QCOMPARE(readPbf(pbf, copy), QString());
        QCOMPARE(toOpl(copy), toOpl(source));

        // an empty data set is a valid file too
        DataSet empty;
        DataSet emptyCopy;
        QCOMPARE(readPbf(toPbf(empty), emptyCopy), QString());
        QVERIFY(emptyCopy.nodes.empty());
    }

    // tags are held in the order of their keys' addresses, which differs from run to run
    void testOutputIndependentOfKeyOrder()
    {
        // keys at addresses of our choosing, in opposite orders
        struct Names {
            // Members of a struct lie at rising addresses, so first is always below second in
            // memory. This fixes the order of the two keys without relying on the allocator.
            alignas(16) char first[16];
            alignas(16) char second[16];
        };
        // Static storage keeps the names in place for as long as the keys made from them with
        // StringMemory::Persistent are in use.
        static const Names zetaFirst{"zeta", "alpha"};
        static const Names alphaFirst{"alpha", "zeta"};
        const auto build = [](DataSet &ds, const Names &names) {
            const auto k1 = ds.makeTagKey(names.first, StringMemory::Persistent);
            const auto k2 = ds.makeTagKey(names.second, StringMemory::Persistent);
            Node node;
            node.id = 1;
            node.coordinate = Coordinate(1.0, 2.0);
            node.tags = {Tag{k1, names.first}, Tag{k2, names.second}};
            // Puts the tags into the order the data set uses, which here follows from the
            // addresses and so differs between the two calls.
            std::sort(node.tags.begin(), node.tags.end());
            Way way;
            way.id = 2;
            way.tags = node.tags;
            ds.addNode(std::move(node));
            ds.addWay(std::move(way));
        };
        DataSet a;
        build(a, zetaFirst);
        DataSet b;
        build(b, alphaFirst);
        // Makes sure that the two sets really hold their tags in opposite orders, as equal output
        // would prove nothing otherwise. The string_view makes this a comparison of text, not of
        // pointers.
        QVERIFY(a.nodes[0].tags[0].key.name() != std::string_view(b.nodes[0].tags[0].key.name()));
        QCOMPARE(toPbf(a), toPbf(b));
    }

    void testFindByName()
    {
        DataSet ds;
        // The cast yields null both for no reader and for one of another type, so either fails the
        // check. The second line covers an upper-case extension without .osm before it.
        QVERIFY(dynamic_cast<PbfReader *>(IO::readerForFileName(u"/data/station.osm.pbf", &ds).get()));
        QVERIFY(dynamic_cast<PbfReader *>(IO::readerForFileName(u"/data/STATION.PBF", &ds).get()));
        QVERIFY(dynamic_cast<PbfReader *>(IO::readerForMimeType(u"application/x-protobuf", &ds).get()));
        QVERIFY(dynamic_cast<PbfWriter *>(IO::writerForFileName(u"out.osm.pbf").get()));
    }

    void testAgainstOsmium_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("format");
        const QDir dir(QStringLiteral(SHARED_DATA_DIR));
        for (const auto &f : dir.entryList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Name)) {
            QTest::newRow(qPrintable(f)) << dir.filePath(f) << QStringLiteral("pbf");
        }
        // Two extra rows make osmium write variants that its default output does not contain:
        // blobs without compression, and nodes stored one by one instead of in dense form.
        QTest::newRow("uncompressed") << dir.filePath(QStringLiteral("dresden-apb.o5m")) << QStringLiteral("pbf,pbf_compression=none");
        QTest::newRow("plain nodes") << dir.filePath(QStringLiteral("dresden-apb-with-metadata.o5m")) << QStringLiteral("pbf,pbf_dense_nodes=false");
    }
    void testAgainstOsmium()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, format);
        if (osmium().isEmpty()) {
            QSKIP("osmium is not installed");
        }
        DataSet original;
        QVERIFY(readO5m(fileName, original));

        // osmium's PBF read by us
        QTemporaryDir tmp;
        const auto theirPbf = tmp.filePath(QStringLiteral("theirs.osm.pbf"));
        // With -o nothing is expected on standard output, so success shows only in the result not
        // being null.
        QVERIFY(!runOsmium({QStringLiteral("cat"), QStringLiteral("-O"), QStringLiteral("-f"), format, QStringLiteral("-o"), theirPbf, fileName})
                     .isNull());
        DataSet fromTheirs;
        QCOMPARE(readPbf(readFile(theirPbf), fromTheirs), QString());
        QCOMPARE(toOpl(fromTheirs), toOpl(original));

        // our PBF read by osmium
        const auto ourPbf = tmp.filePath(QStringLiteral("ours.osm.pbf"));
        QFile out(ourPbf);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(PbfWriter().write(original, &out));
        // Closing flushes what QFile still buffers. Without it osmium, a separate process, could
        // see an incomplete file.
        out.close();
        // Leaves versions, timestamps and the like out of both dumps, so that only ids, tags,
        // coordinates and references are compared.
        const auto oplArgs = QStringList{QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("opl,add_metadata=false")};
        const auto theirsOfOurs = runOsmium(oplArgs + QStringList{ourPbf});
        const auto theirsOfOriginal = runOsmium(oplArgs + QStringList{fileName});
        // If both runs failed, the two empty results would compare equal, so at least one must be
        // shown to have content.
        QVERIFY(!theirsOfOurs.isEmpty());
        QCOMPARE(normalizedOpl(theirsOfOurs), normalizedOpl(theirsOfOriginal));
    }

    // the sink sees what the data set would hold, in file order, read block by block from the device
    void testSinkMatchesDataSet_data()
    {
        QTest::addColumn<QString>("fileName");
        const QDir dir(QStringLiteral(SHARED_DATA_DIR));
        for (const auto &f : dir.entryList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Name)) {
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
        }
    }
    void testSinkMatchesDataSet()
    {
        QFETCH(QString, fileName);
        DataSet original;
        QVERIFY(readO5m(fileName, original));
        QTemporaryDir tmp;
        QFile file(tmp.filePath(QStringLiteral("ours.osm.pbf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(PbfWriter().write(original, &file));
        file.close();

        // The reference is read from the same PBF file, not taken from the o5m data, so the
        // comparison below is about the two ways of reading alone.
        DataSet read;
        QCOMPARE(readPbf(readFile(file.fileName()), read), QString());
        DataSet keys;
        PbfReader reader(&keys);
        RecordingSink sink;
        reader.setElementSink(&sink);
        QVERIFY(file.open(QIODevice::ReadOnly));
        reader.read(&file);
        QCOMPARE(reader.errorString(), QString());
        QVERIFY(!reader.wasStopped());
        // With a sink set, the elements go there and must not end up in the reader's own data set
        // as well.
        QVERIFY(keys.nodes.empty());
        // Equal neighbours are allowed but no step back, so the sink has to get all nodes first,
        // then the ways, then the relations.
        QVERIFY(std::is_sorted(sink.order.begin(), sink.order.end()));
        // in vector order, so the file order shows
        QCOMPARE(toOpl(sink.elements), toOpl(read));
        QVERIFY(sink.progressReports > 0);
    }

    void testSinkReadsOtherDevicesOnTheirThread()
    {
        DataSet original;
        O5mParser o5m(&original);
        const auto o5mData = readFile(QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m"));
        o5m.read(reinterpret_cast<const uint8_t *>(o5mData.constData()), static_cast<std::size_t>(o5mData.size()));
        // Created on the test's thread, which is therefore the only one allowed to read from it.
        // What the reader does with the bytes on other threads is not restricted.
        ThreadBoundDevice device(toPbf(original));
        DataSet keys;
        PbfReader reader(&keys);
        RecordingSink sink;
        reader.setElementSink(&sink);
        reader.read(&device);
        QCOMPARE(reader.errorString(), QString());
        QVERIFY(!device.readFromOtherThread);
        QCOMPARE(toOpl(sink.elements), toOpl(original));
    }

    void testSinkStops_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("progressLimit");
        QTest::addColumn<int>("expected"); // -1: at most one block's worth
        // A value of -1 leaves that limit at its default. The data has 20000 nodes, 3 ways and 2
        // relations, so element 20001 is the first way and 20005 the last relation. Blocks hold
        // 8000 nodes: 8005 falls into the second one, and refusing the first progress report
        // leaves exactly one block delivered.
        QTest::newRow("first node") << 1 << -1 << 1;
        QTest::newRow("in the second block") << 8005 << -1 << 8005;
        QTest::newRow("first way") << 20001 << -1 << 20001;
        QTest::newRow("last relation") << 20005 << -1 << 20005;
        QTest::newRow("progress") << -1 << 0 << 8000;
    }
    void testSinkStops()
    {
        QFETCH(int, limit);
        QFETCH(int, progressLimit);
        QFETCH(int, expected);
        DataSet ds;
        for (int i = 1; i <= 20000; ++i) {
            Node node;
            node.id = i;
            // The remainders keep latitudes below 80 and longitudes below 170, so all coordinates
            // are valid.
            node.coordinate = Coordinate(double(i % 80), double(i % 170));
            ds.addNode(std::move(node));
        }
        for (int i = 1; i <= 3; ++i) {
            Way way;
            way.id = i;
            way.nodes = {1, 2, Id(i)};
            ds.addWay(std::move(way));
        }
        for (int i = 1; i <= 2; ++i) {
            Relation relation;
            relation.id = i;
            ds.addRelation(std::move(relation));
        }
        auto pbf = toPbf(ds);
        // QBuffer works on the array itself through the pointer, so pbf must be modifiable and
        // outlive the buffer.
        QBuffer buffer(&pbf);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        DataSet keys;
        PbfReader reader(&keys);
        RecordingSink sink;
        if (limit > 0) {
            sink.limit = static_cast<std::size_t>(limit);
        }
        if (progressLimit >= 0) {
            sink.progressLimit = progressLimit;
        }
        reader.setElementSink(&sink);
        reader.read(&buffer);
        // A stop asked for by the sink is not an error: the error string stays empty and only
        // wasStopped() tells it from a complete read.
        QCOMPARE(reader.errorString(), QString());
        QVERIFY(reader.wasStopped());
        // The exact count shows that nothing more is delivered once the sink has returned false,
        // even if the block holds further elements.
        QCOMPARE(static_cast<int>(sink.order.size()), expected);
        QCOMPARE(sink.order.back(), expected > 20003 ? Type::Relation : expected > 20000 ? Type::Way : Type::Node);
    }

    void testHeaderBoundingBox()
    {
        if (osmium().isEmpty()) {
            QSKIP("osmium is not installed");
        }
        QTemporaryDir tmp;
        const auto pbf = tmp.filePath(QStringLiteral("box.osm.pbf"));
        // osmium takes the box as west, south, east, north, while Coordinate below takes latitude
        // before longitude, hence the swapped pairs. The seventh decimal of 13.7300001 would be
        // lost by coarser rounding.
        QVERIFY(
            !runOsmium({QStringLiteral("extract"), QStringLiteral("--set-bounds"), QStringLiteral("-b"),
                        QStringLiteral("-1.5,-0.25,13.7300001,51.03"), QStringLiteral("-o"), pbf, QStringLiteral(SHARED_DATA_DIR "/dresden-apb.o5m")})
                 .isNull());
        DataSet ds;
        BoundingBox bbox;
        QCOMPARE(readPbf(readFile(pbf), ds, &bbox), QString());
        QCOMPARE(bbox, BoundingBox(Coordinate(-0.25, -1.5), Coordinate(51.03, 13.7300001)));
    }

    void testDamaged_data()
    {
        QTest::addColumn<QByteArray>("pbf");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("nodes");

        // The message column holds a part of the expected error, or nothing if reading must
        // succeed. The nodes column counts what was read before the error: damage after a complete
        // block still leaves its node, damage inside the block leaves none.
        DataSet ds;
        Node node;
        node.id = 1;
        node.coordinate = Coordinate(1.0, 2.0);
        ds.addNode(std::move(node));
        const auto valid = toPbf(ds);
        const auto header = headerBlock();

        QTest::newRow("empty") << QByteArray() << QStringLiteral("no file header") << 0;
        QTest::newRow("truncated length") << valid + QByteArray(2, '\0') << QStringLiteral("truncated block header length") << 1;
        QTest::newRow("truncated block header") << valid + QByteArray("\0\0\0\x10\x0a", 5) << QStringLiteral("truncated block header") << 1;
        QTest::newRow("truncated block") << valid.chopped(3) << QStringLiteral("truncated block") << 0;
        // The length bytes say 65537, one more than 65536. That many bytes do follow, so the size
        // is the only thing to object to.
        QTest::newRow("oversize block header") << QByteArray("\0\x01\0\x01", 4) + QByteArray(65537, '\0') << QStringLiteral("exceeds the limit") << 0;
        // Declares 33554433 bytes, one above the limit, with no data behind it. The size has to be
        // refused before the reader looks for the content.
        QTest::newRow("oversize block") << header + frame("OSMData", QByteArray(), 32 * 1024 * 1024 + 1)
                                        << QStringLiteral("not within 0 and 33554432") << 0;
        QTest::newRow("bad zlib") << header + frame("OSMData", varintField(2, 10) + bytesField(3, "not zlib")) << QStringLiteral("bad zlib data")
                                  << 0;
        QTest::newRow("zlib shorter than declared")
            << header + frame("OSMData", varintField(2, 100) + bytesField(3, zlib("abc"))) << QStringLiteral("instead of its declared 100") << 0;
        QTest::newRow("zlib longer than declared") << header + frame("OSMData", varintField(2, 2) + bytesField(3, zlib("abc")))
                                                   << QStringLiteral("larger than its declared size") << 0;
        QTest::newRow("oversize raw size") << header + frame("OSMData", varintField(2, 33 * 1024 * 1024) + bytesField(3, zlib("abc")))
                                           << QStringLiteral("bad uncompressed block size") << 0;
        QTest::newRow("lzma") << header + frame("OSMData", bytesField(4, "xyz")) << QStringLiteral("unsupported lzma compression") << 0;
        QTest::newRow("unknown required feature") << headerBlock("HistoricalInformation") + valid.mid(header.size())
                                                  << QStringLiteral("unsupported required feature") << 0;
        QTest::newRow("data before header") << frame("OSMData", zlibBlob({})) << QStringLiteral("data before the file header") << 0;
        // The first field announces five bytes but only four follow. The compression around it is
        // intact, so the error comes from parsing the message.
        QTest::newRow("malformed message") << header + frame("OSMData", zlibBlob("\x12\x05\x12\x03\x0a\x01")) << QStringLiteral("malformed data")
                                           << 0;
        QTest::newRow("string index beyond the table")
            << header + denseBlock(varint(1) + varint(7) + varint(0)) << QStringLiteral("string index 7 beyond the string table of 3") << 0;
        // Key and value are present but the closing 0 is missing.
        QTest::newRow("dense tags end early") << header + denseBlock(varint(1) + varint(2)) << QStringLiteral("dense node tags end early") << 0;
        // a field of the wrong wire type is not the field the reader looks for
        QTest::newRow("block type as number") << QByteArray("\0\0\0\x04\x08\x05\x18\x00", 8) << QStringLiteral("no file header") << 0;
        QTest::newRow("string table entry as number")
            << header + frame("OSMData", zlibBlob(bytesField(1, varintField(1, 300)) + bytesField(2, {}))) << QString() << 0;
        QByteArray manyTags;
        // The bound is inclusive, so this makes 65537 pairs, one more than allowed.
        for (int i = 0; i <= 65536; ++i) {
            manyTags += varint(1) + varint(2);
        }
        QTest::newRow("too many tags") << header + denseBlock(manyTags + varint(0)) << QStringLiteral("more than 65536 tags") << 0;
        QTest::newRow("empty block") << header + frame("OSMData", zlibBlob({})) << QString() << 0;
        // The counterpart to the denseBlock rows above: it differs from them only in its tag list,
        // so their errors come from that list and not from the hand-made block.
        QTest::newRow("valid dense block") << header + denseBlock(varint(1) + varint(2) + varint(0)) << QString() << 1;
    }
    void testDamaged()
    {
        QFETCH(QByteArray, pbf);
        QFETCH(QString, message);
        QFETCH(int, nodes);
        DataSet ds;
        // The expected warning must be announced before the read that causes it, and the test
        // fails if it does not come. One announcement covers one message, so the second read below
        // needs its own.
        if (!message.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
        }
        const auto error = readPbf(pbf, ds);
        QVERIFY2(message.isEmpty() ? error.isEmpty() : error.contains(message), qPrintable(error));
        QCOMPARE(static_cast<int>(ds.nodes.size()), nodes);

        // read block by block from a device into a sink, it fails alike
        if (!message.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
        }
        QBuffer buffer(&pbf);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        DataSet keys;
        PbfReader reader(&keys);
        RecordingSink sink;
        reader.setElementSink(&sink);
        reader.read(&buffer);
        // Compares the complete text, not just the expected part, so both ways of reading have to
        // report the same error.
        QCOMPARE(reader.errorString(), error);
        QCOMPARE(static_cast<int>(sink.elements.nodes.size()), nodes);
    }

    void testWriteError()
    {
        DataSet ds;
        QBuffer readOnly;
        // An empty data set is enough, since a file header has to be written even then, and the
        // read-only buffer refuses it.
        readOnly.open(QIODevice::ReadOnly);
        PbfWriter writer;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write PBF")));
        QVERIFY(!writer.write(ds, &readOnly));
        QVERIFY(writer.hasError());
        QVERIFY(writer.errorMessage().startsWith(QLatin1String("cannot write PBF")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(PbfTest)
#include "tst_pbf.moc"
