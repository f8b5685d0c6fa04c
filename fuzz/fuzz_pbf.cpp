// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Feeds arbitrary bytes to the PBF reader and checks that whatever it read survives a
// write/read round trip unchanged.
#include <osm/datatypes.h>
#include <osm/opl/oplwriter.h>
#include <osm/pbf/pbfreader.h>
#include <osm/pbf/pbfwriter.h>

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace OSM;

namespace {
QByteArray toOpl(const DataSet &ds)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OplWriter().write(ds, &buffer);
    return buffer.data();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    DataSet ds;
    PbfReader(&ds).read(data, size);

    QBuffer pbf;
    pbf.open(QIODevice::WriteOnly);
    if (!PbfWriter().write(ds, &pbf)) {
        std::abort();
    }
    DataSet copy;
    PbfReader reader(&copy);
    reader.read(reinterpret_cast<const uint8_t *>(pbf.data().constData()), static_cast<std::size_t>(pbf.data().size()));
    if (reader.hasError() || toOpl(ds) != toOpl(copy)) {
        std::abort();
    }
    return 0;
}
