// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_pbf_export.h"

#include <osm/abstractreader.h>
#include <osm/datatypes.h>

#include <string>
#include <vector>

namespace OSM {

namespace PbfDetail {
struct Frame;
class FrameSource;
}

/** Reader of the OSM PBF format (zlib-compressed or raw blocks, dense or plain nodes).
 *  Metadata (versions, timestamps, users) is skipped. Bounding boxes of ways and relations are
 *  left invalid. A damaged block, or an element with more than MaxTagsPerElement tags, ends
 *  reading with the block's file offset in errorString(); the elements of the blocks before
 *  it are kept. Blocks are decoded on all cores. With an element sink, a file (regular, pipe or
 *  standard input) or a buffer is read block by block, so memory stays bounded whatever the size
 *  of the input. */
class GRALIC_PBF_EXPORT PbfReader : public AbstractReader
{
public:
    explicit PbfReader(DataSet *dataSet);
    ~PbfReader() override;

    /** The bounding box of the file header; invalid when the header has none. */
    [[nodiscard]] BoundingBox boundingBox() const { return m_bbox; }

protected:
    void readFromData(const uint8_t *data, std::size_t len) override;
    void readFromIODevice(QIODevice *io) override;

private:
    void readFrames(PbfDetail::FrameSource &source, std::size_t size);
    /** Hands the elements of a decoded frame on; false when reading ends there. */
    bool deliver(PbfDetail::Frame &frame, bool &haveHeader, std::size_t size, bool &reserved);
    /** Returns an empty string on success, else what is wrong. */
    QString readHeaderBlock(const char *data, std::size_t size);
    /** Reserves room for the nodes that a file of @p fileSize bytes likely holds, judged by
     *  those read from its first @p bytesRead bytes. */
    void reserveNodesFor(std::size_t fileSize, std::size_t bytesRead);

    BoundingBox m_bbox;
    std::vector<const char *> m_keys;
    std::vector<const char *> m_roles;
    std::string m_name;
};

}
