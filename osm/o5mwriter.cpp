// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "o5mwriter.h"
#include "datatypes.h"
#include "o5m.h"
#include "elementwriter_p.h"
#include "tagorder_p.h"

#include <QDebug>

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace OSM;

namespace {
constexpr std::size_t FlushThreshold = 1 << 16;

template <typename T>
constexpr int64_t wrappingDelta(T value, T previous)
{
    return static_cast<int64_t>(static_cast<uint64_t>(value) - static_cast<uint64_t>(previous));
}

std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), b.size());
}

/** Bytes written through a raw pointer. Encoding into std::string spent a third of its time in
 *  push_back and append, which check and may grow the string at every byte. */
class Bytes
{
public:
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::string_view view() const { return {m_data.get(), m_size}; }
    void clear() { m_size = 0; }
    /** Room for @p n more bytes at the returned pointer; commit() what was written there. */
    char *reserve(std::size_t n)
    {
        if (m_size + n > m_capacity) [[unlikely]] {
            grow(m_size + n);
        }
        return m_data.get() + m_size;
    }
    void commit(std::size_t n) { m_size += n; }
    void push_back(char c)
    {
        *reserve(1) = c;
        ++m_size;
    }
    void append(std::string_view bytes)
    {
        if (!bytes.empty()) {
            std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
            m_size += bytes.size();
        }
    }

private:
    void grow(std::size_t needed)
    {
        m_capacity = std::max({needed, 2 * m_capacity, std::size_t(256)});
        auto data = std::make_unique_for_overwrite<char[]>(m_capacity);
        if (m_size > 0) {
            std::memcpy(data.get(), m_data.get(), m_size);
        }
        m_data = std::move(data);
    }

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}

namespace OSM {

/** Spells elements as o5m one after the other, as a file holds them: strings are written once
 *  and then referred back to, numbers as deltas from the element before, and each kind of
 *  element starts a section of its own, which resets both. */
class O5mEncoder
{
public:
    O5mEncoder()
        : m_ring(O5m::StringTableSize)
    {
    }

    /** Starts a new file; the ring keeps its room, so that many small files cost no more. */
    void reset()
    {
        m_section = Type::Null;
        clearStringTable();
    }

    /** The reset and header block that a file starts with; EndOfFile ends it. */
    static constexpr char Head[] = {char(O5m::Reset), char(O5m::HeaderBlock), char(O5m::FileMagicLength), 'o', '5', 'm', '2'};
    static_assert(O5m::FileMagicLength == 4 && O5m::FileMagicLength < 0x80);
    static constexpr char Tail[] = {char(O5m::EndOfFile)};

    void write(std::string &out, const Node &node)
    {
        beginSection(out, Type::Node);
        appendSigned(m_block, wrappingDelta(node.id, m_prevId));
        m_block.push_back('\0'); // no author information
        // 32-bit deltas: the reader adds them with wrap-around
        appendSigned(m_block, static_cast<int32_t>(node.coordinate.longitude - m_prevLon));
        appendSigned(m_block, static_cast<int32_t>(node.coordinate.latitude - m_prevLat));
        writeTags(node);
        m_prevId = node.id;
        m_prevLat = node.coordinate.latitude;
        m_prevLon = node.coordinate.longitude;
        finishBlock(out, O5m::NodeBlock);
    }
    void write(std::string &out, const Way &way)
    {
        beginSection(out, Type::Way);
        writeReferencing(out, way, O5m::WayBlock, [&] {
            for (const auto id : way.nodes) {
                appendSigned(m_references, wrappingDelta(id, m_prevNodeRef));
                m_prevNodeRef = id;
            }
        });
    }
    void write(std::string &out, const Relation &relation)
    {
        static constexpr char typeChars[3] = {O5m::NodeMemberType, O5m::WayMemberType, O5m::RelationMemberType};
        beginSection(out, Type::Relation);
        writeReferencing(out, relation, O5m::RelationBlock, [&] {
            for (const auto &member : relation.members) {
                if (member.type() == Type::Null) {
                    continue;
                }
                const auto t = static_cast<int>(member.type()) - 1;
                appendSigned(m_references, wrappingDelta(member.id, m_prevMember[t]));
                m_prevMember[t] = member.id;
                const auto role = member.role();
                appendMemberString(m_references, typeChars[t], role.isValid() ? std::string_view(role.name()) : std::string_view());
            }
        });
    }

private:
    void beginSection(std::string &out, Type type)
    {
        if (type == m_section) {
            return;
        }
        m_section = type;
        out.push_back(static_cast<char>(O5m::Reset));
        clearStringTable();
        m_prevId = 0;
        m_prevLat = Coordinate::LatitudeOffset;
        m_prevLon = Coordinate::LongitudeOffset;
        m_prevNodeRef = 0;
        std::fill(std::begin(m_prevMember), std::end(m_prevMember), 0);
    }

