// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <osm/datatypes.h>
#include <osm/element.h>
#include <osm/io.h>
#include <osm/o5mparser.h>
#include <osm/opl/oplreader.h>
#include <osm/opl/oplwriter.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstring>

using namespace OSM;

namespace {
// Runs the writer against an in-memory buffer, so tests can compare the exact bytes it emits, line
// ends included.
QByteArray write(const DataSet &ds)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OplWriter().write(ds, &buffer);
    return buffer.data();
}

/** Reads @p opl; returns the error string (empty on success). */
QString read(const QByteArray &opl, DataSet &ds)
{
    // The reader adds to what the data set already holds. testDecoding and testElementsOutOfOrder
    // rely on this by reading twice into one data set.
    OplReader reader(&ds);
    // The length is passed along rather than found from a terminator, so a NUL byte inside the
    // input reaches the parser. The "binary garbage" row depends on that.
    reader.read(reinterpret_cast<const uint8_t *>(opl.constData()), static_cast<std::size_t>(opl.size()));
    return reader.errorString();
}

/** A node with @p count distinct tag keys. */
QByteArray manyTags(std::size_t count)
{
    QByteArray opl = "n1 T";
    for (std::size_t i = 0; i < count; ++i) {
        // The comma goes before each key except the first, so a count of 2 gives "n1 Tk0=v,k1=v x1
        // y1".
        opl += (i ? ",k" : "k") + QByteArray::number(qulonglong(i)) + "=v";
    }
    return opl + " x1 y1\n";
}

// Reduces OPL text to the lines the writer would emit. Splitting text that ends in a newline
// leaves an empty last piece; the isEmpty() test drops it, so no extra newline is added at the
// end.
QByteArray withoutComments(const QByteArray &opl)
{
    QByteArray result;
    for (const auto &line : opl.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#')) {
            result += line + '\n';
        }
    }
    return result;
}

/** Tags by key name, so data sets with different key registries compare. */
std::vector<std::pair<std::string, QByteArray>> namedTags(const std::vector<Tag> &tags)
{
    std::vector<std::pair<std::string, QByteArray>> result;
    for (const auto &t : tags) {
        result.emplace_back(t.key.name(), t.value);
    }
    // The sort must be stable: tags with the same key keep their relative order, so a=2,a=1 and
    // a=1,a=2 still count as different.
    std::stable_sort(result.begin(), result.end(), [](const auto &a, const auto &b) {
        return a.first < b.first;
    });
    return result;
}

/** First difference between two data sets, or an empty string. */
QString compare(const DataSet &a, const DataSet &b)
{
    // Equal counts are checked first because the loops below use one index for both data sets and
    // would otherwise run past the end of b.
    if (a.nodes.size() != b.nodes.size() || a.ways.size() != b.ways.size() || a.relations.size() != b.relations.size()) {
        return QStringLiteral("element counts differ");
    }
    // Elements are paired by position, not looked up by id. Both data sets therefore have to be in
    // the same order; an id that is out of step is reported under the id from a.
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const auto &n = a.nodes[i];
        const auto &m = b.nodes[i];
        if (n.id != m.id || n.coordinate != m.coordinate || namedTags(n.tags) != namedTags(m.tags)) {
            return QStringLiteral("node %1").arg(n.id);
        }
    }
    for (std::size_t i = 0; i < a.ways.size(); ++i) {
        const auto &w = a.ways[i];
        const auto &v = b.ways[i];
        if (w.id != v.id || w.nodes != v.nodes || w.bbox != v.bbox || namedTags(w.tags) != namedTags(v.tags)) {
            return QStringLiteral("way %1").arg(w.id);
        }
    }
    for (std::size_t i = 0; i < a.relations.size(); ++i) {
        const auto &r = a.relations[i];
        const auto &s = b.relations[i];
        // The member counts are compared here so that the inner loop can index s.members with j.
        if (r.id != s.id || r.bbox != s.bbox || r.members.size() != s.members.size() || namedTags(r.tags) != namedTags(s.tags)) {
            return QStringLiteral("relation %1").arg(r.id);
        }
        for (std::size_t j = 0; j < r.members.size(); ++j) {
            const auto &x = r.members[j];
            const auto &y = s.members[j];
            // Roles are compared by their text, since each data set hands out its own role keys.
            if (x.id != y.id || x.type() != y.type() || std::strcmp(x.role().name(), y.role().name()) != 0) {
                return QStringLiteral("relation %1 member %2").arg(r.id).arg(j);
            }
        }
    }
    return {};
}

