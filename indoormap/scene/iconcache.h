// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QColor>
#include <QIcon>
#include <QSizeF>
#include <QString>

#include <vector>

namespace Vantrel {

/** One rendered icon: name (file name without extension), size (-1 x -1: natural size) and colour. */
class IconCacheEntry
{
public:
    QString name;
    QSizeF size;
    QColor color;
    QIcon icon;
};

/** Map icons by name, size and colour; each combination is rendered once.
 *  Icons missing from the resources fall back to the icon theme, which is not cached.
 */
class VANTREL_EXPORT IconCache
{
public:
    [[nodiscard]] QIcon loadIcon(const QString &name, QSizeF size, const QColor &color);

private:
    std::vector<IconCacheEntry> m_cache; ///< sorted by name, colour RGB, width
};

}
