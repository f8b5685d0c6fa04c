// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "pbfreader.h"
#include "pbfformat.h"

#include <osm/parallel_p.h>

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>

#include <protozero/pbf_reader.hpp>

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <cstring>
#include <mutex>
#include <thread>

using namespace OSM;

namespace {
// Deltas of damaged input may overflow; wrap instead of invoking undefined behaviour.
constexpr int64_t wrappingAdd(int64_t a, int64_t b)
{
    // Unsigned arithmetic wraps modulo 2^64, so the largest int64_t plus 1 becomes the smallest
    // one.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrappingMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Fields are matched with their wire type: reading one of another type would misread the data.
constexpr uint32_t bytes(uint32_t field)
{
    // Combines field number and wire type into one constant usable as a case label: field 1 as
    // bytes is 1 * 8 + 2 = 10, as a varint 8. A known field with an unexpected wire type thus ends
    // in the default branch and is skipped.
    return protozero::tag_and_type(field, protozero::pbf_wire_type::length_delimited);
}
constexpr uint32_t number(uint32_t field)
{
    return protozero::tag_and_type(field, protozero::pbf_wire_type::varint);
}

// The view has no null terminator, so the sizes are compared before the bytes.
bool equals(protozero::data_view view, const char *text)
{
    return view.size() == std::strlen(text) && std::memcmp(view.data(), text, view.size()) == 0;
}

QString quoted(protozero::data_view view)
{
    return QLatin1Char('"') + QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())) + QLatin1Char('"');
}

QString malformed(const protozero::exception &e)
{
    return QStringLiteral("malformed data (%1)").arg(QString::fromLatin1(e.what()));
}

// Takes signed values in the units of Coordinate, latitude first, and shifts them into its
// unsigned range: -MaxLat is stored as 0. The limits themselves are valid; anything beyond gives
// an invalid coordinate instead of an error.
Coordinate coordinate(int64_t lat, int64_t lon)
{
    constexpr int64_t MaxLat = Coordinate::LatitudeOffset;
    constexpr int64_t MaxLon = Coordinate::LongitudeOffset;
    if (lat < -MaxLat || lat > MaxLat || lon < -MaxLon || lon > MaxLon) {
        return {}; // the undefined location of osmium among others
    }
    return Coordinate(static_cast<uint32_t>(lat + MaxLat), static_cast<uint32_t>(lon + MaxLon));
}

}

namespace OSM::PbfDetail {
/** Bytes that are written before they are read, so not cleared first as a std::string's are. */
class Buffer
{
public:
    [[nodiscard]] char *data() { return m_data.get(); }
    [[nodiscard]] const char *data() const { return m_data.get(); }
    [[nodiscard]] std::size_t size() const { return m_size; }
    // Growing replaces the storage without copying, so old contents are lost and views into them
    // dangle. Shrinking keeps the storage: after sizes 100 and 40, a size of 80 needs no
    // allocation.
    void resize(std::size_t size)
    {
        if (size > m_capacity) {
            m_data.reset(new char[size]);
            m_capacity = size;
        }
        m_size = size;
    }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
}

namespace {
using OSM::PbfDetail::Buffer;

/** Inflates @p zlibData into @p buffer, which must come out as @p rawSize bytes exactly. */
QString inflate(protozero::data_view zlibData, uint32_t rawSize, Buffer &buffer)
{
    // libdeflate inflates whole buffers about twice as fast as zlib; one decompressor per thread
    struct Decompressor {
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(d); }
    };
    thread_local const Decompressor decompressor;
    if (!decompressor.d) {
        return QStringLiteral("cannot start zlib decompression");
    }
    buffer.resize(rawSize);
    std::size_t produced = 0;
    // Because the produced size is asked for, output shorter than rawSize still counts as success
    // here and is caught by the comparison below.
    switch (libdeflate_zlib_decompress(decompressor.d, zlibData.data(), zlibData.size(), buffer.data(), rawSize, &produced)) {
    case LIBDEFLATE_SUCCESS:
        break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return QStringLiteral("zlib data is larger than its declared size %1").arg(rawSize);
    case LIBDEFLATE_BAD_DATA:
    default:
        return QStringLiteral("bad zlib data (invalid or truncated)");
    }
    if (produced != rawSize) {
        return QStringLiteral("zlib data is %1 bytes instead of its declared %2").arg(produced).arg(rawSize);
    }
    return {};
}

/** The payload of a blob, raw or inflated into @p buffer. */
QString decodeBlob(protozero::data_view blob, Buffer &buffer, protozero::data_view &payload)
{
    protozero::pbf_reader msg(blob);
    protozero::data_view raw;
    protozero::data_view zlibData;
    bool hasRaw = false;
    bool hasZlib = false;
    // Stays -1 if the field is missing, which the range check below rejects for compressed data.
    // Raw data is checked by its actual size instead.
    int64_t rawSize = -1;
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case bytes(Pbf::Blob::Raw):
            raw = msg.get_view();
            hasRaw = true;
            break;
        case number(Pbf::Blob::RawSize):
            rawSize = msg.get_int32();
            break;
        case bytes(Pbf::Blob::ZlibData):
            zlibData = msg.get_view();
            hasZlib = true;
            break;
        case bytes(Pbf::Blob::LzmaData):
            return QStringLiteral("unsupported lzma compression");
        case bytes(Pbf::Blob::Bzip2Data):
            return QStringLiteral("unsupported bzip2 compression");
        case bytes(Pbf::Blob::Lz4Data):
            return QStringLiteral("unsupported lz4 compression");
        case bytes(Pbf::Blob::ZstdData):
            return QStringLiteral("unsupported zstd compression");
        default:
            msg.skip();
        }
    }
    // Raw data wins if both kinds are present. The payload is then a view into the blob itself,
    // otherwise into the buffer, so whichever it is must outlive the payload.
    if (hasRaw) {
        if (raw.size() > Pbf::MaxBlobSize) {
            return QStringLiteral("raw block of %1 bytes exceeds the limit of %2").arg(raw.size()).arg(Pbf::MaxBlobSize);
        }
        payload = raw;
        return {};
    }
    if (!hasZlib) {
        return QStringLiteral("block without data");
    }
    // Checked before inflate() allocates, so a damaged size cannot ask for more than MaxBlobSize.
    if (rawSize < 0 || rawSize > Pbf::MaxBlobSize) {
        return QStringLiteral("bad uncompressed block size %1").arg(rawSize);
    }
    if (auto error = inflate(zlibData, static_cast<uint32_t>(rawSize), buffer); !error.isEmpty()) {
        return error;
    }
    payload = protozero::data_view(buffer.data(), buffer.size());
    return {};
}

