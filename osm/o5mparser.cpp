// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "o5mparser.h"
#include "o5m.h"

#include <QDebug>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

#include <sys/mman.h>
#include <unistd.h>

using namespace OSM;

namespace {
// Delta counters of damaged input may overflow; wrap instead of invoking undefined behaviour.
template <typename T>
constexpr T wrappingAdd(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    // The sum is taken in the unsigned type, where overflow is defined, and cast back: for
    // int32_t, 2147483647 + 1 becomes -2147483648.
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}

// Position of the NUL ending the text at @p it, or null if there is none before @p end.
const uint8_t *findTerminator(const uint8_t *it, const uint8_t *end)
{
    // Needs it <= end, as the difference becomes an unsigned length. With it == end, memchr
    // searches nothing and returns null.
    return static_cast<const uint8_t *>(std::memchr(it, 0, end - it));
}

constexpr char BBoxKey[] = "bBox";

// Four comma separated degrees: min lon, min lat, max lon, max lat.
bool parseBoundingBox(const char *begin, const char *end, BoundingBox &bbox)
{
    double v[4];
    for (auto &d : v) {
        // from_chars works on a range without a terminator and ignores the locale, so the decimal
        // point stays a point whatever the user's settings.
        const auto res = std::from_chars(begin, end, d);
        // from_chars also accepts "inf" and "nan"; a NaN would pass the range check below, since
        // each comparison with it is false.
        if (res.ec != std::errc() || !std::isfinite(d)) {
            return false;
        }
        // Steps over the one character after the number. Once the text is used up, begin stays at
        // end and the next from_chars fails on an empty range, so "1,2,3" is rejected at its
        // fourth value.
        begin = res.ptr == end ? end : res.ptr + 1;
    }
    if (v[0] < -180.0 || v[0] > 180.0 || v[2] < -180.0 || v[2] > 180.0 || v[1] < -90.0 || v[1] > 90.0 || v[3] < -90.0 || v[3] > 90.0) {
        return false;
    }
    // The text has longitude first, Coordinate takes latitude first: "8.5,47.3,8.6,47.4" gives the
    // corners (47.3, 8.5) and (47.4, 8.6). bbox is written only here, so a failed parse leaves the
    // caller's box as it was.
    bbox = BoundingBox(Coordinate(v[1], v[0]), Coordinate(v[3], v[2]));
    return true;
}

constexpr std::size_t ChunkSize = std::size_t(1) << 20;
// a stored string (pair) with its terminators
constexpr std::size_t StringSlotSize = 256;
// The 2 stands for the terminators of key and value: the longest stored pair takes 252 of the 256
// bytes. Raising the maximum length without the slot size would let one arena slot run into the
// next.
static_assert(O5m::StringTableMaxLength + 2 <= StringSlotSize);
constexpr uint64_t ProgressInterval = uint64_t(1) << 16;

// All of the input at once, in place. With releaseBehind, the input is a mapped file whose
// pages behind the reading position are dropped from the resident set now and then: they stay
// in the page cache, and the few strings that later elements refer back to are read from there
// again. A sink then reads a file far larger than memory at the speed of a mapped one.
class BufferInput
{
public:
    BufferInput(const uint8_t *data, std::size_t len, bool releaseBehind = false)
        : m_begin(data)
        , m_it(data)
        , m_end(data + len)
        , m_released(releaseBehind ? data : nullptr)
    {
    }
    // Compares sizes rather than forming m_it + n, because n may be any 64-bit block length
    // claimed by the input and the pointer sum could overflow.
    [[nodiscard]] bool ensure(uint64_t n) const { return uint64_t(m_end - m_it) >= n; }
    void fillUpTo(std::size_t) const {}
    [[nodiscard]] const uint8_t *data() const { return m_it; }
    [[nodiscard]] std::size_t available() const { return std::size_t(m_end - m_it); }
    void consume(std::size_t n)
    {
        m_it += n;
        // Release starts once 4 MiB have gathered behind the reading position and drops about the
        // older half, which keeps madvise calls rare and the latest 2 MiB resident.
        if (m_released && std::size_t(m_it - m_released) >= 2 * ReleaseLag) [[unlikely]] {
            release();
        }
    }
    [[nodiscard]] uint64_t offset() const { return uint64_t(m_it - m_begin); }
    [[nodiscard]] uint64_t left() const { return available(); }
    [[nodiscard]] static constexpr bool failed() { return false; }

private:
    static constexpr std::size_t ReleaseLag = std::size_t(2) << 20;

