#pragma once

#include <QString>

#include <osm/element.h>

class QCommandLineParser;

namespace OSM {
class DataSet;
}

namespace Tool {

/** Reads @p fileName through the IO plug-in chosen by its name.
 *  Returns Success, or BadInput after printing why the file could not be read or was incomplete. */
int readDataSet(const QString &fileName, OSM::DataSet &dataSet);

/** Reads the single FILE argument of a command into @p dataSet.
 *  Returns Success, BadUsage for a wrong number of arguments, or BadInput after printing why. */
int readFileArgument(const QCommandLineParser &parser, OSM::DataSet &dataSet);

/** The element named by "TYPE/ID" (node, way or relation), or null. */
OSM::Element findElement(const OSM::DataSet &dataSet, const QString &spec);

}
