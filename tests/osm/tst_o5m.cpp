// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <osm/datatypes.h>
#include <osm/element.h>
#include <osm/io.h>
#include <osm/memorymapiodevice.h>
#include <osm/o5m.h>
#include <osm/o5mparser.h>
#include <osm/o5mwriter.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>

using namespace OSM;

namespace {

// Small o5m assembler for hand-made fixtures.
QByteArray u(uint64_t v)
{
    // The buffer holds the longest varint there is, and encodeUnsigned returns how many bytes it
    // used, which becomes the length of the array: two for 300.
    uint8_t buf[O5m::MaxVarintLength];
    return QByteArray(reinterpret_cast<const char *>(buf), O5m::encodeUnsigned(v, buf));
}
// Zigzag moves the sign to the lowest bit, so that small negative deltas stay short: -2 becomes 3
// and takes one byte.
QByteArray s(int64_t v)
{
    return u(O5m::zigzagEncode(v));
}
// A string pair written inline: a NUL in the place where a reference number would stand, then both
// strings with a NUL after each. The reader stores such a pair in its table, and later references
// count back from there.
QByteArray pair(const QByteArray &k, const QByteArray &v)
{
    return QByteArray(1, '\0') + k + '\0' + v + '\0';
}
// One string in place of two, as relation members use it: a type digit directly followed by the
// role, such as "1outer". It takes a table slot just like a pair.
QByteArray single(const QByteArray &str)
{
    return QByteArray(1, '\0') + str + '\0';
}
// Type byte, payload length as varint, payload. The reader can skip a block by this length without
// knowing its type.
QByteArray block(uint8_t type, const QByteArray &payload)
{
    return char(type) + u(payload.size()) + payload;
}
QByteArray header()
{
    return block(O5m::HeaderBlock, "o5m2");
}
// Wraps blocks into a whole file: reset byte, header, blocks, end byte. Tests of damaged input put
// these parts together by hand to leave one out.
QByteArray file(const QByteArray &blocks)
{
    return char(O5m::Reset) + header() + blocks + char(O5m::EndOfFile);
}
// node with id delta, no author, coordinate deltas and tags
QByteArray node(int64_t idDelta, const QByteArray &rest = s(0) + s(0))
{
    // The 0 after the id is the version and means that no author data follow. The default rest is
    // two zero deltas, which print as 900000000,1800000000, the point at 0 degrees.
    return block(O5m::NodeBlock, s(idDelta) + u(0) + rest);
}

// With a buffer the elements go there and ds supplies keys and roles. A failed QVERIFY leaves just
// this helper: the failure is recorded, but the calling test runs on.
void read(DataSet &ds, const QByteArray &data, DataSetMergeBuffer *buffer = nullptr)
{
    O5mParser p(&ds);
    p.setMergeBuffer(buffer);
    p.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
    QVERIFY(!p.hasError());
}

// The QBuffer writes straight into the local array, which is returned once the writer is done.
QByteArray write(const DataSet &ds)
{
    QByteArray out;
    QBuffer io(&out);
    io.open(QIODevice::WriteOnly);
    O5mWriter().write(ds, &io);
    return out;
}

template <typename Elem>
QString tagString(const Elem &e)
{
    QStringList tags;
    for (const auto &t : e.tags) {
        tags.push_back(QString::fromUtf8(t.key.name()) + u'=' + QString::fromUtf8(t.value));
    }
    // Sorted as text, because elements keep their tags in the order of the keys themselves, which
    // has nothing to do with the alphabet.
    tags.sort();
    return tags.join(u',');
}

// Canonical text of a data set, independent of key addresses.
QStringList dump(const DataSet &ds, bool withBbox = true)
{
    QStringList out;
    for (const auto &n : ds.nodes) {
        // Coordinates are printed as the stored integers, in 1e-7 degrees shifted to be positive,
        // so a difference of one unit shows. The blank before the tags stays even if there are
        // none.
        out.push_back(QStringLiteral("n%1 %2,%3 %4").arg(n.id).arg(n.coordinate.latitude).arg(n.coordinate.longitude).arg(tagString(n)));
    }
    // Boxes can be left out for data sets whose boxes were not set or do not survive writing.
    const auto bboxString = [withBbox](BoundingBox b) {
        return withBbox ? QStringLiteral(" [%1,%2|%3,%4]").arg(b.min.latitude).arg(b.min.longitude).arg(b.max.latitude).arg(b.max.longitude)
                        : QString();
    };
    for (const auto &w : ds.ways) {
        QStringList nodes;
        for (auto id : w.nodes) {
            nodes.push_back(QString::number(id));
        }
        out.push_back(QStringLiteral("w%1 %2 %3%4").arg(w.id).arg(nodes.join(u',')).arg(tagString(w)).arg(bboxString(w.bbox)));
    }
    for (const auto &r : ds.relations) {
        QStringList members;
        for (const auto &m : r.members) {
            // Type number and id stand side by side: 25@outer is type 2, a way, with id 5 and the
            // role outer.
            members.push_back(QStringLiteral("%1%2@%3").arg(int(m.type())).arg(m.id).arg(QString::fromUtf8(m.role().name())));
        }
        out.push_back(QStringLiteral("r%1 %2 %3%4").arg(r.id).arg(members.join(u',')).arg(tagString(r)).arg(bboxString(r.bbox)));
    }
    return out;
}

// Sequential and of unknown size, like a pipe or /dev/zero: @p head, then zeros up to @p length
// bytes in all, or for ever if it is negative.
class StreamDevice : public QIODevice
{
public:
    // Opens itself, since a stream is of use to the parser only when open for reading.
    StreamDevice(const QByteArray &head, qint64 length)
        : m_head(head)
        , m_length(length)
    {
        open(QIODevice::ReadOnly);
    }
    // Tells the reader that there is no size and no seeking, which sends it down the streaming
    // path.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // An endless stream fills what is asked for; otherwise the rest of the length is the
        // limit, and 0 is returned once it is used up. With 3 bytes of head and a length of 5, two
        // zeros follow.
        const auto count = m_length < 0 ? maxSize : std::min(maxSize, m_length - m_pos);
        for (qint64 i = 0; i < count; ++i, ++m_pos) {
            data[i] = m_pos < m_head.size() ? m_head[m_pos] : '\0';
        }
        return count;
    }
    // QIODevice requires this override; -1 reports that writing is not possible.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_head;
    // Total number of bytes, head included; negative for a stream without end.
    qint64 m_length;
    qint64 m_pos = 0;
};

// Sequential, and a few bytes a read at most, so that chunk borders fall anywhere in blocks and strings.
class TrickleDevice : public QIODevice
{
public:
    explicit TrickleDevice(const QByteArray &data)
        : m_data(data)
    {
        // Without Unbuffered, QIODevice would gather the small pieces in its own buffer and the
        // parser would see larger ones.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Sizes run through 1, 2, ... 13 and start again, cut to what was asked for and what is
        // left. At the end of the data the count is 0.
        const auto count = std::min({maxSize, qint64(1 + m_reads++ % 13), m_data.size() - m_pos});
        std::memcpy(data, m_data.constData() + m_pos, std::size_t(count));
        m_pos += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
    // Number of reads so far, from which the size of the next one follows.
    qint64 m_reads = 0;
};

// Keeps the elements in arrival order; stops after stopAfter of them, or at a progress report
// of stopAtByte or more.
class CollectingSink : public ElementSink
{
public:
    // Filled with push_back and not through addNode, which would sort by id and lose the order of
    // arrival.
    DataSet elements;
    // With the largest value neither limit is reached, so a sink stops nothing unless a test sets
    // one of them.
    std::size_t stopAfter = std::numeric_limits<std::size_t>::max();
    uint64_t stopAtByte = std::numeric_limits<uint64_t>::max();
    // The byte positions reported by the parser, in the order they came.
    std::vector<uint64_t> reports;

