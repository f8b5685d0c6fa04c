// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_export.h"

#include <QIODevice>

namespace OSM {

/** Read-only device over a caller-owned memory block; nothing is copied. */
class GRALIC_EXPORT MemoryMapIoDevice : public QIODevice
{
    Q_OBJECT
public:
    MemoryMapIoDevice(const uint8_t *data, qint64 size, QObject *parent = nullptr);
    ~MemoryMapIoDevice() override;

    bool isSequential() const override;
    bool open(QIODevice::OpenMode mode) override;
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    const uint8_t *m_data = nullptr;
    qint64 m_size = 0;
};

}
