// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "abstractreader.h"
#include "datatypes.h"
#include "memorymapiodevice.h"

#include <QDebug>
#include <QFileDevice>

#include <algorithm>

using namespace OSM;

AbstractReader::AbstractReader(DataSet *dataSet)
    : m_dataSet(dataSet)
{
}
AbstractReader::~AbstractReader() = default;

ElementSink::~ElementSink() = default;

void AbstractReader::read(const uint8_t *data, std::size_t len)
{
    m_error.clear();
    m_incompleteReason.clear();
    m_stopped = false;
    readFromData(data, len);
    sortElements();
    if (!m_error.isEmpty()) {
        qWarning() << m_error;
    }
}

void AbstractReader::read(QIODevice *io)
{
    m_error.clear();
    m_incompleteReason.clear();
    m_stopped = false;
    readFromIODevice(io);
    sortElements();
    if (!m_error.isEmpty()) {
        qWarning() << m_error;
    }
}

QString AbstractReader::errorString() const
{
    return m_error;
}

QString AbstractReader::incompleteReason() const
{
    return m_error.isEmpty() ? m_incompleteReason : m_error;
}

void AbstractReader::setIncomplete(const QString &reason)
{
    if (m_incompleteReason.isEmpty()) {
        m_incompleteReason = reason;
    }
}

void AbstractReader::setMergeBuffer(DataSetMergeBuffer *buffer)
{
    m_mergeBuffer = buffer;
}

void AbstractReader::setElementSink(ElementSink *sink)
{
    m_sink = sink;
}

bool AbstractReader::reportProgress(uint64_t bytesRead)
{
    if (m_sink && !m_stopped && !m_sink->progress(bytesRead)) {
        m_stopped = true;
    }
    return !m_stopped;
}

void AbstractReader::readFromData(const uint8_t *data, std::size_t len)
{
    MemoryMapIoDevice io(data, static_cast<qint64>(len));
    io.open(QIODevice::ReadOnly);
    readFromIODevice(&io);
}

void AbstractReader::readFromIODevice(QIODevice *io)
{
    // a regular file has a size that cannot run away, and mapping it spares a copy
    if (auto *file = qobject_cast<QFileDevice *>(io); file && !file->isSequential()) {
        const auto offset = file->pos();
        const auto size = file->size() - offset;
        if (size > 0) {
            if (auto *data = file->map(offset, size)) {
                readFromData(data, static_cast<std::size_t>(size));
                file->unmap(data);
                file->seek(offset + size);
                return;
            }
        }
    }

    // a stream (or /dev/zero) may never end: read one byte past the bound to tell it is too long
    constexpr qint64 ChunkSize = qint64(1) << 20;
    QByteArray data;
    while (true) {
        const auto used = data.size();
        const auto want = std::min(ChunkSize, m_maxStreamSize + 1 - used);
        if (data.capacity() < used + want) {
            data.reserve(std::max(used + want, 2 * data.capacity()));
        }
        data.resize(used + want);
        const auto n = io->read(data.data() + used, want);
        data.resize(used + std::max<qint64>(n, 0));
        // -1 is also how network replies say they are done; only a file tells a failure apart
        if (const auto *file = qobject_cast<QFileDevice *>(io); n < 0 && file && file->error() != QFileDevice::NoError) {
            m_error = QStringLiteral("read error: %1").arg(io->errorString());
            return;
        }
        if (data.size() > m_maxStreamSize) {
            m_error = QStringLiteral("input is longer than %1 bytes, the most read from a stream").arg(m_maxStreamSize);
            return;
        }
        if (n <= 0) {
            break;
        }
    }
    readFromData(reinterpret_cast<const uint8_t *>(data.constData()), static_cast<std::size_t>(data.size()));
}

namespace {
// Files in id order (nearly all) are appended as they come; out of order, a sorted insert each
// would cost the square of the count, so they are sorted once when the read is done.
template <typename Elem>
void appendById(std::vector<Elem> &elements, Elem &&elem, bool &unsorted)
{
    unsorted = unsorted || (!elements.empty() && elements.back().id >= elem.id);
    elements.push_back(std::move(elem));
}

template <typename Elem>
void sortById(std::vector<Elem> &elements)
{
    // stable, so that of elements with the same id the one already there or read first stays
    std::stable_sort(elements.begin(), elements.end(), [](const Elem &a, const Elem &b) {
        return a.id < b.id;
    });
    elements.erase(std::unique(elements.begin(), elements.end(),
                               [](const Elem &a, const Elem &b) {
                                   return a.id == b.id;
                               }),
                   elements.end());
}
}

void AbstractReader::sortElements()
{
    if (m_unsortedNodes) {
        sortById(m_dataSet->nodes);
    }
    if (m_unsortedWays) {
        sortById(m_dataSet->ways);
    }
    if (m_unsortedRelations) {
        sortById(m_dataSet->relations);
    }
    m_unsortedNodes = m_unsortedWays = m_unsortedRelations = false;
}

bool AbstractReader::addNode(Node &&node)
{
    if (m_sink) {
        if (!m_stopped && !m_sink->node(std::move(node))) {
            m_stopped = true;
        }
        return !m_stopped;
    }
    if (m_mergeBuffer) {
        m_mergeBuffer->nodes.push_back(std::move(node));
    } else {
        appendById(m_dataSet->nodes, std::move(node), m_unsortedNodes);
    }
    return true;
}

bool AbstractReader::addWay(Way &&way)
{
    if (m_sink) {
        if (!m_stopped && !m_sink->way(std::move(way))) {
            m_stopped = true;
        }
        return !m_stopped;
    }
    if (m_mergeBuffer) {
        m_mergeBuffer->ways.push_back(std::move(way));
    } else {
        appendById(m_dataSet->ways, std::move(way), m_unsortedWays);
    }
    return true;
}

bool AbstractReader::addRelation(Relation &&relation)
{
    if (m_sink) {
        if (!m_stopped && !m_sink->relation(std::move(relation))) {
            m_stopped = true;
        }
        return !m_stopped;
    }
    if (m_mergeBuffer) {
        m_mergeBuffer->relations.push_back(std::move(relation));
    } else {
        appendById(m_dataSet->relations, std::move(relation), m_unsortedRelations);
    }
    return true;
}