// Keys and roles are interned in the data set, which only the reading thread may touch: the
// threads that decode blocks leave string table indexes in their place, with the two low bits
// clear as a member's role needs them.
const char *placeholder(std::size_t index)
{
    // Index 5 becomes the pointer value 20, and indexOf() turns that back into 5. Such a pointer
    // must not be dereferenced; deliver() replaces it by the interned name before the element is
    // handed on.
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(index) << 2);
}
std::size_t indexOf(const char *placeholder)
{
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(placeholder) >> 2);
}

// nearly every element has a handful of tags; std::stable_sort would allocate for each
void sortTags(std::vector<Tag> &tags)
{
    // Both ways are stable, so tags with equal keys keep their order in the file. Up to 32 tags,
    // the insertion sort needs at most 32 * 31 / 2 = 496 swaps and no memory.
    if (tags.size() > 32) {
        std::stable_sort(tags.begin(), tags.end());
        return;
    }
    for (std::size_t i = 1; i < tags.size(); ++i) {
        for (std::size_t j = i; j > 0 && tags[j] < tags[j - 1].key; --j) {
            std::swap(tags[j], tags[j - 1]);
        }
    }
}
}

namespace OSM::PbfDetail {

/** The elements of one data block, in the order of the file, with keys and roles not yet interned. */
struct Block {
    // A stretch of consecutive elements of one type. Three nodes, a way and two nodes give the
    // runs 3, 1 and 2, while the five nodes sit together in one vector; the runs are what
    // preserves the file order across the vectors.
    struct Run {
        Type type = Type::Null;
        std::size_t count = 0;
    };
    std::vector<Node> nodes;
    std::vector<Way> ways;
    std::vector<Relation> relations;
    std::vector<Run> runs;
    struct String {
        uint32_t index = 0;
        // A view into the payload of the frame, so the frame's buffers must stay untouched until
        // deliver() has interned the string.
        protozero::data_view text;
    };
    // string table entries used as keys and as roles, each once, in index order
    std::vector<String> keys;
    std::vector<String> roles;

    // Clearing keeps the capacity of these vectors, which the next block decoded into the same
    // slot uses again.
    void clear()
    {
        nodes.clear();
        ways.clear();
        relations.clear();
        runs.clear();
        keys.clear();
        roles.clear();
    }
    // To be called once for each element added to its vector: deliver() indexes the vectors by the
    // counts kept here.
    void append(Type type)
    {
        if (runs.empty() || runs.back().type != type) {
            runs.push_back({type, 0});
        }
        ++runs.back().count;
    }
};

/** Decodes primitive blocks, on any thread; one per thread. */
class BlockDecoder
{
public:
    QString decode(const char *data, std::size_t size, Block &block);

private:
    QString readGroup(const char *data, std::size_t size);
    QString readDenseNodes(const char *data, std::size_t size);
    QString readNode(const char *data, std::size_t size);
    QString readWay(const char *data, std::size_t size);
    QString readRelation(const char *data, std::size_t size);
    QString readTags(const char *keys, std::size_t keysSize, const char *values, std::size_t valuesSize);
    QString tag(uint32_t key, uint32_t value);
    [[nodiscard]] Coordinate location(int64_t lat, int64_t lon) const
    {
        // The sum is in nanodegrees and is then divided down to Coordinate units. With granularity
        // 100 and offset 0, a value of 515000000 is 51500000000 nanodegrees, that is 51.5 degrees.
        // The division drops the remainder.
        return coordinate(wrappingAdd(m_latOffset, wrappingMul(m_granularity, lat)) / Pbf::NanoPerUnit,
                          wrappingAdd(m_lonOffset, wrappingMul(m_granularity, lon)) / Pbf::NanoPerUnit);
    }

    // An entry of the block's string table. The value is made on first use as a tag value and then
    // shared by later tags with the same index; the two flags collect which entries need interning
    // as keys or as roles.
    struct String {
        protozero::data_view data;
        QByteArray value;
        bool hasValue = false;
        bool isKey = false;
        bool isRole = false;
    };
    Block *m_block = nullptr;
    std::vector<String> m_strings;
    int64_t m_granularity = 100;
    int64_t m_latOffset = 0;
    int64_t m_lonOffset = 0;
    // Scratch space for the tags of the element being read. Its elements are moved out, and the
    // storage serves the next element.
    std::vector<Tag> m_tags;
    std::vector<protozero::data_view> m_groups;
};

/** One block of the file on its way from the bytes in the file to its decoded elements. */
struct Frame {
    qint64 offset = 0;
    qint64 end = 0;
    bool isHeader = false;
    Buffer bytes; // the blob, when read from a device
    // Points into bytes above when read from a device, or into the caller's memory. The payload in
    // turn points into this blob or into buffer, and the block's keys and roles point into the
    // payload.
    protozero::data_view blob;
    Buffer buffer;
    protozero::data_view payload;
    Block block;
    QString error;
};

/** Where frames come from: memory or a device. */
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    /** Reads the next frame of a known block type into @p frame; false at the end of the input,
     *  or when the frame cannot be read (its error then says why). */
    bool next(Frame &frame);

protected:
    /** Whether @p size more bytes could be read, into @p buffer or as a view into memory. */
    virtual bool read(std::size_t size, Buffer &buffer, protozero::data_view &view) = 0;
    /** Whether the input ended; false tells that part of a frame is missing. */
    virtual bool atEnd() = 0;
    /** What went wrong reading, if anything. */
    virtual QString readError() { return {}; }