    void release()
    {
        // whole pages only, all of them inside the mapping
        const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
        // The start is rounded up and the end down to page borders. With 4096-byte pages, 5000 to
        // 10000 becomes 8192 to 8192, an empty range that is skipped; 5000 to 13000 gives the
        // single page at 8192.
        const auto from = (uintptr_t(m_released) + page - 1) & ~(page - 1);
        const auto to = uintptr_t(m_it - ReleaseLag) & ~(page - 1);
        if (to > from) {
            ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
        }
        m_released = m_it - ReleaseLag;
    }

    const uint8_t *m_begin;
    const uint8_t *m_it;
    const uint8_t *m_end;
    // Where the next release begins; null switches releasing off, as for a buffer in memory that
    // is not a mapped file.
    const uint8_t *m_released;
};

// A device read in chunks into a reusable buffer, which grows only for a block longer than it.
class DeviceInput
{
public:
    DeviceInput(QIODevice *io, std::vector<uint8_t> &buffer, qint64 maxBlock)
        : m_io(io)
        , m_buffer(buffer)
        , m_maxBlock(uint64_t(std::max<qint64>(maxBlock, 0)))
    {
        // Only a random access device can tell its size. For others m_size stays -1, and the bound
        // on a single block applies in its place.
        if (!io->isSequential()) {
            m_size = std::max<qint64>(io->size() - io->pos(), 0);
        }
        if (m_buffer.size() < ChunkSize) {
            m_buffer.resize(ChunkSize);
        }
    }
    // May move or reallocate the buffer, so pointers taken from data() before this call must not
    // be used after it.
    [[nodiscard]] bool ensure(uint64_t n)
    {
        if (available() >= n) {
            return true;
        }
        // a block said to reach past the end of a file is not worth reading
        if (m_size >= 0 && n > left()) {
            return false;
        }
        fill(n);
        return available() >= n;
    }
    // Unlike ensure(), this reports nothing: near the end of the input fewer than n bytes may be
    // available afterwards.
    void fillUpTo(std::size_t n)
    {
        if (available() < n) {
            fill(n);
        }
    }
    [[nodiscard]] const uint8_t *data() const { return m_buffer.data() + m_pos; }
    [[nodiscard]] std::size_t available() const { return m_end - m_pos; }
    void consume(std::size_t n)
    {
        m_pos += n;
        m_consumed += n;
    }
    [[nodiscard]] uint64_t offset() const { return m_consumed; }
    // For a device of unknown size only the bytes already buffered can be given, so the result is
    // a lower bound there.
    [[nodiscard]] uint64_t left() const { return m_size >= 0 ? uint64_t(m_size) - std::min(uint64_t(m_size), m_consumed) : available(); }
    [[nodiscard]] bool failed() const { return !m_error.isEmpty(); }
    [[nodiscard]] QString errorMessage() const { return m_error; }

private:
    void fill(uint64_t n)
    {
        // Moves the unread bytes to the front, so that a block lies in one piece and the space of
        // consumed blocks is used again. The ranges may overlap, hence memmove.
        if (m_pos > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_pos, available());
            m_end -= m_pos;
            m_pos = 0;
        }
        while (m_end < n && !m_atEnd) {
            if (m_end == m_buffer.size()) {
                // a stream may claim any length: grow with what arrives, up to one byte past the bound
                if (m_size < 0 && m_end > m_maxBlock) {
                    m_error = QStringLiteral("o5m block of %1 bytes is longer than %2 bytes, the most read from a stream").arg(n).arg(m_maxBlock);
                    return;
                }
                // A file grows straight to n, since ensure() has already checked n against what is
                // left. A stream doubles only once the buffer is full: for a claimed 10 MiB within
                // the bound it goes 1, 2, 4, 8, 10 MiB, so a false length costs little memory.
                const auto grown = m_size >= 0 ? n : std::min({n, uint64_t(2) * m_buffer.size(), m_maxBlock + 1});
                m_buffer.resize(std::max<std::size_t>(std::size_t(grown), m_buffer.size() + 1));
            }
            // Asks for as much as the buffer has room for, not only for n, so that many small
            // blocks are served by one read. A device may return less, hence the loop.
            const auto r = m_io->read(reinterpret_cast<char *>(m_buffer.data() + m_end), qint64(m_buffer.size() - m_end));
            // -1 is also how network replies say they are done; only a file tells a failure apart
            if (const auto *file = qobject_cast<QFileDevice *>(m_io); r < 0 && file && file->error() != QFileDevice::NoError) {
                m_error = QStringLiteral("read error: %1").arg(m_io->errorString());
            }
            if (r <= 0) {
                // A result of 0 counts as the end just like a negative one; no further read is
                // tried on this device.
                m_atEnd = true;
                break;
            }
            m_end += std::size_t(r);
        }
    }

