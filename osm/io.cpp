// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "io.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <mutex>

using namespace OSM;

// Finds a reader or writer for a file name or MIME type among the static Qt plug-ins. The IO
// functions differ in the metadata list they search; makeReader and makeWriter pass it to
// findPlugin and let the plug-in found create the object. A null result means that no plug-in
// matched or that the match cannot supply one.
IOPluginInterface::~IOPluginInterface() = default;

namespace {
IOPluginInterface *findPlugin(QStringView name, QLatin1String listKey)
{
    // a static plug-in's instance is made on first use without a lock, and readers and writers
    // are asked for from worker threads: two at once would each make one
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const auto plugins = QPluginLoader::staticPlugins();
    for (const auto &plugin : plugins) {
        const auto metaData = plugin.metaData();
        if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(OSMIOPluginInterface_iid)) {
            continue;
        }
        const auto list = metaData.value(QLatin1String("MetaData")).toObject().value(listKey).toArray();
        for (const auto &entry : list) {
            // A suffix test, so an entry ".osm" matches "Map.OSM". The first match in plug-in
            // order wins, even if a later entry is longer.
            if (name.endsWith(entry.toString(), Qt::CaseInsensitive)) {
                // Null if the instance does not implement the interface; the search is not resumed
                // then.
                return qobject_cast<IOPluginInterface *>(plugin.instance());
            }
        }
    }
    return nullptr;
}

std::unique_ptr<AbstractReader> makeReader(QStringView name, QLatin1String listKey, DataSet *dataSet)
{
    // The lock is released when findPlugin returns, so createReader may run on several threads at
    // once on the same plug-in instance.
    auto *plugin = findPlugin(name, listKey);
    return plugin ? plugin->createReader(dataSet) : nullptr;
}

std::unique_ptr<AbstractWriter> makeWriter(QStringView name, QLatin1String listKey)
{
    auto *plugin = findPlugin(name, listKey);
    return plugin ? plugin->createWriter() : nullptr;
}

constexpr QLatin1String FileExtensions("fileExtensions");
constexpr QLatin1String MimeTypes("mimetypes");
}

std::unique_ptr<AbstractReader> IO::readerForFileName(QStringView fileName, DataSet *dataSet)
{
    return makeReader(fileName, FileExtensions, dataSet);
}

std::unique_ptr<AbstractReader> IO::readerForMimeType(QStringView mimeType, DataSet *dataSet)
{
    return makeReader(mimeType, MimeTypes, dataSet);
}

std::unique_ptr<AbstractWriter> IO::writerForFileName(QStringView fileName)
{
    return makeWriter(fileName, FileExtensions);
}

std::unique_ptr<AbstractWriter> IO::writerForMimeType(QStringView mimeType)
{
    return makeWriter(mimeType, MimeTypes);
}
