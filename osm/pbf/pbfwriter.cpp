// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "pbfwriter.h"
#include "pbfformat.h"

#include <osm/datatypes.h>
#include <osm/tagorder_p.h>

#include <protozero/pbf_writer.hpp>

#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace OSM;

namespace {
// as osmium writes them
constexpr std::size_t EntitiesPerBlock = 8000;
// ends a block early well before the format's limit when elements are large
constexpr std::size_t BlockSizeTarget = Pbf::MaxBlobSize / 2;

// Subtracts as unsigned so that ids far apart wrap round instead of overflowing a signed type,
// which is undefined. INT64_MAX minus -1 becomes INT64_MIN, and adding -1 back modulo 2^64 gives
// INT64_MAX again.
constexpr int64_t wrappingSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Takes the storage offset off after widening to 64 bits, so values below the offset come out
// negative. An invalid coordinate yields a marker value instead of being left out, because the
// dense arrays are matched by position.
int64_t latitude(Coordinate c)
{
    return c.isValid() ? static_cast<int64_t>(c.latitude) - Coordinate::LatitudeOffset : Pbf::UndefinedCoordinate;
}
int64_t longitude(Coordinate c)
{
    return c.isValid() ? static_cast<int64_t>(c.longitude) - Coordinate::LongitudeOffset : Pbf::UndefinedCoordinate;
}

/** The string table of one block; index 0 stays empty as the format reserves it. */
class StringTable
{
public:
    StringTable() { clear(); }

    // A new string gets the current table size as its index, so the first one after clear() gets
    // 1. The empty slot 0 is not entered in m_index, hence even an empty string gets a nonzero
    // index and cannot be mistaken for the 0 that ends a node's tags in writeNodes().
    uint32_t index(std::string_view s)
    {
        const auto [it, inserted] = m_index.try_emplace(s, static_cast<uint32_t>(m_strings.size()));
        if (inserted) {
            m_strings.push_back(s);
            // The 4 extra bytes allow for the field tag and length prefix of each entry, so
            // bytes() is an estimate of the encoded size.
            m_bytes += s.size() + 4;
        }
        return it->second;
    }
    // A null name shares the entry of the empty string, as a string_view must not be built from a
    // null pointer.
    uint32_t index(const char *s) { return index(s ? std::string_view(s) : std::string_view()); }
    uint32_t index(const QByteArray &s) { return index(std::string_view(s.constData(), static_cast<std::size_t>(s.size()))); }

    void clear()
    {
        m_index.clear();
        m_strings.assign(1, std::string_view());
        m_bytes = 0;
    }
    [[nodiscard]] std::size_t bytes() const { return m_bytes; }

    void write(protozero::pbf_writer &block) const
    {
        protozero::pbf_writer table(block, Pbf::PrimitiveBlock::StringTable);
        for (const auto s : m_strings) {
            table.add_bytes(Pbf::StringTable::S, s.data(), s.size());
        }
    }

private:
    // Both containers hold views, not copies: the strings passed to index() must stay alive and
    // unchanged until write() has run for the block.
    std::unordered_map<std::string_view, uint32_t> m_index;
    std::vector<std::string_view> m_strings;
    std::size_t m_bytes = 0;
};

// Encodes elements into m_group while collecting their strings in m_strings, then wraps both into
// a block, compresses it and writes it to the device. The buffers are shared by all methods and
// reused from block to block, so one block must be finished before the next begins. Methods
// returning a QString report success by an empty one.
class BlockWriter
{
public:
    explicit BlockWriter(QIODevice *io)
        : m_io(io)
    {
    }

    QString writeHeader()
    {
        std::string header;
        {
            protozero::pbf_writer w(header);
            w.add_string(Pbf::HeaderBlock::RequiredFeatures, "OsmSchema-V0.6");
            w.add_string(Pbf::HeaderBlock::RequiredFeatures, "DenseNodes");
            w.add_string(Pbf::HeaderBlock::WritingProgram, GRALIC_PBF_WRITING_PROGRAM);
        }
        return writeBlob("OSMHeader", header);
    }

