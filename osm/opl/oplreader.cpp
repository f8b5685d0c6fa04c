// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "oplreader.h"
#include "oplformat.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace OSM;

namespace {
// Turns OPL text into elements of the reader's data set. readFromData cuts the buffer into lines
// and passes each to readLine, which takes the object type and id and then switches on the letter
// in front of each field. Tags, node references and members collect in scratch vectors filled by
// readTags, readWayNodes and readMembers. The element is built after the last field has parsed, so
// a failing line adds no element. The field readers move a cursor passed by reference and stop at
// a blank or the line end.
bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

const char *skipSpaces(const char *it, const char *end)
{
    while (it != end && isSpace(*it)) {
        ++it;
    }
    return it;
}

const char *skipToken(const char *it, const char *end)
{
    while (it != end && !isSpace(*it)) {
        ++it;
    }
    return it;
}

// Takes both letter cases; -1 marks any other character, which readText turns into an error.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Expects a code point that readText has already checked, so the last branch sees at most
// 0x10ffff. For example, 0x20ac takes the three-byte branch and gives e2 82 ac.
void appendUtf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

/** Decodes text up to the end of the field or one of @p stops (NUL-terminated list) into @p out. */
QString readText(const char *&it, const char *end, const char *stops, std::string &out)
{
    out.clear();
    // The stop character is left for the caller to inspect. strchr also matches the terminator of
    // stops, so a raw NUL byte ends the text too, and the tag and member loops then reject it.
    while (it != end && !isSpace(*it) && !std::strchr(stops, *it)) {
        if (*it != Opl::EscapeChar) {
            out += *it++;
            continue;
        }
        ++it;
        uint32_t c = 0;
        int digits = 0;
        for (; it != end && *it != Opl::EscapeChar; ++it, ++digits) {
            const int v = hexValue(*it);
            // Six digits at most keep c within 24 bits, so the shift below cannot overflow. A
            // blank inside an escape is no hex digit and fails here as well.
            if (v < 0 || digits == 6) {
                return QStringLiteral("bad escape sequence");
            }
            c = (c << 4) | static_cast<uint32_t>(v);
        }
        if (it == end) {
            return QStringLiteral("unterminated escape sequence");
        }
        // Steps over the closing percent sign, so that it is not taken for the start of another
        // escape.
        ++it;
        // a NUL would cut keys and roles short, which are C strings; a surrogate is no
        // character and would make the text invalid UTF-8
        if (digits == 0 || c == 0 || c > Opl::MaxCodePoint || (c >= 0xd800 && c <= 0xdfff)) {
            return QStringLiteral("bad escape sequence");
        }
        appendUtf8(out, c);
    }
    return {};
}

bool readId(const char *&it, const char *end, Id &id)
{
    bool negative = false;
    if (it != end && *it == '-') {
        negative = true;
        ++it;
    }
    // At least one digit is required, so an empty id or a lone minus sign fails.
    if (it == end || *it < '0' || *it > '9') {
        return false;
    }
    uint64_t v = 0;
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<Id>::max());
    for (; it != end && *it >= '0' && *it <= '9'; ++it) {
        v = v * 10 + static_cast<uint64_t>(*it - '0');
        if (v > limit) {
            return false;
        }
    }
    // v is at most the largest Id here, so the negation cannot overflow.
    id = negative ? -static_cast<Id>(v) : static_cast<Id>(v);
    return true;
}

/** A coordinate in degrees as a fixed-point value in 1e-7 degree; more decimals are rounded. */
bool readCoordinate(const char *&it, const char *end, int64_t limit, int64_t &value)
{
    bool negative = false;
    if (it != end && (*it == '-' || *it == '+')) {
        negative = *it == '-';
        ++it;
    }
    int64_t integral = 0;
    int digits = 0;
    for (; it != end && *it >= '0' && *it <= '9'; ++it, ++digits) {
        integral = integral * 10 + (*it - '0');
        // Checked at every digit, which keeps integral small however long the number is. With the
        // longitude limit, 181 fails here, while 180.5 passes and is refused by the check on the
        // full value.
        if (integral > limit / Coordinate::UnitsPerDegree) {
            return false;
        }
    }
    int64_t fraction = 0;
    int decimals = 0;
    bool roundUp = false;
    if (it != end && *it == '.') {
        ++it;
        for (; it != end && *it >= '0' && *it <= '9'; ++it, ++digits) {
            if (decimals < Coordinate::Decimals) {
                fraction = fraction * 10 + (*it - '0');
                // Just the first digit beyond the stored precision decides the rounding; the
                // increment in this condition makes later digits compare unequal. With seven
                // decimals, 1.00000005 becomes 10000001 and 1.00000004 becomes 10000000.
                ++decimals;
            } else if (decimals++ == Coordinate::Decimals) {
                roundUp = *it >= '5';
            }
        }
    }
    // Digits on either side of the point are enough: "5." and ".5" are read, a lone "." is not.
    if (digits == 0) {
        return false;
    }
    // Scales a short fraction up to full precision: .5 has one decimal, so 5 is multiplied six
    // times to 5000000.
    for (; decimals < Coordinate::Decimals; ++decimals) {
        fraction *= 10;
    }
    // Rounding may carry into the whole degrees, as 1.99999995 does to give 20000000, so the limit
    // is tested after it.
    value = integral * Coordinate::UnitsPerDegree + fraction + (roundUp ? 1 : 0);
    if (value > limit) {
        return false;
    }
    if (negative) {
        value = -value;
    }
    // Anything glued to the number, such as an exponent, makes the coordinate bad.
    return it == end || isSpace(*it);
}