    bool node(Node &&n) override
    {
        // Stored before the answer is given, so the element that reaches the limit is counted too:
        // with stopAfter at 1 the sink ends up with one element.
        elements.nodes.push_back(std::move(n));
        return count() < stopAfter;
    }
    bool way(Way &&w) override
    {
        elements.ways.push_back(std::move(w));
        return count() < stopAfter;
    }
    bool relation(Relation &&r) override
    {
        elements.relations.push_back(std::move(r));
        return count() < stopAfter;
    }
    bool progress(uint64_t bytesRead) override
    {
        reports.push_back(bytesRead);
        // With stopAtByte at 0 the first report already asks the parser to stop.
        return bytesRead < stopAtByte;
    }
    [[nodiscard]] std::size_t count() const { return elements.nodes.size() + elements.ways.size() + elements.relations.size(); }
};

// The elements of @p data in file order, as a data set read keeps them before sorting.
DataSet inFileOrder(DataSet &keys, const QByteArray &data)
{
    DataSetMergeBuffer buffer;
    O5mParser parser(&keys);
    // With a merge buffer the parser leaves elements unsorted and keeps duplicates. Tag keys and
    // roles are made in keys, which callers declare first so that it outlives the result.
    parser.setMergeBuffer(&buffer);
    parser.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
    DataSet elements;
    elements.nodes = std::move(buffer.nodes);
    elements.ways = std::move(buffer.ways);
    elements.relations = std::move(buffer.relations);
    return elements;
}

// First difference between two data sets (empty if none); cheap enough for country-sized files.
template <typename Elem>
bool sameTags(const Elem &a, const Elem &b)
{
    if (a.tags.size() != b.tags.size()) {
        return false;
    }
    using P = std::pair<std::string_view, QByteArray>;
    // Keys of two data sets are different objects even for the same name, so names and values are
    // compared, sorted to make the order of tags irrelevant.
    std::vector<P> ta, tb;
    for (const auto &t : a.tags) {
        ta.emplace_back(t.key.name(), t.value);
    }
    for (const auto &t : b.tags) {
        tb.emplace_back(t.key.name(), t.value);
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return ta == tb;
}

// Compares position by position, so both sets must be in the same order. The answer names the
// first pair of ids that differ; an empty string means no difference.
QString firstDifference(const DataSet &a, const DataSet &b, bool withBbox = true)
{
    // Equal counts are a precondition of the loops below, which index both sets with one counter.
    if (a.nodes.size() != b.nodes.size() || a.ways.size() != b.ways.size() || a.relations.size() != b.relations.size()) {
        return QStringLiteral("element counts differ");
    }
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const auto &x = a.nodes[i];
        const auto &y = b.nodes[i];
        if (x.id != y.id || !(x.coordinate == y.coordinate) || !sameTags(x, y)) {
            return QStringLiteral("node %1 / %2").arg(x.id).arg(y.id);
        }
    }
    for (std::size_t i = 0; i < a.ways.size(); ++i) {
        const auto &x = a.ways[i];
        const auto &y = b.ways[i];
        if (x.id != y.id || x.nodes != y.nodes || !sameTags(x, y) || (withBbox && !(x.bbox == y.bbox))) {
            return QStringLiteral("way %1 / %2").arg(x.id).arg(y.id);
        }
    }
    for (std::size_t i = 0; i < a.relations.size(); ++i) {
        const auto &x = a.relations[i];
        const auto &y = b.relations[i];
        bool same = x.id == y.id && x.members.size() == y.members.size() && sameTags(x, y) && (!withBbox || x.bbox == y.bbox);
        // Stops at the first mismatch. The member counts were compared just above, so the index is
        // good for both lists; a difference there keeps the loop from starting.
        for (std::size_t j = 0; same && j < x.members.size(); ++j) {
            // Roles are compared by name, since the two data sets hold their own copies.
            same = x.members[j].id == y.members[j].id && x.members[j].type() == y.members[j].type()
                && std::strcmp(x.members[j].role().name(), y.members[j].role().name()) == 0;
        }
        if (!same) {
            return QStringLiteral("relation %1 / %2").arg(x.id).arg(y.id);
        }
    }
    return {};
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened reads as empty; tests that need content check for it.
        return {};
    }
    return f.readAll();
}

const QStringList &dataFiles()
{
    // Listed once per run and sorted by name, so the rows of the tests using it keep their order.
    // These are bare file names, to which the callers add the directory.
    static const QStringList files = QDir(QStringLiteral(SHARED_DATA_DIR)).entryList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Name);
    return files;
}

// Returns the standard output, or nothing after a failed start, a crash, an exit code other than 0
// or two minutes. Callers must check the expected output for content, or two failed runs would
// compare as equal.
QByteArray runPeer(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

// The views point into the text, which must outlive them. A newline at the end adds no empty line,
// and trimming drops the indentation of XML.
QList<QByteArrayView> lines(const QByteArray &text)
{
    QList<QByteArrayView> out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        auto next = text.indexOf('\n', pos);
        if (next < 0) {
            // The last line may lack its newline; it then ends with the text.
            next = text.size();
        }
        out.push_back(QByteArrayView(text).sliced(pos, next - pos).trimmed());
        pos = next + 1;
    }
    return out;
}

// An OPL line with its tags sorted: our writer orders tags by key identity, not as the original.
QByteArray normalizedOplLine(QByteArrayView line)
{
    auto fields = line.toByteArray().split(' ');
    for (auto &f : fields) {
        // In OPL the field beginning with T holds the tags. Blanks and commas inside values are
        // escaped there, so splitting at both is exact: "Tb=2,a=1" becomes "Ta=1,b=2".
        if (f.startsWith('T')) {
            auto tags = f.mid(1).split(',');
            std::sort(tags.begin(), tags.end());
            f = 'T' + tags.join(',');
        }
    }
    return fields.join(' ');
}

// Both peers keep the file order (sorted by type and id on either side), so lines pair up.
QString oplDifference(const QByteArray &expected, const QByteArray &actual)
{
    const auto e = lines(expected);
    const auto a = lines(actual);
    if (e.size() != a.size()) {
        return QStringLiteral("%1 lines instead of %2").arg(a.size()).arg(e.size());
    }
    for (qsizetype i = 0; i < e.size(); ++i) {
        // Most of the cost lies in sorting tags, so lines are normalised only if they differ as
        // they stand.
        if (e[i] != a[i] && normalizedOplLine(e[i]) != normalizedOplLine(a[i])) {
            return QString::fromUtf8(a[i].toByteArray() + " instead of " + e[i].toByteArray());
        }
    }
    return {};
}

// OSM XML elements as runs of lines; anything outside elements (header, file bounds) is left out.
QList<QList<QByteArrayView>> xmlElements(const QByteArray &xml)
{
    QList<QList<QByteArrayView>> out;
    bool inElement = false;
    for (const auto line : lines(xml)) {
        // Node references inside a way begin with "<nd" and do not match "<node".
        if (line.startsWith("<node") || line.startsWith("<way") || line.startsWith("<relation")) {
            out.push_back({line});
            // An element closed on its own line has no children, so the next line does not belong
            // to it.
            inElement = !line.endsWith("/>");
        } else if (inElement) {
            out.back().push_back(line);
            // The closing line has already been added when this ends the element.
            inElement = !(line.startsWith("</node") || line.startsWith("</way") || line.startsWith("</relation"));
        }
    }
    return out;
}

// Takes the list by value, so the caller's lines keep their order while the tags are sorted here.
QByteArray normalizedXmlElement(QList<QByteArrayView> element)
{
    // tag lines come last inside an element; only their order may differ
    const auto firstTag = std::find_if(element.begin(), element.end(), [](QByteArrayView l) {
        return l.startsWith("<tag");
    });
    // Sorts from the first tag line up to the next line that is none, normally the closing one.
    // Without tags both ends of the range are the end of the element and nothing happens.
    std::sort(firstTag, std::find_if(firstTag, element.end(), [](QByteArrayView l) {
                  return !l.startsWith("<tag");
              }));
    QByteArray out;
    for (const auto l : element) {
        out += l.toByteArray() + '\n';
    }
    return out;
}

QString xmlDifference(const QByteArray &expected, const QByteArray &actual)
{
    const auto e = xmlElements(expected);
    const auto a = xmlElements(actual);
    if (e.size() != a.size()) {
        return QStringLiteral("%1 elements instead of %2").arg(a.size()).arg(e.size());
    }
    for (qsizetype i = 0; i < e.size(); ++i) {
        // As with OPL lines, the tags are sorted only for elements that differ in their raw form.
        if (e[i] != a[i]) {
            const auto ne = normalizedXmlElement(e[i]);
            const auto na = normalizedXmlElement(a[i]);
            if (ne != na) {
                return QString::fromUtf8(na + "instead of\n" + ne);
            }
        }
    }
    return {};
}
}