    QString writeNodes(const std::vector<Node> &nodes)
    {
        for (std::size_t begin = 0; begin < nodes.size(); begin += EntitiesPerBlock) {
            const auto end = std::min(nodes.size(), begin + EntitiesPerBlock);
            m_strings.clear();
            m_group.clear();
            bool hasTags = false;
            {
                // This scope must end before writeBlock(): the nested protozero writers fill in
                // their length prefixes on destruction, and m_group is incomplete until then. For
                // the same reason each packed array below has its own scope, closed before the
                // next field is opened.
                protozero::pbf_writer group(m_group);
                protozero::pbf_writer dense(group, Pbf::PrimitiveGroup::Dense);
                {
                    protozero::packed_field_sint64 ids(dense, Pbf::DenseNodes::Id);
                    // Each array stores differences and starts again from 0 in every block, so
                    // that a block decodes without its predecessors. Ids 100, 103, 101 are stored
                    // as 100, 3, -2.
                    int64_t prev = 0;
                    for (auto i = begin; i < end; ++i) {
                        ids.add_element(wrappingSub(nodes[i].id, prev));
                        prev = nodes[i].id;
                        hasTags = hasTags || !nodes[i].tags.empty();
                    }
                }
                {
                    protozero::packed_field_sint64 lats(dense, Pbf::DenseNodes::Lat);
                    int64_t prev = 0;
                    for (auto i = begin; i < end; ++i) {
                        const auto lat = latitude(nodes[i].coordinate);
                        lats.add_element(lat - prev);
                        prev = lat;
                    }
                }
                {
                    protozero::packed_field_sint64 lons(dense, Pbf::DenseNodes::Lon);
                    int64_t prev = 0;
                    for (auto i = begin; i < end; ++i) {
                        const auto lon = longitude(nodes[i].coordinate);
                        lons.add_element(lon - prev);
                        prev = lon;
                    }
                }
                // The tag array is left out when no node of the block has tags. Once it is
                // present, every node needs its terminator, tagged or not: an untagged node
                // followed by one with strings 1 and 2 gives 0, 1, 2, 0.
                if (hasTags) {
                    protozero::packed_field_int32 keysVals(dense, Pbf::DenseNodes::KeysVals);
                    for (auto i = begin; i < end; ++i) {
                        for (const auto *tag : sortedTags(nodes[i].tags)) {
                            keysVals.add_element(static_cast<int32_t>(m_strings.index(tag->key.name())));
                            keysVals.add_element(static_cast<int32_t>(m_strings.index(tag->value)));
                        }
                        keysVals.add_element(0);
                    }
                }
            }
            if (auto error = writeBlock(); !error.isEmpty()) {
                return error;
            }
        }
        return {};
    }

    QString writeWays(const std::vector<Way> &ways)
    {
        return writeElements(ways, [this](protozero::pbf_writer &group, const Way &way) {
            protozero::pbf_writer w(group, Pbf::PrimitiveGroup::Ways);
            w.add_int64(Pbf::Way::Id, way.id);
            writeTags(w, way.tags, Pbf::Way::Keys, Pbf::Way::Vals);
            // Declared after w and therefore destroyed before it, so the array's length is settled
            // before that of the enclosing way.
            protozero::packed_field_sint64 refs(w, Pbf::Way::Refs);
            int64_t prev = 0;
            for (const auto ref : way.nodes) {
                refs.add_element(wrappingSub(ref, prev));
                prev = ref;
            }
        });
    }

    // Roles, ids and types go into three parallel arrays, so all loops must visit the members in
    // the same order. The id differences run across members of different types.
    QString writeRelations(const std::vector<Relation> &relations)
    {
        return writeElements(relations, [this](protozero::pbf_writer &group, const Relation &relation) {
            protozero::pbf_writer w(group, Pbf::PrimitiveGroup::Relations);
            w.add_int64(Pbf::Relation::Id, relation.id);
            writeTags(w, relation.tags, Pbf::Relation::Keys, Pbf::Relation::Vals);
            {
                protozero::packed_field_int32 roles(w, Pbf::Relation::RolesSid);
                for (const auto &m : relation.members) {
                    roles.add_element(static_cast<int32_t>(m_strings.index(m.role().name())));
                }
            }
            {
                protozero::packed_field_sint64 ids(w, Pbf::Relation::MemIds);
                int64_t prev = 0;
                for (const auto &m : relation.members) {
                    ids.add_element(wrappingSub(m.id, prev));
                    prev = m.id;
                }
            }
            protozero::packed_field_int32 types(w, Pbf::Relation::Types);
            for (const auto &m : relation.members) {
                // Anything that is neither a relation nor a way is written as a node.
                types.add_element(m.type() == Type::Relation  ? Pbf::MemberType::Relation
                                      : m.type() == Type::Way ? Pbf::MemberType::Way
                                                              : Pbf::MemberType::Node);
            }
        });
    }

private:
    // Fills blocks until the element count or the size target is reached. The size is tested after
    // an element has been added, so each block takes at least one element and the loop always
    // advances; a block may pass the target by its last element, which the gap up to the format's
    // limit is there to absorb.
    template <typename Elem, typename WriteElem>
    QString writeElements(const std::vector<Elem> &elements, WriteElem writeElem)
    {
        auto it = elements.begin();
        while (it != elements.end()) {
            m_strings.clear();
            m_group.clear();
            {
                protozero::pbf_writer group(m_group);
                for (std::size_t count = 0; it != elements.end() && count < EntitiesPerBlock; ++it, ++count) {
                    writeElem(group, *it);
                    if (m_group.size() + m_strings.bytes() > BlockSizeTarget) {
                        // The break skips the loop's own increment; without this step the element
                        // would be written again in the next block.
                        ++it;
                        break;
                    }
                }
            }
            if (auto error = writeBlock(); !error.isEmpty()) {
                return error;
            }
        }
        return {};
    }

