// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_pbf_export.h"

#include <osm/abstractwriter.h>

namespace OSM {

/** Writer of the OSM PBF format without metadata: nodes as dense nodes, then ways, then
 *  relations, in zlib-compressed blocks of at most 8000 elements each. */
class GRALIC_PBF_EXPORT PbfWriter : public AbstractWriter
{
public:
    PbfWriter();
    ~PbfWriter() override;

protected:
    void writeToIODevice(const DataSet &dataSet, QIODevice *io) override;
};

}
