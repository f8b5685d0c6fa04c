// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "fixture.h"

#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace MapCSSTest {

/** Style sheet files written into a temporary directory. */
class SheetDir
{
public:
    // Replaces a file of the same name. The directory has to exist already. The file is closed on
    // return, so the content is complete before a parser opens it.
    QString write(const QString &name, const QByteArray &content)
    {
        const auto path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QFile::WriteOnly)) {
            qFatal("cannot write %s", qPrintable(path));
        }
        f.write(content);
        return path;
    }
    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    // Removes the directory and its files when the owner is destroyed.
    QTemporaryDir m_dir;
};

// The style writes to a device, so a buffer collects its output in text.
inline QByteArray written(const Vantrel::MapCSSStyle &style)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    style.write(&buffer);
    return text;
}

using Fixture = TestData::Fixture;

}
