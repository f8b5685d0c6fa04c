// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "pbfreader.h"
#include "pbfformat.h"

#include <osm/parallel_p.h>

#include <protozero/pbf_reader.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace OSM;

namespace {
// Deltas of damaged input may overflow; wrap instead of invoking undefined behaviour.
constexpr int64_t wrappingAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrappingMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Fields are matched with their wire type: reading one of another type would misread the data.
constexpr uint32_t bytes(uint32_t field)
{
    return protozero::tag_and_type(field, protozero::pbf_wire_type::length_delimited);
}
constexpr uint32_t number(uint32_t field)
{
    return protozero::tag_and_type(field, protozero::pbf_wire_type::varint);
}

bool equals(protozero::data_view view, const char *text)
{
    return view.size() == std::strlen(text) && std::memcmp(view.data(), text, view.size()) == 0;
}

QString quoted(protozero::data_view view)
{
    return QLatin1Char('"') + QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())) + QLatin1Char('"');
}

/** Inflates @p zlibData into @p buffer, which must come out as @p rawSize bytes exactly. */
QString inflate(protozero::data_view zlibData, uint32_t rawSize, std::string &buffer)
{
    // one byte to spare tells a stream that is too long from one that fits exactly, and gives
    // zlib room to finish an empty stream
    buffer.resize(std::size_t(rawSize) + 1);
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zlibData.data()));
    stream.avail_in = static_cast<uInt>(zlibData.size());
    stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
    stream.avail_out = rawSize + 1;
    if (inflateInit(&stream) != Z_OK) {
        return QStringLiteral("cannot start zlib decompression");
    }
    const int rc = ::inflate(&stream, Z_FINISH);
    const auto produced = stream.total_out;
    inflateEnd(&stream);
    if (produced > rawSize) {
        return QStringLiteral("zlib data is larger than its declared size %1").arg(rawSize);
    }
    if (rc != Z_STREAM_END) {
        return QStringLiteral("bad zlib data (%1)").arg(QString::fromLatin1(stream.msg ? stream.msg : "truncated"));
    }
    if (produced != rawSize) {
        return QStringLiteral("zlib data is %1 bytes instead of its declared %2").arg(produced).arg(rawSize);
    }
    buffer.resize(rawSize);
    return {};
}

/** The payload of a blob, raw or inflated into @p buffer. */
QString decodeBlob(protozero::data_view blob, std::string &buffer, protozero::data_view &payload)
{
    protozero::pbf_reader msg(blob);
    protozero::data_view raw;
    protozero::data_view zlibData;
    bool hasRaw = false;
    bool hasZlib = false;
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
    if (rawSize < 0 || rawSize > Pbf::MaxBlobSize) {
        return QStringLiteral("bad uncompressed block size %1").arg(rawSize);
    }
    if (auto error = inflate(zlibData, static_cast<uint32_t>(rawSize), buffer); !error.isEmpty()) {
        return error;
    }
    payload = protozero::data_view(buffer.data(), buffer.size());
    return {};
}
}

PbfReader::PbfReader(DataSet *dataSet)
    : AbstractReader(dataSet)
{
}

PbfReader::~PbfReader() = default;

