// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "osmxmlreader.h"
#include "osmxml.h"

#include <QDebug>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace OSM;
using namespace OSM::OsmXml;

namespace {
// Turns a stream of OSM XML into nodes, ways and relations that are added to the data set one at a
// time. Bytes run from the device through AttributeLimiter into the XML parser; readDocument picks
// a read method for each child of the root, and these methods fill shared scratch vectors that are
// cleared before use. Problems travel through raiseError, which ends the loops over child
// elements, so an element is added only after its end tag was reached without an error. Finally
// readFromIODevice merges the cut offset, the parser's error and the remark error into m_error.
constexpr char BBoxKey[] = "bBox";

constexpr int64_t MaxLatitude = 90 * Coordinate::UnitsPerDegree;
constexpr int64_t MaxLongitude = 180 * Coordinate::UnitsPerDegree;

/** Decimal degrees in 1e-7 units, rounded down as the Coordinate conversion does.
 *  Exact for the plain decimals every OSM XML writer produces; anything else goes through double. */
bool parseDegrees(QStringView text, int64_t &result)
{
    qsizetype i = 0;
    // The sign is kept apart from the digits, because in -0.5 the integral part is 0 and could not
    // carry it.
    const bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        ++i;
    }
    const auto isDigit = [&text](qsizetype pos) {
        return pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9';
    };
    int64_t integral = 0;
    int64_t fraction = 0;
    int digits = 0;
    int fractionDigits = 0;
    bool truncated = false;
    for (; isDigit(i); ++i, ++digits) {
        integral = integral * 10 + (text[i].unicode() - u'0');
        // Checked after each digit, so a long run of digits is refused before integral can
        // overflow. This is a coarse limit; parseCoordinate applies the real range.
        if (integral > 1000) {
            return false;
        }
    }
    if (i < text.size() && text[i] == u'.') {
        for (++i; isDigit(i); ++i, ++digits) {
            if (fractionDigits < Coordinate::Decimals) {
                fraction = fraction * 10 + (text[i].unicode() - u'0');
                ++fractionDigits;
            } else {
                // Digits beyond the stored precision are dropped; only whether one of them was not
                // zero is remembered, for the rounding below.
                truncated |= text[i] != u'0';
            }
        }
    }
    // Taken only if the whole text was consumed and had a digit. Text such as 1e1 stops at the e
    // and goes on to the conversion through double, as do an empty text and a lone sign, which
    // fail there.
    if (digits > 0 && i == text.size()) {
        // Pads the fraction to full width: 52.5 has fraction 5 after one digit, which becomes
        // 5000000 and gives 525000000 in all.
        for (; fractionDigits < Coordinate::Decimals; ++fractionDigits) {
            fraction *= 10;
        }
        const auto magnitude = integral * Coordinate::UnitsPerDegree + fraction;
        // Dropping digits rounds a positive value down but a negative one up, so the latter needs
        // one unit more: -0.00000001 has magnitude 0 with truncated set and gives -1.
        result = negative ? -magnitude - (truncated ? 1 : 0) : magnitude;
        return true;
    }

    bool ok = false;
    const auto value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 1000.0) {
        return false;
    }
    result = static_cast<int64_t>(std::floor(value * static_cast<double>(Coordinate::UnitsPerDegree)));
    return true;
}

// Sets coord only if both texts parse and lie in range, limits included; otherwise coord stays as
// it was. An empty text fails, so a missing attribute counts as invalid.
bool parseCoordinate(QStringView lat, QStringView lon, Coordinate &coord)
{
    int64_t latitude = 0;
    int64_t longitude = 0;
    if (!parseDegrees(lat, latitude) || !parseDegrees(lon, longitude) || std::abs(latitude) > MaxLatitude || std::abs(longitude) > MaxLongitude) {
        return false;
    }
    // The offsets shift signed degrees into the unsigned storage of Coordinate, and the writer
    // subtracts them again. The range check has to come first, as the casts would wrap values that
    // are too small.
    coord = Coordinate(static_cast<uint32_t>(latitude + Coordinate::LatitudeOffset), static_cast<uint32_t>(longitude + Coordinate::LongitudeOffset));
    return true;
}

