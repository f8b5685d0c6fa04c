// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/datatypes.h>

#include <unordered_map>
#include <vector>

namespace Vantrel {

/** Merges tiles one by one into a data set, joining the pieces of elements that the tiling cut apart. */
class VANTREL_EXPORT TolvernGeometryAssembler
{
public:
    TolvernGeometryAssembler();
    ~TolvernGeometryAssembler();
    TolvernGeometryAssembler(const TolvernGeometryAssembler &) = delete;
    TolvernGeometryAssembler &operator=(const TolvernGeometryAssembler &) = delete;

    void setDataSet(OSM::DataSet *dataSet);
    /** Merges one tile's elements; @p buffer is empty afterwards.
     *  Areas are joined from their pieces only by joinAreas() or finalize(), once for a whole batch of tiles. */
    void merge(OSM::DataSetMergeBuffer *buffer);
    /** Joins the areas that got pieces since the last call, so that the data set shows them whole. */
    void joinAreas();
    /** Adds the pieces that could not be joined as separate ways and sorts the ways. */
    void finalize();

private:
    // a closed piece of an area; pieces of one tile share @p tile
    struct RingPiece {
        int tile = 0;
        std::vector<OSM::Id> nodes;
    };
    struct JoinedRings {
        std::vector<std::vector<OSM::Id>> rings; // closed, the one with the most original nodes first
        std::size_t joints = 0; // border edges the pieces had in common
    };
    // everything received of one area cut at tile borders
    struct AreaPieces {
        std::vector<RingPiece> pieces;
        std::vector<OSM::Tag> tags;
        OSM::BoundingBox bbox;
        std::vector<std::vector<OSM::Id>> leftovers; // rings besides the one the way has
    };
    [[nodiscard]] static JoinedRings joinRings(const OSM::DataSet &dataSet, const std::vector<RingPiece> &pieces);
    void joinArea(OSM::Id oid, AreaPieces &area);

    void mergeNodes(OSM::DataSetMergeBuffer *buffer);
    void deduplicateWays(std::vector<OSM::Way> &ways);
    void remapWayNodes(std::vector<OSM::Way> &ways) const;
    void mergeWays(std::vector<OSM::Way> &ways, bool fromThisTile);
    void mergeRelations(OSM::DataSetMergeBuffer *buffer);

    void mergeWay(OSM::Way &target, OSM::Way &piece) const;
    void mergeLine(OSM::Way &target, OSM::Way &piece) const;
    [[nodiscard]] std::vector<OSM::Id> mergeArea(OSM::Way &target, OSM::Way &piece) const;
    void mergeRelation(OSM::Relation &target, const OSM::Relation &piece);
    /** Retries the pending pieces against the data set until nothing joins any more. */
    void joinPendingWays();
    void joinPendingWaysToTargets();

    template <typename Elem>
    [[nodiscard]] OSM::Id takeMxOid(Elem &elem) const;
    [[nodiscard]] OSM::Id mxOid(const OSM::Way &way) const;

    OSM::DataSet *m_dataSet = nullptr;
    OSM::TagKey m_mxoidKey;
    OSM::TagKey m_typeKey;

    std::unordered_map<OSM::Id, OSM::Id> m_nodeIdMap;
    std::unordered_map<OSM::Id, OSM::Id> m_wayIdMap;
    std::unordered_map<OSM::Id, OSM::Id> m_relationIdMap;
    std::unordered_map<OSM::Id, std::vector<std::size_t>> m_duplicateWayMap;
    std::vector<OSM::Way> m_pendingWays;
    std::unordered_map<OSM::Id, AreaPieces> m_areas;
    std::vector<OSM::Id> m_changedAreas;
    int m_tileCount = 0;

    static OSM::Id s_nextInternalId;
};

}
