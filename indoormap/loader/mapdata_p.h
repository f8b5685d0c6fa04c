#pragma once

namespace OSM {
class DataSet;
}

namespace Vantrel {

/** The bounding boxes of all ways and relations of @p dataSet, from the coordinates of their nodes,
 *  in time linear in the size of the data however deeply relations nest or share members. */
void recomputeBoundingBoxes(OSM::DataSet &dataSet);

}