    // Bytes consumed so far. Each read() implementation advances it, and next() takes the start
    // and end of a frame from it.
    qint64 m_offset = 0;

private:
    QString readFrame(Frame &frame, bool &known);
    Buffer m_header;
};

// Loops until a frame of a known type is complete, the input ends or an error occurs. Whoever gets
// false must look at the frame's error: an empty one means a regular end, any other text a failure
// at the frame's offset.
bool FrameSource::next(Frame &frame)
{
    while (true) {
        frame.offset = m_offset;
        frame.error.clear();
        if (atEnd()) {
            frame.error = readError();
            return false;
        }
        bool known = false;
        // protozero reports malformed messages by throwing; nothing of that leaves this reader
        try {
            frame.error = readFrame(frame, known);
        } catch (const protozero::exception &e) {
            frame.error = malformed(e);
        }
        if (!frame.error.isEmpty()) {
            return false;
        }
        frame.end = m_offset;
        if (known) { // unknown block types are for other readers
            return true;
        }
    }
}

QString FrameSource::readFrame(Frame &frame, bool &known)
{
    protozero::data_view view;
    if (!read(4, m_header, view)) {
        const auto error = readError();
        return error.isEmpty() ? QStringLiteral("truncated block header length") : error;
    }
    const auto *u = reinterpret_cast<const uint8_t *>(view.data());
    // The length is stored with its most significant byte first: 00 00 01 02 is 258. It must be
    // taken out before the next read, which reuses m_header.
    const uint32_t headerSize = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
    if (headerSize > Pbf::MaxBlobHeaderSize) {
        return QStringLiteral("block header size %1 exceeds the limit of %2").arg(headerSize).arg(Pbf::MaxBlobHeaderSize);
    }
    if (!read(headerSize, m_header, view)) {
        const auto error = readError();
        return error.isEmpty() ? QStringLiteral("truncated block header") : error;
    }
    protozero::pbf_reader header(view);
    protozero::data_view type;
    // A missing size stays -1 and is refused below, like a negative one.
    int64_t dataSize = -1;
    while (header.next()) {
        switch (header.tag_and_type()) {
        case bytes(Pbf::BlobHeader::Type):
            type = header.get_view();
            break;
        case number(Pbf::BlobHeader::DataSize):
            dataSize = header.get_int32();
            break;
        default:
            header.skip();
        }
    }
    if (dataSize < 0 || dataSize > Pbf::MaxBlobSize) {
        return QStringLiteral("block size %1 is not within 0 and %2").arg(dataSize).arg(Pbf::MaxBlobSize);
    }
    frame.isHeader = equals(type, "OSMHeader");
    // The blob is read even if the type is unknown, since that is what moves the source on to the
    // next frame. It goes into frame.bytes and not m_header, which the type still points into.
    known = frame.isHeader || equals(type, "OSMData");
    const auto before = m_offset;
    if (!read(static_cast<std::size_t>(dataSize), frame.bytes, frame.blob)) {
        const auto error = readError();
        return error.isEmpty() ? QStringLiteral("truncated block (%1 of %2 bytes)").arg(m_offset - before).arg(dataSize) : error;
    }
    return {};
}

