// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "abstractreader.h"
#include "gralic_export.h"

#include <QString>

#include <memory>

class QIODevice;

namespace OSM {

class DataSet;

/** Writes the elements a reader hands on as they come, without a data set, for the formats whose
 *  elements stand on their own. They must come in the order a data set holds them (nodes, then
 *  ways, then relations, each kind by rising id), so that the file is the one write() would
 *  make; the first element out of that order stops the writing, and what was written of the file
 *  is then to be thrown away. The tag keys and roles of the elements must live until finish(). */
class GRALIC_EXPORT ElementWriter : public ElementSink
{
public:
    /** Writes what is still held, and the end of the file. False when a write failed, an element
     *  could not be written or one came out of order, with the reason in errorMessage(). */
    virtual bool finish() = 0;
    /** Whether writing stopped at an element out of order. */
    [[nodiscard]] virtual bool isOutOfOrder() const = 0;
    [[nodiscard]] virtual QString errorMessage() const = 0;
};

/** Base of all writers of OSM file formats. */
class GRALIC_EXPORT AbstractWriter
{
public:
    virtual ~AbstractWriter();
    /** Writes @p dataSet to @p io. Returns false when the device refused data, with the reason
     *  in errorMessage(); what reached the device then is incomplete. */
    bool write(const DataSet &dataSet, QIODevice *io);
    /** An element writer to @p io in this format, or nullptr for a format that needs the whole
     *  data set. */
    [[nodiscard]] virtual std::unique_ptr<ElementWriter> elementWriter(QIODevice *io);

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
