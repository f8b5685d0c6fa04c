// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "memorymapiodevice.h"

#include <algorithm>
#include <cstring>

using namespace OSM;

// Presents a memory block as a random-access QIODevice. Only the pointer is kept, so the block
// must outlive the device.
MemoryMapIoDevice::MemoryMapIoDevice(const uint8_t *data, qint64 size, QObject *parent)
    : QIODevice(parent)
    , m_data(data)
    , m_size(size)
{
}

MemoryMapIoDevice::~MemoryMapIoDevice() = default;

bool MemoryMapIoDevice::isSequential() const
{
    return false;
}

bool MemoryMapIoDevice::open(QIODevice::OpenMode mode)
{
    // Exact comparison: ReadOnly combined with another flag, such as Text, is refused.
    return mode == QIODevice::ReadOnly && QIODevice::open(mode);
}

qint64 MemoryMapIoDevice::size() const
{
    return m_size;
}

qint64 MemoryMapIoDevice::readData(char *data, qint64 maxSize)
{
    // With 10 bytes, position 8 and maxSize 4 this gives 2; at or past the end it gives 0.
    const auto count = std::max<qint64>(0, std::min(m_size - pos(), maxSize));
    if (count > 0) {
        std::memcpy(data, m_data + pos(), count);
    }
    return count;
}

qint64 MemoryMapIoDevice::writeData(const char *, qint64)
{
    return 0;
}