QString fieldError(char field, const QString &what)
{
    return QStringLiteral("%1 in field '%2'").arg(what).arg(QLatin1Char(field));
}
}

OplReader::OplReader(DataSet *dataSet)
    : AbstractReader(dataSet)
{
}
OplReader::~OplReader() = default;

void OplReader::readFromData(const uint8_t *data, std::size_t len)
{
    const auto *it = reinterpret_cast<const char *>(data);
    const auto *end = it + len;
    // Counts physical lines, blank and comment lines included, so the number in an error matches a
    // text editor.
    for (std::size_t lineNumber = 1; it < end; ++lineNumber) {
        const auto *lineEnd = static_cast<const char *>(std::memchr(it, '\n', static_cast<std::size_t>(end - it)));
        if (!lineEnd) {
            lineEnd = end;
        }
        auto *contentEnd = lineEnd;
        // Accepts CRLF line ends. The first test keeps an empty line from looking at the byte
        // before it.
        if (contentEnd != it && contentEnd[-1] == '\r') {
            --contentEnd;
        }
        if (const auto error = readLine(it, contentEnd); !error.isEmpty()) {
            m_error = QStringLiteral("OPL line %1: %2").arg(lineNumber).arg(error);
            return;
        }
        // The last line had no newline; stepping on would move the pointer beyond the buffer.
        if (lineEnd == end) {
            return;
        }
        it = lineEnd + 1;
    }
}