// Four comma separated degrees: min lon, min lat, max lon, max lat (as the o5m tiles carry it).
bool parseBBoxTag(const QByteArray &value, BoundingBox &bbox)
{
    const auto parts = value.split(',');
    // Parts after the fourth are ignored.
    if (parts.size() < 4) {
        return false;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v[i])) {
            return false;
        }
    }
    if (v[0] < -180.0 || v[0] > 180.0 || v[2] < -180.0 || v[2] > 180.0 || v[1] < -90.0 || v[1] > 90.0 || v[3] < -90.0 || v[3] > 90.0) {
        return false;
    }
    // Coordinate takes the latitude first while the tag has the longitude first, hence the crossed
    // indices: 13.0,52.3,13.7,52.6 gives min (52.3, 13.0) and max (52.6, 13.7).
    bbox = BoundingBox(Coordinate(v[1], v[0]), Coordinate(v[3], v[2]));
    return true;
}

// Negative ids are accepted. On failure id is overwritten with 0, so callers must go by the return
// value.
bool parseId(QStringView text, Id &id)
{
    bool ok = false;
    id = text.toLongLong(&ok);
    return ok;
}

/** Passes the document through to the XML parser, and ends it early at the start tag that has
 *  more than MaxAttributesPerElement attributes (the parser's cost grows with their square).
 *  Only as much of the syntax is followed as it takes to find the attributes of start tags. */
class AttributeLimiter : public QIODevice
{
public:
    explicit AttributeLimiter(QIODevice *source)
        : m_source(source)
    {
        // The limiter opens itself, since QIODevice refuses to read from a device that is not
        // open. The source is only borrowed and has to outlive this object.
        open(QIODevice::ReadOnly);
    }
    // The state machine in scan must see each byte once and in document order; seeking would put
    // it out of step.
    bool isSequential() const override { return true; }
    /** Where the document was cut, or -1. */
    [[nodiscard]] qint64 cutOffset() const { return m_cut; }

protected:
    // Reads into the caller's buffer and scans the bytes in place. The state persists between
    // calls, so a tag or comment may be split over several buffers.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_cut >= 0) {
            return 0;
        }
        const auto n = m_source->read(data, maxSize);
        for (qint64 i = 0; i < n; ++i) {
            // text and attribute values make up most of a document and hold nothing to count
            if (m_state == State::Text || m_state == State::Quoted) {
                // Jumps to the one byte that can change the state, the next < or the closing
                // quote. If there is none, the rest of the buffer leaves the state as it is.
                const auto *next = static_cast<const char *>(std::memchr(data + i, m_state == State::Text ? '<' : m_quote, n - i));
                if (!next) {
                    break;
                }
                i = next - data;
            }
            if (!scan(data[i])) {
                // Only the bytes before the = that broke the limit are handed on. Later calls
                // return 0, so the parser sees a document that ends inside a start tag.
                m_cut = m_offset + i;
                return i;
            }
        }
        // A failed read gives -1, which must not move the offset.
        m_offset += std::max<qint64>(n, 0);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class State : uint8_t { Text, TagOpen, Bang, StartTag, Quoted, EndTag, ProcessingInstruction, Comment, CData, Declaration };

    // Advances the state by one byte; false is returned only for the = of an attribute beyond the
    // limit.
    bool scan(char c)
    {
        switch (m_state) {
        case State::Text:
            if (c == '<') {
                m_state = State::TagOpen;
            }
            break;
        case State::TagOpen:
            // The run and the attribute count start afresh with each piece of markup, whose kind
            // is decided by the byte after the <.
            m_run = 0;
            m_state = c == '!' ? State::Bang : c == '?' ? State::ProcessingInstruction : c == '/' ? State::EndTag : State::StartTag;
            m_attributes = 0;
            break;
        case State::Bang:
            m_state = c == '-' ? State::Comment : c == '[' ? State::CData : State::Declaration;
            break;
        case State::StartTag:
            // Quoted values have a state of their own, so that a = or > inside them neither counts
            // as an attribute nor ends the tag.
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_state = State::Quoted;
            } else if (c == '=') {
                // Each = outside quotes stands for one attribute: the 1024th still passes, the
                // 1025th stops the document.
                return ++m_attributes <= MaxAttributesPerElement;
            } else if (c == '>') {
                m_state = State::Text;
            }
            break;
        case State::Quoted:
            if (c == m_quote) {
                m_state = State::StartTag;
            }
            break;
        case State::EndTag:
            if (c == '>') {
                m_state = State::Text;
            }
            break;
        case State::ProcessingInstruction:
            // Tested before m_run is updated, as m_run has to describe the bytes before c. The
            // comment and CDATA cases rely on the same order.
            m_state = c == '>' && m_run > 0 ? State::Text : m_state;
            m_run = c == '?' ? 1 : 0;
            break;
        case State::Comment:
            // Bang has consumed the first dash of the opening, so m_run is 1 after the second, and
            // a > directly behind it does not end the comment.
            m_state = c == '>' && m_run >= 2 ? State::Text : m_state;
            m_run = c == '-' ? m_run + 1 : 0;
            break;
        case State::CData:
            // The run may exceed 2: in ]]]> it reaches 3 and the > still ends the section.
            m_state = c == '>' && m_run >= 2 ? State::Text : m_state;
            m_run = c == ']' ? m_run + 1 : 0;
            break;
        case State::Declaration:
            // a document type with an internal subset: brackets nest, quotes hide both
            if (m_quote) {
                m_quote = c == m_quote ? '\0' : m_quote;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '[') {
                // With an entity declared in the internal subset, this bracket makes the depth 1,
                // the > ending the entity declaration is ignored there, and only the > after the
                // closing bracket returns to text.
                ++m_run;
            } else if (c == ']') {
                m_run = std::max(0, m_run - 1);
            } else if (c == '>' && m_run == 0) {
                m_state = State::Text;
            }
            break;
        }
        return true;
    }

    QIODevice *m_source;
    State m_state = State::Text;
    char m_quote = '\0';
    int m_run = 0; // dashes, brackets or question marks just seen; bracket depth in a declaration
    qsizetype m_attributes = 0;
    qint64 m_offset = 0;
    qint64 m_cut = -1;
};

