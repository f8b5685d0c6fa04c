// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tile.h"
#include "vantrel_export.h"

#include <osm/datatypes.h>

#include <QString>

#include <functional>
#include <memory>

namespace Vantrel {

class TileGeneratorPrivate;

/** Cuts a data set into tiles in the form the tile server delivers them.
 *  Elements inside one tile keep their id; elements crossing tile borders are cut into one piece
 *  per tile with a non-positive id and their own id in "mx:oid", with new border nodes (negative ids)
 *  where they cross a tile border; areas become one closed ring per separate part inside a tile.
 *  Synthetic ids restart in every tile. */
class VANTREL_EXPORT TileGenerator
{
public:
    TileGenerator();
    ~TileGenerator();
    TileGenerator(const TileGenerator &) = delete;
    TileGenerator &operator=(const TileGenerator &) = delete;

    /** As many tiles as a map loader loads at once. */
    static constexpr uint64_t DefaultMaximumTileCount = 4096;

    void setZoom(uint8_t z);
    /** Produces every tile intersecting @p bbox, empty ones included; an invalid box means the extent of the data. */
    void setBoundingBox(OSM::BoundingBox bbox);
    /** An area of more tiles than @p count is refused with an error rather than cut; 0 means no bound. */
    void setMaximumTileCount(uint64_t count);

    /** Number of tiles that generate() would produce for @p dataSet with the current zoom and bounding box. */
    [[nodiscard]] uint64_t tileCountOfArea(const OSM::DataSet &dataSet);

    /** Cuts @p dataSet and hands every tile to @p sink; stops early when @p sink returns false.
     *  The tile data sets refer to the tag keys and roles of @p dataSet. */
    bool generate(const OSM::DataSet &dataSet, const std::function<bool(const Tile &, const OSM::DataSet &)> &sink);
    /** Writes the tiles as o5m files to @p directory/Z/X/Y.o5m. Each tile is written aside and
     *  renamed into place when complete, so a failure never leaves a partial tile under its name. */
    bool writeTiles(const OSM::DataSet &dataSet, const QString &directory);

    /** Without a bounding box, the extent of the data grown by @p metres on every side, so that a
     *  loader looking around a place at the edge of the data finds tiles there too. */
    void setMargin(double metres);
    /** Encodes every tile but stores none; the counts come out as in a real run. */
    void setDryRun(bool dryRun);
    /** Threads that encode and write tiles; 0 means one per core. */
    void setThreadCount(int threads);

    /** Memory the streaming mode may take, in bytes. A budget below memoryFloor() is exceeded. */
    void setMemoryBudget(uint64_t bytes);
    /** The least memory a streaming run takes whatever its budget: the readers, and the cutters
     *  and tiles in flight on each of the threads that setThreadCount() asked for. */
    [[nodiscard]] uint64_t memoryFloor() const;
    /** Directory below which the streaming mode keeps its run files (in ".vantrel-tile-work");
     *  empty means the output directory. */
    void setTemporaryDirectory(const QString &directory);
    /** Free disk that a streaming run from standard input leaves, whose temporary need is not
     *  known up front: it stops with an error once less is free. */
    void setFreeDiskReserve(uint64_t bytes);
    /** Continue an interrupted streaming run from its run files instead of starting afresh. */
    void setResume(bool resume);
    /** Called now and then with the current phase and the fraction of it done; when it returns
     *  false the run stops, to be continued with setResume(). */
    void setProgressHandler(std::function<bool(const QString &phase, double fraction)> handler);

    /** The bytes of o5m that the file @p fileName amounts to, which the estimates below count in:
     *  its size, twice that for PBF, which holds the same data in about half the bytes. */
    [[nodiscard]] static uint64_t o5mEquivalentSize(const QString &fileName);
    /** Whether reading @p inputSize bytes of o5m whole would take more memory than the budget. */
    [[nodiscard]] bool needsStreaming(uint64_t inputSize) const;
    /** The most temporary disk a streaming run of @p inputSize bytes of o5m takes at @p zoom;
     *  a run stops with an error rather than take more. */
    [[nodiscard]] static uint64_t temporaryDiskFor(uint64_t inputSize, uint8_t zoom);

    /** Streams the o5m or PBF file @p inputFile ("-" for standard input) through sorted run files on disk,
     *  in bounded memory, and writes the same tiles as writeTiles() does for the whole data set. */
    bool writeTilesStreaming(const QString &inputFile, const QString &directory);

    /** Number of tiles of the last run. */
    [[nodiscard]] int tileCount() const;
    /** Tiles written by the last run, and their bytes; tiles already there in a resumed run are counted as well. */
    [[nodiscard]] uint64_t tilesWritten() const;
    [[nodiscard]] uint64_t bytesWritten() const;
    /** Largest temporary disk use of the last streaming run. */
    [[nodiscard]] uint64_t temporaryDiskUsed() const;
    /** When the last run refused its area for having more tiles than the maximum: their number; else 0. */
    [[nodiscard]] uint64_t refusedTileCount() const;
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

private:
    std::unique_ptr<TileGeneratorPrivate> d;
};

}
