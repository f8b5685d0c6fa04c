#include "abstractreader.h"
#include "datatypes.h"
#include "memorymapiodevice.h"

#include <QDebug>
#include <QIODevice>

using namespace OSM;

AbstractReader::AbstractReader(DataSet *dataSet) : m_dataSet(dataSet) {}
AbstractReader::~AbstractReader() = default;

void AbstractReader::read(const uint8_t *data, std::size_t len)
{
    readFromData(data, len);
    if (!m_error.isEmpty()) {
        qWarning() << m_error;
    }
}

void AbstractReader::read(QIODevice *io)
{
    readFromIODevice(io);
    if (!m_error.isEmpty()) {
        qWarning() << m_error;
    }
}

QString AbstractReader::errorString() const
{
    return m_error;
}

void AbstractReader::setMergeBuffer(DataSetMergeBuffer *buffer)
{
    m_mergeBuffer = buffer;
}

void AbstractReader::readFromData(const uint8_t *data, std::size_t len)
{
    MemoryMapIoDevice io(data, static_cast<qint64>(len));
    io.open(QIODevice::ReadOnly);
    readFromIODevice(&io);
}

void AbstractReader::readFromIODevice(QIODevice *io)
{
    const auto data = io->readAll();
    readFromData(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
}

void AbstractReader::addNode(Node &&node)
{
    if (m_mergeBuffer) {
        m_mergeBuffer->nodes.push_back(std::move(node));
    } else {
        m_dataSet->addNode(std::move(node));
    }
}

void AbstractReader::addWay(Way &&way)
{
    if (m_mergeBuffer) {
        m_mergeBuffer->ways.push_back(std::move(way));
    } else {
        m_dataSet->addWay(std::move(way));
    }
}

void AbstractReader::addRelation(Relation &&relation)
{
    if (m_mergeBuffer) {
        m_mergeBuffer->relations.push_back(std::move(relation));
    } else {
        m_dataSet->addRelation(std::move(relation));
    }
}
