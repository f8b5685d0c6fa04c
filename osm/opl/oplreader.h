// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_opl_export.h"

#include <osm/abstractreader.h>
#include <osm/datatypes.h>

#include <string>
#include <vector>

namespace OSM {

/** Reader of OPL, osmium's one-object-per-line text format.
 *  Metadata fields (version, changeset, time, user) are skipped. Bounding boxes of ways and
 *  relations are left invalid: callers that need them recompute them. A bad line ends reading
 *  with its line number in errorString(); the elements of the lines before it are kept. */
class GRALIC_OPL_EXPORT OplReader : public AbstractReader
{
public:
    explicit OplReader(DataSet *dataSet);
    ~OplReader() override;

protected:
    void readFromData(const uint8_t *data, std::size_t len) override;

private:
    /** Empty on success, else what is wrong with the line. */
    QString readLine(const char *begin, const char *end);
    QString readTags(const char *&it, const char *end);
    QString readWayNodes(const char *&it, const char *end);
    QString readMembers(const char *&it, const char *end);

    // scratch buffers reused across lines, copied out with exact size
    std::vector<Tag> m_tags;
    std::vector<Id> m_wayNodes;
    std::vector<Member> m_members;
    std::string m_key;
    std::string m_value;
};

}
