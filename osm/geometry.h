// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "element.h"

#include <vector>

namespace OSM {

/** Great-circle distance in metres between two positions in degrees. */
GRALIC_EXPORT double distance(double lat1, double lon1, double lat2, double lon2);
GRALIC_EXPORT double distance(Coordinate c1, Coordinate c2);
/** Distance in metres from @p c to the nearest point of @p path (which may hold several closed rings). */
GRALIC_EXPORT double distance(const std::vector<const Node *> &path, Coordinate c);

/** Extent of the positions of all nodes of @p dataSet; invalid when no node has one. */
GRALIC_EXPORT BoundingBox boundingBox(const DataSet &dataSet);

/** Appends the chained nodes of @p ways to @p path; @p ways is used as a work list. */
GRALIC_EXPORT void assemblePath(const DataSet &dataSet, std::vector<const Way *> &&ways, std::vector<const Node *> &path);
GRALIC_EXPORT void assemblePath(const DataSet &dataSet, const std::vector<Element> &elements, std::vector<const Node *> &path);

}