namespace {
class MemorySource : public FrameSource
{
public:
    MemorySource(const char *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

protected:
    bool read(std::size_t size, Buffer &, protozero::data_view &view) override
    {
        const auto left = m_size - static_cast<std::size_t>(m_offset);
        if (left < size) {
            // Moves to the end although nothing is returned, so that readFrame() can tell how much
            // there was: with 10 bytes left of a block of 30, it reports 10 of 30.
            m_offset = static_cast<qint64>(m_size);
            return false;
        }
        view = protozero::data_view(m_data + m_offset, size);
        m_offset += static_cast<qint64>(size);
        return true;
    }
    bool atEnd() override { return static_cast<std::size_t>(m_offset) == m_size; }

private:
    const char *m_data;
    std::size_t m_size;
};

class DeviceSource : public FrameSource
{
public:
    explicit DeviceSource(QIODevice *io)
        : m_io(io)
    {
    }

protected:
    // Blocks are copied into the given buffer. On a short read, the view and the offset cover the
    // bytes that did arrive, which the message about a truncated block counts.
    bool read(std::size_t size, Buffer &buffer, protozero::data_view &view) override
    {
        buffer.resize(size);
        std::size_t done = 0;
        // a pipe hands out what it has, which may be less than asked for
        while (done < size) {
            const auto n = m_io->read(buffer.data() + done, static_cast<qint64>(size - done));
            if (n <= 0) {
                checkError(n);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        m_offset += static_cast<qint64>(done);
        view = protozero::data_view(buffer.data(), done);
        return done == size;
    }
    bool atEnd() override
    {
        // A stored error counts as the end, so that next() stops and picks up the message through
        // readError().
        if (!m_error.isEmpty()) {
            return true;
        }
        char c = 0;
        // Looks for one more byte without consuming it; the next read() still gets it.
        const auto n = m_io->peek(&c, 1);
        checkError(n);
        return n <= 0;
    }
    QString readError() override { return m_error; }

private:
    void checkError(qint64 n)
    {
        // -1 is also how some devices say they are done; only a file tells a failure apart
        if (const auto *file = qobject_cast<QFileDevice *>(m_io); n < 0 && file && file->error() != QFileDevice::NoError) {
            m_error = QStringLiteral("read error: %1").arg(m_io->errorString());
        }
    }

    QIODevice *m_io;
    QString m_error;
};
}

// Works in two passes: the first collects the string table, the scale and views of the groups, the
// second decodes the groups, which need both. The decoder serves many blocks in turn, so the state
// of the previous one is reset first, including the format's defaults for an absent scale.
QString BlockDecoder::decode(const char *data, std::size_t size, Block &block)
{
    m_block = &block;
    block.clear();
    m_strings.clear();
    m_groups.clear();
    m_granularity = 100;
    m_latOffset = 0;
    m_lonOffset = 0;
    // the string table and the scale may come after the groups
    protozero::pbf_reader msg(data, size);
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case bytes(Pbf::PrimitiveBlock::StringTable): {
            auto table = msg.get_message();
            while (table.next(Pbf::StringTable::S, protozero::pbf_wire_type::length_delimited)) {
                m_strings.emplace_back().data = table.get_view();
            }
            break;
        }
        case bytes(Pbf::PrimitiveBlock::PrimitiveGroup):
            m_groups.push_back(msg.get_view());
            break;
        case number(Pbf::PrimitiveBlock::Granularity):
            m_granularity = msg.get_int32();
            break;
        case number(Pbf::PrimitiveBlock::LatOffset):
            m_latOffset = msg.get_int64();
            break;
        case number(Pbf::PrimitiveBlock::LonOffset):
            m_lonOffset = msg.get_int64();
            break;
        default:
            msg.skip();
        }
    }
    if (m_granularity <= 0) {
        return QStringLiteral("bad granularity %1").arg(m_granularity);
    }
    for (const auto &group : m_groups) {
        if (auto error = readGroup(group.data(), group.size()); !error.isEmpty()) {
            return error;
        }
    }
    // Going through the table by index leaves both lists sorted with each entry once. deliver()
    // relies on this when it takes the last index as the highest.
    for (std::size_t i = 0; i < m_strings.size(); ++i) {
        if (m_strings[i].isKey) {
            block.keys.push_back({static_cast<uint32_t>(i), m_strings[i].data});
        }
        if (m_strings[i].isRole) {
            block.roles.push_back({static_cast<uint32_t>(i), m_strings[i].data});
        }
    }
    // the values stay shared with the elements that use them
    m_strings.clear();
    return {};
}

QString BlockDecoder::readGroup(const char *data, std::size_t size)
{
    protozero::pbf_reader msg(data, size);
    while (msg.next()) {
        QString error;
        switch (msg.tag_and_type()) {
        case bytes(Pbf::PrimitiveGroup::Dense): {
            const auto v = msg.get_view();
            error = readDenseNodes(v.data(), v.size());
            break;
        }
        case bytes(Pbf::PrimitiveGroup::Nodes): {
            const auto v = msg.get_view();
            error = readNode(v.data(), v.size());
            break;
        }
        case bytes(Pbf::PrimitiveGroup::Ways): {
            const auto v = msg.get_view();
            error = readWay(v.data(), v.size());
            break;
        }
        case bytes(Pbf::PrimitiveGroup::Relations): {
            const auto v = msg.get_view();
            error = readRelation(v.data(), v.size());
            break;
        }
        default:
            msg.skip(); // change sets
        }
        if (!error.isEmpty()) {
            return error;
        }
    }
    return {};
}

// Checks and adds one tag to m_tags. The key stays a placeholder for now. The value is copied out
// of the block once per string table entry, so a value used by 500 elements of the block is one
// shared byte array.
QString BlockDecoder::tag(uint32_t key, uint32_t value)
{
    if (key >= m_strings.size() || value >= m_strings.size()) {
        return QStringLiteral("string index %1 beyond the string table of %2").arg(std::max(key, value)).arg(m_strings.size());
    }
    // Tested before the tag is added, so an element may have exactly MaxTagsPerElement tags.
    if (m_tags.size() == MaxTagsPerElement) {
        return QStringLiteral("element with more than %1 tags").arg(MaxTagsPerElement);
    }
    m_strings[key].isKey = true;
    auto &v = m_strings[value];
    if (!v.hasValue) {
        v.value = QByteArray(v.data.data(), static_cast<qsizetype>(v.data.size()));
        v.hasValue = true;
    }
    m_tags.push_back(Tag{TagKey(placeholder(key)), v.value});
    return {};
}

// Keys and values are two parallel lists of string table indexes, where the first key belongs to
// the first value. The result is left in m_tags, from where the caller must move it before the
// next element is read.
QString BlockDecoder::readTags(const char *keys, std::size_t keysSize, const char *values, std::size_t valuesSize)
{
    m_tags.clear();
    auto k = protozero::const_varint_iterator<uint32_t>(keys, keys + keysSize);
    const auto kEnd = protozero::const_varint_iterator<uint32_t>(keys + keysSize, keys + keysSize);
    auto v = protozero::const_varint_iterator<uint32_t>(values, values + valuesSize);
    const auto vEnd = protozero::const_varint_iterator<uint32_t>(values + valuesSize, values + valuesSize);
    for (; k != kEnd && v != vEnd; ++k, ++v) {
        if (auto error = tag(*k, *v); !error.isEmpty()) {
            return error;
        }
    }
    // The loop stops at the end of the shorter list; if the other has something left, the pairing
    // cannot be trusted. Three keys and two values end up here.
    if (k != kEnd || v != vEnd) {
        return QStringLiteral("keys and values differ in number");
    }
    return {};
}

// Dense nodes are stored by column: ids, latitudes and longitudes in separate packed lists, each
// value the difference to the one before. The columns are collected first, because the fields may
// come in any order, and are then walked in step, with one node coming out of each step.
QString BlockDecoder::readDenseNodes(const char *data, std::size_t size)
{
    protozero::pbf_reader msg(data, size);
    protozero::data_view ids;
    protozero::data_view lats;
    protozero::data_view lons;
    protozero::data_view keysVals;
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case bytes(Pbf::DenseNodes::Id):
            ids = msg.get_view();
            break;
        case bytes(Pbf::DenseNodes::Lat):
            lats = msg.get_view();
            break;
        case bytes(Pbf::DenseNodes::Lon):
            lons = msg.get_view();
            break;
        case bytes(Pbf::DenseNodes::KeysVals):
            keysVals = msg.get_view();
            break;
        default:
            msg.skip(); // dense info
        }
    }
    using SVarint = protozero::const_svarint_iterator<int64_t>;
    using Varint = protozero::const_varint_iterator<uint32_t>;
    auto idIt = SVarint(ids.data(), ids.data() + ids.size());
    const auto idEnd = SVarint(ids.data() + ids.size(), ids.data() + ids.size());
    auto latIt = SVarint(lats.data(), lats.data() + lats.size());
    const auto latEnd = SVarint(lats.data() + lats.size(), lats.data() + lats.size());
    auto lonIt = SVarint(lons.data(), lons.data() + lons.size());
    const auto lonEnd = SVarint(lons.data() + lons.size(), lons.data() + lons.size());
    auto kvIt = Varint(keysVals.data(), keysVals.data() + keysVals.size());
    const auto kvEnd = Varint(keysVals.data() + keysVals.size(), keysVals.data() + keysVals.size());
    // The tag column may be empty if none of the nodes has tags, and then holds no terminators to
    // look for either.
    const bool hasTags = keysVals.size() > 0;

    // one id ends at each byte without the continuation bit
    const auto count = static_cast<std::size_t>(std::count_if(ids.data(), ids.data() + ids.size(), [](char c) {
        return (static_cast<uint8_t>(c) & 0x80) == 0;
    }));
    auto &nodes = m_block->nodes;
    nodes.reserve(nodes.size() + count);

    int64_t id = 0;
    int64_t lat = 0;
    int64_t lon = 0;
    for (; idIt != idEnd; ++idIt, ++latIt, ++lonIt) {
        // Tested before either iterator is read, as the id column alone controls the loop.
        if (latIt == latEnd || lonIt == lonEnd) {
            return QStringLiteral("dense nodes with fewer coordinates than ids");
        }
        // Differences of 100, 1 and 1 give the ids 100, 101 and 102; coordinates add up the same
        // way before location() scales them.
        id = wrappingAdd(id, *idIt);
        lat = wrappingAdd(lat, *latIt);
        lon = wrappingAdd(lon, *lonIt);
        auto &node = nodes.emplace_back();
        node.id = id;
        node.coordinate = location(lat, lon);
        if (hasTags) {
            m_tags.clear();
            while (true) {
                if (kvIt == kvEnd) {
                    // The node is not counted in the runs yet, so it is taken back to keep nodes
                    // and runs in step.
                    nodes.pop_back();
                    return QStringLiteral("dense node tags end early");
                }
                const auto key = *kvIt++;
                // Index 0 ends the tags of one node and so cannot be a key here. The column 3 4 0
                // 0 gives the first node the tag with key 3 and value 4, and the second node none.
                if (key == 0) {
                    break;
                }
                if (kvIt == kvEnd) {
                    nodes.pop_back();
                    return QStringLiteral("dense node tag without value");
                }
                if (auto error = tag(key, *kvIt++); !error.isEmpty()) {
                    nodes.pop_back();
                    return error;
                }
            }
            node.tags.assign(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
        }
        m_block->append(Type::Node);
    }
    if (latIt != latEnd || lonIt != lonEnd) {
        return QStringLiteral("dense nodes with more coordinates than ids");
    }
    return {};
}

