// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "abstractreader.h"
#include "datatypes.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace OSM {

/** Reader of o5m data.
 *  Data held in memory (a buffer, or a mapped file) is decoded in place; the buffer must outlive
 *  one read() call only. With an element sink set, a device (a regular file too) is read block by
 *  block through a reusable chunk buffer instead, so that memory stays bounded whatever its size;
 *  the stream size bound then applies to a single block of a device that cannot tell its size.
 *
 *  Damaged input is read leniently: whatever can be decoded is kept, and hasError() stays false.
 *  isComplete() tells whether the input was whole: it is false when the input is empty, does
 *  not start with an "o5m2" header (reading stops at any other header), has a block cut short,
 *  or does not end with the end byte. incompleteReason() says which. An element with more than
 *  MaxTagsPerElement tags is an error. A condition that repeats (unknown block types, as in a
 *  sparse file, and other damage in single elements) is logged once, with the count at the end. */
class GRALIC_EXPORT O5mParser : public AbstractReader
{
public:
    explicit O5mParser(DataSet *dataSet);
    ~O5mParser() override;

protected:
    void readFromData(const uint8_t *data, std::size_t len) override;
    void readFromIODevice(QIODevice *io) override;

private:
    /** One string (pair) of the reference table, with what was derived from it on first use. */
    struct StringEntry {
        enum Derived : uint8_t { Nothing, Tag, Role };

        const char *first = nullptr; // key, or the single string
        const char *second = nullptr; // value of a pair, null for a single string
        uint32_t firstLength = 0;
        uint32_t secondLength = 0;
        Derived derived = Nothing;
        const char *interned = nullptr; // interned tag key or role name
        QByteArray value;
    };

    /** The block loop, over all of a buffer or over chunks of a device. */
    template <typename Input>
    void readBlocks(Input &input);

    uint64_t readUnsigned(const uint8_t *&it, const uint8_t *end);
    int64_t readSigned(const uint8_t *&it, const uint8_t *end);
    /** Null if the field resolves to nothing (empty or unknown reference, unterminated text). */
    StringEntry *readString(const uint8_t *&it, const uint8_t *end);
    StringEntry *readStringPair(const uint8_t *&it, const uint8_t *end);
    StringEntry *readStringField(const uint8_t *&it, const uint8_t *end, bool pair);
    /** Decodes and discards the version/author section; delta state is kept in step. */
    void skipVersionInformation(const uint8_t *&it, const uint8_t *end);

    /** Id delta, version information and length of the reference section that ways and relations
     *  start with; the end of that section, or null for a deletion or a section beyond the block. */
    const uint8_t *readReferencesPrologue(int64_t &id, const char *section, const uint8_t *&it, const uint8_t *end);
    void readNode(const uint8_t *&it, const uint8_t *end);
    void readWay(const uint8_t *&it, const uint8_t *end);
    void readRelation(const uint8_t *&it, const uint8_t *end);
    /** Tags until @p end into m_tags; a "bBox" pair sets @p bbox instead. */
    void readTagOrBbox(BoundingBox *bbox, const uint8_t *&it, const uint8_t *end);
    std::vector<Tag> takeSortedTags();

    enum class Note : uint8_t { UnknownBlock, ReferencesBeyondBlock, UnknownMemberType, InvalidBoundingBox };
    /** Runs @p log for the first note of a kind only; the others are counted. */
    template <typename Log>
    void note(Note kind, Log log);
    void logRepeatedNotes();

    void resetDeltaCodingState();
    void clearStringTable();
    void reserveFor(const uint8_t *data, std::size_t len);

    int64_t m_nodeId = 0;
    int32_t m_latitude = 0;
    int32_t m_longitude = 0;
    int64_t m_wayId = 0;
    int64_t m_wayNodeId = 0;
    int64_t m_relationId = 0;
    int64_t m_relNodeMemberId = 0;
    int64_t m_relWayMemberId = 0;
    int64_t m_relRelationMemberId = 0;
    int64_t m_timestamp = 0;

    std::vector<StringEntry> m_stringTable;
    // while reading chunks of a device, stored strings are copied here, one slot per table entry
    std::unique_ptr<char[]> m_stringArena;
    bool m_copyStrings = false;
    std::vector<uint8_t> m_chunk;
    uint16_t m_stringTablePos = 0;
    std::size_t m_stringTableUsed = 0; // slots filled since the table was last cleared
    StringEntry m_unstoredString;

    // scratch buffers reused across elements, copied out with exact size
    std::vector<Tag> m_tags;
    std::vector<Id> m_wayNodes;
    std::vector<Member> m_members;

    std::array<std::size_t, 4> m_noteCounts = {};
};

}
