// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_export.h"

#include <QByteArray>

#include <vector>

class QLocale;

namespace OSM {

/** Language codes in order of preference, for localized tag lookup. */
class GRALIC_EXPORT Languages
{
public:
    [[nodiscard]] static Languages fromQLocale(const QLocale &locale);

    std::vector<QByteArray> languages;
};

}