// Tests the o5m reader and writer from single numbers up to whole files. Expected bytes come from
// the small assembler above, results are compared as text from dump() or, for large sets, with
// firstDifference(). The class has no fields; the parser object is reused within a test where its
// reset between reads is what is being checked.
class O5mTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this first and skips the other tests if it fails, so a wrong data directory
    // shows up once and not as a series of odd failures.
    void initTestCase() { QVERIFY2(QFile::exists(QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m")), SHARED_DATA_DIR); }

    // A varint holds seven bits per byte, lowest group first, and a set top bit announces another
    // byte. The consumed column tells how far the decoder may advance.
    void testUnsigned_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint64>("value");
        QTest::addColumn<int>("consumed");
        QTest::newRow("empty") << QByteArray() << quint64(0) << 0;
        // The length is given because the literal would otherwise end at its NUL.
        QTest::newRow("zero") << QByteArray("\x00", 1) << quint64(0) << 1;
        // 0x7f has no top bit, so the 0x01 after it belongs to the next value and must stay
        // unread.
        QTest::newRow("127") << QByteArray("\x7f\x01") << quint64(127) << 1;
        QTest::newRow("128") << QByteArray("\x80\x01") << quint64(128) << 2;
        // 0xac without its top bit is 44, and the second byte adds 2 * 128, together 300.
        QTest::newRow("300") << QByteArray("\xac\x02") << quint64(300) << 2;
        // Nine bytes carry 63 bits, the tenth adds the last one.
        QTest::newRow("max") << QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01") << std::numeric_limits<quint64>::max() << 10;
        // Both bytes announce a successor that does not come. The decoder stops at the end of the
        // input and returns the bits it has, here 0.
        QTest::newRow("truncated") << QByteArray("\x80\x80") << quint64(0) << 2;
        // Decoding ends after ten bytes even though the tenth announces more. Each of them
        // contributes a 1, at the bits 0, 7, 14 and so on up to 63.
        QTest::newRow("longer than ten bytes") << QByteArray(11, '\x81') + '\x01' << quint64(0x8102040810204081ull) << 10;
    }
    void testUnsigned()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint64, value);
        QFETCH(int, consumed);
        const auto *begin = reinterpret_cast<const uint8_t *>(bytes.constData());
        const auto *it = begin;
        QCOMPARE(O5m::decodeUnsigned(it, begin + bytes.size()), value);
        // decodeUnsigned moves the pointer it is given, so the difference is the number of bytes
        // used.
        QCOMPARE(it - begin, consumed);
    }

    void testSigned_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<quint64>("zigzag");
        QTest::newRow("0") << qint64(0) << quint64(0);
        QTest::newRow("-1") << qint64(-1) << quint64(1);
        QTest::newRow("1") << qint64(1) << quint64(2);
        QTest::newRow("-2") << qint64(-2) << quint64(3);
        QTest::newRow("2") << qint64(2) << quint64(4);
        // The extremes of 64 bits fill the unsigned range to its end: the largest value maps to
        // 2^64 - 2, the smallest to 2^64 - 1.
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << std::numeric_limits<quint64>::max() - 1;
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << std::numeric_limits<quint64>::max();
    }
    void testSigned()
    {
        QFETCH(qint64, value);
        QFETCH(quint64, zigzag);
        QCOMPARE(O5m::zigzagEncode(value), zigzag);
        QCOMPARE(O5m::zigzagDecode(zigzag), value);
        // Goes through real bytes as well, to check decodeSigned along with the two plain
        // conversions.
        const auto bytes = u(zigzag);
        const auto *it = reinterpret_cast<const uint8_t *>(bytes.constData());
        QCOMPARE(O5m::decodeSigned(it, it + bytes.size()), value);
    }

    void testSigned32()
    {
        // coordinate deltas use the low 32 bits only
        const auto bytes = s(-1) + u((uint64_t(1) << 40) | 4);
        const auto *it = reinterpret_cast<const uint8_t *>(bytes.constData());
        const auto *end = it + bytes.size();
        QCOMPARE(O5m::decodeSigned32(it, end), -1);
        QCOMPARE(O5m::decodeSigned32(it, end), 2);
        QCOMPARE(it, end);
    }

    void testHeaderOnly()
    {
        // A file without elements is valid, so a warning of any wording fails this test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        DataSet ds;
        read(ds, header() + char(O5m::EndOfFile));
        QVERIFY(ds.nodes.empty() && ds.ways.empty() && ds.relations.empty());
    }

    // "o5c2" marks a change file. The parser warns and ignores the node after it, but does not
    // report an error, which read() checks.
    void testInvalidHeader()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invalid file header")));
        DataSet ds;
        read(ds, char(O5m::Reset) + block(O5m::HeaderBlock, "o5c2") + node(1) + char(O5m::EndOfFile));
        QVERIFY(ds.nodes.empty());
    }

    void testIdDeltasAndReset()
    {
        DataSet ds;
        // Ids are sums of deltas: 10, then 10 + 5 = 15. The reset sets the counter back to 0, so
        // the last node has the id 3, and the data set ends up sorted by id.
        read(ds, file(node(10) + node(5) + char(O5m::Reset) + node(3)));
        QCOMPARE(dump(ds),
                 QStringList({QStringLiteral("n3 900000000,1800000000 "), QStringLiteral("n10 900000000,1800000000 "),
                              QStringLiteral("n15 900000000,1800000000 ")}));
    }

    void testCoordinatesAndDeletion()
    {
        DataSet ds;
        // lon +8.5, lat +47.3, then a deletion (block ends after the version), then a relative move
        read(ds, file(node(1, s(85'000'000) + s(473'000'000)) + block(O5m::NodeBlock, s(1) + u(0)) + node(1, s(-10) + s(20))));
        QCOMPARE(ds.nodes.size(), 2u);
        QCOMPARE(ds.nodes[0].coordinate, Coordinate(900'000'000u + 473'000'000u, 1'800'000'000u + 85'000'000u));
        QCOMPARE(ds.nodes[1].id, 3);
        QCOMPARE(ds.nodes[1].coordinate, Coordinate(900'000'000u + 473'000'020u, 1'800'000'000u + 84'999'990u));
    }

    void testStringReferences()
    {
        // Key and value have 4 + 247 = 251 characters together, which is too long for the string
        // table.
        const QByteArray longValue(251 - 4, 'x');
        DataSet ds;
        // References count back from the newest entry: in the second node 1 is shop=bakery and 2
        // is name=A.
        read(ds,
             file(node(1, s(0) + s(0) + pair("name", "A") + pair("shop", "bakery")) // two stored pairs
                  + node(1, s(0) + s(0) + u(1) + u(2)) // both by reference
                  + node(1, s(0) + s(0) + pair("note", longValue)) // too long to be stored
                  + node(1, s(0) + s(0) + u(1)))); // so 1 still names the pair before it
        QCOMPARE(
            dump(ds),
            QStringList({QStringLiteral("n1 900000000,1800000000 name=A,shop=bakery"), QStringLiteral("n2 900000000,1800000000 name=A,shop=bakery"),
                         QStringLiteral("n3 900000000,1800000000 note=") + QString::fromLatin1(longValue),
                         QStringLiteral("n4 900000000,1800000000 shop=bakery")}));
        QCOMPARE(ds.nodes[0].tags.size(), 2u);
        // Tags are kept in key order whatever order the file has, and the same key name gives the
        // same key in both nodes.
        QVERIFY(ds.nodes[0].tags[0].key < ds.nodes[0].tags[1].key);
        QCOMPARE(ds.nodes[0].tags[0].key, ds.nodes[1].tags[0].key);
    }

    void testAuthorInformation_data()
    {
        QTest::addColumn<QByteArray>("author");
        QTest::newRow("none") << u(0);
        // A timestamp of 0 ends the author data: neither changeset nor user may be read after it.
        QTest::newRow("version only, timestamp 0") << u(3) + s(0);
        // The user id is a varint where a key would stand, and the user name is the value.
        QTest::newRow("full, uid/user inline") << u(3) + s(1'600'000'000) + s(4711) + pair(u(1234), "mapper");
        // The reference names the newest pair, which for the second node is the one with
        // "someone".
        QTest::newRow("full, uid/user by reference") << u(3) + s(1'600'000'000) + s(4711) + u(1);
    }
    void testAuthorInformation()
    {
        QFETCH(QByteArray, author);
        // the uid/user pair takes a table slot like any other pair, references after it must still match
        DataSet ds;
        // u(99) is the single byte 'c', so the first node has the ordinary tag c=someone. For the
        // second node, 2 then means amenity=cafe, unless its own author pair has taken a slot: the
        // count shifts by one and 2 becomes c=someone.
        read(ds,
             file(block(O5m::NodeBlock, s(1) + u(0) + s(0) + s(0) + pair("amenity", "cafe") + pair(u(99), "someone"))
                  + block(O5m::NodeBlock, s(1) + author + s(7) + s(8) + u(2) + pair("name", "X"))
                  + block(O5m::NodeBlock, s(1) + author + s(0) + s(0) + u(1) + u(3))));
        // Of the rows, only the one with the inline user adds a table entry, which decides what
        // the references mean.
        const bool storesPair = author.contains("mapper");
        QCOMPARE(ds.nodes.size(), 3u);
        QCOMPARE(tagString(ds.nodes[1]), storesPair ? QStringLiteral("c=someone,name=X") : QStringLiteral("amenity=cafe,name=X"));
        QCOMPARE(ds.nodes[1].coordinate, Coordinate(900'000'008u, 1'800'000'007u));
        // In the third node 1 is name=X and 3 is amenity=cafe, with c=someone between them. With
        // an inline user in both later nodes the numbers mean something else, so that row ends
        // here.
        if (!storesPair) {
            QCOMPARE(tagString(ds.nodes[2]), QStringLiteral("amenity=cafe,name=X"));
        }
    }

    void testMetadataFilesMatch_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto &f : dataFiles()) {
            if (!f.contains(QLatin1String("-with-metadata"))) {
                // Cuts off ".o5m", so that the test can build the names of both variants. Every
                // file listed without metadata needs its counterpart with metadata.
                QTest::newRow(qPrintable(f)) << f.chopped(4);
            }
        }
    }
    void testMetadataFilesMatch()
    {
        QFETCH(QString, name);
        const auto plain = readFile(QStringLiteral(SHARED_DATA_DIR "/") + name + QLatin1String(".o5m"));
        const auto meta = readFile(QStringLiteral(SHARED_DATA_DIR "/") + name + QLatin1String("-with-metadata.o5m"));
        QVERIFY(!plain.isEmpty() && !meta.isEmpty());
        DataSet a, b;
        read(a, plain);
        read(b, meta);
        // Keeps two sets that are both empty from passing as equal.
        QVERIFY(a.nodes.size() > 1000);
        QCOMPARE(firstDifference(b, a), QString());
    }

    void testWayAndBbox()
    {
        DataSet ds;
        // References are deltas too: 100, then 101, then 99.
        const auto refs = s(100) + s(1) + s(-2);
        // The number before the references is their length in bytes, not their count: 4 here, as
        // s(100) takes two bytes. The bBox pair is turned into the box of the way and leaves the
        // tags; its text has longitude before latitude.
        read(ds, file(block(O5m::WayBlock, s(7) + u(0) + u(refs.size()) + refs + pair("bBox", "8.1,50.0,8.2,50.1") + pair("building", "yes"))));
        QCOMPARE(ds.ways.size(), 1u);
        const auto &w = ds.ways[0];
        QCOMPARE(w.id, 7);
        QCOMPARE(w.nodes, (std::vector<Id>{100, 101, 99}));
        QCOMPARE(tagString(w), QStringLiteral("building=yes"));
        QCOMPARE(w.bbox, BoundingBox(Coordinate(50.0, 8.1), Coordinate(50.1, 8.2)));

        // on a node the pair is an ordinary tag; referenced from a way it is still the bounding box
        DataSet ds2;
        read(ds2, file(node(1, s(0) + s(0) + pair("bBox", "1,2,3,4")) + block(O5m::WayBlock, s(1) + u(0) + u(0) + u(1))));
        QCOMPARE(tagString(ds2.nodes[0]), QStringLiteral("bBox=1,2,3,4"));
        QVERIFY(ds2.ways[0].tags.empty());
        QCOMPARE(ds2.ways[0].bbox, BoundingBox(Coordinate(2.0, 1.0), Coordinate(4.0, 3.0)));
    }

    void testRelationMembers()
    {
        DataSet ds;
        // Each member type counts its ids separately: the ways are 5, 5 + 2 = 7 and 7 + 1 = 8,
        // with node 3 between them. The reference 3 goes back past "1inner" and "0" to "1outer".
        // Members with an unknown type digit are dropped.
        const auto members = s(5) + single("1outer") + s(3) + single("0") + s(2) + single("1inner") + s(1) + u(3) // '1outer' again
            + s(9) + single("") // no type character: skipped, no counter moves
            + s(9) + single("7weird") + s(4) + single("2sub");
        read(ds, file(block(O5m::RelationBlock, s(1) + u(0) + u(members.size()) + members + pair("type", "multipolygon"))));
        QCOMPARE(dump(ds, false), QStringList({QStringLiteral("r1 25@outer,13@,27@inner,28@outer,34@sub type=multipolygon")}));
        // The role is the one the data set knows under that name, not a copy.
        QCOMPARE(ds.relations[0].members[0].role(), ds.role("outer"));
    }

    // The counts say how many elements survive the damage, and the last two columns what is logged
    // and how the parser judges the input. Damage costs the block concerned, while what was read
    // before it is kept.
    void testDamagedInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("nodes");
        QTest::addColumn<int>("ways");
        QTest::addColumn<int>("relations");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("incomplete"); // start of incompleteReason(), empty for a whole file
        const auto good = node(1, s(0) + s(0) + pair("a", "b"));
        const QString premature = QStringLiteral("^premature end of file, or blocksize too large");
        const QString truncated = QStringLiteral("truncated");
        const QString noEnd = QStringLiteral("no end byte");
        const QString noHeader = QStringLiteral("no o5m header");
        QTest::newRow("block length too large") << header() + good + char(O5m::NodeBlock) + u(1000) + "abc" << 1 << 0 << 0 << premature << truncated;
        // The length decodes to 2^64 - 1. Added to the read position it would wrap round, so the
        // parser has to compare it with the bytes that are left.
        QTest::newRow("block length overflows") << header() + good + char(O5m::NodeBlock) + QByteArray(9, '\xff') + '\x01' + "abc" << 1 << 0 << 0
                                                << premature << truncated;
        // Takes away the end byte and the last four bytes of the second node, whose length then
        // points past the end.
        QTest::newRow("truncated file") << file(good + good).chopped(5) << 1 << 0 << 0 << premature << truncated;
        // All blocks are whole and both nodes arrive; what is missing is just the byte that proves
        // the file to be complete.
        QTest::newRow("last block without end byte") << header() + good + good << 2 << 0 << 0 << QString() << noEnd;
        QTest::newRow("block type without length") << header() + good + char(O5m::NodeBlock) << 1 << 0 << 0 << QString() << truncated;
        // The value has no NUL before the end of its block. The node stays, and the string must
        // not be read on into the bytes behind it.
        QTest::newRow("unterminated tag") << header() + block(O5m::NodeBlock, s(1) + u(0) + s(0) + s(0) + QByteArray("\0key\0val", 8)) << 1 << 0 << 0
                                          << QString() << noEnd;
        // Twenty bytes that all announce another one: the number ends after ten, and the rest is
        // taken for the fields that follow. The node after this block is not affected.
        QTest::newRow("long varints") << file(block(O5m::NodeBlock, QByteArray(20, '\xff') + u(0) + s(0) + s(0)) + good) << 2 << 0 << 0 << QString()
                                      << QString();
        // The table has 15,000 slots, so 15,001 can name none of them.
        QTest::newRow("reference beyond table") << file(good + node(1, s(0) + s(0) + u(15'001) + u(1))) << 2 << 0 << 0 << QString() << QString();
        QTest::newRow("reference to empty slot") << file(node(1, s(0) + s(0) + u(7))) << 1 << 0 << 0 << QString() << QString();
        // The relation member stores one string, and the node then refers to it as if it were a
        // pair, so there is no second string to read.
        QTest::newRow("single string as pair") << file(block(O5m::RelationBlock, s(1) + u(0) + u(8) + s(1) + single("0role"))
                                                       + node(1, s(0) + s(0) + u(1)))
                                               << 1 << 0 << 1 << QString() << QString();
        const auto refs = s(1) + s(2);
        // The section claims 50 bytes in a much smaller block. That way is dropped, the next one
        // is read normally.
        QTest::newRow("way refs beyond block") << file(block(O5m::WayBlock, s(1) + u(0) + u(50) + refs)
                                                       + block(O5m::WayBlock, s(1) + u(0) + u(refs.size()) + refs))
                                               << 0 << 1 << 0 << QString() << QString();
        QTest::newRow("relation refs beyond block")
            << file(block(O5m::RelationBlock, s(1) + u(0) + u(50) + s(1) + single("0"))) << 0 << 0 << 0 << QString() << QString();
        // The section ends after the id, before the type and role. The relation is kept.
        QTest::newRow("member id without string") << file(block(O5m::RelationBlock, s(1) + u(0) + u(1) + s(1))) << 0 << 0 << 1 << QString()
                                                  << QString();
        // An unknown block is skipped by its length, and the node after it is found.
        QTest::newRow("unknown block type") << file(block(0x42, "xyz") + good) << 1 << 0 << 0 << QString() << QString();
        QTest::newRow("invalid bbox") << file(block(O5m::WayBlock, s(1) + u(0) + u(0) + pair("bBox", "1000,x,,"))) << 0 << 1 << 0 << QString()
                                      << QString();
        // A run of resets says nothing about the format, so the missing header is what gets
        // reported.
        QTest::newRow("only reset bytes") << QByteArray(100, '\xff') << 0 << 0 << 0 << QString() << noHeader;
        QTest::newRow("single byte") << QByteArray(1, '\x10') << 0 << 0 << 0 << QString() << noHeader;
        QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << QString() << QStringLiteral("empty input");
        QTest::newRow("only the end byte") << QByteArray(1, char(O5m::EndOfFile)) << 0 << 0 << 0 << QString() << noHeader;
        // The node is read even so; without a header the input just does not count as complete.
        QTest::newRow("no header") << char(O5m::Reset) + good + char(O5m::EndOfFile) << 1 << 0 << 0 << QString() << noHeader;
        QTest::newRow("change file header") << char(O5m::Reset) + block(O5m::HeaderBlock, "o5c2") + good + char(O5m::EndOfFile) << 0 << 0 << 0
                                            << QStringLiteral("^Invalid file header") << QStringLiteral("invalid o5m header \"o5c2\"");
        // Read as a block, '<' is the type and '?' the length, 63, which is more than the 25 bytes
        // that follow.
        QTest::newRow("text") << QByteArray("<?xml version='1.0'?><osm/>") << 0 << 0 << 0 << premature << noHeader;
        // An end byte in the middle does not stop the reader: the second node is kept, but then
        // the input does not end with an end byte.
        QTest::newRow("data after the end byte") << file(good) + good << 2 << 0 << 0 << QString() << noEnd;
        // The second file starts with its own reset and header and ends properly, so the two
        // together count as complete.
        QTest::newRow("two files one after the other") << file(good) + file(node(2)) << 2 << 0 << 0 << QString() << QString();
        QTest::newRow("resets after the end byte") << file(good) + QByteArray(3, '\xff') << 1 << 0 << 0 << QString() << QString();
    }
    void testDamagedInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, nodes);
        QFETCH(int, ways);
        QFETCH(int, relations);
        QFETCH(QString, warning);
        QFETCH(QString, incomplete);
        if (!warning.isEmpty()) {
            // Must be registered before the read, once per expected message: a message that does
            // not come fails the test too. This is why it is repeated for the later reads.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        }
        DataSet ds;
        O5mParser parser(&ds);
        parser.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
        // Damage in the data is no error in this sense; it shows in isComplete() and its reason.
        QVERIFY(!parser.hasError());
        QCOMPARE(parser.isComplete(), incomplete.isEmpty());
        QVERIFY2(parser.incompleteReason().startsWith(incomplete) && parser.incompleteReason().isEmpty() == incomplete.isEmpty(),
                 qPrintable(parser.incompleteReason()));
        QCOMPARE(int(ds.nodes.size()), nodes);
        QCOMPARE(int(ds.ways.size()), ways);
        QCOMPARE(int(ds.relations.size()), relations);
        // the merge buffer path sees the same elements
        DataSetMergeBuffer buffer;
        DataSet keys;
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        }
        read(keys, data, &buffer);
        QCOMPARE(int(buffer.nodes.size()), nodes);
        QVERIFY(keys.nodes.empty());

        // read from a device through a sink: the same elements and the same judgement
        const auto reason = parser.incompleteReason();
        // The same bytes once from a device with a known size and once from a pipe in tiny pieces,
        // to cover both ways of reading.
        for (const bool trickle : {false, true}) {
            QBuffer sized;
            sized.setData(data);
            sized.open(QIODevice::ReadOnly);
            TrickleDevice pipe(data);
            if (!warning.isEmpty()) {
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
            }
            DataSet sinkKeys;
            CollectingSink sink;
            O5mParser streamed(&sinkKeys);
            streamed.setElementSink(&sink);
            // The cast gives both branches the common type that the conditional operator needs.
            streamed.read(trickle ? static_cast<QIODevice *>(&pipe) : &sized);
            QVERIFY(!streamed.hasError());
            QCOMPARE(streamed.incompleteReason(), reason);
            QCOMPARE(int(sink.elements.nodes.size()), nodes);
            QCOMPARE(int(sink.elements.ways.size()), ways);
            QCOMPARE(int(sink.elements.relations.size()), relations);
            QVERIFY(sinkKeys.nodes.empty());
        }

        // a reused parser judges each input on its own
        const auto whole = file(node(1));
        parser.read(reinterpret_cast<const uint8_t *>(whole.constData()), whole.size());
        QVERIFY2(parser.isComplete(), qPrintable(parser.incompleteReason()));
    }

    void testStreamBound_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("tooLong");
        const auto whole = file(node(1));
        constexpr qint64 limit = 1 << 16;
        QTest::newRow("short") << whole << qint64(whole.size()) << false;
        // Drops the end byte, fills up with resets and adds the end byte again: the total is
        // exactly 65536 bytes, which must still be accepted.
        QTest::newRow("exactly the bound") << file(node(1)).chopped(1) + QByteArray(limit - whole.size(), '\xff') + char(O5m::EndOfFile) << limit
                                           << false;
        // The file itself is whole, but zeros follow it up to 65537 bytes.
        QTest::newRow("one byte past the bound") << whole << limit + 1 << true;
        QTest::newRow("endless zeros") << QByteArray() << qint64(-1) << true;
        QTest::newRow("endless after a good start") << whole << qint64(-1) << true;
    }
    void testStreamBound()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, length);
        QFETCH(bool, tooLong);
        StreamDevice io(head, length);
        DataSet ds;
        O5mParser parser(&ds);
        parser.setMaxStreamSize(1 << 16);
        if (tooLong) {
            // Registered only for the rows that log it, since a message that stays away counts as
            // a failure.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("input is longer than 65536 bytes")));
        }
        parser.read(&io);
        QCOMPARE(parser.hasError(), tooLong);
        QCOMPARE(parser.isComplete(), !tooLong);
        // After an overlong stream the data set stays empty, even if the stream began with a good
        // node.
        QCOMPARE(ds.nodes.size(), tooLong ? 0u : 1u);

        // a sink keeps nothing, so no length is too long; an endless stream ends when the sink says
        StreamDevice again(head, length);
        CollectingSink sink;
        // Four times the bound, or 262144 bytes: out of reach for the finite rows, so only the
        // endless ones are stopped by the sink.
        sink.stopAtByte = 4 << 16;
        parser.setElementSink(&sink);
        parser.read(&again);
        QVERIFY(!parser.hasError());
        QCOMPARE(parser.wasStopped(), length < 0);
        QCOMPARE(sink.elements.nodes.size(), head.isEmpty() ? 0u : 1u);
    }

    // what a stream claims for a block is only believed as far as the stream bound
    void testSinkBlockBound()
    {
        // The block claims 2^40 bytes and the stream would go on delivering them. The buffer may
        // not grow past the bound on the strength of that number.
        StreamDevice io(header() + char(O5m::NodeBlock) + u(uint64_t(1) << 40), -1);
        DataSet keys;
        CollectingSink sink;
        O5mParser parser(&keys);
        parser.setMaxStreamSize(1 << 16);
        parser.setElementSink(&sink);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("longer than 65536 bytes")));
        parser.read(&io);
        QVERIFY(parser.hasError());
        // The failure comes while the first block is still being gathered, before progress is
        // reported.
        QVERIFY(sink.reports.empty());
    }

    // a sink sees every element of a file in file order, whether read in place or in chunks
    void testSinkSameAsDataSet_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto &f : dataFiles()) {
            QTest::newRow(qPrintable(f)) << f;
        }
    }
    void testSinkSameAsDataSet()
    {
        QFETCH(QString, name);
        const auto path = QStringLiteral(SHARED_DATA_DIR "/") + name;
        const auto data = readFile(path);
        DataSet keys;
        // The reference is read from memory into a merge buffer; comparing it with the sink needs
        // the file order on both sides.
        const auto expected = inFileOrder(keys, data);
        QVERIFY(!expected.nodes.empty());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TrickleDevice pipe(data);
        // Stands for the third pass, in which the parser gets the bytes directly and not the
        // device.
        MemoryMapIoDevice memory(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
        memory.open(QIODevice::ReadOnly);
        for (auto *io : std::initializer_list<QIODevice *>{&file, &pipe, &memory}) {
            DataSet sinkKeys;
            CollectingSink sink;
            O5mParser parser(&sinkKeys);
            parser.setElementSink(&sink);
            if (io == &memory) {
                parser.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
            } else {
                parser.read(io);
            }
            QVERIFY2(parser.isComplete(), qPrintable(parser.incompleteReason()));
            QCOMPARE(firstDifference(sink.elements, expected), QString());
            // The sink takes the elements over; the data set given to the parser just supplies
            // keys and roles.
            QVERIFY(sinkKeys.nodes.empty() && sinkKeys.ways.empty() && sinkKeys.relations.empty());
            QVERIFY(std::is_sorted(sink.reports.begin(), sink.reports.end()));
            // The test for empty comes first, because back() on an empty vector is undefined.
            QVERIFY(sink.reports.empty() || sink.reports.back() <= uint64_t(data.size()));
            // Small files may end before a report is due, but one with this many nodes must have
            // given some.
            if (expected.nodes.size() > 100'000) {
                QVERIFY(!sink.reports.empty());
            }
        }
    }

    // Four places to stop, each while reading from a file and in place from memory.
    void testSinkStops_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("inPlace");
        for (const auto *where : {"node", "way", "relation", "progress"}) {
            QTest::addRow("%s, from a file", where) << QString::fromLatin1(where) << false;
            QTest::addRow("%s, in place", where) << QString::fromLatin1(where) << true;
        }
    }
    void testSinkStops()
    {
        QFETCH(QString, where);
        QFETCH(bool, inPlace);
        const auto path = QStringLiteral(SHARED_DATA_DIR "/andorra.o5m");
        const auto data = readFile(path);
        DataSet keys;
        const auto all = inFileOrder(keys, data);
        const auto total = all.nodes.size() + all.ways.size() + all.relations.size();

        CollectingSink sink;
        if (where == QLatin1String("node")) {
            sink.stopAfter = 1;
        } else if (where == QLatin1String("way")) {
            // One more than the nodes reaches the first way, as in this file the nodes come before
            // the ways and these before the relations.
            sink.stopAfter = all.nodes.size() + 1;
        } else if (where == QLatin1String("relation")) {
            sink.stopAfter = all.nodes.size() + all.ways.size() + 1;
        } else {
            // No element limit is set here; the first progress report ends the read.
            sink.stopAtByte = 0;
        }
        O5mParser parser(&keys);
        parser.setElementSink(&sink);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads from the current position of the file, so the file has to be rewound before the
        // second call.
        const auto readOnce = [&] {
            if (inPlace) {
                parser.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
            } else {
                parser.read(&file);
            }
        };
        readOnce();
        QVERIFY(parser.wasStopped());
        QVERIFY(!parser.hasError());
        if (sink.stopAtByte == 0) {
            QCOMPARE(sink.reports.size(), 1u);
            // The stop has to fall inside the file: something was delivered, but not everything.
            QVERIFY(sink.count() > 0 && sink.count() < total);
        } else {
            // After the sink has said no, not a single further element may arrive.
            QCOMPARE(sink.count(), sink.stopAfter);
            QVERIFY(sink.reports.size() < 10);
        }

        // the next read starts afresh
        CollectingSink again;
        // Replaces the sink that stopped; the parser must not carry the stop or its counters over
        // into the next read.
        parser.setElementSink(&again);
        QVERIFY(file.seek(0));
        readOnce();
        QVERIFY(!parser.wasStopped());
        QVERIFY2(parser.isComplete(), qPrintable(parser.incompleteReason()));
        QCOMPARE(firstDifference(again.elements, all), QString());
    }

    // the chunk buffer grows for a block larger than it, and a string stored before still resolves after
    void testSinkBlockLargerThanChunk()
    {
        DataSet ds;
        const auto name = ds.makeTagKey("name");
        const auto note = ds.makeTagKey("note");
        ds.addNode(Node{1, Coordinate(1.0, 2.0), {Tag{name, "A"}}});
        // The value has 3 MiB, so the block cannot fit into a chunk of ordinary size.
        Node big{2, Coordinate(1.0, 2.0), {Tag{name, "A"}, Tag{note, QByteArray(3 << 20, 'x')}}};
        // Elements keep their tags in key order, and which of the two keys comes first is not
        // known from their names.
        std::sort(big.tags.begin(), big.tags.end());
        ds.addNode(std::move(big));
        ds.addNode(Node{3, Coordinate(1.0, 2.0), {Tag{name, "A"}}});
        const auto data = write(ds);
        QVERIFY(data.size() > 3 << 20);

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("big.o5m")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(data), data.size());
        // Writing left the position at the end, and the parser starts at the current one.
        QVERIFY(file.seek(0));
        TrickleDevice pipe(data);
        for (auto *io : std::initializer_list<QIODevice *>{&file, &pipe}) {
            DataSet keys;
            CollectingSink sink;
            O5mParser parser(&keys);
            parser.setElementSink(&sink);
            parser.read(io);
            QVERIFY2(parser.isComplete(), qPrintable(parser.incompleteReason()));
            // Node 3 refers to name=A, stored before the large block; the text has to be found
            // although the buffer was moved or refilled since.
            QCOMPARE(firstDifference(sink.elements, ds), QString());
        }
    }

    // A sink reads a file in place and gives back the pages behind it; a string that the last
    // element refers back to from megabytes later is read again
    void testSinkFileLargerThanResidentWindow()
    {
        DataSet ds;
        const auto name = ds.makeTagKey("name");
        const auto note = ds.makeTagKey("note");
        ds.addNode(Node{1, Coordinate(1.0, 2.0), {Tag{name, "far back"}}});
        // too long for the string table, so none of them pushes the first string out of it
        for (Id id = 2; id < 40'000; ++id) {
            // Padded to 300 characters and thus past what the table stores. 39,998 of them make
            // about 12 MB, and the number at the front keeps the values different.
            ds.addNode(Node{id, Coordinate(1.0, 2.0), {Tag{note, QByteArray::number(id).leftJustified(300, 'x')}}});
        }
        ds.addNode(Node{40'000, Coordinate(1.0, 2.0), {Tag{name, "far back"}}});
        const auto data = write(ds);
        QVERIFY(data.size() > 10 << 20);
        QVERIFY(!data.right(20).contains("far back")); // a reference, not the text again

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("large.o5m")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(data), data.size());
        // Back to the start, since reading begins at the current position.
        QVERIFY(file.seek(0));
        DataSet keys;
        CollectingSink sink;
        O5mParser parser(&keys);
        parser.setElementSink(&sink);
        parser.read(&file);
        QVERIFY2(parser.isComplete(), qPrintable(parser.incompleteReason()));
        QCOMPARE(firstDifference(sink.elements, ds), QString());
    }

    // A file is mapped, not streamed: the stream bound does not apply, and reading starts at the position.
    void testReadFile()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("a.o5m")));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Four bytes that do not belong to the format come first, so reading from the start of the
        // file instead of position 4 would fail.
        f.write("junk" + file(node(1, s(0) + s(0) + pair("name", "A")) + node(1)));
        QVERIFY(f.seek(4));
        DataSet ds;
        O5mParser parser(&ds);
        // Far less than the file has, so the read would fail if this bound applied to it.
        parser.setMaxStreamSize(16);
        parser.read(&f);
        QVERIFY2(parser.isComplete(), qPrintable(parser.incompleteReason()));
        QCOMPARE(dump(ds), QStringList({QStringLiteral("n1 900000000,1800000000 name=A"), QStringLiteral("n2 900000000,1800000000 ")}));
        // Even though the file is mapped, its position moves to the end as if it had been read.
        QVERIFY(f.atEnd());
    }

    // A sparse file holds little but 2-byte blocks of type and length zero.
    void testRepeatedDamageLoggedOnce()
    {
        constexpr int blocks = 100'000;
        // Two zero bytes are a block of type 0 without payload, so this gives 100,000 unknown
        // blocks, then a good node and two ways whose reference section is too long.
        const auto data = file(QByteArray(2 * blocks, '\0') + node(1) + block(O5m::WayBlock, s(1) + u(0) + u(50))
                               + block(O5m::WayBlock, s(1) + u(0) + u(50)));
        // Static, because a message handler is a plain function pointer: the lambda must not
        // capture anything, and a static variable needs no capture.
        static QStringList messages;
        messages.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            messages.push_back(message);
        });
        DataSet ds;
        O5mParser parser(&ds);
        parser.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
        // Put back before the checks, so that their own output takes the normal path.
        qInstallMessageHandler(previous);
        QCOMPARE(ds.nodes.size(), 1u);
        QVERIFY(parser.isComplete());
        // Two kinds of damage with two messages each: the first case in full, and a count of the
        // others, 99,999 blocks and 1 reference section.
        QCOMPARE(messages.size(), 4);
        QVERIFY2(messages[0].startsWith(QLatin1String("unhandled o5m block type:")), qPrintable(messages[0]));
        QVERIFY2(messages.contains(QStringLiteral("unhandled o5m block type: %1 more like the first").arg(blocks - 1)),
                 qPrintable(messages.join(u'\n')));
        QVERIFY2(messages.contains(QStringLiteral("o5m reference section exceeding its block: 1 more like the first")),
                 qPrintable(messages.join(u'\n')));
    }

    void testTagBound_data()
    {
        QTest::addColumn<int>("tags");
        QTest::newRow("at the bound") << int(MaxTagsPerElement);
        QTest::newRow("past the bound") << int(MaxTagsPerElement) + 1;
    }
    void testTagBound()
    {
        QFETCH(int, tags);
        // one pair, then references to it: two bytes a tag
        QByteArray refs;
        // Starts at 1 because the inline pair is the first tag already.
        for (int i = 1; i < tags; ++i) {
            refs += u(1);
        }
        const auto data = file(node(1, s(0) + s(0) + pair("k", "v") + refs) + node(1));
        DataSet ds;
        O5mParser parser(&ds);
        const bool pastBound = tags > int(MaxTagsPerElement);
        if (pastBound) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("more than 65536 tags")));
        }
        parser.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
        QCOMPARE(parser.hasError(), pastBound);
        // Past the bound the read ends with an error and keeps nothing, not even the good node
        // after it.
        QCOMPARE(ds.nodes.size(), pastBound ? 0u : 2u);
        if (!pastBound) {
            // The tags are all the same, so this also shows that repeated keys are neither merged
            // nor dropped.
            QCOMPARE(ds.nodes[0].tags.size(), std::size_t(tags));
        }
    }

    void testCrashers_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(QStringLiteral(TEST_SOURCE_DIR "/data"));
        for (const auto &f : dir.entryList({QStringLiteral("o5m-crash-*")}, QDir::Files)) {
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
        }
        if (dir.entryList({QStringLiteral("o5m-crash-*")}, QDir::Files).isEmpty()) {
            // Keeps the table from being empty; the test turns this row into a skip.
            QTest::newRow("none") << QString();
        }
    }
    void testCrashers()
    {
        QFETCH(QString, path);
        if (path.isEmpty()) {
            QSKIP("no crasher files");
        }
        const auto data = readFile(path);
        DataSet ds;
        DataSetMergeBuffer buffer;
        // The same input goes through both targets, the data set and the merge buffer, and neither
        // may report an error.
        read(ds, data);
        read(ds, data, &buffer);
        DataSet again;
        // Whatever was made of the broken input must survive being written and read again. Boxes
        // are left out of the comparison.
        read(again, write(ds));
        QCOMPARE(dump(again, false), dump(ds, false));
    }

    void testParserReuse()
    {
        // nothing of the first buffer may be referenced by the second read
        DataSet ds;
        O5mParser parser(&ds);
        {
            // This buffer is gone at the end of the scope, so a table entry that still pointed
            // into it would be dangling during the second read.
            const auto first = file(node(1, s(0) + s(0) + pair("name", "A")));
            parser.read(reinterpret_cast<const uint8_t *>(first.constData()), first.size());
        }
        // The first node refers to entry 1 before the second file has stored one. It has to come
        // out without tags, not with name=A from the file before, while node 4 gets name=B.
        const auto second = file(node(2, s(0) + s(0) + u(1)) + node(1, s(0) + s(0) + pair("name", "B")) + node(1, s(0) + s(0) + u(1)));
        parser.read(reinterpret_cast<const uint8_t *>(second.constData()), second.size());
        QCOMPARE(dump(ds),
                 QStringList({QStringLiteral("n1 900000000,1800000000 name=A"), QStringLiteral("n2 900000000,1800000000 "),
                              QStringLiteral("n3 900000000,1800000000 name=B"), QStringLiteral("n4 900000000,1800000000 name=B")}));
    }

    void testWriteToUnwritableDevice()
    {
        DataSet ds;
        ds.addNode(Node{1, Coordinate(0.0, 0.0), {}});
        QBuffer io;
        // Open, but not for writing: the writer has to warn and leave the buffer untouched.
        io.open(QIODevice::ReadOnly);
        QTest::ignoreMessage(QtWarningMsg, "o5m writer needs a device open for writing");
        O5mWriter().write(ds, &io);
        QVERIFY(io.data().isEmpty());
    }

    void testMergeBufferKeepsDuplicates()
    {
        DataSet ds;
        DataSetMergeBuffer buffer;
        // The ids are 5, after the reset 5 again, and 5 - 2 = 3. The buffer keeps these three in
        // file order.
        read(ds, file(node(5) + char(O5m::Reset) + node(5) + node(-2)), &buffer);
        QCOMPARE(buffer.nodes.size(), 3u);
        QCOMPARE(buffer.nodes[2].id, 3);
        QVERIFY(ds.nodes.empty());
        DataSet sorted;
        // Straight into a data set the same file gives two nodes, sorted by id and without the
        // duplicate.
        read(sorted, file(node(5) + char(O5m::Reset) + node(5) + node(-2)));
        QCOMPARE(dump(sorted), QStringList({QStringLiteral("n3 900000000,1800000000 "), QStringLiteral("n5 900000000,1800000000 ")}));
    }

    void testWriteEmpty()
    {
        DataSet ds;
        // Reset, header and end byte. The second reset that goes before the nodes appears only
        // when there are some.
        QCOMPARE(write(ds), QByteArray("\xff\xe0\x04o5m2\xfe"));
    }

    void testWriteReferences()
    {
        DataSet ds;
        const auto amenity = ds.makeTagKey("amenity");
        ds.addNode(Node{1, Coordinate(0.0, 0.0), {Tag{amenity, "bench"}}});
        ds.addNode(Node{3, Coordinate(0.0, 0.0), {Tag{amenity, "bench"}}});
        // Node 3 is written as a delta of 2 and its tag as reference 1. The length is given
        // explicitly, as for byte literals elsewhere.
        const auto expected = QByteArray("\xff\xe0\x04o5m2\xff", 8) + node(1, s(0) + s(0) + pair("amenity", "bench")) + node(2, s(0) + s(0) + u(1))
            + '\xfe';
        QCOMPARE(write(ds), expected);
    }

    void testWriteNulInValue()
    {
        DataSet ds;
        const auto note = ds.makeTagKey("note");
        const auto name = ds.makeTagKey("name");
        // A NUL ends a string in the format, so the value can be stored only up to there: "a"
        // comes back, and the writer warns.
        ds.addNode(Node{1, Coordinate(1.0, 2.0), {Tag{note, QByteArray("a\0b", 3)}, Tag{name, "n"}}});
        // The tags were listed without regard to key order, so they are sorted once the node is in
        // place.
        std::sort(ds.nodes[0].tags.begin(), ds.nodes[0].tags.end());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^o5m cannot store a NUL byte")));
        DataSet back;
        read(back, write(ds));
        QCOMPARE(tagString(back.nodes.at(0)), QStringLiteral("name=n,note=a"));
    }

    void testRoundTrip()
    {
        DataSet ds;
        const auto name = ds.makeTagKey("name");
        const auto type = ds.makeTagKey("type");
        const auto outer = ds.makeRole("outer");
        const auto empty = ds.makeRole("");
        // Near the corners of the coordinate range and with a negative id, so that signs and large
        // deltas are covered.
        ds.addNode(Node{-5, Coordinate(-89.9, -179.9), {Tag{name, "südpol"}}});
        // An id above 32 bits; the step from one node to the next has to be computed in 64 bits.
        ds.addNode(Node{1ll << 40, Coordinate(89.9, 179.9), {}});
        // 300 characters are too long for the string table, so this value has to be written in
        // full.
        ds.addNode(Node{7, Coordinate(47.3, 8.5), {Tag{name, QByteArray(300, 'l')}, Tag{type, "x"}}});
        ds.addWay(Way{-1, {}, {7, -5, 1ll << 40, 7}, {Tag{name, "ring"}}});
        ds.addWay(Way{2, {}, {}, {}});
        Relation rel{10, {}, {}, {Tag{type, "multipolygon"}}};
        const auto addMember = [&rel](Id id, Type t, Role role) {
            Member m;
            m.id = id;
            m.setType(t);
            m.setRole(role);
            rel.members.push_back(m);
        };
        addMember(-1, Type::Way, outer);
        addMember(7, Type::Node, empty);
        // The relation lists its own id as a member, which is plain data for reader and writer.
        addMember(10, Type::Relation, outer);
        addMember(3, Type::Null, outer);
        ds.addRelation(std::move(rel));

        DataSet back;
        read(back, write(ds));
        // The last line of the dump is the relation, and the member without a type is cut out of
        // it before comparing.
        auto expected = dump(ds, false);
        expected.back().replace(QLatin1String(",03@outer"), QString()); // untyped members are not written
        QCOMPARE(dump(back, false), expected);
    }

    void testStringTableRing_data()
    {
        // The period is the distance after which a value comes back. Up to 15,000 a reference can
        // still reach it; with 15,001 it has left the reader's table, and the writer must write
        // the text again.
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("nodes");
        // the second round of values comes back just inside, at and beyond the reader's ring
        QTest::newRow("within ring") << 14'999 << 32'000;
        QTest::newRow("exactly the ring") << 15'000 << 32'000;
        QTest::newRow("beyond ring") << 15'001 << 32'000;
        QTest::newRow("many distinct") << 20'000 << 42'000;
    }
    void testStringTableRing()
    {
        QFETCH(int, period);
        QFETCH(int, nodes);
        DataSet ds;
        const auto ref = ds.makeTagKey("ref");
        // More than two rounds in every row, for example 32,000 against 2 * 15,001 = 30,002, so
        // the table wraps round as well.
        for (int i = 1; i <= nodes; ++i) {
            // Appended directly, which keeps the set sorted because the ids rise.
            ds.nodes.push_back(Node{i, Coordinate(0.0, 0.0), {Tag{ref, QByteArray::number(i % period)}}});
        }
        const auto data = write(ds);
        DataSet back;
        read(back, data);
        QCOMPARE(firstDifference(back, ds), QString());
    }

    void testPluginRegistered()
    {
        // The plugin is linked in statically, so it must be in this list without a file being
        // loaded; its class name in the metadata identifies it.
        const auto plugins = QPluginLoader::staticPlugins();
        const auto it = std::find_if(plugins.begin(), plugins.end(), [](const QStaticPlugin &p) {
            return p.metaData().value(QLatin1String("className")).toString() == QLatin1String("OSM_O5mIOPlugin");
        });
        // Must come before the iterator is used, since a missing plugin leaves it at the end.
        QVERIFY(it != plugins.end());
        const auto md = it->metaData();
        QCOMPARE(md.value(QLatin1String("IID")).toString(), QStringLiteral("org.pellan.gralic.IOPluginInterface/1.0"));
        QCOMPARE(md.value(QLatin1String("MetaData")).toObject().value(QLatin1String("fileExtensions")).toArray(),
                 QJsonArray({QStringLiteral(".o5m")}));
        QCOMPARE(md.value(QLatin1String("MetaData")).toObject().value(QLatin1String("mimetypes")).toArray(),
                 QJsonArray({QStringLiteral("application/vnd.openstreetmap.data+o5m")}));
        // Asking twice has to give the same object.
        QCOMPARE(it->instance(), it->instance());
    }

    void testReaderLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mimeType");
        QTest::addColumn<bool>("found");
        QTest::newRow("suffix") << QStringLiteral("/data/station.o5m") << false << true;
        // Suffixes are matched without regard to case, and the row after next shows that they
        // count at the end of the name only.
        QTest::newRow("upper case suffix") << QStringLiteral("/data/station.O5M") << false << true;
        QTest::newRow("other suffix") << QStringLiteral("/data/station.osm") << false << false;
        QTest::newRow("suffix not at end") << QStringLiteral("/data/station.o5m.gz") << false << false;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("mime o5m") << QStringLiteral("application/vnd.openstreetmap.data+o5m") << true << true;
        QTest::newRow("mime xml") << QStringLiteral("application/vnd.openstreetmap.data+xml") << true << false;
        // The two lookups are separate: a suffix given as a MIME type finds nothing.
        QTest::newRow("suffix is no mime type") << QStringLiteral(".o5m") << true << false;
    }
    void testReaderLookup()
    {
        QFETCH(QString, name);
        QFETCH(bool, mimeType);
        QFETCH(bool, found);
        DataSet ds;
        auto reader = mimeType ? IO::readerForMimeType(name, &ds) : IO::readerForFileName(name, &ds);
        auto writer = mimeType ? IO::writerForMimeType(name) : IO::writerForFileName(name);
        QCOMPARE(bool(reader), found);
        // Reader and writer come from the same registration, so they are found or missing
        // together.
        QCOMPARE(bool(writer), found);
        if (found) {
            // A lookup could also return a handler for another format; the cast makes sure of the
            // type.
            QVERIFY(dynamic_cast<O5mParser *>(reader.get()));
            QVERIFY(dynamic_cast<O5mWriter *>(writer.get()));
            // the reader fills the data set it was created for
            const auto data = file(node(42));
            reader->read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
            QVERIFY(ds.node(42));
        }
    }

    void testReadFromDevice()
    {
        const auto data = file(node(42, s(1) + s(2) + pair("a", "b")));
        QBuffer io;
        io.setData(data);
        io.open(QIODevice::ReadOnly);
        DataSet ds;
        O5mParser(&ds).read(&io);
        // Printed with latitude first, so the deltas 1 and 2 for longitude and latitude appear in
        // swapped order.
        QCOMPARE(dump(ds), QStringList({QStringLiteral("n42 900000002,1800000001 a=b")}));
    }

    void testMemoryMapIoDevice()
    {
        const uint8_t data[] = {1, 2, 3, 4};
        MemoryMapIoDevice dev(data, sizeof(data));
        QCOMPARE(dev.metaObject()->className(), "OSM::MemoryMapIoDevice");
        // The memory is read-only, so a mode that includes writing is refused and leaves the
        // device closed.
        QVERIFY(!dev.open(QIODevice::WriteOnly));
        QVERIFY(!dev.open(QIODevice::ReadWrite));
        QVERIFY(!dev.isOpen());
        QVERIFY(dev.open(QIODevice::ReadOnly));
        QVERIFY(!dev.isSequential());
        QCOMPARE(dev.size(), 4);
        char buf[10];
        // Asked for more than there is, the device returns the four bytes it has; a further read
        // gives 0 and no error.
        QCOMPARE(dev.read(buf, 10), 4);
        QCOMPARE(QByteArray(buf, 4), QByteArray("\x01\x02\x03\x04"));
        QCOMPARE(dev.read(buf, 10), 0);
        QVERIFY(dev.atEnd());
        // Seeking works after the end was reached, and later reads go on from there: two bytes,
        // then the last one.
        QVERIFY(dev.seek(1));
        QCOMPARE(dev.read(2), QByteArray("\x02\x03"));
        QCOMPARE(dev.readAll(), QByteArray("\x04"));
    }

    void testPeers_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto &f : dataFiles()) {
            QTest::newRow(qPrintable(f)) << f;
        }
    }
    // Reads a file, writes it again and has independent programs convert the original and the
    // copy. Both results must agree apart from the order of tags. One of the two programs is
    // enough to run.
    void testPeers()
    {
        QFETCH(QString, name);
        const auto osmium = QStandardPaths::findExecutable(QStringLiteral("osmium"));
        const auto osmconvert = QStandardPaths::findExecutable(QStringLiteral("osmconvert"));
        if (osmium.isEmpty() && osmconvert.isEmpty()) {
            QSKIP("neither osmium nor osmconvert installed");
        }
        const auto original = QStringLiteral(SHARED_DATA_DIR "/") + name;
        DataSet ds;
        read(ds, readFile(original));
        QTemporaryDir dir;
        const auto ours = dir.filePath(QStringLiteral("ours.o5m"));
        {
            // The inner scope closes the file, so that the data are on disk before another program
            // opens it.
            QFile f(ours);
            QVERIFY(f.open(QIODevice::WriteOnly));
            O5mWriter().write(ds, &f);
        }

        if (!osmium.isEmpty()) {
            // Author data are left out on both sides, because the copy does not have them.
            const QStringList args{QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("opl,add_metadata=false")};
            const auto expected = runPeer(osmium, args + QStringList{original});
            // runPeer returns nothing on failure, and two empty outputs would compare as equal;
            // the count rules that out.
            QVERIFY(expected.count('\n') > 1000);
            QCOMPARE(oplDifference(expected, runPeer(osmium, args + QStringList{ours})), QString());
        }
        if (!osmconvert.isEmpty()) {
            const QStringList args{QStringLiteral("--drop-version"), QStringLiteral("--out-osm")};
            const auto expected = runPeer(osmconvert, QStringList{original} + args);
            // The same guard for XML, counting nodes in place of lines.
            QVERIFY(expected.count("<node") > 1000);
            QCOMPARE(xmlDifference(expected, runPeer(osmconvert, QStringList{ours} + args)), QString());
        }
    }
};

// Creates a main() without a GUI application. The moc output has to be included here, since the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(O5mTest)
#include "tst_o5m.moc"
