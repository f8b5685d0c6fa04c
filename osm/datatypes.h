// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "gralic_export.h"
#include "stringkeyregistry.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

class QDebug;

namespace OSM {

/** Element id. Positive ids are OSM ids, negative ones synthetic. */
using Id = int64_t;

/** Position in 1e-7 degree, offset by 90/180 degrees so that every valid value is non-negative. */
class GRALIC_EXPORT Coordinate
{
public:
    static constexpr uint32_t Invalid = std::numeric_limits<uint32_t>::max();
    static constexpr uint32_t LatitudeOffset = 900'000'000;
    static constexpr uint32_t LongitudeOffset = 1'800'000'000;
    /** The fixed-point unit that every format we read and write is converted from and to. */
    static constexpr int64_t UnitsPerDegree = 10'000'000;
    /** Decimals of a degree that one unit stands for. */
    static constexpr int Decimals = 7;

    constexpr Coordinate() = default;
    constexpr Coordinate(uint32_t lat, uint32_t lon)
        : latitude(lat)
        , longitude(lon)
    {
    }
    Coordinate(double lat, double lon)
        : latitude(static_cast<uint32_t>((lat + 90.0) * double(UnitsPerDegree)))
        , longitude(static_cast<uint32_t>((lon + 180.0) * double(UnitsPerDegree)))
    {
    }

    [[nodiscard]] constexpr bool isValid() const { return latitude != Invalid && longitude != Invalid; }
    [[nodiscard]] constexpr double latF() const { return latitude / double(UnitsPerDegree) - 90.0; }
    [[nodiscard]] constexpr double lonF() const { return longitude / double(UnitsPerDegree) - 180.0; }

    constexpr bool operator==(const Coordinate &) const = default;

    uint32_t latitude = Invalid;
    uint32_t longitude = Invalid;
};

/** South-west and north-east corner. */
class GRALIC_EXPORT BoundingBox
{
public:
    constexpr BoundingBox() = default;
    constexpr BoundingBox(Coordinate c1, Coordinate c2)
        : min(c1)
        , max(c2)
    {
    }

    [[nodiscard]] constexpr bool isValid() const { return min.isValid() && max.isValid(); }
    [[nodiscard]] constexpr Coordinate center() const
    {
        return Coordinate(min.latitude + ((max.latitude - min.latitude) >> 1), min.longitude + ((max.longitude - min.longitude) >> 1));
    }
    [[nodiscard]] constexpr uint32_t width() const { return max.longitude - min.longitude; }
    [[nodiscard]] constexpr uint32_t height() const { return max.latitude - min.latitude; }
    [[nodiscard]] constexpr bool contains(Coordinate c) const
    {
        return isValid() && c.isValid() && c.latitude >= min.latitude && c.latitude <= max.latitude && c.longitude >= min.longitude
            && c.longitude <= max.longitude;
    }

    constexpr bool operator==(const BoundingBox &) const = default;

    Coordinate min;
    Coordinate max;
};

/** Union of two boxes; an invalid box is the neutral element. */
[[nodiscard]] constexpr BoundingBox unite(BoundingBox bbox1, BoundingBox bbox2)
{
    if (!bbox1.isValid()) {
        return bbox2;
    }
    if (!bbox2.isValid()) {
        return bbox1;
    }
    return BoundingBox(Coordinate(std::min(bbox1.min.latitude, bbox2.min.latitude), std::min(bbox1.min.longitude, bbox2.min.longitude)),
                       Coordinate(std::max(bbox1.max.latitude, bbox2.max.latitude), std::max(bbox1.max.longitude, bbox2.max.longitude)));
}
[[nodiscard]] constexpr BoundingBox unite(BoundingBox bbox, Coordinate c)
{
    return unite(bbox, BoundingBox(c, c));
}
[[nodiscard]] constexpr bool intersects(BoundingBox bbox1, BoundingBox bbox2)
{
    return bbox1.isValid() && bbox2.isValid()
        && !(bbox2.min.latitude > bbox1.max.latitude || bbox2.max.latitude < bbox1.min.latitude || bbox2.min.longitude > bbox1.max.longitude
             || bbox2.max.longitude < bbox1.min.longitude);
}

/** One tag; lists of tags are kept sorted by key identity. */
class Tag
{
public:
    TagKey key;
    QByteArray value;

