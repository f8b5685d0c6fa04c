#pragma once

#include <QString>

#include <osm/element.h>

namespace OSM {
class DataSet;
}

namespace Tool {

/** Reads @p fileName through the IO plug-in chosen by its name.
 *  Returns Success, or BadInput after printing why the file could not be read. */
int readDataSet(const QString &fileName, OSM::DataSet &dataSet);

/** The element named by "TYPE/ID" (node, way or relation), or null. */
OSM::Element findElement(const OSM::DataSet &dataSet, const QString &spec);

}
