// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QImage>
#include <QString>

#include <utility>
#include <vector>

namespace Vantrel {

/** Area fill textures by resource name (with extension); failed loads are remembered as null images. */
class VANTREL_EXPORT TextureCache
{
public:
    [[nodiscard]] QImage image(const QString &name);

private:
    std::vector<std::pair<QString, QImage>> m_cache; ///< sorted by name
};

}