    /** Ways and relations alike: id, no author information, the reference section that
     *  @p writeReferences fills into m_references, then the tags. */
    template <typename Elem, typename WriteReferences>
    void writeReferencing(std::string &out, const Elem &elem, uint8_t blockType, WriteReferences writeReferences)
    {
        appendSigned(m_block, wrappingDelta(elem.id, m_prevId));
        m_block.push_back('\0'); // no author information
        m_references.clear();
        writeReferences();
        appendUnsigned(m_block, static_cast<uint64_t>(m_references.size()));
        m_block.append(m_references.view());
        writeTags(elem);
        m_prevId = elem.id;
        finishBlock(out, blockType);
    }

    template <typename Elem>
    void writeTags(const Elem &elem)
    {
        for (const auto *tag : tagsByName(elem.tags, m_sortedTags)) {
            if (tag->key.isValid()) {
                appendStringPair(m_block, tag->key.name(), view(tag->value));
            }
        }
    }

    void finishBlock(std::string &out, uint8_t type)
    {
        uint8_t length[O5m::MaxVarintLength];
        out.push_back(static_cast<char>(type));
        out.append(reinterpret_cast<const char *>(length), O5m::encodeUnsigned(m_block.size(), length));
        out.append(m_block.view());
        m_block.clear(); // keeps the room for the next element
    }

    static void appendUnsigned(Bytes &out, uint64_t value)
    {
        out.commit(O5m::encodeUnsigned(value, reinterpret_cast<uint8_t *>(out.reserve(O5m::MaxVarintLength))));
    }
    static void appendSigned(Bytes &out, int64_t value) { appendUnsigned(out, O5m::zigzagEncode(value)); }

    /** Writes the inline text @p bytes (terminators included), or a back reference to it. */
    void appendString(Bytes &out, std::string_view bytes, std::size_t length)
    {
        const auto it = m_stringTable.find(bytes);
        if (it != m_stringTable.end()) {
            appendUnsigned(out, m_storedStrings - it->second);
            return;
        }
        out.push_back('\0');
        out.append(bytes);
        if (length > O5m::StringTableMaxLength) {
            return;
        }
        auto &slot = m_ring[m_storedStrings % O5m::StringTableSize];
        if (!slot.empty()) {
            m_stringTable.erase(std::string_view(slot));
        }
        slot.assign(bytes);
        m_stringTable.emplace(std::string_view(slot), m_storedStrings);
        ++m_storedStrings;
    }

    void appendStringPair(Bytes &out, std::string_view key, std::string_view value)
    {
        // o5m strings end at a NUL byte; written as is, the rest of the block would be misread
        if (const auto nul = value.find('\0'); nul != std::string_view::npos) {
            qWarning() << "o5m cannot store a NUL byte in a tag value, truncating the value of" << key.data();
            value = value.substr(0, nul);
        }
        m_scratch.assign(key);
        m_scratch.push_back('\0');
        m_scratch.append(value);
        m_scratch.push_back('\0');
        appendString(out, m_scratch, key.size() + value.size());
    }