    QIODevice *m_io;
    // Belongs to the parser and must outlive this object; its memory can so be used again by the
    // next read.
    std::vector<uint8_t> &m_buffer;
    uint64_t m_maxBlock;
    qint64 m_size = -1; // what is left from the start position, for a device that tells
    // The bytes from m_pos up to m_end are read but not consumed. Both shift when fill() moves the
    // data, while m_consumed keeps counting from the start position.
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    uint64_t m_consumed = 0;
    bool m_atEnd = false;
    QString m_error;
};

// Makes room for count more elements. A vector with 100 elements and capacity 100 that expects 10
// more gets room for 200, an empty one exactly what it needs.
template <typename Vec>
void reserveAdditional(Vec &vec, std::size_t count)
{
    const auto needed = vec.size() + count;
    if (needed > vec.capacity()) {
        // keep geometric growth when many small buffers are read one after the other
        vec.reserve(vec.empty() ? needed : std::max(needed, vec.capacity() * 2));
    }
}
}

// The table gets its full size here and is not resized later, so pointers to its entries stay
// valid while slots are overwritten in turn.
O5mParser::O5mParser(DataSet *dataSet)
    : AbstractReader(dataSet)
    , m_stringTable(O5m::StringTableSize)
{
}

O5mParser::~O5mParser() = default;

uint64_t O5mParser::readUnsigned(const uint8_t *&it, const uint8_t *end)
{
    return O5m::decodeUnsigned(it, end);
}

int64_t O5mParser::readSigned(const uint8_t *&it, const uint8_t *end)
{
    return O5m::decodeSigned(it, end);
}

O5mParser::StringEntry *O5mParser::readString(const uint8_t *&it, const uint8_t *end)
{
    return readStringField(it, end, false);
}

O5mParser::StringEntry *O5mParser::readStringPair(const uint8_t *&it, const uint8_t *end)
{
    return readStringField(it, end, true);
}

