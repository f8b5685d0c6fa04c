// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapdata.h"
#include "tile.h"
#include "vantrel_export.h"

#include <osm/datatypes.h>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace Vantrel {

class MapLoaderPrivate;

/** Loads map data from a file or from the tiles of the tile server around a place. */
class VANTREL_EXPORT MapLoader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    explicit MapLoader(QObject *parent = nullptr);
    ~MapLoader() override;

    /** Synchronous; ends with done(), and with an error if the file cannot be read at all. */
    Q_INVOKABLE void loadFromFile(const QString &fileName);
    /** Loads the tiles around the station, airport or venue at the given place. */
    Q_INVOKABLE void loadForCoordinate(double lat, double lon);
    /** As above; the tiles are kept in the cache at least until @p ttl. */
    void loadForCoordinate(double lat, double lon, const QDateTime &ttl);
    void loadForBoundingBox(OSM::BoundingBox box);
    /** A tile of zoom 17 or less (then all zoom-17 tiles it covers). */
    void loadForTile(Tile tile);

    /** The result of the last load; empty when it has been taken already. */
    [[nodiscard]] MapData takeData();

    /** The tiles read by the last tile load, in reading order. */
    [[nodiscard]] const std::vector<Tile> &loadedTiles() const;

    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

Q_SIGNALS:
    void done();
    void isLoadingChanged();

private:
    void startTileLoad(const QDateTime &ttl);
    bool checkTileCount(const Tile &topLeft, const Tile &bottomRight);
    void downloadTiles();
    void loadTiles();
    void downloadFinished();
    void downloadFailed(Tile tile, const QString &errorMessage);
    void failTileLoad(const QString &errorMessage);
    [[nodiscard]] Tile makeTile(uint32_t x, uint32_t y) const;

    std::unique_ptr<MapLoaderPrivate> d;
};

}