QString BlockDecoder::readNode(const char *data, std::size_t size)
{
    protozero::pbf_reader msg(data, size);
    Node node;
    int64_t lat = 0;
    int64_t lon = 0;
    protozero::data_view keys;
    protozero::data_view values;
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case number(Pbf::Node::Id):
            node.id = msg.get_sint64();
            break;
        case bytes(Pbf::Node::Keys):
            keys = msg.get_view();
            break;
        case bytes(Pbf::Node::Vals):
            values = msg.get_view();
            break;
        case number(Pbf::Node::Lat):
            lat = msg.get_sint64();
            break;
        case number(Pbf::Node::Lon):
            lon = msg.get_sint64();
            break;
        default:
            msg.skip();
        }
    }
    // Done after the loop, because keys and values are separate fields and the second may come at
    // any point of the message.
    if (auto error = readTags(keys.data(), keys.size(), values.data(), values.size()); !error.isEmpty()) {
        return error;
    }
    node.coordinate = location(lat, lon);
    node.tags.assign(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
    m_block->nodes.push_back(std::move(node));
    m_block->append(Type::Node);
    return {};
}

QString BlockDecoder::readWay(const char *data, std::size_t size)
{
    protozero::pbf_reader msg(data, size);
    Way way;
    protozero::data_view keys;
    protozero::data_view values;
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case number(Pbf::Way::Id):
            way.id = msg.get_int64();
            break;
        case bytes(Pbf::Way::Keys):
            keys = msg.get_view();
            break;
        case bytes(Pbf::Way::Vals):
            values = msg.get_view();
            break;
        case bytes(Pbf::Way::Refs): {
            const auto refs = msg.get_packed_sint64();
            way.nodes.reserve(way.nodes.size() + refs.size());
            // References are differences too: 1000, 5 and -2 stand for nodes 1000, 1005 and 1003.
            // The sum starts afresh with each way.
            int64_t ref = 0;
            for (const auto delta : refs) {
                ref = wrappingAdd(ref, delta);
                way.nodes.push_back(ref);
            }
            break;
        }
        default:
            msg.skip();
        }
    }
    if (auto error = readTags(keys.data(), keys.size(), values.data(), values.size()); !error.isEmpty()) {
        return error;
    }
    way.tags.assign(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
    m_block->ways.push_back(std::move(way));
    m_block->append(Type::Way);
    return {};
}

