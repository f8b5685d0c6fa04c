// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "abstractwriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace OSM {

/** Writes a data set as o5m, without author information and without way/relation bounding boxes. */
class GRALIC_EXPORT O5mWriter : public AbstractWriter
{
public:
    O5mWriter();
    ~O5mWriter() override;

protected:
    void writeToIODevice(const DataSet &dataSet, QIODevice *io) override;

private:
    void writeNodes(const DataSet &dataSet);
    void writeWays(const DataSet &dataSet);
    void writeRelations(const DataSet &dataSet);
    /** Ways and relations alike: id, no author information, the reference section that
     *  @p writeReferences fills into m_references, then the tags. */
    template <typename Elem, typename WriteReferences>
    void writeReferencing(const std::vector<Elem> &elements, uint8_t blockType, WriteReferences writeReferences);
    template <typename Elem>
    void writeTags(const Elem &elem);

    void beginSection();
    void finishBlock(uint8_t type);
    void flush();

    void appendUnsigned(std::string &out, uint64_t value);
    void appendSigned(std::string &out, int64_t value);
    /** Writes the inline text @p bytes (terminators included), or a back reference to it. */
    void appendString(std::string &out, std::string_view bytes, std::size_t length);
    void appendStringPair(std::string &out, std::string_view key, std::string_view value);
    void appendMemberString(std::string &out, char type, std::string_view role);
    void clearStringTable();

    QIODevice *m_io = nullptr;
    bool m_writeFailed = false;
    std::string m_output;
    std::string m_block;
    std::string m_references;
    std::string m_scratch;

    // Mirror of the reader's ring: every short inline string takes the next slot there, so a
    // reference is only written while the reader still holds that string.
    std::vector<std::string> m_ring;
    std::unordered_map<std::string_view, uint64_t> m_stringTable; // views into m_ring
    uint64_t m_storedStrings = 0;
};

}
