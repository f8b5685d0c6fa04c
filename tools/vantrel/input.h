#pragma once

#include <QString>

namespace OSM {
class DataSet;
}

namespace Tool {

/** Reads @p fileName through the IO plug-in chosen by its name.
 *  Returns Success, or BadInput after printing why the file could not be read. */
int readDataSet(const QString &fileName, OSM::DataSet &dataSet);

}
