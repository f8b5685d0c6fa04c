// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"

#include <osm/datatypes.h>
#include <osm/element.h>
#include <osm/io.h>
#include <osm/o5mparser.h>
#include <osm/xml/osmxml.h>
#include <osm/xml/osmxmlreader.h>
#include <osm/xml/osmxmlwriter.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace OSM;

namespace {
using TestData::member;

// The directory macro is a string literal joined to the slash at compile time, so the name has to
// be relative to that directory.
QString dataFile(const QString &name)
{
    return QStringLiteral(SHARED_DATA_DIR "/") + name;
}

// Gives false only if the file cannot be opened. Parse problems are not reported, so a caller that
// needs data also has to look at what arrived in the data set.
bool readO5m(const QString &fileName, DataSet &dataSet)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const auto data = file.readAll();
    O5mParser parser(&dataSet);
    // The parser gets a bare pointer and a length, so the byte array has to stay alive for the
    // whole call.
    parser.read(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
    return true;
}

// Returns the reader's error text, where an empty string means success. After a failure the data
// set still holds the elements completed before it, which testDamage() relies on.
QString readXml(const QByteArray &xml, DataSet &dataSet)
{
    QBuffer buffer;
    // The data has to be set before opening, since QBuffer ignores setData() while it is open.
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    OsmXmlReader reader(&dataSet);
    reader.read(&buffer);
    return reader.errorString();
}

// Blocks until the tool ends, for two minutes at most. An empty array stands for every failure, so
// callers check for it before using the output.
QByteArray runOsmium(const QStringList &args)
{
    QProcess proc;
    proc.start(QStringLiteral("osmium"), args);
    // The wait comes first because the exit code means nothing until the process has ended. It
    // also gives false if the program could not be started.
    if (!proc.waitForFinished(120'000) || proc.exitCode() != 0) {
        qWarning() << "osmium failed:" << args << proc.readAllStandardError();
        return {};
    }
    return proc.readAllStandardOutput();
}

// Joins the tags as sorted key=value text, so two elements compare equal whatever order their tags
// are stored in. For example, name=A followed by amenity=cafe becomes "amenity=cafe|name=A".
QString tagsText(const std::vector<Tag> &tags)
{
    QStringList out;
    for (const auto &tag : tags) {
        out.push_back(QString::fromUtf8(tag.key.name()) + u'=' + QString::fromUtf8(tag.value));
    }
    out.sort();
    return out.join(u'|');
}

// Joins the members as type:id:role. Unlike tagsText() it does not sort, because the order of
// members is part of a relation. An empty role leaves nothing after the second colon, as in
// "1:1:".
QString membersText(const std::vector<Member> &members)
{
    QStringList out;
    for (const auto &member : members) {
        out.push_back(QStringLiteral("%1:%2:%3").arg(int(member.type())).arg(member.id).arg(QString::fromUtf8(member.role().name())));
    }
    return out.join(u'|');
}

/** First difference of two data sets, compared by names rather than key identity; empty when equal. */
QString difference(const DataSet &a, const DataSet &b)
{
    // Sizes are compared first because the loops below use the indexes of one data set to access
    // the other.
    if (a.nodes.size() != b.nodes.size() || a.ways.size() != b.ways.size() || a.relations.size() != b.relations.size()) {
        return QStringLiteral("counts %1/%2/%3 vs %4/%5/%6")
            .arg(a.nodes.size())
            .arg(a.ways.size())
            .arg(a.relations.size())
            .arg(b.nodes.size())
            .arg(b.ways.size())
            .arg(b.relations.size());
    }
    // Elements are paired by position rather than looked up by id, so both data sets need the same
    // element order to be equal.
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const auto &n = a.nodes[i];
        const auto &m = b.nodes[i];
        if (n.id != m.id || !(n.coordinate == m.coordinate) || tagsText(n.tags) != tagsText(m.tags)) {
            return QStringLiteral("node %1 (%2,%3) %4 vs node %5 (%6,%7) %8")
                .arg(n.id)
                .arg(n.coordinate.latitude)
                .arg(n.coordinate.longitude)
                .arg(tagsText(n.tags))
                .arg(m.id)
                .arg(m.coordinate.latitude)
                .arg(m.coordinate.longitude)
                .arg(tagsText(m.tags));
        }
    }
    for (std::size_t i = 0; i < a.ways.size(); ++i) {
        const auto &w = a.ways[i];
        const auto &v = b.ways[i];
        // The node lists are compared as sequences, so the same ids in another order count as a
        // difference. Bounding boxes count too, which is why testWriteRoundTrip() clears them
        // beforehand.
        if (w.id != v.id || w.nodes != v.nodes || !(w.bbox == v.bbox) || tagsText(w.tags) != tagsText(v.tags)) {
            return QStringLiteral("way %1 vs way %2").arg(w.id).arg(v.id);
        }
    }
    for (std::size_t i = 0; i < a.relations.size(); ++i) {
        const auto &r = a.relations[i];
        const auto &s = b.relations[i];
        if (r.id != s.id || membersText(r.members) != membersText(s.members) || !(r.bbox == s.bbox) || tagsText(r.tags) != tagsText(s.tags)) {
            return QStringLiteral("relation %1 %2 vs relation %3 %4").arg(r.id).arg(membersText(r.members)).arg(s.id).arg(membersText(s.members));
        }
    }
    return {};
}

/** OPL lines with the tags in alphabetical order, since tag order is not kept. */
QList<QByteArray> normalizedOpl(const QByteArray &opl)
{
    // OPL has one element per line with fields separated by spaces, and the tag field starts with
    // T. Plain splitting works because OPL escapes spaces and commas inside values. For example,
    // "Tname=A,amenity=cafe" becomes "Tamenity=cafe,name=A".
    auto lines = opl.split('\n');
    for (auto &line : lines) {
        auto fields = line.split(' ');
        for (auto &field : fields) {
            if (field.startsWith('T')) {
                auto tags = field.mid(1).split(',');
                std::sort(tags.begin(), tags.end());
                field = 'T' + tags.join(',');
            }
        }
        line = fields.join(' ');
    }
    return lines;
}

/** The writer's output, or the error it gave. */
QByteArray writeXml(const DataSet &dataSet, QString *error = nullptr)
{
    // The buffer writes straight into this array without owning it, so the array has to be
    // declared first. What was written before an error is returned as well, and testWriteEscapes()
    // examines it.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    OsmXmlWriter writer;
    writer.write(dataSet, &buffer);
    if (error) {
        *error = writer.errorMessage();
    }
    return data;
}

// Checks the stored order by the tags' own comparison. The text comparison in difference() cannot
// show this, since it sorts a copy first.
bool tagsSorted(const DataSet &dataSet)
{
    // A generic lambda, since nodes, ways and relations are different types that share only the
    // tags field used here. Elements with no tags or a single one pass.
    const auto sorted = [](const auto &elements) {
        return std::all_of(elements.begin(), elements.end(), [](const auto &e) {
            return std::is_sorted(e.tags.begin(), e.tags.end());
        });
    };
    return sorted(dataSet.nodes) && sorted(dataSet.ways) && sorted(dataSet.relations);
}
}

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table of rows
// for the slot of the same name, which then runs once for each row.
class OsmXmlTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testPluginLookup()
    {
        DataSet dataSet;
        // The returned owner is a temporary that is gone after the statement, so only the dynamic
        // type of the reader is examined. The next line shows that the suffix is matched without
        // regard to case.
        QVERIFY(dynamic_cast<OsmXmlReader *>(IO::readerForFileName(u"/data/station.osm", &dataSet).get()));
        QVERIFY(dynamic_cast<OsmXmlReader *>(IO::readerForFileName(u"/data/station.OSM", &dataSet).get()));
        QVERIFY(dynamic_cast<OsmXmlReader *>(IO::readerForMimeType(u"application/vnd.openstreetmap.data+xml", &dataSet).get()));
        QVERIFY(dynamic_cast<OsmXmlWriter *>(IO::writerForFileName(u"out.osm").get()));
        // the o5m plug-in is still found next to this one
        QVERIFY(dynamic_cast<O5mParser *>(IO::readerForFileName(u"/data/station.o5m", &dataSet).get()));
        // The name contains ".osm" but ends in another suffix, so a lookup that searched for the
        // text anywhere in the name would fail here.
        QVERIFY(!IO::readerForFileName(u"/data/station.osm.pbf", &dataSet));
    }

    // osmium's XML of every real extract reads into the same data set as our o5m reader gives
    void testRealData_data()
    {
        // The source file goes through osmium to become XML, while the reference file is read
        // directly by the o5m parser.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reference");
        // Each place gives two rows with the same reference: one from the plain file and one from
        // the file with metadata.
        for (const char *place : {"dresden-apb", "berlin-hbf-indoor", "darmstadt-hbf", "zuerich-hb", "andorra"}) {
            const auto plain = QString::fromLatin1(place) + QLatin1String(".o5m");
            QTest::newRow(place) << plain << plain;
            // metadata attributes are ignored (the o5m reader drops such elements, so compare to the plain file)
            QTest::newRow(qPrintable(QString::fromLatin1(place) + QLatin1String("-with-metadata")))
                << QString::fromLatin1(place) + QLatin1String("-with-metadata.o5m") << plain;
        }
    }
    void testRealData()
    {
        QFETCH(QString, source);
        QFETCH(QString, reference);
        const auto xml = runOsmium({QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("osm"), dataFile(source)});
        // An empty result means that osmium failed, which would otherwise show up later as a
        // confusing parse error.
        QVERIFY(!xml.isEmpty());

        DataSet fromXml;
        QCOMPARE(readXml(xml, fromXml), QString());
        DataSet fromO5m;
        QVERIFY(readO5m(dataFile(reference), fromO5m));
        // Two empty data sets would compare equal, so this makes sure that the comparison below
        // has something to compare.
        QVERIFY(!fromO5m.nodes.empty());
        QCOMPARE(difference(fromXml, fromO5m), QString());
        QVERIFY(tagsSorted(fromXml));
    }

    // what the writer produces reads back unchanged here, and osmium sees the same elements in it
    void testWriteRoundTrip()
    {
        DataSet original;
        QVERIFY(readO5m(dataFile(QStringLiteral("zuerich-hb.o5m")), original));
        // Boxes do not survive the round trip, and difference() compares them, so a box left in
        // the original would be reported as a mismatch.
        for (auto &way : original.ways) {
            way.bbox = {}; // not written
        }
        for (auto &relation : original.relations) {
            relation.bbox = {};
        }

        // The directory is deleted together with this object, so it has to live until osmium has
        // read the file further down.
        QTemporaryDir dir;
        const auto fileName = dir.filePath(QStringLiteral("zuerich.osm"));
        // The writer is looked up by file name rather than created directly, so the test covers
        // the plug-in path as well. The suffix also tells osmium later which format to read.
        auto writer = IO::writerForFileName(fileName);
        QVERIFY(writer);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        writer->write(original, &file);
        // Closing flushes what is still buffered. Without it the read below and osmium could see a
        // shortened file.
        file.close();

        QVERIFY(file.open(QIODevice::ReadOnly));
        DataSet again;
        QCOMPARE(readXml(file.readAll(), again), QString());
        QCOMPARE(difference(again, original), QString());

        // Both files are turned into the same line format by the same tool, so a mistake shared by
        // our writer and our reader would still show up as a difference.
        const auto ours = runOsmium({QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("opl"), fileName});
        const auto peer = runOsmium({QStringLiteral("cat"), QStringLiteral("-f"), QStringLiteral("opl"), dataFile(QStringLiteral("zuerich-hb.o5m"))});
        QVERIFY(!ours.isEmpty());
        const auto ourLines = normalizedOpl(ours);
        const auto peerLines = normalizedOpl(peer);
        // The sizes have to match before the loop, which indexes both lists with the same counter.
        QCOMPARE(ourLines.size(), peerLines.size());
        for (qsizetype i = 0; i < ourLines.size(); ++i) {
            QCOMPARE(ourLines[i], peerLines[i]);
        }
    }

    // One small document covers the special cases of reading: nodes out of order, a missing
    // position, extra attributes, escaped text, both ways to give a bounding box, and a member
    // that refers to a relation not in the document.
    void testElements()
    {
        DataSet dataSet;
        const auto error = readXml(R"(<?xml version="1.0"?>
<osm version="0.6">
  <bounds minlat="1" minlon="2" maxlat="3" maxlon="4"/>
  <node id="3" lat="-0.0000001" lon="179.9999999" version="2" user="me"><tag k="name" v="A &amp; B"/><tag k="amenity" v="cafe"/></node>
  <node id="1" lat="90" lon="-180"/>
  <node id="2" lat="1.00000019" lon="-1.00000011"/>
  <node id="4"/>
  <way id="10"><nd ref="1"/><nd ref="3" lat="0" lon="0"/><tag k="bBox" v="8.1,50.0,8.2,50.1"/><tag k="level" v="0;-1"/></way>
  <way id="11"><bounds minlat="50.0" minlon="8.1" maxlat="50.1" maxlon="8.2"/><nd ref="2"/></way>
  <relation id="20"><member type="way" ref="10" role="outer"/><member type="node" ref="1" role=""/><member type="relation" ref="21" role="sub"/><tag k="type" v="multipolygon"/></relation>
</osm>)",
                                   dataSet);
        QCOMPARE(error, QString());

        QCOMPARE(dataSet.nodes.size(), 3u); // the node without position is left out
        // Node 3 comes first in the document but node 1 is first here, so the nodes end up ordered
        // by id. Positions are stored as unsigned integers shifted by 90 and 180 degrees: latitude
        // 90 gives (90 + 90) * 1e7 = 1800000000, longitude -180 gives 0.
        QCOMPARE(dataSet.nodes[0].coordinate, Coordinate(1'800'000'000u, 0u));
        // positions are exact to 1e-7 degree, further digits rounded down like Coordinate does
        QCOMPARE(dataSet.nodes[1].coordinate, Coordinate(910'000'001u, 1'789'999'998u));
        // The latitude is one unit below the equator, 900000000 - 1. The longitude, 359.9999999
        // degrees after the shift, is near the top of the range and still fits 32 bits unsigned.
        QCOMPARE(dataSet.nodes[2].coordinate, Coordinate(899'999'999u, 3'599'999'999u));
        const Element cafe(dataSet.node(3));
        QCOMPARE(cafe.tagValue("name"), "A & B");
        QCOMPARE(cafe.tagValue("amenity"), "cafe");
        QVERIFY(tagsSorted(dataSet));

        const auto *way = dataSet.way(10);
        QVERIFY(way);
        // The second reference carries its own lat and lon attributes, which must not disturb
        // reading the id.
        QCOMPARE(way->nodes, (std::vector<Id>{1, 3}));
        // The bBox tag lists longitude before latitude, "8.1,50.0,8.2,50.1", whereas Coordinate
        // takes the latitude first.
        QCOMPARE(way->bbox, BoundingBox(Coordinate(50.0, 8.1), Coordinate(50.1, 8.2)));
        // The bBox tag is used up for the box and not kept as a tag, so level is the one that
        // remains.
        QCOMPARE(way->tags.size(), 1u);
        QVERIFY(!Element(way).hasTag(dataSet.tagKey("bBox")));
        // Here the box comes from a bounds child element. In stored units 50.0 is (50 + 90) * 1e7
        // = 1400000000 and 8.1 is (8.1 + 180) * 1e7 = 1881000000.
        QCOMPARE(dataSet.way(11)->bbox, BoundingBox(Coordinate(1'400'000'000u, 1'881'000'000u), Coordinate(1'401'000'000u, 1'882'000'000u)));

        const auto *relation = dataSet.relation(20);
        QVERIFY(relation);
        // Members keep their document order and the empty role stays empty. Relation 21 does not
        // exist in the data set, and the reference to it is kept all the same.
        QCOMPARE(membersText(relation->members), QStringLiteral("2:10:outer|1:1:|3:21:sub"));
        // Compares the role handle and not just its text, so the reader has to register roles in
        // the data set that it fills.
        QCOMPARE(relation->members[0].role(), dataSet.role("outer"));
    }

    // damage ends in the error string, with everything read before it kept
    void testDamage_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // This is a fragment that the message has to contain, ignoring case. Rows that depend on
        // the XML parser's own wording therefore give just a line number or a single word.
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("nodes");

        // Holds one complete node. Rows that start with it expect a count of 1: that node is kept,
        // and the element in which the damage lies is not added.
        const QByteArray head = "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"2\"/>";
        // The expected text has no blanks around the remark, so the reader has to trim it before
        // adding its prefix.
        QTest::newRow("overpass timeout") << head + "<remark> runtime error: Query timed out in \"query\" at line 3 after 2 seconds. </remark></osm>"
                                          << "Overpass error: runtime error: Query timed out in \"query\" at line 3 after 2 seconds." << 1;
        QTest::newRow("overpass memory") << head + "<remark>runtime error: Query run out of memory using about 2048 MB of RAM.</remark></osm>"
                                         << "out of memory" << 1;
        QTest::newRow("error element") << head + "<error>timed out</error></osm>"
                                       << "timed out" << 1;
        // Node 2 has its position and a tag, but its end never comes, so it must not be counted.
        QTest::newRow("truncated") << head + "<node id=\"2\" lat=\"1\" lon=\"2\"><tag k=\"a\" v=\"b\"/>"
                                   << "Premature end of document" << 1;
        QTest::newRow("truncated in tag") << head + "<way id=\"5\"><nd ref=\"1\"/><nd re"
                                          << "line 1" << 1;
        QTest::newRow("empty") << QByteArray() << "error" << 0;
        // The length is given explicitly because the zero byte would otherwise end the string
        // after one character.
        QTest::newRow("not xml") << QByteArray("\x04\x00o5m2", 6) << "error" << 0;
        QTest::newRow("other root") << QByteArray("<html><body>Error</body></html>") << "not an OSM XML document, root element: html" << 0;
        QTest::newRow("bad id") << head + "<node id=\"x1\" lat=\"1\" lon=\"2\"/></osm>"
                                << "invalid node id: x1" << 1;
        QTest::newRow("bad latitude") << head + "<node id=\"2\" lat=\"91\" lon=\"2\"/></osm>"
                                      << "invalid coordinate of node 2" << 1;
        // A node with neither attribute is quietly left out, as testElements() shows, but one
        // attribute without the other is an error.
        QTest::newRow("half a coordinate") << head + "<node id=\"2\" lat=\"1\"/></osm>"
                                           << "invalid coordinate of node 2" << 1;
        QTest::newRow("bad node ref") << head + "<way id=\"5\"><nd ref=\"\"/></way></osm>"
                                      << "invalid node reference in way 5" << 1;
        QTest::newRow("bad member type") << head + "<relation id=\"5\"><member type=\"area\" ref=\"1\" role=\"\"/></relation></osm>"
                                         << "invalid member type in relation 5: area" << 1;
        QTest::newRow("mismatched tags") << head + "<way id=\"5\"></node></osm>"
                                         << "line 1" << 1;
        // The node was read before the second root element is reached, so it stays although the
        // document is rejected.
        QTest::newRow("trailing garbage") << head + "</osm><osm/>"
                                          << "error" << 1;
        // Each entity repeats the one before it many times, so full expansion would multiply at
        // every level. Reading has to end in an error instead, and since that happens inside the
        // only node, none is kept.
        QTest::newRow("entity bomb") << QByteArray("<!DOCTYPE osm [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                                                   "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                                                   "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                                                   "<osm><node id=\"1\" lat=\"1\" lon=\"2\"><tag k=\"a\" v=\"&d;&d;&d;&d;&d;&d;\"/></node></osm>")
                                     << "error" << 0;
    }
    void testDamage()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        QFETCH(int, nodes);

        DataSet dataSet;
        const auto message = readXml(xml, dataSet);
        QVERIFY2(message.contains(error, Qt::CaseInsensitive), qPrintable(message));
        QCOMPARE(dataSet.nodes.size(), std::size_t(nodes));
    }

    // The XML parser's cost grows with the square of an element's attributes: they are bounded on
    // the way in, without mistaking what looks like attributes in other markup for them.
    void testAttributeAndTagBounds_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("nodes");
        // The names are numbered because a repeated attribute name is an XML error by itself and
        // would hide the bound under test.
        const auto attributes = [](int count) {
            QByteArray a;
            for (int i = 0; i < count; ++i) {
                a += " a" + QByteArray::number(i) + "=\"x\"";
            }
            return a;
        };
        const auto tags = [](int count) {
            QByteArray t;
            for (int i = 0; i < count; ++i) {
                t += "<tag k=\"k" + QByteArray::number(i) + "\" v=\"v\"/>";
            }
            return t;
        };
        const QByteArray head = "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"2\"/>";
        // The rows follow the constant but this text spells out 1024, so the two have to be
        // changed together.
        const auto tooManyAttributes = QStringLiteral("element with more than 1024 attributes");
        const int bound = int(OsmXml::MaxAttributesPerElement);
        // The node already has id, lat and lon, so 1024 - 3 = 1021 more attributes reach the bound
        // exactly. The next row adds one more and gets 1025.
        QTest::newRow("attributes at the bound") << head + "<node id=\"2\" lat=\"1\" lon=\"2\"" + attributes(bound - 3) + "/></osm>" << QString()
                                                 << 2;
        QTest::newRow("attributes past the bound") << head + "<node id=\"2\" lat=\"1\" lon=\"2\"" + attributes(bound - 2) + "/></osm>"
                                                   << tooManyAttributes << 1;
        // Large enough that parsing first and counting afterwards would take very long, so the
        // reader has to stop at the bound.
        QTest::newRow("300000 attributes") << head + "<node" + attributes(300'000) + "/></osm>" << tooManyAttributes << 1;
        // 2048 elements with three attributes each make 6144 in total, so the count has to start
        // again with every element. They all have id 1, and a single node remains.
        QTest::newRow("attributes of many elements")
            << "<osm>" + QByteArray("<node id=\"1\" lat=\"1\" lon=\"2\"/>").repeated(2 * bound) + "</osm>" << QString() << 1;
        // Each repetition has two pairs, so this text holds 2048 equals signs, twice the bound.
        // The variant below uses single quotes only, because it is placed inside a double-quoted
        // entity value.
        const auto equals = QByteArray("a=\"b\" c='d' ").repeated(bound);
        const auto singleQuoted = QByteArray("a='b' c='d' ").repeated(bound);
        // Puts the lookalikes into a processing instruction, an entity value, a comment, an
        // attribute value and a CDATA section. The brackets inside the comment of the document
        // type, and the "=>" in the tag value, would mislead a scan that ends markup at the first
        // closing character.
        QTest::newRow("equals signs elsewhere") << "<?xml version=\"1.0\"?><?pi " + equals + "?><!DOCTYPE osm [<!ENTITY e \"" + singleQuoted
                + "\"><!-- ] > -->]><!-- " + equals + "-->" + "<osm><node id=\"1\" lat=\"1\" lon=\"2\"><tag k=\"a\" v=\""
                + QByteArray("=>").repeated(2 * bound) + "\"/></node><![CDATA[" + equals
                + "]]></osm>" << QString() << 1;
        QTest::newRow("tags at the bound") << head + "<node id=\"2\" lat=\"1\" lon=\"2\">" + tags(int(MaxTagsPerElement)) + "</node></osm>"
                                           << QString() << 2;
        // The node fails at its 65537th tag and is dropped as a whole, which leaves the node from
        // the head.
        QTest::newRow("tags past the bound") << head + "<node id=\"2\" lat=\"1\" lon=\"2\">" + tags(int(MaxTagsPerElement) + 1) + "</node></osm>"
                                             << QStringLiteral("element with more than 65536 tags") << 1;
    }
    void testAttributeAndTagBounds()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        QFETCH(int, nodes);
        // Qt Test fails a test whose announced message does not appear, so this also checks that
        // the reader logs the error. It is done just for failing rows, as no warning is expected
        // from the others.
        if (!error.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(error));
        }
        DataSet dataSet;
        const auto message = readXml(xml, dataSet);
        // Success needs its own check, since every string contains the empty string and contains()
        // would accept any message.
        QVERIFY2(error.isEmpty() ? message.isEmpty() : message.contains(error), qPrintable(message));
        QCOMPARE(dataSet.nodes.size(), std::size_t(nodes));
    }

    // the layout files written before keep: empty elements closed at once, two spaces a level
    void testWriteLayout()
    {
        // Without elements the root itself is closed at once, following the same rule as other
        // empty elements.
        QCOMPARE(writeXml(DataSet()), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"gralic\"/>\n"));

        DataSet ds;
        const auto name = ds.makeTagKey("name");
        ds.nodes.push_back(Node{1, Coordinate(-2.25, 1.5), {}});
        // A default Coordinate stands for no position, so lat and lon are left out while the tag
        // is still written.
        ds.nodes.push_back(Node{2, Coordinate(), {Tag{name, "no position"}}});
        // Integer arguments are stored units and not degrees. One unit below the latitude offset
        // has to come out as -0.0000001, with its sign and without an exponent, and 1234500 units
        // are 0.12345 with no trailing zeros.
        ds.nodes.push_back(Node{-3, Coordinate(uint32_t(Coordinate::LatitudeOffset - 1), uint32_t(Coordinate::LongitudeOffset + 1'234'500)), {}});
        ds.ways.push_back(Way{5, {}, {}, {}});
        ds.ways.push_back(Way{6, {}, {1, 2}, {Tag{name, "w"}}});
        // A member of type Null has no counterpart in the XML, so it is skipped. Relation 7 then
        // has no children and is closed at once.
        ds.relations.push_back(Relation{7, {}, {member(Type::Null, 1, ds.makeRole("lost"))}, {}});
        ds.relations.push_back(Relation{
            8, {}, {member(Type::Node, 1, Role()), member(Type::Way, 5, ds.makeRole("outer")), member(Type::Relation, 7, ds.makeRole("a&b"))}, {}});
        QCOMPARE(writeXml(ds), QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="gralic">
  <node id="1" lat="-2.25" lon="1.5"/>
  <node id="2">
    <tag k="name" v="no position"/>
  </node>
  <node id="-3" lat="-0.0000001" lon="0.12345"/>
  <way id="5"/>
  <way id="6">
    <nd ref="1"/>
    <nd ref="2"/>
    <tag k="name" v="w"/>
  </way>
  <relation id="7"/>
  <relation id="8">
    <member type="node" ref="1" role=""/>
    <member type="way" ref="5" role="outer"/>
    <member type="relation" ref="7" role="a&amp;b"/>
  </relation>
</osm>
)"));
    }

    void testWriteEscapes_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("written"); // empty: the write fails
        QTest::newRow("plain") << QByteArray("Bahnhof 1") << QByteArray("Bahnhof 1");
        // The apostrophe stays as it is, because attribute values are written in double quotes.
        QTest::newRow("markup") << QByteArray("<a href=\"x\">&'") << QByteArray("&lt;a href=&quot;x&quot;&gt;&amp;'");
        // An XML parser turns a raw tab or line break in an attribute value into a space, so these
        // are written as character references to survive reading back.
        QTest::newRow("white space") << QByteArray("a\tb\nc\rd") << QByteArray("a&#9;b&#10;c&#13;d");
        QTest::newRow("non-ASCII") << QByteArray("Z\xc3\xbcrich \xf0\x9f\x9a\x86\xe2\x80\xa8\xc2\x85")
                                   << QByteArray("Z\xc3\xbcrich \xf0\x9f\x9a\x86\xe2\x80\xa8\xc2\x85");
        QTest::newRow("byte order mark kept") << QByteArray("\xef\xbb\xbfx") << QByteArray("\xef\xbb\xbfx");
        // Each byte that is not part of a valid sequence gets its own replacement character: one
        // for the lone lead byte, three for the encoded surrogate and one for the last byte. The
        // parenthesis in between is kept.
        QTest::newRow("invalid UTF-8") << QByteArray("a\xc3(\xed\xa0\x80\xff<")
                                       << QByteArray("a\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd&lt;");
        QTest::newRow("truncated sequence at the end") << QByteArray("a\xe2\x80") << QByteArray("a\xef\xbf\xbd\xef\xbf\xbd");
        // XML 1.0 forbids this character even as a reference, so there is no way to escape it. The
        // two rows below fail for the same reason.
        QTest::newRow("control character") << QByteArray("a\x01") << QByteArray();
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray();
        QTest::newRow("U+FFFE") << QByteArray("a\xef\xbf\xbe") << QByteArray();
    }
    void testWriteEscapes()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, written);
        // enough nodes that they are written in several pieces, the value in one past the first
        constexpr Id Nodes = 20'000;
        // This node is in the middle of the output, so the failing rows can check both what comes
        // before the stop and what must not come after it.
        constexpr Id Tagged = 9'999;
        DataSet ds;
        for (Id id = 1; id <= Nodes; ++id) {
            ds.nodes.push_back(Node{id, Coordinate(1.0, 2.0), {}});
        }
        // Ids start at 1 and indexes at 0, so node 9999 is at index 9998.
        ds.nodes[Tagged - 1].tags.push_back(Tag{ds.makeTagKey("k"), value});
        if (written.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be written in XML")));
        }
        QString error;
        const auto xml = writeXml(ds, &error);
        if (written.isEmpty()) {
            QVERIFY2(error.contains(QLatin1String("cannot be written in XML")), qPrintable(error));
            // nothing after the element that could not be written
            QVERIFY(xml.contains("<node id=\"" + QByteArray::number(Tagged) + '"'));
            // The start of the failing node is present but node 10000 is not, so output ends
            // within the failing element.
            QVERIFY(!xml.contains("<node id=\"" + QByteArray::number(Tagged + 1) + '"'));
            return;
        }
        QCOMPARE(error, QString());
        // The search includes both quotes, so the whole value has to match. The failure text is
        // cut to 300 bytes because the document has 20000 nodes.
        QVERIFY2(xml.contains("<tag k=\"k\" v=\"" + written + "\"/>"), qPrintable(QString::fromUtf8(xml.left(300))));
        DataSet again;
        QCOMPARE(readXml(xml, again), QString());
        QCOMPARE(again.nodes.size(), std::size_t(Nodes));
    }

    // A remark alone is not a failure. This one mentions a timeout and starts with "runtime", but
    // it is not a runtime error like those in testDamage_data().
    void testInformationalRemark()
    {
        DataSet dataSet;
        QCOMPARE(readXml("<osm><remark>runtime remark: Timeout is 180 and maxsize is 536870912.</remark></osm>", dataSet), QString());
    }
};

// Creates a QCoreApplication, so the test needs no display. The generated file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(OsmXmlTest)
#include "tst_osmxml.moc"
