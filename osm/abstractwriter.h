#pragma once

#include "gralic_export.h"

class QIODevice;

namespace OSM {

class DataSet;

/** Base of all writers of OSM file formats. */
class GRALIC_EXPORT AbstractWriter
{
public:
    virtual ~AbstractWriter();
    void write(const DataSet &dataSet, QIODevice *io);

protected:
    virtual void writeToIODevice(const DataSet &dataSet, QIODevice *io) = 0;
};

}