namespace {
/** One block of the file on its way from the bytes in the file to its decoded payload. */
struct Frame {
    std::ptrdiff_t offset = 0;
    bool isHeader = false;
    protozero::data_view blob;
    protozero::data_view payload;
    QString error;
};

/** Reads the frame at @p it; @p known tells whether it is a block type of ours. Returns an error or an empty string. */
QString readFrame(const char *&it, const char *end, Frame &frame, bool &known)
{
    if (end - it < 4) {
        return QStringLiteral("truncated block header length");
    }
    const auto *u = reinterpret_cast<const uint8_t *>(it);
    const uint32_t headerSize = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
    it += 4;
    if (headerSize > Pbf::MaxBlobHeaderSize) {
        return QStringLiteral("block header size %1 exceeds the limit of %2").arg(headerSize).arg(Pbf::MaxBlobHeaderSize);
    }
    if (static_cast<std::size_t>(end - it) < headerSize) {
        return QStringLiteral("truncated block header");
    }
    protozero::pbf_reader header(it, headerSize);
    it += headerSize;
    protozero::data_view type;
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
    if (end - it < dataSize) {
        return QStringLiteral("truncated block (%1 of %2 bytes)").arg(end - it).arg(dataSize);
    }
    frame.blob = protozero::data_view(it, static_cast<std::size_t>(dataSize));
    it += dataSize;
    frame.isHeader = equals(type, "OSMHeader");
    known = frame.isHeader || equals(type, "OSMData");
    return {};
}

void decodeFrame(Frame &frame, std::string &buffer)
{
    try {
        frame.error = decodeBlob(frame.blob, buffer, frame.payload);
    } catch (const protozero::exception &e) {
        frame.error = QStringLiteral("malformed data (%1)").arg(QString::fromLatin1(e.what()));
    }
}

/** Decompresses the frames on all cores; the decoding that follows needs the data set and stays on the caller's thread. */
void decodeFrames(std::vector<Frame> &frames, std::string *buffers)
{
    Parallel::forEach(frames.size(), [&](std::size_t i) {
        decodeFrame(frames[i], buffers[i]);
    });
}
}

namespace {
/** Blocks read together: their frames, and the frame that could not be read, which ends the file. */
struct Batch {
    std::vector<Frame> frames;
    Frame broken;
    std::string *buffers = nullptr;
};

/** Reads the frames of up to @p size known blocks at @p it. */
void readBatch(const char *begin, const char *&it, const char *end, std::size_t size, Batch &batch)
{
    batch.frames.clear();
    batch.broken = Frame();
    while (it != end && batch.frames.size() < size) {
        Frame frame;
        frame.offset = it - begin;
        bool known = false;
        // protozero reports malformed messages by throwing; nothing of that leaves this reader
        try {
            frame.error = readFrame(it, end, frame, known);
        } catch (const protozero::exception &e) {
            frame.error = QStringLiteral("malformed data (%1)").arg(QString::fromLatin1(e.what()));
        }
        if (!frame.error.isEmpty()) {
            batch.broken = std::move(frame);
            it = end;
            return;
        }
        if (known) { // unknown block types are for other readers
            batch.frames.push_back(std::move(frame));
        }
    }
}
}

void PbfReader::reserveNodesFor(std::size_t fileSize, std::size_t bytesRead)
{
    // nodes come first and take more of a file than ways and relations, so the nodes of the
    // first block, extrapolated to the whole file, are rather too many; what is reserved and
    // never filled costs no memory, while growing a country's nodes step by step would move
    // them several times
    auto &nodes = m_mergeBuffer ? m_mergeBuffer->nodes : m_dataSet->nodes;
    const auto estimate = static_cast<std::size_t>(static_cast<double>(nodes.size()) * static_cast<double>(fileSize)
                                                   / static_cast<double>(bytesRead));
    if (estimate > nodes.capacity()) {
        nodes.reserve(estimate);
    }
}

