// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_osmxml_export.h"

#include <osm/abstractreader.h>
#include <osm/datatypes.h>

#include <vector>

class QXmlStreamReader;
class QXmlStreamAttributes;

namespace OSM {

/** Streaming reader of OSM XML, as written by the OSM API, osmium and Overpass servers.
 *  Metadata attributes (version, user, ...) are ignored. A damaged or truncated document, or an
 *  Overpass error remark, ends up in errorString(); elements read before the damage are kept. */
class GRALIC_OSMXML_EXPORT OsmXmlReader : public AbstractReader
{
public:
    explicit OsmXmlReader(DataSet *dataSet);
    ~OsmXmlReader() override;

protected:
    void readFromIODevice(QIODevice *io) override;

private:
    void readDocument(QXmlStreamReader &xml);
    void readNode(QXmlStreamReader &xml);
    void readWay(QXmlStreamReader &xml);
    void readRelation(QXmlStreamReader &xml);
    void readRemark(QXmlStreamReader &xml);
    /** A tag child element into m_tags; a "bBox" tag sets @p bbox instead (ways and relations). */
    void readTag(QXmlStreamReader &xml, BoundingBox *bbox);
    void readBounds(QXmlStreamReader &xml, BoundingBox &bbox);
    [[nodiscard]] std::vector<Tag> takeSortedTags();

    QString m_remarkError;
    // scratch buffers reused across elements, copied out with exact size
    std::vector<Tag> m_tags;
    std::vector<Id> m_wayNodes;
    std::vector<Member> m_members;
};

}
