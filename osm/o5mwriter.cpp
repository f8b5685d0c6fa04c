// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "o5mwriter.h"
#include "datatypes.h"
#include "o5m.h"
#include "tagorder_p.h"

#include <QDebug>

#include <algorithm>
#include <QIODevice>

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
}

O5mWriter::O5mWriter()
    : m_ring(O5m::StringTableSize)
{
}

O5mWriter::~O5mWriter() = default;

void O5mWriter::appendUnsigned(std::string &out, uint64_t value)
{
    uint8_t buffer[O5m::MaxVarintLength];
    const auto n = O5m::encodeUnsigned(value, buffer);
    out.append(reinterpret_cast<const char *>(buffer), n);
}

void O5mWriter::appendSigned(std::string &out, int64_t value)
{
    appendUnsigned(out, O5m::zigzagEncode(value));
}

void O5mWriter::appendString(std::string &out, std::string_view bytes, std::size_t length)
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

void O5mWriter::appendStringPair(std::string &out, std::string_view key, std::string_view value)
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

void O5mWriter::appendMemberString(std::string &out, char type, std::string_view role)
{
    m_scratch.assign(1, type);
    m_scratch.append(role);
    m_scratch.push_back('\0');
    appendString(out, m_scratch, role.size() + 1);
}

void O5mWriter::clearStringTable()
{
    m_stringTable.clear();
    // slots fill in order from the first: a tile's few strings need not cost the whole ring
    const auto used = std::min<uint64_t>(m_storedStrings, m_ring.size());
    for (uint64_t i = 0; i < used; ++i) {
        m_ring[i].clear();
    }
    m_storedStrings = 0;
}

void O5mWriter::beginSection()
{
    m_output.push_back(static_cast<char>(O5m::Reset));
    clearStringTable();
}

void O5mWriter::finishBlock(uint8_t type)
{
    m_output.push_back(static_cast<char>(type));
    appendUnsigned(m_output, static_cast<uint64_t>(m_block.size()));
    m_output.append(m_block);
    m_block.clear(); // keeps the capacity for the next element
    if (m_output.size() >= FlushThreshold) {
        flush();
    }
}

void O5mWriter::flush()
{
    const auto size = static_cast<qint64>(m_output.size());
    if (!m_writeFailed && size > 0 && m_io->write(m_output.data(), size) != size) {
        setError(QStringLiteral("failed to write o5m data: %1").arg(m_io->errorString()));
        m_writeFailed = true;
    }
    m_output.clear();
}

template <typename Elem>
void O5mWriter::writeTags(const Elem &elem)
{
    thread_local std::vector<const Tag *> sorted;
    for (const auto *tag : tagsByName(elem.tags, sorted)) {
        if (tag->key.isValid()) {
            appendStringPair(m_block, tag->key.name(), view(tag->value));
        }
    }
}

void O5mWriter::writeNodes(const DataSet &dataSet)
{
    beginSection();
    Id prevId = 0;
    auto prevLat = Coordinate::LatitudeOffset;
    auto prevLon = Coordinate::LongitudeOffset;
    for (const auto &node : dataSet.nodes) {
        appendSigned(m_block, wrappingDelta(node.id, prevId));
        m_block.push_back('\0'); // no author information
        // 32-bit deltas: the reader adds them with wrap-around
        appendSigned(m_block, static_cast<int32_t>(node.coordinate.longitude - prevLon));
        appendSigned(m_block, static_cast<int32_t>(node.coordinate.latitude - prevLat));
        writeTags(node);
        prevId = node.id;
        prevLat = node.coordinate.latitude;
        prevLon = node.coordinate.longitude;
        finishBlock(O5m::NodeBlock);
        if (m_writeFailed) {
            return;
        }
    }
}

template <typename Elem, typename WriteReferences>
void O5mWriter::writeReferencing(const std::vector<Elem> &elements, uint8_t blockType, WriteReferences writeReferences)
{
    beginSection();
    Id prevId = 0;
    for (const auto &elem : elements) {
        appendSigned(m_block, wrappingDelta(elem.id, prevId));
        m_block.push_back('\0'); // no author information
        m_references.clear();
        writeReferences(elem);
        appendUnsigned(m_block, static_cast<uint64_t>(m_references.size()));
        m_block.append(m_references);
        writeTags(elem);
        prevId = elem.id;
        finishBlock(blockType);
        if (m_writeFailed) {
            return;
        }
    }
}

void O5mWriter::writeWays(const DataSet &dataSet)
{
    Id prevNode = 0;
    writeReferencing(dataSet.ways, O5m::WayBlock, [&](const Way &way) {
        for (const auto id : way.nodes) {
            appendSigned(m_references, wrappingDelta(id, prevNode));
            prevNode = id;
        }
    });
}

void O5mWriter::writeRelations(const DataSet &dataSet)
{
    Id prevMember[3] = {0, 0, 0};
    static constexpr char typeChars[3] = {O5m::NodeMemberType, O5m::WayMemberType, O5m::RelationMemberType};
    writeReferencing(dataSet.relations, O5m::RelationBlock, [&](const Relation &relation) {
        for (const auto &member : relation.members) {
            if (member.type() == Type::Null) {
                continue;
            }
            const auto t = static_cast<int>(member.type()) - 1;
            appendSigned(m_references, wrappingDelta(member.id, prevMember[t]));
            prevMember[t] = member.id;
            const auto role = member.role();
            appendMemberString(m_references, typeChars[t], role.isValid() ? std::string_view(role.name()) : std::string_view());
        }
    });
}

void O5mWriter::writeToIODevice(const DataSet &dataSet, QIODevice *io)
{
    if (!io || !io->isWritable()) {
        setError(QStringLiteral("o5m writer needs a device open for writing"));
        return;
    }
    m_io = io;
    m_writeFailed = false;
    m_output.clear();
    m_block.clear();
    m_output.push_back(static_cast<char>(O5m::Reset));
    m_output.push_back(static_cast<char>(O5m::HeaderBlock));
    appendUnsigned(m_output, O5m::FileMagicLength);
    m_output.append(O5m::FileMagic, O5m::FileMagicLength);
    if (!dataSet.nodes.empty()) {
        writeNodes(dataSet);
    }
    if (!dataSet.ways.empty() && !m_writeFailed) {
        writeWays(dataSet);
    }
    if (!dataSet.relations.empty() && !m_writeFailed) {
        writeRelations(dataSet);
    }
    m_output.push_back(static_cast<char>(O5m::EndOfFile));
    flush();
    clearStringTable();
    m_io = nullptr;
}