void PbfReader::readFromData(const uint8_t *data, std::size_t len)
{
    const auto *begin = reinterpret_cast<const char *>(data);
    const char *it = begin;
    const char *end = begin + len;
    bool haveHeader = false;
    // a bounded number of blocks in memory at a time, enough to keep the threads busy; the next
    // batch is decompressed while this thread decodes the one before
    const std::size_t batchSize = std::clamp<std::size_t>(2 * Parallel::coreCount(), 1, 32);
    m_blockBuffers.resize(2 * batchSize);
    Batch batches[2];
    batches[0].buffers = m_blockBuffers.data();
    batches[1].buffers = m_blockBuffers.data() + batchSize;
    readBatch(begin, it, end, batchSize, batches[0]);
    decodeFrames(batches[0].frames, batches[0].buffers);
    std::thread decompressing;
    const auto finish = [&decompressing] {
        if (decompressing.joinable()) {
            decompressing.join();
        }
    };
    bool reserved = false;
    for (std::size_t current = 0;; current = 1 - current) {
        auto &batch = batches[current];
        auto &next = batches[1 - current];
        const bool more = it != end;
        if (more) {
            readBatch(begin, it, end, batchSize, next);
            decompressing = std::thread([&next] {
                decodeFrames(next.frames, next.buffers);
            });
        }
        for (auto &frame : batch.frames) {
            if (frame.error.isEmpty() && frame.isHeader == haveHeader) {
                frame.error = frame.isHeader ? QStringLiteral("second file header") : QStringLiteral("data before the file header");
            }
            if (frame.error.isEmpty()) {
                try {
                    frame.error = frame.isHeader ? readHeaderBlock(frame.payload.data(), frame.payload.size())
                                                 : readPrimitiveBlock(frame.payload.data(), frame.payload.size());
                } catch (const protozero::exception &e) {
                    frame.error = QStringLiteral("malformed data (%1)").arg(QString::fromLatin1(e.what()));
                }
            }
            if (!frame.error.isEmpty()) {
                finish();
                m_error = QStringLiteral("PBF block at offset %1: %2").arg(frame.offset).arg(frame.error);
                return;
            }
            if (!frame.isHeader && !reserved) {
                reserveNodesFor(len, static_cast<std::size_t>(frame.blob.data() + frame.blob.size() - begin));
                reserved = true;
            }
            haveHeader = true;
        }
        if (!batch.broken.error.isEmpty()) {
            finish();
            m_error = QStringLiteral("PBF block at offset %1: %2").arg(batch.broken.offset).arg(batch.broken.error);
            return;
        }
        finish();
        if (!more) {
            break;
        }
    }
    if (!haveHeader) {
        m_error = QStringLiteral("not a PBF file: no file header");
    }
}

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
            m_bbox = min.isValid() && max.isValid() ? BoundingBox(min, max) : BoundingBox();
            break;
        }
        default:
            msg.skip();
        }
    }
    return {};
}

Coordinate PbfReader::coordinate(int64_t lat, int64_t lon) const
{
    constexpr int64_t MaxLat = Coordinate::LatitudeOffset;
    constexpr int64_t MaxLon = Coordinate::LongitudeOffset;
    if (lat < -MaxLat || lat > MaxLat || lon < -MaxLon || lon > MaxLon) {
        return {}; // the undefined location of osmium among others
    }
    return Coordinate(static_cast<uint32_t>(lat + MaxLat), static_cast<uint32_t>(lon + MaxLon));
}