// Members are spread over three parallel columns for role, id and type. Of these only the ids are
// stored as differences; roles are plain string table indexes and types plain numbers. The columns
// must have equal length, which is checked after the loop.
QString BlockDecoder::readRelation(const char *data, std::size_t size)
{
    protozero::pbf_reader msg(data, size);
    Relation relation;
    protozero::data_view keys;
    protozero::data_view values;
    protozero::data_view roles;
    protozero::data_view ids;
    protozero::data_view types;
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case number(Pbf::Relation::Id):
            relation.id = msg.get_int64();
            break;
        case bytes(Pbf::Relation::Keys):
            keys = msg.get_view();
            break;
        case bytes(Pbf::Relation::Vals):
            values = msg.get_view();
            break;
        case bytes(Pbf::Relation::RolesSid):
            roles = msg.get_view();
            break;
        case bytes(Pbf::Relation::MemIds):
            ids = msg.get_view();
            break;
        case bytes(Pbf::Relation::Types):
            types = msg.get_view();
            break;
        default:
            msg.skip();
        }
    }
    if (auto error = readTags(keys.data(), keys.size(), values.data(), values.size()); !error.isEmpty()) {
        return error;
    }
    relation.tags.assign(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));

    auto roleIt = protozero::const_varint_iterator<int32_t>(roles.data(), roles.data() + roles.size());
    const auto roleEnd = protozero::const_varint_iterator<int32_t>(roles.data() + roles.size(), roles.data() + roles.size());
    auto idIt = protozero::const_svarint_iterator<int64_t>(ids.data(), ids.data() + ids.size());
    const auto idEnd = protozero::const_svarint_iterator<int64_t>(ids.data() + ids.size(), ids.data() + ids.size());
    auto typeIt = protozero::const_varint_iterator<int32_t>(types.data(), types.data() + types.size());
    const auto typeEnd = protozero::const_varint_iterator<int32_t>(types.data() + types.size(), types.data() + types.size());
    int64_t id = 0;
    for (; idIt != idEnd && roleIt != roleEnd && typeIt != typeEnd; ++idIt, ++roleIt, ++typeIt) {
        id = wrappingAdd(id, *idIt);
        Member member;
        member.id = id;
        switch (*typeIt) {
        case Pbf::MemberType::Node:
            member.setType(Type::Node);
            break;
        case Pbf::MemberType::Way:
            member.setType(Type::Way);
            break;
        case Pbf::MemberType::Relation:
            member.setType(Type::Relation);
            break;
        default:
            return QStringLiteral("relation %1: unknown member type %2").arg(relation.id).arg(*typeIt);
        }
        const auto role = *roleIt;
        // Role indexes are read as signed numbers, so the test for negative ones must come before
        // the conversion to an unsigned index.
        if (role < 0 || static_cast<std::size_t>(role) >= m_strings.size()) {
            return QStringLiteral("relation %1: role index %2 beyond the string table of %3").arg(relation.id).arg(role).arg(m_strings.size());
        }
        // Makes decode() list the entry among the block's roles, so that deliver() has a name for
        // the placeholder set next.
        m_strings[static_cast<std::size_t>(role)].isRole = true;
        member.setRole(Role(placeholder(static_cast<std::size_t>(role))));
        relation.members.push_back(member);
    }
    if (idIt != idEnd || roleIt != roleEnd || typeIt != typeEnd) {
        return QStringLiteral("relation %1: member ids, roles and types differ in number").arg(relation.id);
    }
    m_block->relations.push_back(std::move(relation));
    m_block->append(Type::Relation);
    return {};
}

}

using namespace OSM::PbfDetail;

namespace {
// Runs on a worker thread without the pipeline's lock. Exceptions have to end here, since one that
// left the thread function would terminate the process; they become the frame's error. A header is
// just unpacked, because parsing it sets members of the reader and is left to deliver().
void decodeFrame(Frame &frame, BlockDecoder &decoder)
{
    frame.block.clear();
    try {
        frame.error = decodeBlob(frame.blob, frame.buffer, frame.payload);
        if (frame.error.isEmpty() && !frame.isHeader) {
            frame.error = decoder.decode(frame.payload.data(), frame.payload.size(), frame.block);
        }
    } catch (const protozero::exception &e) {
        frame.error = malformed(e);
    }
}

/** Reads and decodes frames on as many threads as there are cores, a bounded number ahead of
 *  the one taken, and hands them out in file order. */
class Pipeline
{
public:
    explicit Pipeline(FrameSource &source)
        : m_source(source)
    {
        const auto threads = Parallel::coreCount();
        // Two slots more than threads, within 4 and 32: one core gives 4 slots, 8 cores give 10
        // and 64 cores 32. The slots must be in place before the first thread starts, and their
        // number stays fixed, as frame n goes to slot n modulo that number.
        m_slots.resize(std::clamp<std::size_t>(threads + 2, 4, 32));
        m_threads.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                work();
            });
        }
    }
    // Also ends a run that was given up early. The flag is set under the lock, so that no worker
    // can miss it between its test and its wait. Workers finish the frame in hand and free the
    // spent ones before they return.
    ~Pipeline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_wakeWorkers.notify_all();
        for (auto &thread : m_threads) {
            thread.join();
        }
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    /** The next frame, or null past the last; valid until the next call. */
    Frame *next()
    {
        std::unique_lock lock(m_mutex);
        // The frame handed out by the previous call is given back first. While there is more to
        // read, its slot is free for another frame and keeps its buffers; after the end, its
        // contents are queued to be freed.
        if (m_taken) {
            m_slots[m_delivered % m_slots.size()].done = false;
            if (m_ended) {
                spend(m_delivered % m_slots.size());
            }
            ++m_delivered;
            m_taken = false;
            m_wakeWorkers.notify_one();
        }
        auto &slot = m_slots[m_delivered % m_slots.size()];
        // Frames go out strictly in file order. With 3 delivered and 5 read, this waits for the
        // frame numbered 3, even if number 4 is decoded already.
        m_wakeReader.wait(lock, [&] {
            return (m_delivered < m_read && slot.done) || (m_ended && m_delivered >= m_read);
        });
        // At this point no frame is left to hand out, so the contents of all slots can go. The
        // workers do this while the caller carries on, and the destructor waits for them.
        if (m_delivered >= m_read) {
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                spend(i);
            }
            m_wakeWorkers.notify_all();
            return nullptr;
        }
        m_taken = true;
        return &slot.frame;
    }