    void writeTags(protozero::pbf_writer &w, const std::vector<Tag> &tags, uint32_t keysField, uint32_t valsField)
    {
        if (tags.empty()) {
            return;
        }
        // Refers to the shared m_sortedTags buffer, so sortedTags() must not be called again until
        // both arrays are written. Keys and values pair up by position and need the same order.
        const auto &sorted = sortedTags(tags);
        {
            protozero::packed_field_uint32 keys(w, keysField);
            for (const auto *tag : sorted) {
                keys.add_element(m_strings.index(tag->key.name()));
            }
        }
        protozero::packed_field_uint32 vals(w, valsField);
        for (const auto *tag : sorted) {
            vals.add_element(m_strings.index(tag->value));
        }
    }

    const std::vector<const Tag *> &sortedTags(const std::vector<Tag> &tags) { return tagsByName(tags, m_sortedTags); }

    // The string table precedes the group in the block, yet its content is known only once the
    // group is encoded. That is why the group is built in a buffer of its own and copied in here.
    QString writeBlock()
    {
        m_block.clear();
        {
            protozero::pbf_writer block(m_block);
            m_strings.write(block);
            block.add_message(Pbf::PrimitiveBlock::PrimitiveGroup, m_group);
        }
        return writeBlob("OSMData", m_block);
    }

    // Writes one framed unit: a 4-byte length, the blob header of that length, then the blob,
    // whose size the header states. The blob is therefore built first. The limit applies to the
    // uncompressed payload.
    QString writeBlob(const char *type, const std::string &payload)
    {
        if (payload.size() > Pbf::MaxBlobSize) {
            return QStringLiteral("a block of %1 bytes exceeds the format's limit of %2").arg(payload.size()).arg(Pbf::MaxBlobSize);
        }
        // Starts as the worst-case size for the buffer; compress2() replaces it with the actual
        // size. m_compressed is not shrunk, so its own size() must not be used for the data.
        auto compressedSize = compressBound(static_cast<uLong>(payload.size()));
        m_compressed.resize(compressedSize);
        if (compress2(reinterpret_cast<Bytef *>(m_compressed.data()), &compressedSize, reinterpret_cast<const Bytef *>(payload.data()),
                      static_cast<uLong>(payload.size()), Z_DEFAULT_COMPRESSION)
            != Z_OK) {
            return QStringLiteral("zlib compression failed");
        }
        m_blob.clear();
        {
            protozero::pbf_writer blob(m_blob);
            blob.add_int32(Pbf::Blob::RawSize, static_cast<int32_t>(payload.size()));
            blob.add_bytes(Pbf::Blob::ZlibData, m_compressed.data(), compressedSize);
        }
        std::string header;
        {
            protozero::pbf_writer w(header);
            w.add_string(Pbf::BlobHeader::Type, type);
            w.add_int32(Pbf::BlobHeader::DataSize, static_cast<int32_t>(m_blob.size()));
        }
        const auto size = static_cast<uint32_t>(header.size());
        // Most significant byte first, whatever the machine's byte order: a header of 300 bytes
        // gives 0, 0, 1, 44.
        const char length[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        if (!write(length, 4) || !write(header.data(), header.size()) || !write(m_blob.data(), m_blob.size())) {
            // The fallback text matters, as an empty device error would be taken for success by
            // the callers.
            return m_io->errorString().isEmpty() ? QStringLiteral("write failed") : m_io->errorString();
        }
        return {};
    }

    // A partial write counts as a failure too; the rest is not retried.
    bool write(const char *data, std::size_t size) { return m_io->write(data, static_cast<qint64>(size)) == static_cast<qint64>(size); }

    QIODevice *m_io;
    StringTable m_strings;
    std::string m_group;
    std::string m_block;
    std::string m_blob;
    std::string m_compressed;
    std::vector<const Tag *> m_sortedTags;
};
}

PbfWriter::PbfWriter() = default;
PbfWriter::~PbfWriter() = default;

// Each stage runs only if the one before succeeded, and the first error is the one reported.
// Blocks written before a failure remain on the device. An empty data set yields the header alone.
void PbfWriter::writeToIODevice(const DataSet &dataSet, QIODevice *io)
{
    BlockWriter writer(io);
    QString error = writer.writeHeader();
    if (error.isEmpty()) {
        error = writer.writeNodes(dataSet.nodes);
    }
    if (error.isEmpty()) {
        error = writer.writeWays(dataSet.ways);
    }
    if (error.isEmpty()) {
        error = writer.writeRelations(dataSet.relations);
    }
    if (!error.isEmpty()) {
        setError(QStringLiteral("cannot write PBF: %1").arg(error));
    }
}
