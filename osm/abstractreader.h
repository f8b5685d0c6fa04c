#pragma once

#include "gralic_export.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class QIODevice;

namespace OSM {

class DataSet;
class DataSetMergeBuffer;
class Node;
class Way;
class Relation;

/** Base of all readers of OSM file formats. */
class GRALIC_EXPORT AbstractReader
{
public:
    explicit AbstractReader(DataSet *dataSet);
    virtual ~AbstractReader();
    AbstractReader(const AbstractReader &) = delete;
    AbstractReader &operator=(const AbstractReader &) = delete;

    /** Reads @p data; the buffer must stay alive for the duration of the call. */
    void read(const uint8_t *data, std::size_t len);
    void read(QIODevice *io);

    [[nodiscard]] QString errorString() const;
    [[nodiscard]] bool hasError() const { return !m_error.isEmpty(); }

    /** From now on elements go to @p buffer, in arrival order, instead of the data set. */
    void setMergeBuffer(DataSetMergeBuffer *buffer);

protected:
    virtual void readFromData(const uint8_t *data, std::size_t len);
    virtual void readFromIODevice(QIODevice *io);

    void addNode(Node &&node);
    void addWay(Way &&way);
    void addRelation(Relation &&relation);

    DataSet *m_dataSet = nullptr;
    QString m_error;
    DataSetMergeBuffer *m_mergeBuffer = nullptr;
};

}
