// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "datatypes.h"

#include <vector>

namespace OSM {

/** The closed rings of a multipolygon relation, joined from its member ways, and the pieces
 *  that could not be closed.
 */
class GRALIC_EXPORT MultiPolygonRings
{
public:
    enum class Role : uint8_t { Outer, Inner };

    struct Ring {
        Role role = Role::Outer;
        /** In ring order, the closing node not repeated; nodes missing from the data set left out. */
        std::vector<const Node *> nodes;
    };

    /** Member ways joined end to end whose ends meet no further member of their role. */
    struct OpenChain {
        Role role = Role::Outer;
        std::vector<Id> ways;
        Id firstNode = 0;
        Id lastNode = 0;
    };

    /** Outer rings first, then inner ones; rings with fewer than three known nodes are dropped. */
    std::vector<Ring> rings;
    std::vector<OpenChain> openChains;
    /** Member ways the data set does not hold. */
    std::vector<Id> missingWays;

    [[nodiscard]] bool isComplete() const { return openChains.empty() && missingWays.empty(); }
};

/** Joins the member ways of @p relation at shared end nodes, in either direction, into rings.
 *
 *  Ways of role "inner" are joined among themselves, and ways of role "outer" together with
 *  those without role (which mappers often leave off an outer piece). Members of other roles,
 *  nodes and relations are not followed. Near-linear in the number of members.
 */
GRALIC_EXPORT MultiPolygonRings assembleMultiPolygonRings(const DataSet &dataSet, const Relation &relation);

}