private:
    struct Slot {
        Frame frame;
        bool done = false;
        bool spent = false;
    };

    // Must be called with the lock held. A slot may be named twice, once when its frame is given
    // back and again at the end; the flag makes sure it is queued once.
    void spend(std::size_t slot)
    {
        if (!m_slots[slot].spent) {
            m_slots[slot].spent = true;
            m_spent.push_back(slot);
        }
    }

    // The loop of each worker. It holds the lock except while it frees or decodes a frame, so the
    // counters, flags and source need no further protection.
    void work()
    {
        BlockDecoder decoder;
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wakeWorkers.wait(lock, [this] {
                // The limit on reading ahead also protects frames in use. With 10 slots, 2
                // delivered and 12 read, frame 12 would go to slot 2, which the caller may still
                // hold, so reading waits until that frame is given back.
                return m_stopped || !m_spent.empty() || (!m_ended && m_read - m_delivered < m_slots.size());
            });
            // freeing the elements of a country's blocks one by one takes a while: once nothing
            // is left to read, the threads do it for the blocks handed out, and at the end for the rest
            if (!m_spent.empty()) {
                auto &frame = m_slots[m_spent.back()].frame;
                m_spent.pop_back();
                lock.unlock();
                // Assigning an empty frame releases the old elements and buffers. This is done
                // without the lock, so several workers can free at the same time.
                frame = Frame();
                lock.lock();
                continue;
            }
            // Comes after the test for spent slots, so these are freed before the worker stops.
            if (m_stopped) {
                return;
            }
            // reading is sequential by nature; only decoding runs side by side
            auto &slot = m_slots[m_read % m_slots.size()];
            // Called with the lock held, so one thread at a time uses the source and slots are
            // filled in the order of the file.
            const bool read = m_source.next(slot.frame);
            if (!read) {
                m_ended = true;
                m_wakeWorkers.notify_all();
                // At a regular end there is no frame to deliver, but next() may be waiting and has
                // to learn of it. A failed read goes on below instead and is counted as a frame,
                // so that its error reaches deliver() after the frames before it.
                if (slot.frame.error.isEmpty()) {
                    m_wakeReader.notify_one();
                    continue;
                }
            }
            // Counted before the lock is released, so that the next worker reads into the
            // following slot while this one decodes.
            ++m_read;
            if (read) {
                lock.unlock();
                decodeFrame(slot.frame, decoder);
                lock.lock();
            }
            slot.done = true;
            m_wakeReader.notify_one();
        }
    }

    FrameSource &m_source;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wakeWorkers;
    std::condition_variable m_wakeReader;
    // slots whose frames are to be freed
    std::vector<std::size_t> m_spent;
    // Running totals over the whole input, not slot numbers. Their difference is the number of
    // frames read or in work but not yet given back.
    std::size_t m_read = 0;
    std::size_t m_delivered = 0;
    bool m_taken = false;
    bool m_ended = false;
    bool m_stopped = false;
};
}

PbfReader::PbfReader(DataSet *dataSet)
    : AbstractReader(dataSet)
{
}

PbfReader::~PbfReader() = default;

void PbfReader::reserveNodesFor(std::size_t fileSize, std::size_t bytesRead)
{
    // nodes come first and take more of a file than ways and relations, so the nodes of the
    // first block, extrapolated to the whole file, are rather too many; what is reserved and
    // never filled costs no memory, while growing a country's nodes step by step would move
    // them several times
    auto &nodes = m_mergeBuffer ? m_mergeBuffer->nodes : m_dataSet->nodes;
    // If the first 100000 bytes of a 10000000 byte file held 8000 nodes, room is made for 800000.
    // The product is formed in floating point, where it cannot overflow.
    const auto estimate = static_cast<std::size_t>(static_cast<double>(nodes.size()) * static_cast<double>(fileSize)
                                                   / static_cast<double>(bytesRead));
    if (estimate > nodes.capacity()) {
        nodes.reserve(estimate);
    }
}

// The blocks are views into this memory, so it must stay in place until readFrames() returns.
// Passing the length allows the estimate in reserveNodesFor().
void PbfReader::readFromData(const uint8_t *data, std::size_t len)
{
    MemorySource source(reinterpret_cast<const char *>(data), len);
    readFrames(source, len);
}

void PbfReader::readFromIODevice(QIODevice *io)
{
    // without a sink everything ends up in memory anyway, and mapping a file spares a copy; the
    // decoding threads read the device, which only files and buffers let other threads do
    if (!m_sink || !(qobject_cast<QFileDevice *>(io) || qobject_cast<QBuffer *>(io))) {
        AbstractReader::readFromIODevice(io);
        return;
    }
    DeviceSource source(io);
    // A size of 0 turns off the reservation of nodes.
    readFrames(source, 0);
}

// Elements are handed on by the calling thread alone, and the workers just prepare them. Returning
// early is enough to stop: the pipeline's destructor ends the threads, and deliver() has set the
// error if there was one.
void PbfReader::readFrames(FrameSource &source, std::size_t size)
{
    Pipeline pipeline(source);
    bool haveHeader = false;
    bool reserved = false;
    while (auto *frame = pipeline.next()) {
        if (!deliver(*frame, haveHeader, size, reserved)) {
            return;
        }
    }
    if (!haveHeader) {
        m_error = QStringLiteral("not a PBF file: no file header");
    }
}

