// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "abstractreader.h"
#include "abstractwriter.h"

#include <QObject>
#include <QStringView>

#include <memory>

namespace OSM {

/** Plug-in interface of OSM file format readers and writers, found through Qt's static plug-ins. */
class GRALIC_EXPORT IOPluginInterface
{
public:
    virtual ~IOPluginInterface();
    // The caller owns the returned reader, while dataSet is passed as a plain pointer.
    virtual std::unique_ptr<AbstractReader> createReader(DataSet *dataSet) = 0;
    virtual std::unique_ptr<AbstractWriter> createWriter() = 0;
};

// Reader must derive from AbstractReader and be constructible from a DataSet pointer. Pass void as
// Writer for a format that can only be read.
template <typename Reader, typename Writer>
class IOPlugin : public IOPluginInterface
{
public:
    std::unique_ptr<AbstractReader> createReader(DataSet *dataSet) override { return std::make_unique<Reader>(dataSet); }
    std::unique_ptr<AbstractWriter> createWriter() override
    {
        // Has to be decided at compile time: make_unique<void> would not compile, and the
        // discarded branch is not instantiated.
        if constexpr (std::is_same_v<Writer, void>) {
            return {};
        } else {
            return std::make_unique<Writer>();
        }
    }
};

namespace IO {
GRALIC_EXPORT std::unique_ptr<AbstractReader> readerForFileName(QStringView fileName, DataSet *dataSet);
GRALIC_EXPORT std::unique_ptr<AbstractReader> readerForMimeType(QStringView mimeType, DataSet *dataSet);
GRALIC_EXPORT std::unique_ptr<AbstractWriter> writerForFileName(QStringView fileName);
GRALIC_EXPORT std::unique_ptr<AbstractWriter> writerForMimeType(QStringView mimeType);
}

}

// findPlugin compares this string with each plug-in's IID, so a plug-in built with a different one
// is skipped.
#define OSMIOPluginInterface_iid "org.pellan.gralic.IOPluginInterface/1.0"
// Enables the qobject_cast to the interface in findPlugin.
Q_DECLARE_INTERFACE(OSM::IOPluginInterface, OSMIOPluginInterface_iid)