QString OplReader::readLine(const char *begin, const char *end)
{
    auto *it = skipSpaces(begin, end);
    if (it == end || *it == '#') {
        return {};
    }
    const char type = *it++;
    if (type == 'c') {
        return {}; // changesets carry no map data
    }
    if (type != 'n' && type != 'w' && type != 'r') {
        // Bytes outside printable ASCII are shown as hex, for example \xef, to keep the message
        // readable.
        const auto byte = static_cast<unsigned char>(type);
        const auto shown = byte >= 0x20 && byte < 0x7f ? QString(QLatin1Char(type)) : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        return QStringLiteral("unknown object type '%1'").arg(shown);
    }
    Id id = 0;
    // The id must end at a blank or the line end, so "n12v3" is refused.
    if (!readId(it, end, id) || (it != end && !isSpace(*it))) {
        return QStringLiteral("bad object id");
    }

    // Cleared at the start because a failed or deleted line returns early and leaves its data
    // behind.
    m_tags.clear();
    m_wayNodes.clear();
    m_members.clear();
    int64_t lon = 0;
    int64_t lat = 0;
    bool hasLon = false;
    bool hasLat = false;
    bool deleted = false;

    // Fields may come in any order. A repeated x or y overwrites the earlier value, while repeated
    // T, N or M fields append.
    while ((it = skipSpaces(it, end)) != end) {
        const char field = *it++;
        QString error;
        switch (field) {
        case 'v':
        case 'c':
        case 't':
        case 'i':
        case 'u':
            it = skipToken(it, end);
            break;
        case 'd':
            // Only "dD" marks a deletion. The remaining fields are still parsed, so an error in
            // them is reported even for a deleted object.
            deleted = it != end && *it == 'D';
            it = skipToken(it, end);
            break;
        case 'T':
            error = readTags(it, end);
            break;
        case 'x':
        case 'y': {
            // These direct returns name the problem themselves; errors left in the variable get
            // the field letter added below.
            if (type != 'n') {
                return QStringLiteral("field '%1' on a way or relation").arg(QLatin1Char(field));
            }
            // An x or y without a number is valid and leaves hasLon or hasLat unset.
            if (it == end || isSpace(*it)) {
                break; // no location
            }
            auto &value = field == 'x' ? lon : lat;
            const int64_t limit = (field == 'x' ? 180 : 90) * Coordinate::UnitsPerDegree;
            if (!readCoordinate(it, end, limit, value)) {
                return fieldError(field, QStringLiteral("bad coordinate"));
            }
            (field == 'x' ? hasLon : hasLat) = true;
            break;
        }
        case 'N':
            if (type != 'w') {
                return QStringLiteral("node list on a node or relation");
            }
            error = readWayNodes(it, end);
            break;
        case 'M':
            if (type != 'r') {
                return QStringLiteral("member list on a node or way");
            }
            error = readMembers(it, end);
            break;
        default:
            return QStringLiteral("unknown field '%1'").arg(QLatin1Char(field));
        }
        if (!error.isEmpty()) {
            return fieldError(field, error);
        }
    }
    if (deleted) {
        return {};
    }

    // several tags with one key stay in file order
    std::stable_sort(m_tags.begin(), m_tags.end());
    // Moving out the tags leaves m_tags its buffer for the next line, and building from the range
    // allocates for the final count at once.
    std::vector<Tag> tags(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
    switch (type) {
    case 'n': {
        Node node;
        node.id = id;
        // With just one of the two given, the node keeps its default coordinate. The offsets shift
        // the signed values into the unsigned range that Coordinate stores.
        if (hasLat && hasLon) {
            node.coordinate = Coordinate(static_cast<uint32_t>(lat + Coordinate::LatitudeOffset),
                                         static_cast<uint32_t>(lon + Coordinate::LongitudeOffset));
        }
        node.tags = std::move(tags);
        addNode(std::move(node));
        break;
    }
    case 'w': {
        Way way;
        way.id = id;
        // Copied rather than moved, so that the scratch vector keeps its capacity.
        way.nodes.assign(m_wayNodes.begin(), m_wayNodes.end());
        way.tags = std::move(tags);
        addWay(std::move(way));
        break;
    }
    default: {
        Relation relation;
        relation.id = id;
        relation.members.assign(m_members.begin(), m_members.end());
        relation.tags = std::move(tags);
        addRelation(std::move(relation));
        break;
    }
    }
    return {};
}

QString OplReader::readTags(const char *&it, const char *end)
{
    while (it != end && !isSpace(*it)) {
        // Tested before another tag is read, so exactly MaxTagsPerElement tags still pass.
        if (m_tags.size() == MaxTagsPerElement) {
            return QStringLiteral("more than %1 tags").arg(MaxTagsPerElement);
        }
        if (auto error = readText(it, end, "=,", m_key); !error.isEmpty()) {
            return error;
        }
        if (it == end || *it != '=') {
            return QStringLiteral("tag without '='");
        }
        ++it;
        // Only a comma stops a value, so "a=b=c" gives the key "a" and the value "b=c".
        if (auto error = readText(it, end, ",", m_value); !error.isEmpty()) {
            return error;
        }
        // m_key is overwritten by the next key or role, hence Transient. The QByteArray below
        // makes its own copy of m_value.
        const auto key = m_dataSet->makeTagKey(m_key.c_str(), StringMemory::Transient);
        m_tags.push_back(Tag{key, QByteArray(m_value.data(), static_cast<qsizetype>(m_value.size()))});
        if (it != end && *it == ',') {
            ++it;
        }
    }
    return {};
}

QString OplReader::readWayNodes(const char *&it, const char *end)
{
    while (it != end && !isSpace(*it)) {
        // The letter is optional: "n12" and "12" both refer to node 12.
        if (*it == 'n') {
            ++it;
        }
        Id id = 0;
        if (!readId(it, end, id)) {
            return QStringLiteral("bad node reference");
        }
        m_wayNodes.push_back(id);
        // osmium may add the node location as xLON yLAT behind the reference
        while (it != end && *it != ',' && !isSpace(*it)) {
            ++it;
        }
        // A comma after the final entry is accepted, since the loop then simply ends.
        // "n12x7.5y48.1,n13" yields 12 and 13.
        if (it != end && *it == ',') {
            ++it;
        }
    }
    return {};
}

QString OplReader::readMembers(const char *&it, const char *end)
{
    while (it != end && !isSpace(*it)) {
        Member member;
        switch (*it++) {
        case 'n':
            member.setType(Type::Node);
            break;
        case 'w':
            member.setType(Type::Way);
            break;
        case 'r':
            member.setType(Type::Relation);
            break;
        default:
            return QStringLiteral("bad member type");
        }
        if (!readId(it, end, member.id)) {
            return QStringLiteral("bad member id");
        }
        // The '@' is required even when the role is empty, as in "w5@".
        if (it == end || *it != '@') {
            return QStringLiteral("member without '@'");
        }
        ++it;
        if (auto error = readText(it, end, ",", m_key); !error.isEmpty()) {
            return error;
        }
        member.setRole(m_dataSet->makeRole(m_key.c_str(), StringMemory::Transient));
        m_members.push_back(member);
        if (it != end && *it == ',') {
            ++it;
        }
    }
    return {};
}
