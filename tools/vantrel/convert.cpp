// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"
#include "output.h"

#include <osm/abstractwriter.h>
#include <osm/datatypes.h>
#include <osm/io.h>

using namespace Tool;

namespace {
// Converts one OSM file into another, writing elements as they are read where possible and
// otherwise loading everything first. runConvert() checks the arguments, picks the writer and
// opens the output before any input is read. convertStreamed() then tries the one-pass route, and
// NotStreamed sends its caller on to the two-step route with the same writer, output and data set.
// On both routes commit() follows only after the writing has reported success.
const QString FormatOption = QStringLiteral("output-format");

// Lies outside the values of ExitCode, 0 to 2, so the caller can tell "still to be done" from a
// final success or failure.
constexpr int NotStreamed = -1;

/** Writes the elements while they are read, in formats that allow it; for input out of id order
 *  (rare) it throws the output away and leaves the data set read to the caller (NotStreamed).
 *  Only output that can be thrown away, and input that can be read again, is streamed. */
int convertStreamed(const QString &inName, const QString &format, OSM::AbstractWriter &writer, const QString &outName, OutputFile &file,
                    OSM::DataSet &dataSet)
{
    if (!readsThroughSink(inName, format) || !file.canRewind()) {
        return NotStreamed;
    }
    auto stream = writer.elementWriter(file.device());
    if (!stream) {
        return NotStreamed;
    }
    if (const int rc = readDataSet(inName, dataSet, format, stream.get()); rc != Success) {
        return rc;
    }
    // finish() has to run first, but its result waits: input out of order takes the fallback even
    // if finishing failed too.
    const bool finished = stream->finish();
    if (stream->isOutOfOrder()) {
        // The caller reads the input a second time into this set, so what the first pass left must
        // go. If the output cannot be rewound, the partial data would stay in front of the new, so
        // that is a final error.
        dataSet = OSM::DataSet();
        return file.rewind() ? NotStreamed : fail(file.errorString());
    }
    if (!finished) {
        return fail(QStringLiteral("cannot write %1: %2").arg(outName, stream->errorMessage()));
    }
    if (!file.commit()) {
        return fail(file.errorString());
    }
    keepUntilExit(std::move(dataSet));
    keepUntilExit(std::move(stream));
    return Success;
}

int runConvert(QCommandLineParser &parser)
{
    const auto args = parser.positionalArguments();
    if (args.size() != 2) {
        return usageError(parser, QStringLiteral("expected IN and OUT"));
    }
    if (args[1] == QLatin1String("-") && !parser.isSet(FormatOption)) {
        return usageError(parser, QStringLiteral("writing standard output needs -f/--output-format FORMAT"));
    }
    const auto &inName = args[0];
    const auto &outName = args[1];
    // before reading, so a long read is not wasted on an unwritable format
    const auto format = parser.value(FormatOption);
    // A format is looked up as a file name made of nothing but an extension: "pbf" becomes ".pbf",
    // and the name of OUT no longer counts.
    auto writer = OSM::IO::writerForFileName(format.isEmpty() ? outName : QLatin1Char('.') + format);
    if (!writer) {
        return format.isEmpty() ? fail(QStringLiteral("no writer for the file format of %1").arg(outName))
                                : usageError(parser, QStringLiteral("unknown output format: %1").arg(format));
    }
    OutputFile file(outName, isOverwriteSet(parser));
    if (!file.open()) {
        return fail(file.errorString());
    }
    OSM::DataSet dataSet;
    if (const auto streamed = convertStreamed(inName, inputFormat(parser), *writer, outName, file, dataSet); streamed != NotStreamed) {
        return streamed;
    }
    // The set is empty here: either nothing was read yet or convertStreamed() has reset it.
    if (const int rc = readDataSet(inName, dataSet, inputFormat(parser)); rc != Success) {
        return rc;
    }
    bool written = false;
    {
        // The block ends the progress line before an error is printed, as its destructor clears
        // the line.
        const Progress progress(QStringLiteral("writing %1").arg(outName == QLatin1String("-") ? QStringLiteral("standard output") : outName));
        written = writer->write(dataSet, file.device());
    }
    if (!written) {
        return fail(QStringLiteral("cannot write %1: %2").arg(outName, writer->errorMessage()));
    }
    if (!file.commit()) {
        return fail(file.errorString());
    }
    keepUntilExit(std::move(dataSet));
    return Success;
}
}

Command Tool::convertCommand()
{
    return {"convert", "Convert an OSM file into another format, chosen by the file names",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("IN"),
                                             QStringLiteral("OSM file to read (.o5m, .osm.pbf, .opl, ...), - for standard input"));
                parser.addPositionalArgument(QStringLiteral("OUT"),
                                             QStringLiteral("OSM file to write (.o5m, .osm.pbf, .opl, ...), - for standard output"));
                addInputFormatOption(parser);
                parser.addOption({{QStringLiteral("f"), FormatOption},
                                  QStringLiteral("Write this format (o5m, pbf, opl, osm) whatever OUT is called."),
                                  QStringLiteral("FORMAT")});
                addOverwriteOption(parser);
            },
            runConvert};
}
