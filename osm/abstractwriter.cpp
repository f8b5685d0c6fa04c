// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "abstractwriter.h"

#include <QDebug>

using namespace OSM;

// Wraps a format's writeToIODevice() in a reset and a check of one error string: a write succeeded
// if that string is still empty afterwards.
AbstractWriter::~AbstractWriter() = default;

std::unique_ptr<ElementWriter> AbstractWriter::elementWriter(QIODevice *io)
{
    (void)io;
    return nullptr;
}

bool AbstractWriter::write(const DataSet &dataSet, QIODevice *io)
{
    // Lets a writer be used again; setError() would otherwise keep the message of the earlier
    // write.
    m_error.clear();
    writeToIODevice(dataSet, io);
    if (!m_error.isEmpty()) {
        qWarning().noquote() << m_error;
    }
    return m_error.isEmpty();
}

bool AbstractWriter::hasError() const
{
    return !m_error.isEmpty();
}

QString AbstractWriter::errorMessage() const
{
    return m_error;
}

void AbstractWriter::setError(const QString &message)
{
    if (m_error.isEmpty()) {
        m_error = message;
    }
}
