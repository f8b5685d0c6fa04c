// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "abstractwriter.h"

namespace OSM {

class O5mEncoder;

/** Writes a data set as o5m, without author information and without way/relation bounding boxes. */
class GRALIC_EXPORT O5mWriter : public AbstractWriter
{
public:
    O5mWriter();
    ~O5mWriter() override;
    [[nodiscard]] std::unique_ptr<ElementWriter> elementWriter(QIODevice *io) override;

protected:
    void writeToIODevice(const DataSet &dataSet, QIODevice *io) override;

private:
    std::unique_ptr<O5mEncoder> m_encoder; // kept from one data set to the next, as tiles come by the thousand
};

}
