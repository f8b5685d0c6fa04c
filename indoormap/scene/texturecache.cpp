// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "texturecache.h"

#include <indoormap/logging.h>

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>

using namespace Vantrel;

// Loads textures from the application resources on first request and keeps the results in a vector
// sorted by name, so that later requests are answered by binary search.
static QImage loadTexture(const QString &name)
{
    const auto path = QLatin1String(":/org.pellan.vantrel/assets/textures/") + name;
    if (name.endsWith(QLatin1String(".svg"))) {
        QImageReader reader(path, "svg");
        const auto dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        // Rendered at device resolution: a 32x32 image at ratio 2 becomes 64x64 pixels and, with
        // the ratio set below, still draws at 32x32.
        reader.setScaledSize(reader.size() * dpr);
        auto img = reader.read();
        img.setDevicePixelRatio(dpr);
        return img;
    }
    // through a device: a reader given a file name would try appending suffixes to it
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&file);
    return reader.read();
}

QImage TextureCache::image(const QString &name)
{
    const auto it = std::lower_bound(m_cache.begin(), m_cache.end(), name, [](const auto &entry, const QString &n) {
        return entry.first < n;
    });
    if (it != m_cache.end() && it->first == name) {
        return it->second;
    }

    auto img = loadTexture(name);
    if (img.isNull()) {
        qCWarning(Log) << "failed to load texture:" << name;
    } else {
        qCDebug(Log) << "loaded texture:" << name << img;
    }
    // The insert position from the search is still valid, as loading does not touch the cache, and
    // inserting there keeps it sorted.
    m_cache.insert(it, std::make_pair(name, img));
    return img;
}