// Searches the prose of a remark for either phrase, so "Query timed out" matches without
// containing the word error.
bool isErrorText(const QString &text)
{
    return text.contains(QLatin1String("error"), Qt::CaseInsensitive) || text.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
}
}

OsmXmlReader::OsmXmlReader(DataSet *dataSet)
    : AbstractReader(dataSet)
{
}
OsmXmlReader::~OsmXmlReader() = default;

void OsmXmlReader::readFromIODevice(QIODevice *io)
{
    m_remarkError.clear();
    // Declared before xml, which keeps a pointer to it and is therefore destroyed first.
    AttributeLimiter limiter(io);
    QXmlStreamReader xml(&limiter);
    readDocument(xml);
    // The cut is looked at first: it makes the parser fail too, but only with a premature end of
    // the document, which would hide the cause.
    if (limiter.cutOffset() >= 0) {
        m_error =
            QStringLiteral("OSM XML error at byte %1: element with more than %2 attributes").arg(limiter.cutOffset()).arg(MaxAttributesPerElement);
    } else if (xml.hasError()) {
        m_error = QStringLiteral("OSM XML error at line %1, column %2: %3").arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.errorString());
    }
    if (!m_remarkError.isEmpty()) {
        m_error = m_error.isEmpty() ? m_remarkError : m_remarkError + QLatin1String("; ") + m_error;
    }
}