// Returns bare file names, sorted by name so the test rows come in a fixed order. The caller has
// to put the directory in front.
QStringList sharedDataFiles()
{
    return QDir(QStringLiteral(SHARED_DATA_DIR)).entryList({QStringLiteral("*.o5m")}, QDir::Files, QDir::Name);
}
}

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds its own data sets, so none depends on another having
// run.
class OplTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Reading a line and writing it again gives osmium's canonical spelling of it.
    void testReadWrite_data()
    {
        // Column names and types must match the QFETCH calls in testReadWrite(), and each row must
        // stream its values in this order.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("node") << QByteArray("n1 Tname=A x8.5 y47.25") << QByteArray("n1 Tname=A x8.5 y47.25\n");
        QTest::newRow("metadata ignored") << QByteArray("n17 v3 dV c95426848 t2020-12-07T14:05:42Z i11848507 uDer%20%Sebi T x13.7234543 y51.0250169")
                                          << QByteArray("n17 T x13.7234543 y51.0250169\n");
        QTest::newRow("tags sorted by name") << QByteArray("n1 Tz=1,a=2,m=3 x0 y0") << QByteArray("n1 Ta=2,m=3,z=1 x0 y0\n");
        // Whatever the order and spacing of the input, the writer puts tags first, then x, then y.
        // The longitude is a single step of the seventh decimal, the finest the output shows, and
        // must keep its sign.
        QTest::newRow("fields in any order, extra spaces")
            << QByteArray("n-4  y-33.9\tx-0.0000001   Tk=v") << QByteArray("n-4 Tk=v x-0.0000001 y-33.9\n");
        // A field letter with nothing after it means the same as a missing field, so this row and
        // the next give the same line.
        QTest::newRow("no location") << QByteArray("n1 T x y") << QByteArray("n1 T x y\n");
        QTest::newRow("no fields at all") << QByteArray("n1") << QByteArray("n1 T x y\n");
        // The limits themselves are valid. testBadInput_data() has the values just beyond them.
        QTest::newRow("extremes") << QByteArray("n1 x-180 y-90\nn2 x180 y90") << QByteArray("n1 T x-180 y-90\nn2 T x180 y90\n");
        QTest::newRow("trailing zeros") << QByteArray("n1 x8.5400000 y047.0") << QByteArray("n1 T x8.54 y47\n");
        // The eighth decimal decides: 1.12345675 has a 5 there and goes up to 1.1234568, while
        // 1.123456749 has a 4 and goes down to 1.1234567, whatever digit follows.
        QTest::newRow("more than 7 decimals rounded") << QByteArray("n1 x1.12345675 y1.123456749") << QByteArray("n1 T x1.1234568 y1.1234567\n");
        QTest::newRow("way") << QByteArray("w5 Tbuilding=yes Nn1,n2,n3,n1") << QByteArray("w5 Tbuilding=yes Nn1,n2,n3,n1\n");
        // A location may follow each node id directly. It has to be parsed to find the end of the
        // reference, but only the id is kept.
        QTest::newRow("way node locations ignored") << QByteArray("w5 Nn1x8.5y47,n2x8.6y47.1") << QByteArray("w5 T Nn1,n2\n");
        QTest::newRow("empty way") << QByteArray("w6 T N") << QByteArray("w6 T N\n");
        QTest::newRow("relation") << QByteArray("r7 Ttype=multipolygon Mw1@outer,w2@inner,n3@,r7@sub%20%area")
                                  << QByteArray("r7 Ttype=multipolygon Mw1@outer,w2@inner,n3@,r7@sub%20%area\n");
        QTest::newRow("empty relation") << QByteArray("r8 T M") << QByteArray("r8 T M\n");
        // The output groups nodes, ways and relations in that order and sorts each group by signed
        // id, so -1 comes before 3.
        QTest::newRow("output order") << QByteArray("r1 M\nw2 N\nn3\nw1 N\nn-1") << QByteArray("n-1 T x y\nn3 T x y\nw1 T N\nw2 T N\nr1 T M\n");
        // A line holding only spaces and a carriage return counts as blank, and the carriage
        // return after y2 must not become part of the coordinate.
        QTest::newRow("comments, blank lines, CRLF") << QByteArray("# a comment\n\n  \r\nn1 Ta=b x1 y2\r\n\n") << QByteArray("n1 Ta=b x1 y2\n");
        QTest::newRow("changesets skipped") << QByteArray("c12 k3 s2020-01-01T00:00:00Z\nn1") << QByteArray("n1 T x y\n");
        // Only dD drops an object; dV marks it as visible, and the mark itself is not written
        // back.
        QTest::newRow("deleted objects skipped") << QByteArray("n1 v2 dD\nn2 v1 dV") << QByteArray("n2 T x y\n");
        QTest::newRow("duplicate id keeps the first") << QByteArray("n1 Ta=1\nn1 Ta=2") << QByteArray("n1 Ta=1 x y\n");
        // The first tag has both an empty key and an empty value. It is still a tag, and the empty
        // name sorts before "a".
        QTest::newRow("empty key and value") << QByteArray("n1 T=,a=") << QByteArray("n1 T=,a= x y\n");
        QTest::newRow("repeated key stays in order") << QByteArray("n1 Ta=2,a=1") << QByteArray("n1 Ta=2,a=1 x y\n");
        // separators and the escape character are escaped; most of Latin, Greek, Cyrillic is not
        QTest::newRow("escapes") << QByteArray("n1 Ta%20%b=x%2c%y%3d%z%40%w%25%q%09%t%ad%%5FF%%600%%1F600%,c=<>&\"'")
                                 << QByteArray("n1 Ta%20%b=x%2c%y%3d%z%40%w%25%q%09%t%ad%\xd7\xbf%0600%%1f600%,c=<>&\"' x y\n");
        QTest::newRow("plain UTF-8 passed through")
            << QByteArray("n1 Tname=Z\xc3\xbcrich%20%\xd0\x96") << QByteArray("n1 Tname=Z\xc3\xbcrich%20%\xd0\x96 x y\n");
        // %61% is "a" and %41% is "A". Escapes that were not needed are decoded on reading and do
        // not come back on writing.
        QTest::newRow("escaped plain characters") << QByteArray("n1 Tn%61%me=%41%") << QByteArray("n1 Tname=A x y\n");
    }
    void testReadWrite()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        DataSet ds;
        QCOMPARE(read(input, ds), QString());
        // Escapes are also brought into one form: in the "escapes" row %600% is padded to %0600%,
        // %1F600% becomes lower case, and %5FF% comes back as the plain UTF-8 bytes d7 bf.
        QCOMPARE(write(ds), output);
    }

    void testDecoding()
    {
        DataSet ds;
        // The text is split at separators before escapes are decoded, so %3d% puts a literal "="
        // into the key "k=" instead of ending it. %e9% becomes the two bytes c3 a9, and %1f600%
        // becomes four bytes.
        QCOMPARE(read("n1 Tname=Caf%e9%%20%%1f600%,k%3d%=v", ds), QString());
        const Element e(ds.node(1));
        QCOMPARE(e.tagValue("name"), QByteArray("Caf\xc3\xa9 \xf0\x9f\x98\x80"));
        QCOMPARE(e.tagValue("k="), QByteArray("v"));
        // The input names its keys in another order than the alphabet; the stored tags must be in
        // the order given by Tag's own comparison.
        QVERIFY(std::is_sorted(e.tagsBegin(), e.tagsEnd()));
        // Without x and y the node keeps a default-constructed coordinate.
        QCOMPARE(ds.node(1)->coordinate, Coordinate());

        // Way 9 is not in the data set. A member is stored as type, id and role, and reading does
        // not need the object it points to.
        QCOMPARE(read("n2 x8.5401300 y-47.3782100\nr3 Mw9@outer,n2@", ds), QString());
        // Coordinates are unsigned fixed-point numbers in steps of 1e-7 degrees, latitude first,
        // shifted by 90 and 180 degrees. Here -47.37821 becomes 426217900 and 8.54013 becomes
        // 1885401300.
        QCOMPARE(ds.node(2)->coordinate, Coordinate(uint32_t(900'000'000 - 473'782'100), uint32_t(1'800'000'000 + 85'401'300)));
        const auto &members = ds.relation(3)->members;
        QCOMPARE(members.size(), 2u);
        QCOMPARE(members[0].type(), Type::Way);
        QCOMPARE(members[0].id, 9);
        QCOMPARE(members[0].role(), ds.role("outer"));
        QCOMPARE(members[1].type(), Type::Node);
        QCOMPARE(members[1].role().name(), "");
        // no bounding boxes: callers compute them when they need them
        QVERIFY(!ds.relations[0].bbox.isValid());
    }

    void testBadInput_data()
    {
        // The nodesKept column is the number of nodes from the lines before the bad one; the
        // object on the bad line itself is not kept.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("nodesKept");
        QTest::newRow("unknown type") << QByteArray("n1\nx5") << QStringLiteral("OPL line 2: unknown object type 'x'") << 1;
        QTest::newRow("no id") << QByteArray("n T") << QStringLiteral("OPL line 1: bad object id") << 0;
        QTest::newRow("id with junk") << QByteArray("n12a") << QStringLiteral("OPL line 1: bad object id") << 0;
        // Twenty nines do not fit into 64 bits, so the number must be refused rather than wrapped
        // to some other id.
        QTest::newRow("id overflow") << QByteArray("n99999999999999999999") << QStringLiteral("OPL line 1: bad object id") << 0;
        QTest::newRow("unknown field") << QByteArray("n1\nn2\n\nn3 Q5") << QStringLiteral("OPL line 4: unknown field 'Q'") << 2;
        QTest::newRow("tag without =") << QByteArray("n1 Tname") << QStringLiteral("OPL line 1: tag without '=' in field 'T'") << 0;
        // The closing percent sign is missing, which is reported differently from an escape that
        // is closed but has invalid content, as in the next rows.
        QTest::newRow("unterminated escape") << QByteArray("n1 Tname=a%20") << QStringLiteral("OPL line 1: unterminated escape sequence in field 'T'")
                                             << 0;
        QTest::newRow("bad escape") << QByteArray("n1 Tname=a%zz%") << QStringLiteral("OPL line 1: bad escape sequence in field 'T'") << 0;
        QTest::newRow("empty escape") << QByteArray("n1 Tname=a%%") << QStringLiteral("OPL line 1: bad escape sequence in field 'T'") << 0;
        QTest::newRow("NUL escape") << QByteArray("n1 Tna%0%me=a") << QStringLiteral("OPL line 1: bad escape sequence in field 'T'") << 0;
        // Hex 110000 is one past the last Unicode code point, 10ffff.
        QTest::newRow("escape beyond Unicode") << QByteArray("n1 Ta=%110000%") << QStringLiteral("OPL line 1: bad escape sequence in field 'T'") << 0;
        QTest::newRow("surrogate escape") << QByteArray("n1 Ta=%dfff%") << QStringLiteral("OPL line 1: bad escape sequence in field 'T'") << 0;
        // The value is just 41, the letter A, so it is the number of digits that gets this escape
        // refused.
        QTest::newRow("overlong escape") << QByteArray("n1 Ta=%0000000041%") << QStringLiteral("OPL line 1: bad escape sequence in field 'T'") << 0;
        QTest::newRow("bad coordinate") << QByteArray("n1 x8,5 y47") << QStringLiteral("OPL line 1: bad coordinate in field 'x'") << 0;
        QTest::newRow("coordinate with letters") << QByteArray("n1 xabc") << QStringLiteral("OPL line 1: bad coordinate in field 'x'") << 0;
        // One step of the seventh decimal above the limit, so a check made after coarser rounding
        // would miss it.
        QTest::newRow("latitude out of range") << QByteArray("n1 x0 y90.0000001") << QStringLiteral("OPL line 1: bad coordinate in field 'y'") << 0;
        QTest::newRow("longitude out of range") << QByteArray("n1 x-181 y0") << QStringLiteral("OPL line 1: bad coordinate in field 'x'") << 0;
        QTest::newRow("huge coordinate") << QByteArray("n1 x99999999999999999999999") << QStringLiteral("OPL line 1: bad coordinate in field 'x'")
                                         << 0;
        // The next three rows cover fields that are valid in OPL but belong to another type of
        // object.
        QTest::newRow("location on a way") << QByteArray("w1 x5") << QStringLiteral("OPL line 1: field 'x' on a way or relation") << 0;
        QTest::newRow("nodes on a relation") << QByteArray("r1 Nn1") << QStringLiteral("OPL line 1: node list on a node or relation") << 0;
        QTest::newRow("members on a node") << QByteArray("n1 Mn1@") << QStringLiteral("OPL line 1: member list on a node or way") << 0;
        QTest::newRow("bad node reference") << QByteArray("w1 Nn1,,n2") << QStringLiteral("OPL line 1: bad node reference in field 'N'") << 0;
        QTest::newRow("bad member type") << QByteArray("r1 Mx1@a") << QStringLiteral("OPL line 1: bad member type in field 'M'") << 0;
        QTest::newRow("member without role") << QByteArray("r1 Mn1") << QStringLiteral("OPL line 1: member without '@' in field 'M'") << 0;
        QTest::newRow("member without id") << QByteArray("r1 Mn@a") << QStringLiteral("OPL line 1: bad member id in field 'M'") << 0;
        // One tag above the limit; testTagBound() checks that exactly the limit is accepted.
        QTest::newRow("too many tags") << manyTags(MaxTagsPerElement + 1) << QStringLiteral("OPL line 1: more than 65536 tags in field 'T'") << 0;
        QTest::newRow("far too many tags") << manyTags(200'000) << QStringLiteral("OPL line 1: more than 65536 tags in field 'T'") << 0;
        // The explicit length of 6 is needed because the literal contains a NUL, at which the
        // constructor would otherwise stop. The expected text ends at the quote, before the
        // unprintable character.
        QTest::newRow("binary garbage") << QByteArray("n1\n\x00\xff\x01", 6) << QStringLiteral("OPL line 2: unknown object type '") << 1;
    }
    void testBadInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        QFETCH(int, nodesKept);
        DataSet ds;
        // Must be set up before reading. Qt Test fails the test if the expected warning does not
        // appear, so this also checks that each error is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OPL line")));
        const auto message = read(input, ds);
        // Only the start is compared, since some rows leave out the end of the message. The full
        // message is printed on failure.
        QVERIFY2(message.startsWith(error), qPrintable(message));
        QCOMPARE(ds.nodes.size(), std::size_t(nodesKept));
        QVERIFY(ds.ways.empty() && ds.relations.empty());
    }

    void testTagBound()
    {
        DataSet ds;
        // Exactly at the limit reading must succeed with no tag dropped. The keys are all
        // distinct, so the count of stored tags can be compared directly.
        QCOMPARE(read(manyTags(MaxTagsPerElement), ds), QString());
        QCOMPARE(ds.nodes.size(), 1u);
        QCOMPARE(ds.nodes[0].tags.size(), MaxTagsPerElement);
    }

    void testWriterEscapesInvalidUtf8()
    {
        DataSet ds;
        const auto key = ds.makeTagKey("k");
        // a lone continuation byte, a truncated sequence, an overlong form and an encoded surrogate
        ds.addNode(Node{1,
                        {},
                        {Tag{key,
                             QByteArray("a\x80"
                                        "b\xc3")}}});
        ds.addNode(Node{2, {}, {Tag{key, QByteArray("\xc0\xaf\xed\xa0\x80")}}});
        // Each byte that is not part of valid UTF-8 is escaped on its own as two hex digits.
        // Neighbouring escapes each keep both percent signs, so c0 af becomes %c0%%af%.
        const auto opl = write(ds);
        QCOMPARE(opl, QByteArray("n1 Tk=a%80%b%c3% x y\nn2 Tk=%c0%%af%%ed%%a0%%80% x y\n"));
        DataSet again;
        QCOMPARE(read(opl, again), QString()); // readable, as Latin-1 code points
        // The round trip does not restore the original bytes: 80 comes back as code point U+0080,
        // which is c2 80 in UTF-8, and c3 as c3 83. The literal is split because "\x80b" would be
        // read as one longer hex escape.
        QCOMPARE(Element(again.node(1)).tagValue("k"),
                 QByteArray("a\xc2\x80"
                            "b\xc3\x83"));
    }

    void testWriterSkipsUntypedMembers()
    {
        DataSet ds;
        Member untyped;
        untyped.id = 5;
        untyped.setRole(ds.makeRole("x"));
        // The copy shares id and role with the untyped member, so the type is the only reason for
        // one to be written and the other not.
        Member typed = untyped;
        typed.setType(Type::Node);
        // The untyped member comes first, so skipping it must not leave a comma in front of the
        // one that follows.
        ds.addRelation(Relation{1, {}, {untyped, typed}, {}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("member without type")));
        QCOMPARE(write(ds), QByteArray("r1 T Mn5@x\n"));
    }

    void testWriteFailure()
    {
        DataSet ds;
        // At 11 bytes or more per line this makes over 200 kB of text, so that the output takes
        // more than one block.
        for (Id id = 1; id <= 20'000; ++id) {
            ds.addNode(Node{id, Coordinate(1.0, 1.0), {}});
        }
        QBuffer readOnly;
        readOnly.open(QIODevice::ReadOnly);
        // one warning, not one per block of output
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to write OPL data")));
        // This second warning comes from QIODevice itself, which refuses the write before
        // OplWriter reports the failure.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QIODevice::write.*ReadOnly")));
        OplWriter().write(ds, &readOnly);
        QVERIFY(readOnly.data().isEmpty());
    }

    void testMergeBuffer()
    {
        DataSet ds;
        DataSetMergeBuffer buffer;
        OplReader reader(&ds);
        // Has to be set before read(), which is why the read() helper is not used here.
        reader.setMergeBuffer(&buffer);
        const QByteArray opl("n2\nn1\nn2\nw1 Nn1,n2\nr1 Mw1@");
        reader.read(reinterpret_cast<const uint8_t *>(opl.constData()), static_cast<std::size_t>(opl.size()));
        QVERIFY(!reader.hasError());
        QVERIFY(ds.nodes.empty());
        // The buffer takes objects as they come, in input order and with the repeated node 2.
        // Sorting and dropping duplicates is not done at this stage.
        QCOMPARE(buffer.nodes.size(), 3u);
        QCOMPARE(buffer.nodes[0].id, 2);
        QCOMPARE(buffer.ways.size(), 1u);
        QCOMPARE(buffer.relations.size(), 1u);
        QCOMPARE(buffer.relations[0].members[0].role(), ds.role("")); // keys live in the data set
    }

    // Out of id order (JOSM numbers new objects -1, -2, ...), with the first of equal ids kept,
    // also against what the data set held before.
    void testElementsOutOfOrder()
    {
        DataSet ds;
        QCOMPARE(read("n5 Tv=old\nw9", ds), QString());
        // Nodes 5 and 9's way already exist from the first read, while -2 and relation 2 are
        // repeated within this input, so both kinds of duplicate are covered.
        QCOMPARE(read("n-1\nn-2 Tv=first\nn7\nn-2 Tv=second\nn5 Tv=new\nn6\nw3\nw9 Tv=new\nw-4\nr2\nr1\nr2 Tv=second", ds), QString());
        const auto ids = [](const auto &elements) {
            std::vector<Id> result;
            for (const auto &e : elements) {
                result.push_back(e.id);
            }
            return result;
        };
        // The extra parentheses keep the macro from taking the commas in the braces as separate
        // arguments.
        QCOMPARE(ids(ds.nodes), (std::vector<Id>{-2, -1, 5, 6, 7}));
        QCOMPARE(ids(ds.ways), (std::vector<Id>{-4, 3, 9}));
        QCOMPARE(ids(ds.relations), (std::vector<Id>{1, 2}));
        QCOMPARE(ds.node(-2)->tags.front().value, QByteArray("first"));
        QCOMPARE(ds.node(5)->tags.front().value, QByteArray("old"));
        // The first way 9 and the first relation 2 had no tags, so empty tags here show that the
        // later, tagged versions were dropped.
        QVERIFY(ds.way(9)->tags.empty());
        QVERIFY(ds.relation(2)->tags.empty());
    }

    void testPluginRegistry()
    {
        DataSet ds;
        // The file name suffix has to match regardless of case.
        for (const auto name : {u"/data/station.opl", u"/data/STATION.OPL"}) {
            auto reader = IO::readerForFileName(name, &ds);
            QVERIFY(dynamic_cast<OplReader *>(reader.get()));
        }
        // The temporary smart pointer lives until the end of the full expression, so the raw
        // pointer is still valid during the cast. A null result would fail the check too.
        QVERIFY(dynamic_cast<OplReader *>(IO::readerForMimeType(u"application/x-osm-opl", &ds).get()));
        QVERIFY(dynamic_cast<OplWriter *>(IO::writerForFileName(u"out.opl").get()));
        QVERIFY(dynamic_cast<OplWriter *>(IO::writerForMimeType(u"application/x-osm-opl").get()));
        // Only the last suffix counts, so ".opl" in the middle of a name must not select a reader.
        QVERIFY(!IO::readerForFileName(u"/data/station.opl.txt", &ds));
        // the o5m plug-in is still found next to this one
        QVERIFY(dynamic_cast<O5mParser *>(IO::readerForFileName(u"x.o5m", &ds).get()));
    }

    void testSampleStationRoundTrip()
    {
        QFile file(QStringLiteral(PROJECT_SOURCE_DIR "/data/sample-station.opl"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto opl = file.readAll();
        DataSet ds;
        QCOMPARE(read(opl, ds), QString());
        // Minimum sizes keep the comparison below from passing on an empty or cut-off file, which
        // would also round-trip.
        QVERIFY(ds.nodes.size() > 50 && ds.ways.size() > 20 && ds.relations.size() >= 2);
        // the file is written in canonical form, so writing it again gives the same text
        QCOMPARE(write(ds), withoutComments(opl));
    }

    // osmium's OPL of each real extract reads into the same data set as the o5m file itself.
    void testReadsOsmiumOutput_data()
    {
        QTest::addColumn<QString>("fileName");
        for (const auto &f : sharedDataFiles()) {
            // Each file becomes a row named after it, so a failure shows which extract is
            // affected.
            QTest::newRow(qPrintable(f)) << QStringLiteral(SHARED_DATA_DIR "/") + f;
        }
    }
    void testReadsOsmiumOutput()
    {
        QFETCH(QString, fileName);
        const auto osmium = QStandardPaths::findExecutable(QStringLiteral("osmium"));
        // The comparison needs the external tool, so without it the test is skipped rather than
        // failed.
        if (osmium.isEmpty()) {
            QSKIP("osmium is not installed");
        }
        QProcess process;
        process.start(osmium, {QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("opl"), fileName});
        // Allows two minutes instead of QProcess's default of 30 seconds, as converting a large
        // extract can take a while. It also returns false if the process could not be started.
        QVERIFY(process.waitForFinished(120'000));
        QCOMPARE(process.exitCode(), 0);
        const auto opl = process.readAllStandardOutput();

        DataSet fromOpl;
        QCOMPARE(read(opl, fromOpl), QString());

        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        DataSet fromO5m;
        O5mParser parser(&fromO5m);
        parser.read(&file);
        QVERIFY(!parser.hasError());
        // Two empty data sets would compare as equal, so the o5m side must have content for the
        // result to mean anything.
        QVERIFY(!fromO5m.nodes.empty());
        // Comparing with an empty string, rather than checking a bool, puts the first differing
        // element into the failure output.
        QCOMPARE(compare(fromOpl, fromO5m), QString());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(OplTest)
#include "tst_opl.moc"
