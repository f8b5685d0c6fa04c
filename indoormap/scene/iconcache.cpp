// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "iconcache.h"
#include "iconengine.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <tuple>

using namespace Vantrel;

namespace {
// Loads icons and keeps those made from a file in a vector ordered by name, RGB and width, where a
// binary search finds them again. The key refers to the name without copying it, so the string
// must outlive the comparison.
auto sortKey(const QString &name, const QColor &color, QSizeF size)
{
    return std::make_tuple(std::cref(name), color.rgb(), size.width());
}

bool entryLess(const IconCacheEntry &lhs, const IconCacheEntry &rhs)
{
    return sortKey(lhs.name, lhs.color, lhs.size) < sortKey(rhs.name, rhs.color, rhs.size);
}
}

QIcon IconCache::loadIcon(const QString &name, QSizeF size, const QColor &color)
{
    const IconCacheEntry request{name, size, color, {}};
    // entries of equal name and RGB differ in alpha or height only: a short run to walk
    for (auto it = std::lower_bound(m_cache.begin(), m_cache.end(), request, entryLess);
         it != m_cache.end() && it->name == name && it->color.rgb() == color.rgb(); ++it) {
        // The sort key leaves out alpha and height, so they have to be compared here.
        if (it->color == color && qFuzzyCompare(it->size.width(), size.width()) && qFuzzyCompare(it->size.height(), size.height())) {
            return it->icon;
        }
    }

    QFile file(IconEngine::iconPath(name));
    if (file.open(QIODevice::ReadOnly)) {
        QIcon icon(new IconEngine(&file, name, size, color));
        // Must use the same order as the search above; upper_bound puts the entry behind those
        // with an equal key.
        m_cache.insert(std::upper_bound(m_cache.begin(), m_cache.end(), request, entryLess), IconCacheEntry{name, size, color, icon});
        return icon;
    }

    // Size and colour play no part here, and a name that is not found warns again on every call.
    auto icon = QIcon::fromTheme(name);
    if (icon.isNull()) {
        qWarning() << "Failed to find icon:" << name;
    }
    return icon;
}
