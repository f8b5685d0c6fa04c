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
    /** Merges one tile's elements; @p buffer is empty afterwards. */
    void merge(OSM::DataSetMergeBuffer *buffer);
    /** Adds the pieces that could not be joined as separate ways and sorts the ways. */
    void finalize();

private:
    void mergeNodes(OSM::DataSetMergeBuffer *buffer);
    void deduplicateWays(std::vector<OSM::Way> &ways);
    void remapWayNodes(std::vector<OSM::Way> &ways) const;
    void mergeWays(std::vector<OSM::Way> &ways, bool fromThisTile);
    void mergeRelations(OSM::DataSetMergeBuffer *buffer);

    void mergeWay(OSM::Way &target, OSM::Way &piece) const;
    void mergeLine(OSM::Way &target, OSM::Way &piece) const;
    [[nodiscard]] std::vector<OSM::Id> mergeArea(OSM::Way &target, OSM::Way &piece) const;
    void rotateToCutEdge(std::vector<OSM::Id> &a, const std::vector<OSM::Id> &b) const;
    bool mergeAreaSection(std::vector<OSM::Id> &result, std::vector<OSM::Id> &a, std::size_t s, std::vector<OSM::Id> &b) const;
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

    static OSM::Id s_nextInternalId;
};

}
