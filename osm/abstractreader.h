// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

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

/** Most tags an element may carry; readers stop with an error past it. */
inline constexpr std::size_t MaxTagsPerElement = 65'536;

/** Default bound on the bytes read from a device that cannot be mapped. */
inline constexpr qint64 DefaultMaxStreamSize = qint64(1) << 30;

/** Takes a reader's elements one at a time, in file order, instead of a data set; the reader's
 *  data set then holds only the interned tag keys and roles that the elements point to. */
class GRALIC_EXPORT ElementSink
{
public:
    virtual ~ElementSink();
    /** Returning false stops reading; the read then ends with wasStopped() set, not an error. */
    virtual bool node(Node &&node) = 0;
    virtual bool way(Way &&way) = 0;
    virtual bool relation(Relation &&relation) = 0;
    /** Called now and then with the input bytes consumed so far; false stops reading. */
    virtual bool progress(uint64_t bytesRead)
    {
        (void)bytesRead;
        return true;
    }
};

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
    /** Reads @p io from its current position. A regular file is mapped; anything else (a pipe,
     *  a socket, a character device) is read as a stream of at most maxStreamSize() bytes. */
    void read(QIODevice *io);

    /** What went wrong in the last read(), or an empty string. */
    [[nodiscard]] QString errorString() const;
    [[nodiscard]] bool hasError() const { return !m_error.isEmpty(); }

    /** Whether the last read() saw the whole input: false after an error, and for input that a
     *  lenient reader read as far as it could (truncated, or without a valid header or end mark
     *  where the format has them). What could be read is kept either way. */
    [[nodiscard]] bool isComplete() const { return m_error.isEmpty() && m_incompleteReason.isEmpty(); }
    /** Why isComplete() is false, or an empty string. */
    [[nodiscard]] QString incompleteReason() const;

    /** A stream longer than @p bytes is not read but ends with an error. */
    void setMaxStreamSize(qint64 bytes) { m_maxStreamSize = bytes; }
    [[nodiscard]] qint64 maxStreamSize() const { return m_maxStreamSize; }

    /** From now on elements go to @p buffer, in arrival order, instead of the data set. */
    void setMergeBuffer(DataSetMergeBuffer *buffer);
    /** From now on elements go to @p sink, in file order, instead of the data set. Elements are
     *  neither sorted nor deduplicated then. */
    void setElementSink(ElementSink *sink);
    /** Whether the last read() ended early because the element sink asked so. */
    [[nodiscard]] bool wasStopped() const { return m_stopped; }

protected:
    virtual void readFromData(const uint8_t *data, std::size_t len);
    virtual void readFromIODevice(QIODevice *io);

    /** Each returns false once the element sink has asked to stop; readers then end the read. */
    bool addNode(Node &&node);
    bool addWay(Way &&way);
    bool addRelation(Relation &&relation);
    /** Reports progress to the element sink, if any; false once it has asked to stop. */
    bool reportProgress(uint64_t bytesRead);
    /** Marks the input as incomplete; the first reason given is kept. */
    void setIncomplete(const QString &reason);

    DataSet *m_dataSet = nullptr;
    QString m_error;
    DataSetMergeBuffer *m_mergeBuffer = nullptr;
    ElementSink *m_sink = nullptr;
    bool m_stopped = false;

private:
    void sortElements();

    QString m_incompleteReason;
    bool m_unsortedNodes = false;
    bool m_unsortedWays = false;
    bool m_unsortedRelations = false;
    qint64 m_maxStreamSize = DefaultMaxStreamSize;
};

}
