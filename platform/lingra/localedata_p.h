// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QtGlobal>

namespace LingraLocaleData {

class Reader;

/** Byte offsets of one layer (countries or subdivisions) of the boundary blob that
 *  generate-localedata.py writes; see encode_layer() there for the layout. */
struct Layer {
    bool read(const Reader &reader, qsizetype offset);

    quint32 codeCount = 0;
    qsizetype codes = 0;
    qint32 cell = 1;
    quint32 columns = 0;
    quint32 rows = 0;
    qsizetype starts = 0;
    quint32 entryCount = 0;
    qsizetype entries = 0;
    quint32 dataCount = 0;
    qsizetype data = 0;
    quint32 pointCount = 0;
    qsizetype points = 0;
};

}
