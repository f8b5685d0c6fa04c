// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QString>

#include <cstdint>

/** Element names and number formats of OSM XML, shared by reader and writer. */
namespace OSM::OsmXml {

inline constexpr QLatin1StringView OsmElement("osm");
inline constexpr QLatin1StringView NodeElement("node");
inline constexpr QLatin1StringView WayElement("way");
inline constexpr QLatin1StringView RelationElement("relation");
inline constexpr QLatin1StringView TagElement("tag");
inline constexpr QLatin1StringView NodeRefElement("nd");
inline constexpr QLatin1StringView MemberElement("member");
inline constexpr QLatin1StringView BoundsElement("bounds");
// Overpass reports runtime errors (timeouts, memory) in these, after the data returned so far.
inline constexpr QLatin1StringView RemarkElement("remark");
inline constexpr QLatin1StringView ErrorElement("error");

/** Most attributes one element may have. Far above what OSM XML uses, and low because the XML
 *  parser compares each attribute's name with every other one's. */
inline constexpr qsizetype MaxAttributesPerElement = 1024;

}
