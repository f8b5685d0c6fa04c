// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "input.h"

#include <osm/datatypes.h>
#include <osm/opl/oplwriter.h>

#include <QFile>

#include <cstdio>

using namespace Tool;

namespace {
// Reads a file into a data set and writes its elements to standard output in OPL, returning an
// error code if reading or writing fails.
int runCat(QCommandLineParser &parser)
{
    OSM::DataSet dataSet;
    if (const int rc = readFileArgument(parser, dataSet); rc != Success) {
        return rc;
    }
    // The writer uses its own QFile on the same stdout, so text still buffered in out() has to go
    // first to keep the order.
    out().flush();
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write to standard output: %1").arg(stdOut.errorString()));
    }
    OSM::OplWriter().write(dataSet, &stdOut);
    // write() reports nothing here, so a full disk or similar shows up only through the flush or
    // the error state.
    if (!stdOut.flush() || stdOut.error() != QFileDevice::NoError) {
        return fail(QStringLiteral("cannot write to standard output: %1").arg(stdOut.errorString()));
    }
    // Moves the data set away, so it has to come after writing.
    keepUntilExit(std::move(dataSet));
    return Success;
}
}

Command Tool::catCommand()
{
    return {"cat", "Print all elements of a file in OPL without metadata, as osmium cat -f opl does",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral("OSM file to read (.o5m, .osm.pbf, .opl, ...), - for standard input"));
                addInputFormatOption(parser);
            },
            runCat};
}
