#include "input.h"
#include "command.h"

#include <osm/datatypes.h>
#include <osm/io.h>

#include <QFile>
#include <QFileInfo>

int Tool::readDataSet(const QString &fileName, OSM::DataSet &dataSet)
{
    auto reader = OSM::IO::readerForFileName(fileName, &dataSet);
    if (!reader) {
        return fail(QStringLiteral("no reader for the file format of %1").arg(fileName));
    }
    // QFile opens directories without complaint
    if (QFileInfo(fileName).isDir()) {
        return fail(QStringLiteral("cannot open %1: is a directory").arg(fileName));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()));
    }
    reader->read(&file);
    if (reader->hasError()) {
        return fail(QStringLiteral("cannot read %1: %2").arg(fileName, reader->errorString()));
    }
    // the reader keeps what it could read of damaged input, but no command may pass it off as whole
    if (!reader->isComplete()) {
        return fail(QStringLiteral("warning: %1 is incomplete or damaged: %2").arg(fileName, reader->incompleteReason()));
    }
    return Success;
}

int Tool::readFileArgument(const QCommandLineParser &parser, OSM::DataSet &dataSet)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 1) {
        return usageError(parser, QStringLiteral("expected exactly one FILE"));
    }
    return readDataSet(args.front(), dataSet);
}

OSM::Element Tool::findElement(const OSM::DataSet &dataSet, const QString &spec)
{
    const auto parts = spec.split(QLatin1Char('/'));
    bool ok = false;
    const OSM::Id id = parts.value(1).toLongLong(&ok);
    if (parts.size() != 2 || !ok) {
        return {};
    }
    if (parts[0] == QLatin1String("node")) {
        return OSM::Element(dataSet.node(id));
    }
    if (parts[0] == QLatin1String("way")) {
        return OSM::Element(dataSet.way(id));
    }
    if (parts[0] == QLatin1String("relation")) {
        return OSM::Element(dataSet.relation(id));
    }
    return {};
}