// Reads a number first: 0 means that the text follows in place, any other value counts back to an
// earlier stored string, 1 being the latest. The entry returned belongs to the parser and may be
// overwritten by the next string read, so callers use it at once. On null, the position has still
// moved on, which lets the callers' loops continue and end.
O5mParser::StringEntry *O5mParser::readStringField(const uint8_t *&it, const uint8_t *end, bool pair)
{
    const auto ref = readUnsigned(it, end);
    if (ref > 0) {
        if (ref > O5m::StringTableSize) {
            return nullptr;
        }
        // The table size is added first to keep the unsigned sum from going below zero. With the
        // next free slot at 0, reference 1 gives slot 14999; with it at 3, reference 1 gives slot
        // 2 and reference 15000 gives slot 3, the oldest entry.
        const auto slot = (m_stringTablePos + O5m::StringTableSize - ref) % O5m::StringTableSize;
        auto &entry = m_stringTable[slot];
        // a single string cannot stand in for a pair, its value part was never checked
        if (!entry.first || (pair && !entry.second)) {
            return nullptr;
        }
        return &entry;
    }

    const auto firstEnd = findTerminator(it, end);
    if (!firstEnd) {
        // Without a terminator there is no telling where the next field starts, so the rest of the
        // section is given up.
        it = end;
        return nullptr;
    }
    const auto *first = it;
    const uint8_t *second = nullptr;
    const uint8_t *secondEnd = nullptr;
    it = firstEnd + 1;
    if (pair) {
        secondEnd = findTerminator(it, end);
        if (!secondEnd) {
            it = end;
            return nullptr;
        }
        second = it;
        it = secondEnd + 1;
    }

    // Terminators are not counted: "highway" with "primary" has length 14.
    const std::size_t length = (firstEnd - first) + (pair ? secondEnd - second : 0);
    // A string too long for the table is handed out through this one entry and takes no slot.
    // Giving it a slot would shift the references that follow.
    StringEntry *entry = &m_unstoredString;
    const auto *text = reinterpret_cast<const char *>(first);
    if (length <= O5m::StringTableMaxLength) {
        if (m_copyStrings) {
            // the chunk is reused while the entry may be referenced much later
            auto *slot = m_stringArena.get() + std::size_t(m_stringTablePos) * StringSlotSize;
            // Copies the terminators too, since later users treat the text as C strings. An arena
            // slot is overwritten only together with its table entry, so the copy lasts as long as
            // the entry refers to it.
            std::memcpy(slot, first, std::size_t(it - first));
            text = slot;
        }
        entry = &m_stringTable[m_stringTablePos];
        m_stringTablePos = (m_stringTablePos + 1) % O5m::StringTableSize;
        m_stringTableUsed = std::min(m_stringTableUsed + 1, O5m::StringTableSize);
    }
    entry->first = text;
    entry->firstLength = firstEnd - first;
    // The value is located by its distance from the key, which holds both for the text in place
    // and for its copy in the arena.
    entry->second = pair ? text + (second - first) : nullptr;
    entry->secondLength = pair ? secondEnd - second : 0;
    // The slot may still carry the key or role derived from its former string; without this reset
    // the new string would be taken for the old one.
    entry->derived = StringEntry::Nothing;
    entry->interned = nullptr;
    entry->value = QByteArray();
    return entry;
}

void O5mParser::skipVersionInformation(const uint8_t *&it, const uint8_t *end)
{
    const auto version = readUnsigned(it, end);
    if (version == 0) {
        return;
    }
    // The timestamp is not kept for the element, but its running sum decides whether changeset and
    // user follow. With a sum of 1000, a delta of -1000 gives 0, and nothing more is read.
    m_timestamp = wrappingAdd(m_timestamp, readSigned(it, end));
    if (m_timestamp != 0) {
        (void)readSigned(it, end); // changeset
        (void)readStringPair(it, end); // uid and user name, which take a table slot like any pair
    }
}

// Fills m_tags for takeSortedTags(), which the element readers call next. Nodes pass no bbox, so a
// "bBox" pair stays an ordinary tag there.
void O5mParser::readTagOrBbox(BoundingBox *bbox, const uint8_t *&it, const uint8_t *end)
{
    m_tags.clear();
    while (it < end) {
        // Tested before the next pair is read, so an element with exactly the maximum passes if
        // its data ends there. Callers check hasError() and drop the element.
        if (m_tags.size() == MaxTagsPerElement) {
            m_error = QStringLiteral("o5m element with more than %1 tags").arg(MaxTagsPerElement);
            return;
        }
        auto *entry = readStringPair(it, end);
        if (!entry) {
            continue;
        }
        // checked before the cache: the same pair may have been an ordinary tag of a node
        if (bbox && std::strcmp(entry->first, BBoxKey) == 0) {
            // A pair with this key does not become a tag, even if its value cannot be parsed.
            if (!parseBoundingBox(entry->second, entry->second + entry->secondLength, *bbox)) {
                note(Note::InvalidBoundingBox, [&] {
                    qDebug() << "invalid o5m bounding box:" << QByteArray(entry->second, entry->secondLength);
                });
            }
            continue;
        }
        // Key lookup and value copy are done once per table entry; further references to the pair
        // reuse them, and the QByteArray data is shared between their tags.
        if (entry->derived != StringEntry::Tag) {
            // The text lies in the caller's buffer or in a slot that will be reused, so it is
            // passed as transient, and the name the data set returns is kept instead.
            entry->interned = m_dataSet->makeTagKey(entry->first, StringMemory::Transient).name();
            entry->value = QByteArray(entry->second, entry->secondLength);
            entry->derived = StringEntry::Tag;
        }
        m_tags.push_back(OSM::Tag{TagKey(entry->interned), entry->value});
    }
}