    bool operator<(const Tag &other) const { return key < other.key; }
    bool operator<(TagKey other) const { return key < other; }
};

/** Element kinds; the values are stored in the two low bits of element handles and members. */
enum class Type : uint8_t {
    Null = 0,
    Node = 1,
    Way = 2,
    Relation = 3,
};

class GRALIC_EXPORT Node
{
public:
    bool operator<(const Node &other) const { return id < other.id; }
    [[nodiscard]] QString url() const;

    Id id = 0;
    Coordinate coordinate;
    std::vector<Tag> tags;
};

class GRALIC_EXPORT Way
{
public:
    bool operator<(const Way &other) const { return id < other.id; }
    [[nodiscard]] bool isClosed() const { return nodes.size() >= 2 && nodes.front() == nodes.back(); }
    [[nodiscard]] QString url() const;

    Id id = 0;
    BoundingBox bbox;
    std::vector<Id> nodes;
    std::vector<Tag> tags;
};

/** Relation member: id plus one word holding the interned role with the member type in its low bits. */
class Member
{
public:
    Id id = 0;

    [[nodiscard]] Role role() const { return Role(reinterpret_cast<const char *>(m_roleAndType & ~TypeMask)); }
    void setRole(Role role) { m_roleAndType = reinterpret_cast<std::uintptr_t>(role.name()) | (m_roleAndType & TypeMask); }
    [[nodiscard]] OSM::Type type() const { return static_cast<OSM::Type>(m_roleAndType & TypeMask); }
    void setType(OSM::Type type) { m_roleAndType = (m_roleAndType & ~TypeMask) | static_cast<std::uintptr_t>(type); }

    bool operator==(const Member &) const = default;

private:
    static constexpr std::uintptr_t TypeMask = 3;
    std::uintptr_t m_roleAndType = 0;
};

class GRALIC_EXPORT Relation
{
public:
    bool operator<(const Relation &other) const { return id < other.id; }
    [[nodiscard]] QString url() const;

    Id id = 0;
    BoundingBox bbox;
    std::vector<Member> members;
    std::vector<Tag> tags;
};

/** A complete loaded map: elements in id-sorted vectors, plus the key registries. */
class GRALIC_EXPORT DataSet
{
public:
    DataSet();
    DataSet(DataSet &&other) noexcept;
    DataSet &operator=(DataSet &&other) noexcept;
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;
    ~DataSet();

    [[nodiscard]] const Node *node(Id id) const;
    [[nodiscard]] const Way *way(Id id) const;
    [[nodiscard]] Way *way(Id id);
    [[nodiscard]] const Relation *relation(Id id) const;

    /** Sorted insertion; an element whose id is already present is discarded. */
    void addNode(Node &&node);
    void addWay(Way &&way);
    void addRelation(Relation &&relation);

    TagKey makeTagKey(const char *name, StringMemory memory = StringMemory::Persistent);
    Role makeRole(const char *name, StringMemory memory = StringMemory::Persistent);
    [[nodiscard]] TagKey tagKey(const char *name) const;
    [[nodiscard]] Role role(const char *name) const;

    [[nodiscard]] const StringKeyRegistry<TagKey> &tagKeyRegistry() const { return m_tagKeyRegistry; }
    [[nodiscard]] const StringKeyRegistry<Role> &roleRegistry() const { return m_roleRegistry; }

    /** Next synthetic id, process-wide: -1, -2, ... */
    static Id nextInternalId();

    std::vector<Node> nodes;
    std::vector<Way> ways;
    std::vector<Relation> relations;

private:
    StringKeyRegistry<TagKey> m_tagKeyRegistry;
    StringKeyRegistry<Role> m_roleRegistry;
};

/** Elements in arrival order (unsorted, duplicates allowed), for reassembly of tiled data. */
class GRALIC_EXPORT DataSetMergeBuffer
{
public:
    void clear();

    std::vector<Node> nodes;
    std::vector<Way> ways;
    std::vector<Relation> relations;
};

/** Lower bound of @p id in an id-sorted element vector. */
template <typename Elem>
[[nodiscard]] auto lowerBoundById(Elem &elements, Id id)
{
    return std::lower_bound(elements.begin(), elements.end(), id, [](const auto &e, Id i) {
        return e.id < i;
    });
}

/** Sorted tag insertion or replacement. */
GRALIC_EXPORT void setTagValue(std::vector<Tag> &tags, TagKey key, QByteArray &&value);
GRALIC_EXPORT void removeTag(std::vector<Tag> &tags, TagKey key);

GRALIC_EXPORT QDebug operator<<(QDebug debug, Coordinate coord);
GRALIC_EXPORT QDebug operator<<(QDebug debug, BoundingBox bbox);

}
