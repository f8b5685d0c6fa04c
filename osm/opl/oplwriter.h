// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_opl_export.h"

#include <osm/abstractwriter.h>

#include <QByteArray>

namespace OSM {

/** Writer of OPL without metadata, line for line as osmium prints it: nodes, ways, then
 *  relations, each in id order, tags sorted by key name.
 *  Invalid UTF-8 cannot be written in OPL; such bytes are escaped one by one as code points. */
class GRALIC_OPL_EXPORT OplWriter : public AbstractWriter
{
public:
    OplWriter();
    ~OplWriter() override;
    [[nodiscard]] std::unique_ptr<ElementWriter> elementWriter(QIODevice *io) override;

protected:
    void writeToIODevice(const DataSet &dataSet, QIODevice *io) override;
};

}
