// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// The order in which the writers put an element's tags. Internal to gralic and its IO plug-ins.

#include "datatypes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace OSM {

/** @p tags by key name. They are kept in the order of their interned keys' addresses, which
 *  changes with a build's heap layout; by name, the same data gives the same file. The result
 *  lives in @p buffer and points into @p tags. */
inline const std::vector<const Tag *> &tagsByName(const std::vector<Tag> &tags, std::vector<const Tag *> &buffer)
{
    buffer.clear();
    for (const auto &tag : tags) {
        buffer.push_back(&tag);
    }
    std::stable_sort(buffer.begin(), buffer.end(), [](const Tag *lhs, const Tag *rhs) {
        return std::strcmp(lhs->key.name(), rhs->key.name()) < 0;
    });
    return buffer;
}

}
