// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_pbf_export.h"

#include <osm/abstractreader.h>
#include <osm/datatypes.h>

#include <string>
#include <vector>

namespace OSM {

/** Reader of the OSM PBF format (zlib-compressed or raw blocks, dense or plain nodes).
 *  Metadata (versions, timestamps, users) is skipped. Bounding boxes of ways and relations are
 *  left invalid. A damaged block, or an element with more than MaxTagsPerElement tags, ends
 *  reading with the block's file offset in errorString(); the elements of the blocks before
 *  it are kept. */
class GRALIC_PBF_EXPORT PbfReader : public AbstractReader
{
public:
    explicit PbfReader(DataSet *dataSet);
    ~PbfReader() override;

    /** The bounding box of the file header; invalid when the header has none. */
    [[nodiscard]] BoundingBox boundingBox() const { return m_bbox; }

protected:
    void readFromData(const uint8_t *data, std::size_t len) override;

private:
    /** Each returns an empty string on success, else what is wrong. */
    QString readHeaderBlock(const char *data, std::size_t size);
    /** Reserves room for the nodes that a file of @p fileSize bytes likely holds, judged by
     *  those read from its first @p bytesRead bytes. */
    void reserveNodesFor(std::size_t fileSize, std::size_t bytesRead);
    QString readPrimitiveBlock(const char *data, std::size_t size);
    QString readGroup(const char *data, std::size_t size);
    QString readDenseNodes(const char *data, std::size_t size);
    QString readNode(const char *data, std::size_t size);
    QString readWay(const char *data, std::size_t size);
    QString readRelation(const char *data, std::size_t size);
    QString readTags(const char *keys, std::size_t keysSize, const char *values, std::size_t valuesSize);
    QString tag(uint32_t key, uint32_t value);
    [[nodiscard]] Coordinate coordinate(int64_t lat, int64_t lon) const;

    BoundingBox m_bbox;
    std::vector<std::string> m_blockBuffers;

    // state of the block being read
    struct String {
        const char *data = nullptr;
        std::size_t size = 0;
        const char *key = nullptr;
        const char *role = nullptr;
        QByteArray value;
        bool hasValue = false;
    };
    std::vector<String> m_strings;
    std::string m_name;
    int64_t m_granularity = 100;
    int64_t m_latOffset = 0;
    int64_t m_lonOffset = 0;
    std::vector<Tag> m_tags;
};

}
