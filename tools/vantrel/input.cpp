// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "input.h"
#include "command.h"

#include <osm/abstractwriter.h>
#include <osm/datatypes.h>
#include <osm/io.h>

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {
// Gets OSM data from a file or standard input into a data set, and reports on the way why that
// failed. Commands register the format option, then usually call readFileArgument, which checks
// the argument count and passes on to readDataSet. A caller that wants to stream asks
// readsThroughSink first and hands its own sink to readDataSet. The remaining functions serve
// commands after reading: one looks up an element by its text form, the others take over large
// objects at the end.
const QString InputFormatOption = QStringLiteral("input-format");
const QString StandardInput = QStringLiteral("-");
}

void Tool::addInputFormatOption(QCommandLineParser &parser)
{
    parser.addOption({{QStringLiteral("F"), InputFormatOption},
                      QStringLiteral("Read the input in this format (o5m, pbf, opl, osm) whatever it is called; needed for - (standard input)."),
                      QStringLiteral("FORMAT")});
}

QString Tool::inputFormat(const QCommandLineParser &parser)
{
    return parser.value(InputFormatOption);
}

int Tool::readDataSet(const QString &fileName, OSM::DataSet &dataSet, const QString &format, OSM::ElementSink *sink)
{
    const bool standardInput = fileName == StandardInput;
    if (standardInput && format.isEmpty()) {
        return fail(QStringLiteral("reading standard input needs -F/--input-format FORMAT"));
    }
    // A given format is turned into a bare suffix, so opl is looked up as .opl and one lookup by
    // file name serves both cases.
    auto reader = format.isEmpty() ? OSM::IO::readerForFileName(fileName, &dataSet) : OSM::IO::readerForFileName(QLatin1Char('.') + format, &dataSet);
    if (!reader) {
        return format.isEmpty() ? fail(QStringLiteral("no reader for the file format of %1").arg(fileName))
                                : fail(QStringLiteral("unknown input format: %1").arg(format));
    }
    reader->setElementSink(sink);
    const auto name = standardInput ? QStringLiteral("standard input") : fileName;
    // QFile opens directories without complaint
    if (!standardInput && QFileInfo(fileName).isDir()) {
        return fail(QStringLiteral("cannot open %1: is a directory").arg(fileName));
    }
    QFile file;
    // Standard input is opened from a stream and leaves the QFile without a file name, which is
    // why messages use name instead.
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(fileName), file.open(QIODevice::ReadOnly));
    if (!opened) {
        return fail(QStringLiteral("cannot open %1: %2").arg(name, file.errorString()));
    }
    {
        // The inner scope destroys the progress object before any error below is printed. Standard
        // input passes 0 as its size, since its length is not known beforehand.
        const Progress progress(QStringLiteral("reading %1").arg(name), file.handle(), standardInput ? 0 : file.size());
        reader->read(&file);
    }
    if (reader->hasError()) {
        return fail(QStringLiteral("cannot read %1: %2").arg(name, reader->errorString()));
    }
    // the reader keeps what it could read of damaged input, but no command may pass it off as whole
    if (!reader->isComplete()) {
        return fail(QStringLiteral("warning: %1 is incomplete or damaged: %2").arg(name, reader->incompleteReason()));
    }
    return Success;
}

int Tool::readFileArgument(const QCommandLineParser &parser, OSM::DataSet &dataSet)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 1) {
        return usageError(parser, QStringLiteral("expected exactly one FILE"));
    }
    return readDataSet(args.front(), dataSet, inputFormat(parser));
}

bool Tool::readsThroughSink(const QString &fileName, const QString &format)
{
    // Standard input cannot be read a second time, which runInfo has to do when ids are out of
    // order.
    if (fileName == StandardInput) {
        return false;
    }
    // Lower case makes MAP.O5M match as well, and a format of pbf is compared as .pbf, just like
    // the end of city.osm.pbf.
    const auto f = format.isEmpty() ? fileName.toLower() : QLatin1Char('.') + format.toLower();
    return f.endsWith(QLatin1String(".o5m")) || f.endsWith(QLatin1String(".pbf"));
}

void Tool::keepUntilExit(OSM::DataSet &&dataSet)
{
    // reachable from here to the end, so leak checkers do not count it
    static auto *kept = new std::vector<OSM::DataSet>;
    kept->push_back(std::move(dataSet));
}

void Tool::keepUntilExit(std::unique_ptr<OSM::ElementWriter> &&writer)
{
    // The vector is never deleted, so the destructors of the kept writers do not run. Output that
    // a writer still holds has to be written before it is handed over.
    static auto *kept = new std::vector<std::unique_ptr<OSM::ElementWriter>>;
    kept->push_back(std::move(writer));
}

OSM::Element Tool::findElement(const OSM::DataSet &dataSet, const QString &spec)
{
    const auto parts = spec.split(QLatin1Char('/'));
    bool ok = false;
    // value(1) gives an empty string if there is no slash, so ok turns false instead of an index
    // going out of range. For node/12/3 the number parses, and the size check refuses it.
    const OSM::Id id = parts.value(1).toLongLong(&ok);
    if (parts.size() != 2 || !ok) {
        return {};
    }
    // Type names are compared with case, so Node/5 matches none of the branches and gives a null
    // element.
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
