// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/datatypes.h>

#include <cstdint>

// Field numbers of the OSM PBF messages (fileformat.proto and osmformat.proto) and the limits
// that readers of the format agree on.
namespace OSM::Pbf {

constexpr uint32_t MaxBlobHeaderSize = 64 * 1024;
constexpr uint32_t MaxBlobSize = 32 * 1024 * 1024;
// every coordinate in PBF is in nanodegrees
constexpr int64_t NanoPerUnit = 1'000'000'000 / Coordinate::UnitsPerDegree;
// what osmium writes for a node without a location
constexpr int32_t UndefinedCoordinate = 2147483647;

namespace BlobHeader {
enum : uint32_t { Type = 1, IndexData = 2, DataSize = 3 };
}
namespace Blob {
enum : uint32_t { Raw = 1, RawSize = 2, ZlibData = 3, LzmaData = 4, Bzip2Data = 5, Lz4Data = 6, ZstdData = 7 };
}
namespace HeaderBlock {
enum : uint32_t { BBox = 1, RequiredFeatures = 4, OptionalFeatures = 5, WritingProgram = 16 };
}
namespace HeaderBBox {
enum : uint32_t { Left = 1, Right = 2, Top = 3, Bottom = 4 };
}
namespace PrimitiveBlock {
enum : uint32_t { StringTable = 1, PrimitiveGroup = 2, Granularity = 17, LatOffset = 19, LonOffset = 20 };
}
namespace StringTable {
enum : uint32_t { S = 1 };
}
namespace PrimitiveGroup {
enum : uint32_t { Nodes = 1, Dense = 2, Ways = 3, Relations = 4 };
}
namespace Node {
enum : uint32_t { Id = 1, Keys = 2, Vals = 3, Lat = 8, Lon = 9 };
}
namespace DenseNodes {
enum : uint32_t { Id = 1, Lat = 8, Lon = 9, KeysVals = 10 };
}
namespace Way {
enum : uint32_t { Id = 1, Keys = 2, Vals = 3, Refs = 8 };
}
namespace Relation {
enum : uint32_t { Id = 1, Keys = 2, Vals = 3, RolesSid = 8, MemIds = 9, Types = 10 };
}
namespace MemberType {
enum : int32_t { Node = 0, Way = 1, Relation = 2 };
}

}
