// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_osmxml_export.h"

#include <osm/abstractwriter.h>

namespace OSM {

/** Writer of OSM XML (version 0.6) without metadata. Bounding boxes of ways and relations are not
 *  written; readers compute them from the geometry. */
class GRALIC_OSMXML_EXPORT OsmXmlWriter : public AbstractWriter
{
public:
    [[nodiscard]] std::unique_ptr<ElementWriter> elementWriter(QIODevice *io) override;

protected:
    void writeToIODevice(const DataSet &dataSet, QIODevice *io) override;
};

}
