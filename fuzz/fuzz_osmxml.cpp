// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <osm/datatypes.h>
#include <osm/xml/osmxmlreader.h>
#include <osm/xml/osmxmlwriter.h>

#include <QBuffer>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // error messages of damaged input would drown the fuzzer's own output
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    OSM::DataSet dataSet;
    OSM::OsmXmlReader reader(&dataSet);
    reader.read(data, size);

    // whatever was read must survive writing and reading back
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OSM::OsmXmlWriter().write(dataSet, &buffer);
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    OSM::DataSet again;
    OSM::OsmXmlReader rereader(&again);
    rereader.read(&buffer);
    if (rereader.hasError() || again.nodes.size() != dataSet.nodes.size() || again.ways.size() != dataSet.ways.size()
        || again.relations.size() != dataSet.relations.size()) {
        __builtin_trap();
    }
    return 0;
}
