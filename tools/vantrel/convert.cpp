#include "commands.h"
#include "input.h"

#include <osm/datatypes.h>
#include <osm/io.h>

#include <QSaveFile>

using namespace Tool;

namespace {
int runConvert(QCommandLineParser &parser)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 2) {
        return usageError(parser, QStringLiteral("expected IN and OUT"));
    }
    const auto &inName = args[0];
    const auto &outName = args[1];
    // before reading, so a long read is not wasted on an unwritable format
    auto writer = OSM::IO::writerForFileName(outName);
    if (!writer) {
        return fail(QStringLiteral("no writer for the file format of %1").arg(outName));
    }
    OSM::DataSet dataSet;
    if (const int rc = readDataSet(inName, dataSet); rc != Success) {
        return rc;
    }

    // a failed write leaves an existing OUT as it was, and IN == OUT works
    QSaveFile file(outName);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write %1: %2").arg(outName, file.errorString()));
    }
    writer->write(dataSet, &file);
    if (!file.commit()) {
        return fail(QStringLiteral("cannot write %1: %2").arg(outName, file.errorString()));
    }
    return Success;
}
}

Command Tool::convertCommand()
{
    return {"convert", "Convert an OSM file into another format, chosen by the file names",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("IN"), QStringLiteral("OSM file to read (.o5m, .opl, ...)"));
                parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("OSM file to write (.o5m, .opl, ...)"));
            },
            runConvert};
}