std::vector<Tag> O5mParser::takeSortedTags()
{
    std::sort(m_tags.begin(), m_tags.end());
    // Moves the tags into a vector of exact size. m_tags is left with moved-from elements but
    // keeps its memory; the next readTagOrBbox() clears it.
    return std::vector<Tag>(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
}

void O5mParser::readNode(const uint8_t *&it, const uint8_t *end)
{
    // The id is updated before a deletion can return, because the next node's delta counts from
    // this id even if this node is not added.
    m_nodeId = wrappingAdd(m_nodeId, readSigned(it, end));
    skipVersionInformation(it, end);
    if (it >= end) {
        return; // deletion
    }
    // Longitude comes before latitude in the data, and both are deltas to the previous node that
    // had coordinates.
    m_longitude = wrappingAdd(m_longitude, O5m::decodeSigned32(it, end));
    m_latitude = wrappingAdd(m_latitude, O5m::decodeSigned32(it, end));
    readTagOrBbox(nullptr, it, end);
    if (hasError()) {
        return;
    }

    Node node;
    node.id = m_nodeId;
    // The casts make the shift unsigned: in 32-bit arithmetic a latitude of -1 becomes the offset
    // minus 1.
    node.coordinate = Coordinate(static_cast<uint32_t>(m_latitude) + Coordinate::LatitudeOffset,
                                 static_cast<uint32_t>(m_longitude) + Coordinate::LongitudeOffset);
    node.tags = takeSortedTags();
    addNode(std::move(node));
}

// Advances the caller's id counter through the reference, also when null is returned. The callers
// then leave the rest of the block alone, and readBlocks() skips it by the block length.
const uint8_t *O5mParser::readReferencesPrologue(int64_t &id, const char *section, const uint8_t *&it, const uint8_t *end)
{
    id = wrappingAdd(id, readSigned(it, end));
    skipVersionInformation(it, end);
    if (it >= end) {
        return nullptr; // deletion
    }
    const auto length = readUnsigned(it, end);
    // Compared with the bytes left instead of computing it + length first, which could overflow
    // for a damaged length.
    if (length > static_cast<uint64_t>(end - it)) {
        note(Note::ReferencesBeyondBlock, [&] {
            qDebug() << "o5m" << section << "section exceeds its block:" << id;
        });
        return nullptr;
    }
    return it + length;
}

void O5mParser::readWay(const uint8_t *&it, const uint8_t *end)
{
    const auto *refEnd = readReferencesPrologue(m_wayId, "way reference", it, end);
    if (!refEnd) {
        return;
    }
    m_wayNodes.clear();
    while (it < refEnd) {
        // The counter runs on from way to way: nodes 100, 101, 103 are stored as +100, +1, +2
        // after a reset, and a next way starting at 105 begins with +2. The limit refEnd keeps a
        // damaged number from reading into the tags.
        m_wayNodeId = wrappingAdd(m_wayNodeId, readSigned(it, refEnd));
        m_wayNodes.push_back(m_wayNodeId);
    }

    Way way;
    way.id = m_wayId;
    readTagOrBbox(&way.bbox, it, end);
    if (hasError()) {
        return;
    }
    way.nodes = m_wayNodes;
    way.tags = takeSortedTags();
    addWay(std::move(way));
}

void O5mParser::readRelation(const uint8_t *&it, const uint8_t *end)
{
    const auto *refEnd = readReferencesPrologue(m_relationId, "relation member", it, end);
    if (!refEnd) {
        return;
    }
    m_members.clear();
    while (it < refEnd) {
        // The delta comes before the string that tells which of the three counters it belongs to,
        // so it has to be held until the type is known.
        const auto delta = readSigned(it, refEnd);
        auto *entry = readString(it, refEnd);
        if (!entry || entry->firstLength == 0) {
            continue;
        }
        Member member;
        // Type and role share one string: "1outer" is a way with role "outer". The type character
        // is read from the text for each member, as only the role is cached in the entry.
        switch (entry->first[0]) {
        case O5m::NodeMemberType:
            member.id = m_relNodeMemberId = wrappingAdd(m_relNodeMemberId, delta);
            member.setType(Type::Node);
            break;
        case O5m::WayMemberType:
            member.id = m_relWayMemberId = wrappingAdd(m_relWayMemberId, delta);
            member.setType(Type::Way);
            break;
        case O5m::RelationMemberType:
            member.id = m_relRelationMemberId = wrappingAdd(m_relRelationMemberId, delta);
            member.setType(Type::Relation);
            break;
        default:
            note(Note::UnknownMemberType, [&] {
                qDebug() << "unknown o5m member type:" << entry->first[0] << "in relation" << m_relationId;
            });
            continue;
        }
        // A pair may also be referenced as a single string, so an entry can hold a tag key from
        // earlier use. The derived mark keeps that key from being taken for a role name.
        if (entry->derived != StringEntry::Role) {
            entry->interned = m_dataSet->makeRole(entry->first + 1, StringMemory::Transient).name();
            entry->value = QByteArray();
            entry->derived = StringEntry::Role;
        }
        member.setRole(OSM::Role(entry->interned));
        m_members.push_back(member);
    }

    Relation relation;
    relation.id = m_relationId;
    readTagOrBbox(&relation.bbox, it, end);
    if (hasError()) {
        return;
    }
    relation.members = m_members;
    relation.tags = takeSortedTags();
    addRelation(std::move(relation));
}

// Called at the start of a read and at each reset byte. A delta counter added to the class must be
// cleared here as well, or ids after a reset would be wrong.
void O5mParser::resetDeltaCodingState()
{
    m_nodeId = 0;
    m_latitude = 0;
    m_longitude = 0;
    m_wayId = 0;
    m_wayNodeId = 0;
    m_relationId = 0;
    m_relNodeMemberId = 0;
    m_relWayMemberId = 0;
    m_relRelationMemberId = 0;
    m_timestamp = 0;
}

void O5mParser::clearStringTable()
{
    // only the slots written since the last clear are touched, reading many small tiles stays cheap
    for (std::size_t i = 1; i <= m_stringTableUsed; ++i) {
        // Walks back from the next free slot, round the start of the table if needed: with 3 slots
        // used and the position at 2, it clears 1, 0 and 14999. The position itself can stay,
        // since references are relative to it.
        auto &entry = m_stringTable[(m_stringTablePos + O5m::StringTableSize - i) % O5m::StringTableSize];
        entry = StringEntry();
    }
    m_stringTableUsed = 0;
    // This entry may point into the input as well, though it is not part of the table.
    m_unstoredString = StringEntry();
}

// Counts the element blocks so the element vectors are allocated once, at their final size.
void O5mParser::reserveFor(const uint8_t *data, std::size_t len)
{
    // A first pass over type and length bytes only, without decoding elements. Deletions are
    // counted too, so more room may be reserved than is filled.
    std::size_t counts[3] = {0, 0, 0};
    const auto *it = data;
    const auto *end = data + len;
    // A block needs at least a type and a length byte, so a lone last byte, such as the end byte,
    // is not examined.
    while (end - it >= 2) {
        const auto type = *it++;
        if (type == O5m::Reset) {
            continue;
        }
        const auto blockLength = readUnsigned(it, end);
        if (blockLength > static_cast<uint64_t>(end - it)) {
            break;
        }
        if (type >= O5m::NodeBlock && type <= O5m::RelationBlock) {
            // The three element types are consecutive, so the difference is the index: 0x11 - 0x10
            // = 1 counts ways.
            ++counts[type - O5m::NodeBlock];
        }
        it += blockLength;
    }
    if (m_mergeBuffer) {
        reserveAdditional(m_mergeBuffer->nodes, counts[0]);
        reserveAdditional(m_mergeBuffer->ways, counts[1]);
        reserveAdditional(m_mergeBuffer->relations, counts[2]);
    } else {
        reserveAdditional(m_dataSet->nodes, counts[0]);
        reserveAdditional(m_dataSet->ways, counts[1]);
        reserveAdditional(m_dataSet->relations, counts[2]);
    }
}

template <typename Log>
void O5mParser::note(Note kind, Log log)
{
    // Counts each call but runs log only on the first, so a message that repeats is not even put
    // together.
    if (m_noteCounts[static_cast<std::size_t>(kind)]++ == 0) {
        log();
    }
}

void O5mParser::logRepeatedNotes()
{
    // Must follow the order of the enumerators of Note, which index the counters. The assertion
    // below checks the number of names, not their order.
    static constexpr const char *names[] = {"unhandled o5m block type", "o5m reference section exceeding its block", "unknown o5m member type",
                                            "invalid o5m bounding box"};
    static_assert(std::size(names) == std::tuple_size_v<decltype(m_noteCounts)>);
    for (std::size_t i = 0; i < m_noteCounts.size(); ++i) {
        if (m_noteCounts[i] > 1) {
            // One less than the count, as the first was logged in full when it occurred.
            qDebug().nospace() << names[i] << ": " << m_noteCounts[i] - 1 << " more like the first";
        }
    }
    m_noteCounts = {};
}

void O5mParser::readFromData(const uint8_t *data, std::size_t len)
{
    if (!m_dataSet) {
        m_error = QStringLiteral("o5m reader without a data set");
        return;
    }
    // With a sink set the counting pass is left out and no room is reserved in the data set.
    if (!m_sink) {
        reserveFor(data, len);
    }
    BufferInput input(data, len);
    readBlocks(input);
}

void O5mParser::readFromIODevice(QIODevice *io)
{
    if (!m_sink) {
        AbstractReader::readFromIODevice(io);
        return;
    }
    if (!m_dataSet) {
        m_error = QStringLiteral("o5m reader without a data set");
        return;
    }
    if (auto *file = qobject_cast<QFileDevice *>(io); file && !file->isSequential()) {
        const auto offset = file->pos();
        const auto size = file->size() - offset;
        // An empty remainder and a failed mapping both give null and go on to the chunked reading
        // below.
        if (auto *data = size > 0 ? file->map(offset, size) : nullptr) {
            BufferInput input(data, std::size_t(size), true);
            readBlocks(input);
            // Safe only after readBlocks(), which clears the string table and with it the pointers
            // into the mapping.
            file->unmap(data);
            // Mapping does not move the file position, so it is set to the end of the mapped part,
            // as reading would have done.
            file->seek(offset + size);
            return;
        }
    }
    if (!m_stringArena) {
        // 15000 slots of 256 bytes, 3.84 million in all, allocated on first need and kept for
        // later reads. They are not zeroed, since a slot is written before an entry points to it.
        m_stringArena = std::make_unique_for_overwrite<char[]>(O5m::StringTableSize * StringSlotSize);
    }
    DeviceInput input(io, m_chunk, maxStreamSize());
    m_copyStrings = true;
    readBlocks(input);
    m_copyStrings = false;
    // An error already set while decoding is kept in preference to the device's.
    if (input.failed() && m_error.isEmpty()) {
        m_error = input.errorMessage();
    }
    if (m_chunk.size() > ChunkSize) {
        m_chunk = {}; // one huge block must not keep its memory until the next read
    }
}

// Walks over the blocks and passes each element block to its reader, bounded by the block's
// length. Where a reader stops does not matter: the loop advances by that length, so damage inside
// one block does not misplace the next.
template <typename Input>
void O5mParser::readBlocks(Input &input)
{
    clearStringTable();
    resetDeltaCodingState();
    m_noteCounts = {};

    bool headerSeen = false;
    bool atEndByte = false; // the end byte is only an end when nothing but resets follows it
    uint64_t blocks = 0;
    while (!hasError() && !wasStopped() && input.ensure(1)) {
        const auto type = *input.data();
        input.consume(1);
        if (type == O5m::Reset) {
            // A reset is a single byte without a length, as is the end byte, so both are handled
            // before a length is read.
            resetDeltaCodingState();
            continue;
        }
        if (type == O5m::EndOfFile) {
            atEndByte = true;
            continue;
        }
        atEndByte = false;
        if (!headerSeen && type != O5m::HeaderBlock) {
            setIncomplete(QStringLiteral("no o5m header"));
        }
        // Set by the first block of any type, so a missing header is noted once and reading goes
        // on without it.
        headerSeen = true;
        if (!input.ensure(1)) {
            if (!input.failed()) {
                setIncomplete(QStringLiteral("truncated: block type without length at the end"));
            }
            break;
        }
        // Tries to have a whole number buffered; if fewer bytes are left, readUnsigned() stops at
        // the available ones.
        input.fillUpTo(O5m::MaxVarintLength);
        const auto *it = input.data();
        const auto blockLength = readUnsigned(it, it + input.available());
        input.consume(std::size_t(it - input.data()));
        // a block ending exactly at the end of the input is complete, only the end byte is missing
        if (!input.ensure(blockLength)) {
            if (!input.failed()) {
                const auto remaining = input.left();
                qWarning() << "premature end of file, or blocksize too large" << remaining << int(type) << blockLength;
                setIncomplete(QStringLiteral("truncated: block of %1 bytes with %2 left").arg(blockLength).arg(remaining));
            }
            break;
        }
        // Fetched again because ensure() may have moved the buffer.
        it = input.data();
        const auto *blockEnd = it + blockLength;
        switch (type) {
        case O5m::NodeBlock:
            readNode(it, blockEnd);
            break;
        case O5m::WayBlock:
            readWay(it, blockEnd);
            break;
        case O5m::RelationBlock:
            readRelation(it, blockEnd);
            break;
        case O5m::BoundingBoxBlock:
        case O5m::TimestampBlock:
            break;
        case O5m::HeaderBlock:
            if (blockLength != O5m::FileMagicLength || std::memcmp(it, O5m::FileMagic, O5m::FileMagicLength) != 0) {
                // Shows at most 16 bytes, percent-encoded below, as the block may be long and
                // binary.
                const QByteArray magic(reinterpret_cast<const char *>(it), std::min<qsizetype>(qsizetype(blockLength), 16));
                qWarning() << "Invalid file header" << magic;
                setIncomplete(QStringLiteral("invalid o5m header \"%1\"").arg(QString::fromUtf8(magic.toPercentEncoding(" "))));
                // This return bypasses the end of the function, so it has to clear the table and
                // write the counts itself.
                clearStringTable();
                logRepeatedNotes();
                return;
            }
            break;
        default:
            note(Note::UnknownBlock, [&] {
                qDebug() << "unhandled o5m block type:" << input.offset() << int(type) << blockLength;
            });
            break;
        }
        // Consumed only after the block is decoded, since strings and blockEnd point into it until
        // then.
        input.consume(std::size_t(blockLength));
        if (++blocks % ProgressInterval == 0) {
            reportProgress(input.offset());
        }
    }
    // After a stop or a read failure the end was not reached, so the checks for completeness below
    // would say nothing about the input.
    if (wasStopped() || input.failed()) {
        clearStringTable();
        return;
    }
    if (input.offset() == 0) {
        setIncomplete(QStringLiteral("empty input"));
    }
    if (!headerSeen) {
        setIncomplete(QStringLiteral("no o5m header"));
    }
    if (!atEndByte) {
        setIncomplete(QStringLiteral("no end byte at the end"));
    }
    logRepeatedNotes();
    // nothing may point into the caller's buffer once we return
    clearStringTable();
}