// Each read method called here must leave the parser on the end tag of its element or raise an
// error. Otherwise the loop would take the remaining children of that element for children of the
// root.
void OsmXmlReader::readDocument(QXmlStreamReader &xml)
{
    if (!m_dataSet) {
        xml.raiseError(QStringLiteral("no data set to read into"));
        return;
    }
    if (!xml.readNextStartElement()) {
        if (!xml.hasError()) {
            xml.raiseError(QStringLiteral("empty document"));
        }
        return;
    }
    if (xml.name() != OsmElement) {
        xml.raiseError(QStringLiteral("not an OSM XML document, root element: %1").arg(xml.name()));
        return;
    }
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == NodeElement) {
            readNode(xml);
        } else if (name == WayElement) {
            readWay(xml);
        } else if (name == RelationElement) {
            readRelation(xml);
        } else if (name == RemarkElement || name == ErrorElement) {
            readRemark(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    // damage after the root element (a second document, garbage) is damage too
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
    }
}

void OsmXmlReader::readNode(QXmlStreamReader &xml)
{
    // Fetched before the children are read, as the parser offers only the attributes of the
    // current start tag.
    const auto attrs = xml.attributes();
    Node node;
    if (!parseId(attrs.value(QLatin1String("id")), node.id)) {
        xml.raiseError(QStringLiteral("invalid node id: %1").arg(attrs.value(QLatin1String("id"))));
        return;
    }
    const auto lat = attrs.value(QLatin1String("lat"));
    const auto lon = attrs.value(QLatin1String("lon"));
    // a node without position (deleted, or an Overpass "out ids") is not added
    const bool hasCoordinate = !lat.isEmpty() || !lon.isEmpty();
    // With just one of the two attributes present the other is empty and fails to parse, so half a
    // position is an error and not a missing position.
    if (hasCoordinate && !parseCoordinate(lat, lon, node.coordinate)) {
        xml.raiseError(QStringLiteral("invalid coordinate of node %1: %2, %3").arg(node.id).arg(lat, lon));
        return;
    }

    // Required for each element: takeSortedTags leaves moved-from entries behind, and an element
    // without position leaves its unused tags.
    m_tags.clear();
    while (xml.readNextStartElement()) {
        if (xml.name() == TagElement) {
            // Nodes have no box to set, so a bBox tag is kept as an ordinary tag here.
            readTag(xml, nullptr);
        } else {
            xml.skipCurrentElement();
        }
    }
    // The loop above ends in the same way at the end tag and on an error, so without this test a
    // half-read node would be added. Nodes without position leave only now, because their children
    // had to be consumed first.
    if (xml.hasError() || !hasCoordinate) {
        return;
    }
    node.tags = takeSortedTags();
    addNode(std::move(node));
}

void OsmXmlReader::readWay(QXmlStreamReader &xml)
{
    Way way;
    const auto idText = xml.attributes().value(QLatin1String("id"));
    if (!parseId(idText, way.id)) {
        xml.raiseError(QStringLiteral("invalid way id: %1").arg(idText));
        return;
    }

    m_tags.clear();
    m_wayNodes.clear();
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == NodeRefElement) {
            const auto ref = xml.attributes().value(QLatin1String("ref"));
            Id id = 0;
            if (!parseId(ref, id)) {
                xml.raiseError(QStringLiteral("invalid node reference in way %1: %2").arg(way.id).arg(ref));
                return;
            }
            // References stay in document order and repeats are kept, so a closed way has the same
            // id first and last.
            m_wayNodes.push_back(id);
            xml.skipCurrentElement();
        } else if (name == TagElement) {
            readTag(xml, &way.bbox);
        } else if (name == BoundsElement) {
            readBounds(xml, way.bbox);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        return;
    }
    way.nodes.assign(m_wayNodes.begin(), m_wayNodes.end());
    way.tags = takeSortedTags();
    addWay(std::move(way));
}

