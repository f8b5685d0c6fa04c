#include "commands.h"

#include <osm/datatypes.h>
#include <osm/io.h>

#include <QFile>

using namespace Tool;

namespace {
int runInfo(QCommandLineParser &parser)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 1) {
        return usageError(parser, QStringLiteral("expected exactly one FILE"));
    }
    const auto &fileName = args.front();
    OSM::DataSet dataSet;
    auto reader = OSM::IO::readerForFileName(fileName, &dataSet);
    if (!reader) {
        return fail(QStringLiteral("no reader for file format of %1").arg(fileName));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()));
    }
    reader->read(&file);
    if (reader->hasError()) {
        return fail(QStringLiteral("cannot read %1: %2").arg(fileName, reader->errorString()));
    }

    OSM::BoundingBox bbox;
    for (const auto &node : dataSet.nodes) {
        bbox = OSM::unite(bbox, node.coordinate);
    }
    auto &s = out();
    s << "nodes: " << dataSet.nodes.size() << '\n';
    s << "ways: " << dataSet.ways.size() << '\n';
    s << "relations: " << dataSet.relations.size() << '\n';
    s << "tag keys: " << dataSet.tagKeyRegistry().size() << '\n';
    if (bbox.isValid()) {
        s << "bbox: " << QString::number(bbox.min.latF(), 'f', 7) << ',' << QString::number(bbox.min.lonF(), 'f', 7) << ','
          << QString::number(bbox.max.latF(), 'f', 7) << ',' << QString::number(bbox.max.lonF(), 'f', 7) << '\n';
    } else {
        s << "bbox: none\n";
    }
    return Success;
}
}

Command Tool::infoCommand()
{
    return {"info", "Print element counts, distinct tag keys and the bounding box of a file",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, ...)"));
            },
            runInfo};
}