// Takes a decoded frame in file order, checks its place, and passes its elements on. False ends
// the reading, either with m_error set or because a call further down asked to stop.
bool PbfReader::deliver(Frame &frame, bool &haveHeader, std::size_t size, bool &reserved)
{
    // One comparison covers two mistakes: a header when there was one already, and data when there
    // was none yet.
    if (frame.error.isEmpty() && frame.isHeader == haveHeader) {
        frame.error = frame.isHeader ? QStringLiteral("second file header") : QStringLiteral("data before the file header");
    }
    if (frame.error.isEmpty() && frame.isHeader) {
        try {
            frame.error = readHeaderBlock(frame.payload.data(), frame.payload.size());
        } catch (const protozero::exception &e) {
            frame.error = malformed(e);
        }
    }
    if (!frame.error.isEmpty()) {
        m_error = QStringLiteral("PBF block at offset %1: %2").arg(frame.offset).arg(frame.error);
        return false;
    }
    haveHeader = true;
    if (frame.isHeader) {
        return true;
    }

    auto &block = frame.block;
    // Fills a table from string index to interned name for the entries this block uses. The table
    // only grows, and entries of earlier blocks may remain in it, which does no harm because
    // placeholders refer to indexes listed for the current block. The text is copied to m_name to
    // get a null terminator; the next string overwrites it, hence the transient memory.
    const auto intern = [this](const std::vector<Block::String> &strings, std::vector<const char *> &table, auto make) {
        if (!strings.empty()) {
            table.resize(std::max<std::size_t>(table.size(), strings.back().index + 1));
        }
        for (const auto &s : strings) {
            m_name.assign(s.text.data(), s.text.size());
            table[s.index] = make(m_name.c_str());
        }
    };
    intern(block.keys, m_keys, [this](const char *name) {
        return m_dataSet->makeTagKey(name, StringMemory::Transient).name();
    });
    intern(block.roles, m_roles, [this](const char *name) {
        return m_dataSet->makeRole(name, StringMemory::Transient).name();
    });
    // Must run exactly once per element, as it takes the key for a placeholder. Sorting comes
    // last, because placeholders would be ordered by index and not by key.
    const auto resolve = [this](std::vector<Tag> &tags) {
        for (auto &tag : tags) {
            tag.key = TagKey(m_keys[indexOf(tag.key.name())]);
        }
        sortTags(tags);
    };

    std::size_t nodes = 0;
    std::size_t ways = 0;
    std::size_t relations = 0;
    // Replays the runs to restore the file order, with one position per vector that carries on
    // from run to run. For the runs 3 nodes, 1 way and 2 nodes, the last run starts at node 3.
    for (const auto &run : block.runs) {
        for (std::size_t i = 0; i < run.count; ++i) {
            bool more = true;
            switch (run.type) {
            case Type::Node: {
                auto &node = block.nodes[nodes++];
                resolve(node.tags);
                more = addNode(std::move(node));
                break;
            }
            case Type::Way: {
                auto &way = block.ways[ways++];
                resolve(way.tags);
                more = addWay(std::move(way));
                break;
            }
            case Type::Relation: {
                auto &relation = block.relations[relations++];
                resolve(relation.tags);
                for (auto &member : relation.members) {
                    member.setRole(Role(m_roles[indexOf(member.role().name())]));
                }
                more = addRelation(std::move(relation));
                break;
            }
            case Type::Null:
                break;
            }
            // The callee wants no more elements, so the rest of the block is dropped without an
            // error.
            if (!more) {
                return false;
            }
        }
    }
    // Done once, after the first data block, when its nodes are in place and can be set against
    // the bytes read so far. With a sink, the nodes are not collected here and need no room.
    if (!reserved && !m_sink && size > 0) {
        reserveNodesFor(size, static_cast<std::size_t>(frame.end));
        reserved = true;
    }
    return reportProgress(static_cast<uint64_t>(frame.end));
}

// A required feature is one that a reader must know to understand the file, so an unknown one
// refuses the whole file. Other fields, optional features among them, are skipped.
QString PbfReader::readHeaderBlock(const char *data, std::size_t size)
{
    protozero::pbf_reader msg(data, size);
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case bytes(Pbf::HeaderBlock::RequiredFeatures): {
            const auto feature = msg.get_view();
            if (!equals(feature, "OsmSchema-V0.6") && !equals(feature, "DenseNodes")) {
                return QStringLiteral("unsupported required feature %1").arg(quoted(feature));
            }
            break;
        }
        case bytes(Pbf::HeaderBlock::BBox): {
            int64_t v[4] = {};
            auto bbox = msg.get_message();
            while (bbox.next()) {
                const auto t = bbox.tag();
                if (t >= Pbf::HeaderBBox::Left && t <= Pbf::HeaderBBox::Bottom && bbox.wire_type() == protozero::pbf_wire_type::varint) {
                    // The four sides have the field numbers 1 to 4 and go to the positions 0 to 3,
                    // so the top, field 3, is v[2]. They are in nanodegrees regardless of any
                    // block's granularity.
                    v[t - 1] = bbox.get_sint64() / Pbf::NanoPerUnit;
                } else {
                    bbox.skip();
                }
            }
            const auto left = v[Pbf::HeaderBBox::Left - 1];
            const auto right = v[Pbf::HeaderBBox::Right - 1];
            const auto top = v[Pbf::HeaderBBox::Top - 1];
            const auto bottom = v[Pbf::HeaderBBox::Bottom - 1];
            const auto min = coordinate(bottom, left);
            const auto max = coordinate(top, right);
            // A corner out of range gives an empty box and does not fail the file.
            m_bbox = min.isValid() && max.isValid() ? BoundingBox(min, max) : BoundingBox();
            break;
        }
        default:
            msg.skip();
        }
    }
    return {};
}