void OsmXmlReader::readRelation(QXmlStreamReader &xml)
{
    Relation relation;
    const auto idText = xml.attributes().value(QLatin1String("id"));
    if (!parseId(idText, relation.id)) {
        xml.raiseError(QStringLiteral("invalid relation id: %1").arg(idText));
        return;
    }

    m_tags.clear();
    m_members.clear();
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == MemberElement) {
            const auto attrs = xml.attributes();
            const auto typeText = attrs.value(QLatin1String("type"));
            Member member;
            // The type attribute uses the same words as the element names, so the constants serve
            // for both. An unknown type ends the whole read, and this relation is not added.
            if (typeText == NodeElement) {
                member.setType(Type::Node);
            } else if (typeText == WayElement) {
                member.setType(Type::Way);
            } else if (typeText == RelationElement) {
                member.setType(Type::Relation);
            } else {
                xml.raiseError(QStringLiteral("invalid member type in relation %1: %2").arg(relation.id).arg(typeText));
                return;
            }
            const auto ref = attrs.value(QLatin1String("ref"));
            if (!parseId(ref, member.id)) {
                xml.raiseError(QStringLiteral("invalid member reference in relation %1: %2").arg(relation.id).arg(ref));
                return;
            }
            // A missing role gives an empty string, not a null pointer. These bytes live only
            // until the end of this block, hence StringMemory::Transient.
            const auto role = attrs.value(QLatin1String("role")).toUtf8();
            member.setRole(m_dataSet->makeRole(role.constData(), StringMemory::Transient));
            m_members.push_back(member);
            xml.skipCurrentElement();
        } else if (name == TagElement) {
            readTag(xml, &relation.bbox);
        } else if (name == BoundsElement) {
            readBounds(xml, relation.bbox);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        return;
    }
    relation.members.assign(m_members.begin(), m_members.end());
    relation.tags = takeSortedTags();
    addRelation(std::move(relation));
}

void OsmXmlReader::readRemark(QXmlStreamReader &xml)
{
    const auto text = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    // readElementText stops at the end tag, which still has the name of this element, so an error
    // element counts as an error whatever its text says.
    if (isErrorText(text) || xml.name() == ErrorElement) {
        // The first error is kept and later ones are dropped.
        if (m_remarkError.isEmpty()) {
            m_remarkError = QStringLiteral("Overpass error: ") + text;
        }
    } else if (!text.isEmpty()) {
        qDebug() << "Overpass remark:" << text;
    }
}

void OsmXmlReader::readTag(QXmlStreamReader &xml, BoundingBox *bbox)
{
    // Equality is enough, as tags are added one at a time to a cleared vector. The test precedes
    // the bBox case, so that tag is refused as well once the element is full.
    if (m_tags.size() == MaxTagsPerElement) {
        xml.raiseError(QStringLiteral("element with more than %1 tags").arg(MaxTagsPerElement));
        return;
    }
    const auto attrs = xml.attributes();
    const auto key = attrs.value(QLatin1String("k")).toUtf8();
    auto value = attrs.value(QLatin1String("v")).toUtf8();
    xml.skipCurrentElement();
    // A box that does not parse is logged and dropped; it neither fails the read nor turns into an
    // ordinary tag.
    if (bbox && key == BBoxKey) {
        if (!parseBBoxTag(value, *bbox)) {
            qDebug() << "invalid OSM XML bounding box:" << value;
        }
        return;
    }
    m_tags.push_back(Tag{m_dataSet->makeTagKey(key.constData(), StringMemory::Transient), std::move(value)});
}

void OsmXmlReader::readBounds(QXmlStreamReader &xml, BoundingBox &bbox)
{
    const auto attrs = xml.attributes();
    // Filled separately, so that a valid minimum with a broken maximum does not leave bbox half
    // changed.
    BoundingBox box;
    if (parseCoordinate(attrs.value(QLatin1String("minlat")), attrs.value(QLatin1String("minlon")), box.min)
        && parseCoordinate(attrs.value(QLatin1String("maxlat")), attrs.value(QLatin1String("maxlon")), box.max)) {
        bbox = box;
    } else {
        qDebug() << "invalid OSM XML bounds:" << attrs.value(QLatin1String("minlat")) << attrs.value(QLatin1String("minlon"))
                 << attrs.value(QLatin1String("maxlat")) << attrs.value(QLatin1String("maxlon"));
    }
    xml.skipCurrentElement();
}

// Moves the tags into a new vector and leaves emptied entries in m_tags, whose memory the next
// element reuses. Repeated keys are kept.
std::vector<Tag> OsmXmlReader::takeSortedTags()
{
    std::sort(m_tags.begin(), m_tags.end());
    return std::vector<Tag>(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
}
