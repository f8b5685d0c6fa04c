// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QString>

#include <memory>

#include <osm/element.h>

class QCommandLineParser;

namespace OSM {
class DataSet;
class ElementSink;
class ElementWriter;
}

namespace Tool {

/** Adds -F/--input-format, which names the format of FILE, as it must for "-" (standard input). */
void addInputFormatOption(QCommandLineParser &parser);
/** The format given with -F/--input-format, empty if none; the option must have been added. */
[[nodiscard]] QString inputFormat(const QCommandLineParser &parser);

/** Reads @p fileName, or standard input for "-", through the IO plug-in for @p format
 *  (o5m, opl, osm), or when that is empty the one chosen by the file name. With @p sink the
 *  elements go there, and @p dataSet holds only their keys and roles.
 *  Returns Success, or BadInput after printing why the file could not be read or was incomplete. */
int readDataSet(const QString &fileName, OSM::DataSet &dataSet, const QString &format = {}, OSM::ElementSink *sink = nullptr);

/** Reads the single FILE argument of a command, in the format of -F/--input-format, into @p dataSet.
 *  Returns Success, BadUsage for a wrong number of arguments, or BadInput after printing why. */
int readFileArgument(const QCommandLineParser &parser, OSM::DataSet &dataSet);

/** Whether the elements of @p fileName may go straight to a sink: the formats that files of a
 *  country come in, from a file that can be read again should its ids be out of order. */
[[nodiscard]] bool readsThroughSink(const QString &fileName, const QString &format);

/** Takes @p dataSet to be freed with the process rather than element by element, which for a
 *  country takes longer than what a file command does with it; for a command that is done with it. */
void keepUntilExit(OSM::DataSet &&dataSet);
/** The same for an element writer that is done, whose last batches hold as many small pieces. */
void keepUntilExit(std::unique_ptr<OSM::ElementWriter> &&writer);

/** The element named by "TYPE/ID" (node, way or relation), or null. */
OSM::Element findElement(const OSM::DataSet &dataSet, const QString &spec);

}