QString PbfReader::readPrimitiveBlock(const char *data, std::size_t size)
{
    m_strings.clear();
    m_granularity = 100;
    m_latOffset = 0;
    m_lonOffset = 0;
    // the string table and the scale may come after the groups
    std::vector<protozero::data_view> groups;
    protozero::pbf_reader msg(data, size);
    while (msg.next()) {
        switch (msg.tag_and_type()) {
        case bytes(Pbf::PrimitiveBlock::StringTable): {
            auto table = msg.get_message();
            while (table.next(Pbf::StringTable::S, protozero::pbf_wire_type::length_delimited)) {
                const auto s = table.get_view();
                auto &entry = m_strings.emplace_back();
                entry.data = s.data();
                entry.size = s.size();
            }
            break;
        }
        case bytes(Pbf::PrimitiveBlock::PrimitiveGroup):
            groups.push_back(msg.get_view());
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
    for (const auto &group : groups) {
        if (auto error = readGroup(group.data(), group.size()); !error.isEmpty()) {
            return error;
        }
    }
    return {};
}

QString PbfReader::readGroup(const char *data, std::size_t size)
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

QString PbfReader::tag(uint32_t key, uint32_t value)
{
    if (key >= m_strings.size() || value >= m_strings.size()) {
        return QStringLiteral("string index %1 beyond the string table of %2").arg(std::max(key, value)).arg(m_strings.size());
    }
    if (m_tags.size() == MaxTagsPerElement) {
        return QStringLiteral("element with more than %1 tags").arg(MaxTagsPerElement);
    }
    auto &k = m_strings[key];
    if (!k.key) {
        m_name.assign(k.data, k.size);
        k.key = m_dataSet->makeTagKey(m_name.c_str(), StringMemory::Transient).name();
    }
    auto &v = m_strings[value];
    if (!v.hasValue) {
        v.value = QByteArray(v.data, static_cast<qsizetype>(v.size));
        v.hasValue = true;
    }
    m_tags.push_back(Tag{TagKey(k.key), v.value});
    return {};
}

QString PbfReader::readTags(const char *keys, std::size_t keysSize, const char *values, std::size_t valuesSize)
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
    if (k != kEnd || v != vEnd) {
        return QStringLiteral("keys and values differ in number");
    }
    std::stable_sort(m_tags.begin(), m_tags.end());
    return {};
}

QString PbfReader::readDenseNodes(const char *data, std::size_t size)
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
    const bool hasTags = keysVals.size() > 0;

    // one id ends at each byte without the continuation bit
    const auto count = static_cast<std::size_t>(std::count_if(ids.data(), ids.data() + ids.size(), [](char c) {
        return (static_cast<uint8_t>(c) & 0x80) == 0;
    }));
    auto &nodes = m_mergeBuffer ? m_mergeBuffer->nodes : m_dataSet->nodes;
    if (nodes.size() + count > nodes.capacity()) {
        nodes.reserve(std::max(nodes.size() + count, nodes.capacity() * 2));
    }

    int64_t id = 0;
    int64_t lat = 0;
    int64_t lon = 0;
    for (; idIt != idEnd; ++idIt, ++latIt, ++lonIt) {
        if (latIt == latEnd || lonIt == lonEnd) {
            return QStringLiteral("dense nodes with fewer coordinates than ids");
        }
        id = wrappingAdd(id, *idIt);
        lat = wrappingAdd(lat, *latIt);
        lon = wrappingAdd(lon, *lonIt);
        m_tags.clear();
        if (hasTags) {
            while (true) {
                if (kvIt == kvEnd) {
                    return QStringLiteral("dense node tags end early");
                }
                const auto key = *kvIt++;
                if (key == 0) {
                    break;
                }
                if (kvIt == kvEnd) {
                    return QStringLiteral("dense node tag without value");
                }
                if (auto error = tag(key, *kvIt++); !error.isEmpty()) {
                    return error;
                }
            }
            std::stable_sort(m_tags.begin(), m_tags.end());
        }
        Node node;
        node.id = id;
        node.coordinate = coordinate(wrappingAdd(m_latOffset, wrappingMul(m_granularity, lat)) / Pbf::NanoPerUnit,
                                     wrappingAdd(m_lonOffset, wrappingMul(m_granularity, lon)) / Pbf::NanoPerUnit);
        node.tags.assign(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
        addNode(std::move(node));
    }
    if (latIt != latEnd || lonIt != lonEnd) {
        return QStringLiteral("dense nodes with more coordinates than ids");
    }
    return {};
}

QString PbfReader::readNode(const char *data, std::size_t size)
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
    if (auto error = readTags(keys.data(), keys.size(), values.data(), values.size()); !error.isEmpty()) {
        return error;
    }
    node.coordinate = coordinate(wrappingAdd(m_latOffset, wrappingMul(m_granularity, lat)) / Pbf::NanoPerUnit,
                                 wrappingAdd(m_lonOffset, wrappingMul(m_granularity, lon)) / Pbf::NanoPerUnit);
    node.tags.assign(std::make_move_iterator(m_tags.begin()), std::make_move_iterator(m_tags.end()));
    addNode(std::move(node));
    return {};
}

QString PbfReader::readWay(const char *data, std::size_t size)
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
            int64_t ref = 0;
            for (const auto delta : msg.get_packed_sint64()) {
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
    addWay(std::move(way));
    return {};
}

QString PbfReader::readRelation(const char *data, std::size_t size)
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
        if (role < 0 || static_cast<std::size_t>(role) >= m_strings.size()) {
            return QStringLiteral("relation %1: role index %2 beyond the string table of %3").arg(relation.id).arg(role).arg(m_strings.size());
        }
        auto &r = m_strings[static_cast<std::size_t>(role)];
        if (!r.role) {
            m_name.assign(r.data, r.size);
            r.role = m_dataSet->makeRole(m_name.c_str(), StringMemory::Transient).name();
        }
        member.setRole(Role(r.role));
        relation.members.push_back(member);
    }
    if (idIt != idEnd || roleIt != roleEnd || typeIt != typeEnd) {
        return QStringLiteral("relation %1: member ids, roles and types differ in number").arg(relation.id);
    }
    addRelation(std::move(relation));
    return {};
}