    void appendMemberString(Bytes &out, char type, std::string_view role)
    {
        m_scratch.assign(1, type);
        m_scratch.append(role);
        m_scratch.push_back('\0');
        appendString(out, m_scratch, role.size() + 1);
    }

    void clearStringTable()
    {
        m_stringTable.clear();
        // slots fill in order from the first: a tile's few strings need not cost the whole ring
        const auto used = std::min<uint64_t>(m_storedStrings, m_ring.size());
        for (uint64_t i = 0; i < used; ++i) {
            m_ring[i].clear();
        }
        m_storedStrings = 0;
    }

    Type m_section = Type::Null;
    Id m_prevId = 0;
    uint32_t m_prevLat = Coordinate::LatitudeOffset;
    uint32_t m_prevLon = Coordinate::LongitudeOffset;
    Id m_prevNodeRef = 0;
    Id m_prevMember[3] = {0, 0, 0};

    Bytes m_block;
    Bytes m_references;
    std::string m_scratch;
    std::vector<const Tag *> m_sortedTags;
    // Mirror of the reader's ring: every short inline string takes the next slot there, so a
    // reference is only written while the reader still holds that string.
    std::vector<std::string> m_ring;
    std::unordered_map<std::string_view, uint64_t> m_stringTable; // views into m_ring
    uint64_t m_storedStrings = 0;
};

}

namespace {

/** What the element writer needs to know of o5m: the encoder keeps its state from one
 *  element to the next, so batches are spelled one after the other. */
struct O5mFormat {
    struct Output {
        explicit Output(std::string *batchText)
            : text(*batchText)
        {
        }
        void flush() {}
        std::string &text;
    };
    static constexpr bool Ordered = true;
    static constexpr std::string_view Head{O5mEncoder::Head, sizeof(O5mEncoder::Head)};
    static constexpr std::string_view Open{};
    static constexpr std::string_view Close{O5mEncoder::Tail, sizeof(O5mEncoder::Tail)};
    static constexpr std::string_view EmptyClose = Close;
    static constexpr const char *Name = "o5m";
    static constexpr const char *Unwritable = "";
    template <typename Elem>
    bool write(Output &out, const Elem &elem)
    {
        encoder.write(out.text, elem);
        return true;
    }
    O5mEncoder encoder;
};
}

O5mWriter::O5mWriter()
    : m_encoder(std::make_unique<O5mEncoder>())
{
}

O5mWriter::~O5mWriter() = default;

std::unique_ptr<ElementWriter> O5mWriter::elementWriter(QIODevice *io)
{
    return std::make_unique<BatchElementWriter<O5mFormat>>(io);
}

void O5mWriter::writeToIODevice(const DataSet &dataSet, QIODevice *io)
{
    if (!io || !io->isWritable()) {
        setError(QStringLiteral("o5m writer needs a device open for writing"));
        return;
    }
    auto &encoder = *m_encoder;
    encoder.reset();
    std::string out(O5mFormat::Head);
    bool failed = false;
    const auto flush = [&] {
        const auto size = static_cast<qint64>(out.size());
        if (!failed && size > 0 && io->write(out.data(), size) != size) {
            setError(QStringLiteral("failed to write o5m data: %1").arg(io->errorString()));
            failed = true;
        }
        out.clear();
    };
    const auto writeAll = [&](const auto &elements) {
        for (const auto &elem : elements) {
            encoder.write(out, elem);
            if (out.size() >= FlushThreshold) {
                flush();
                if (failed) {
                    return;
                }
            }
        }
    };
    writeAll(dataSet.nodes);
    if (!failed) {
        writeAll(dataSet.ways);
    }
    if (!failed) {
        writeAll(dataSet.relations);
    }
    out.append(O5mFormat::Close);
    flush();
}
