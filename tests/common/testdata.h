// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/datatypes.h>
#include <osm/io.h>

#include <QFile>
#include <QString>

namespace TestData {

/** Path of one of the real OSM extracts shared by tests and benchmarks. */
inline QString sharedFile(const QString &name)
{
    return QStringLiteral(SHARED_DATA_DIR "/") + name;
}

/** A relation member of @p type. */
inline OSM::Member member(OSM::Type type, OSM::Id id, OSM::Role role)
{
    OSM::Member m;
    m.id = id;
    m.setType(type);
    m.setRole(role);
    return m;
}

/** Reads @p path through the IO plug-in for its name; returns why it failed, or an empty string. */
inline QString read(const QString &path, OSM::DataSet &dataSet)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return path + QLatin1String(": ") + f.errorString();
    }
    auto reader = OSM::IO::readerForFileName(path, &dataSet);
    if (!reader) {
        return path + QLatin1String(": no reader");
    }
    reader->read(&f);
    return reader->hasError() ? path + QLatin1String(": ") + reader->errorString() : QString();
}

}
