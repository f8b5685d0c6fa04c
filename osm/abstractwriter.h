// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_export.h"

#include <QString>

class QIODevice;

namespace OSM {

class DataSet;

/** Base of all writers of OSM file formats. */
class GRALIC_EXPORT AbstractWriter
{
public:
    virtual ~AbstractWriter();
    /** Writes @p dataSet to @p io. Returns false when the device refused data, with the reason
     *  in errorMessage(); what reached the device then is incomplete. */
    bool write(const DataSet &dataSet, QIODevice *io);

    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

protected:
    virtual void writeToIODevice(const DataSet &dataSet, QIODevice *io) = 0;
    /** Records the first failure of a write; later ones are consequences of it. */
    void setError(const QString &message);

private:
    QString m_error;
};

}
