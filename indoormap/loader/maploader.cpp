// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "maploader.h"
#include "settings.h"
#include "tilecache.h"
#include "tolverngeometryassembler.h"

#include <indoormap/logging.h>

#include <osm/element.h>
#include <osm/geometry.h>
#include <osm/io.h>
#include <osm/o5mparser.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QTimer>
#include <QUrl>

#include <unordered_set>
#include <utility>

using namespace Vantrel;

namespace {
// Loads fetch tiles of this zoom, apart from loadForTile() given a tile that is already finer. The
// grid has 2^17 = 131072 columns and rows, numbered from 0 to 131071, which is where the growth in
// loadTiles() stops.
constexpr uint8_t TileZoomLevel = 17;
// Both limits are in metres and are converted to degrees at the searched place by
// BoundarySearch::boundingBox(). The margin is added first and the maximum applied afterwards, so
// the maximum includes the margin.
constexpr double BoundaryMargin = 100.0; // metres around what was found
constexpr double BoundaryMaxSize = 2000.0; // metres in each direction
// about 13 km square at zoom 17; a box of a country would otherwise queue billions of downloads
constexpr uint64_t MaxTilesPerLoad = 4096;

/** Bounding boxes from the nodes loaded so far, each way and relation computed at most once.
 *  Relations are followed with an explicit stack and a visited state: their nesting is outside
 *  input and may be deep, shared or cyclic. */
class FreshBoxes
{
public:
    // The bookkeeping is sized here and indexed by position in the data set. The data set must
    // therefore not gain, lose or reorder ways or relations while this object is in use.
    explicit FreshBoxes(const OSM::DataSet &dataSet)
        : m_dataSet(dataSet)
        , m_wayDone(dataSet.ways.size(), false)
        , m_relationState(dataSet.relations.size(), State::Todo)
    {
    }

    /** Updates the box of @p e, and of everything it contains, and returns it. */
    OSM::BoundingBox update(OSM::Element e)
    {
        switch (e.type()) {
        case OSM::Type::Null:
            return {};
        case OSM::Type::Node:
            return e.boundingBox();
        case OSM::Type::Way:
            return updateWay(e.way());
        case OSM::Type::Relation:
            return updateRelation(e.relation());
        }
        return {};
    }

private:
    // Active marks a relation that is still on the stack of updateRelation(). Meeting it again as
    // a member means a cycle, and it is skipped there.
    enum class State : uint8_t { Todo, Active, Done };

    OSM::BoundingBox updateWay(const OSM::Way *way)
    {
        // The box is written in place although the data set is held as const. That is valid only
        // because the underlying data set, owned by MapLoaderPrivate, is not itself a const
        // object.
        auto *w = const_cast<OSM::Way *>(way);
        // The offset into the array serves as index, so the pointer must point into m_dataSet.ways
        // and not at a copy of the way.
        const auto i = static_cast<std::size_t>(way - m_dataSet.ways.data());
        if (!m_wayDone[i]) {
            m_wayDone[i] = true;
            OSM::BoundingBox bbox;
            for (const auto id : w->nodes) {
                // Nodes that are not loaded yet are left out. The box of a way crossing the edge
                // of the loaded tiles thus covers only its known part, until a later round
                // computes it again.
                if (const auto *n = m_dataSet.node(id)) {
                    bbox = OSM::unite(bbox, n->coordinate);
                }
            }
            w->bbox = bbox;
        }
        return w->bbox;
    }

    std::size_t index(const OSM::Relation *r) const { return static_cast<std::size_t>(r - m_dataSet.relations.data()); }

    // Depth-first walk in which each frame gathers the box of one relation and adds it to its
    // parent's frame when finished. With A containing B and a node, and B containing a way, B's
    // box is completed from the way, united into A's frame, and A then goes on with its node.
    OSM::BoundingBox updateRelation(const OSM::Relation *root)
    {
        if (m_relationState[index(root)] != State::Todo) {
            return root->bbox; // done, or a cycle back to a relation being computed: that adds nothing
        }
        struct Frame {
            OSM::Relation *relation;
            std::size_t member;
            OSM::BoundingBox bbox;
        };
        std::vector<Frame> stack{{const_cast<OSM::Relation *>(root), 0, {}}};
        m_relationState[index(root)] = State::Active;
        while (!stack.empty()) {
            auto &frame = stack.back();
            if (frame.member == frame.relation->members.size()) {
                frame.relation->bbox = frame.bbox;
                m_relationState[index(frame.relation)] = State::Done;
                // Copied first, because pop_back() destroys the frame that the reference points
                // to.
                const auto bbox = frame.bbox;
                stack.pop_back();
                if (!stack.empty()) {
                    stack.back().bbox = OSM::unite(stack.back().bbox, bbox);
                }
                continue;
            }
            // The position moves on before the member is handled, so a parent resumes with its
            // next member after a nested relation has been pushed and finished.
            const auto &m = frame.relation->members[frame.member++];
            switch (m.type()) {
            case OSM::Type::Node:
                if (const auto *n = m_dataSet.node(m.id)) {
                    frame.bbox = OSM::unite(frame.bbox, n->coordinate);
                }
                break;
            case OSM::Type::Way:
                if (const auto *w = m_dataSet.way(m.id)) {
                    frame.bbox = OSM::unite(frame.bbox, updateWay(w));
                }
                break;
            case OSM::Type::Relation:
                if (const auto *r = m_dataSet.relation(m.id)) {
                    // A nested relation is entered only the first time it is met. One shared by
                    // several parents contributes its finished box from then on, which keeps the
                    // work linear in the number of members.
                    if (m_relationState[index(r)] == State::Todo) {
                        m_relationState[index(r)] = State::Active;
                        stack.push_back({const_cast<OSM::Relation *>(r), 0, {}}); // invalidates frame
                    } else if (m_relationState[index(r)] == State::Done) {
                        frame.bbox = OSM::unite(frame.bbox, r->bbox);
                    }
                }
                break;
            case OSM::Type::Null:
                break;
            }
        }
        return root->bbox;
    }

    const OSM::DataSet &m_dataSet;
    std::vector<bool> m_wayDone;
    std::vector<State> m_relationState;
};

/** Finds the extent of the station, airport or venue around a place in the data loaded so far. */
class BoundarySearch
{
public:
    // Starts with a box of just the center point, so the result includes the place itself even if
    // nothing relevant is found.
    explicit BoundarySearch(OSM::Coordinate center)
        : m_center(center)
        , m_bbox(center, center)
    {
    }

    OSM::BoundingBox boundingBox(const OSM::DataSet &dataSet);

private:
    // Repeated for each search, as keys are looked up in the data set and tiles merged since the
    // previous round may have brought tags it did not have before.
    void lookupKeys(const OSM::DataSet &dataSet)
    {
        m_mxoid = dataSet.tagKey("mx:oid");
        m_building = dataSet.tagKey("building");
        m_railway = dataSet.tagKey("railway");
        m_aeroway = dataSet.tagKey("aeroway");
        m_publicTransport = dataSet.tagKey("public_transport");
        m_amenity = dataSet.tagKey("amenity");
        m_tourism = dataSet.tagKey("tourism");
        m_leisure = dataSet.tagKey("leisure");
        m_shop = dataSet.tagKey("shop");
        m_type = dataSet.tagKey("type");
    }

    // The id under which an element is remembered between rounds. The number in the tag takes
    // precedence over the element's own id, so elements carrying the same number count as one.
    OSM::Id osmId(OSM::Element e) const
    {
        const auto v = e.tagValue(m_mxoid);
        return v.isEmpty() ? e.id() : v.toLongLong();
    }
    bool isRelevantArea(OSM::Element e) const
    {
        const bool area = (e.type() == OSM::Type::Way && e.way()->isClosed())
            || (e.type() == OSM::Type::Relation && e.tagValue(m_type) == "multipolygon");
        // Tests the bounding box, not the outline: an area whose box covers the center qualifies
        // even if its polygon does not. The box has to be computed before this gives a useful
        // answer.
        return area && e.boundingBox().contains(m_center)
            && (!e.tagValue(m_amenity).isEmpty() || !e.tagValue(m_tourism).isEmpty() || !e.tagValue(m_leisure).isEmpty()
                || !e.tagValue(m_shop).isEmpty());
    }
    bool isStationElement(OSM::Element e) const
    {
        const auto railway = e.tagValue(m_railway);
        return railway == "platform" || railway == "station" || e.tagValue(m_building) == "train_station"
            || e.tagValue(m_publicTransport) == "platform";
    }

    template <typename Func>
    void forEachWayAndRelation(const OSM::DataSet &dataSet, Func func)
    {
        // Relations come first so that known ones have already widened m_bbox by the time ways are
        // tested for overlap with it.
        OSM::forEach(dataSet, func, OSM::ElementTypes::Ways | OSM::ElementTypes::Relations, OSM::ElementOrder::RelationsFirst);
    }

    OSM::Coordinate m_center;
    OSM::BoundingBox m_bbox;
    // Filled by the first round that finds something and kept for the later ones, which look for
    // the same elements again as more of their geometry arrives.
    std::unordered_set<OSM::Id> m_ids;

    OSM::TagKey m_mxoid;
    OSM::TagKey m_building;
    OSM::TagKey m_railway;
    OSM::TagKey m_aeroway;
    OSM::TagKey m_publicTransport;
    OSM::TagKey m_amenity;
    OSM::TagKey m_tourism;
    OSM::TagKey m_leisure;
    OSM::TagKey m_shop;
    OSM::TagKey m_type;
};

// Called once per round of tiles on the same object. The first pass picks the elements to follow,
// the second refreshes their boxes and collects what overlaps them. The result is then padded,
// limited in size and clamped to valid coordinates.
OSM::BoundingBox BoundarySearch::boundingBox(const OSM::DataSet &dataSet)
{
    lookupKeys(dataSet);
    // Created anew for each call: boxes computed in an earlier round lack the nodes loaded since,
    // and the arrays must match the current size of the data set.
    FreshBoxes boxes(dataSet);

    if (m_ids.empty()) {
        forEachWayAndRelation(dataSet, [&](OSM::Element e) {
            if (!e.boundingBox().isValid()) {
                boxes.update(e);
            }
            if (!e.tagValue(m_building).isEmpty() || !e.tagValue(m_railway).isEmpty() || !e.tagValue(m_aeroway).isEmpty() || isRelevantArea(e)) {
                m_ids.insert(osmId(e));
                m_bbox = OSM::unite(m_bbox, e.boundingBox());
            }
        });
    }

    // Overlapping platforms and stations widen only this local box, while m_bbox grows by the
    // followed elements alone. Otherwise overlaps would chain: a platform touching m_bbox is
    // added, but another one touching only that platform is not.
    auto acc = m_bbox;
    forEachWayAndRelation(dataSet, [&](OSM::Element e) {
        const bool relevantArea = isRelevantArea(e);
        if (!isStationElement(e) && e.tagValue(m_aeroway) != "aerodrome" && !relevantArea) {
            return;
        }
        // Needed even for a box that is already valid, since a way or relation reaching into a
        // newly loaded tile has become larger.
        boxes.update(e);
        if (m_ids.count(osmId(e))) {
            m_bbox = OSM::unite(m_bbox, e.boundingBox());
            acc = OSM::unite(acc, m_bbox);
        } else if (!relevantArea && OSM::intersects(e.boundingBox(), m_bbox)) {
            acc = OSM::unite(acc, e.boundingBox());
        }
    });

    const double lat = m_center.latF();
    const double lon = m_center.lonF();
    // A degree of longitude shrinks towards the poles, so it is measured at the latitude of the
    // center: about 111 km at the equator, but roughly half of that at 60 degrees.
    const double metersPerLonDegree = OSM::distance(lat, 0.0, lat, 1.0);
    const double metersPerLatDegree = OSM::distance(0.0, lon, 1.0, lon);

    double minLat = acc.min.latF() - BoundaryMargin / metersPerLatDegree;
    double maxLat = acc.max.latF() + BoundaryMargin / metersPerLatDegree;
    double minLon = acc.min.lonF() - BoundaryMargin / metersPerLonDegree;
    double maxLon = acc.max.lonF() + BoundaryMargin / metersPerLonDegree;

    // Half of what exceeds the maximum is cut from each side. An extent of 2600 m including
    // margins is 600 m too long and loses 300 m at both ends; one of 1500 m gives a negative
    // excess, which max() turns into 0.
    const double latExcess = std::max(maxLat - minLat - BoundaryMaxSize / metersPerLatDegree, 0.0) / 2.0;
    const double lonExcess = std::max(maxLon - minLon - BoundaryMaxSize / metersPerLonDegree, 0.0) / 2.0;
    minLat += latExcess;
    maxLat -= latExcess;
    minLon += lonExcess;
    maxLon -= lonExcess;

    return OSM::BoundingBox(OSM::Coordinate(std::clamp(minLat, -90.0, 90.0), std::clamp(minLon, -180.0, 180.0)),
                            OSM::Coordinate(std::clamp(maxLat, -90.0, 90.0), std::clamp(maxLon, -180.0, 180.0)));
}
}

namespace Vantrel {
// State of a load, kept between rounds of downloading and reading. The assembler is given the
// address of dataSet, so that member has to stay in place while tiles are merged.
class MapLoaderPrivate
{
public:
    OSM::DataSet dataSet;
    OSM::DataSetMergeBuffer mergeBuffer;
    TolvernGeometryAssembler assembler;
    MapData data;
    TileCache tileCache;
    // Extent covered by the tiles read so far, compared with the box needed by the boundary
    // search.
    OSM::BoundingBox tileBbox;
    // The same area in tile numbers, corners inclusive. Only loads around a coordinate use it; the
    // public loadedTiles() returns readTiles instead.
    QRect loadedTiles;
    std::vector<Tile> pendingTiles;
    std::vector<Tile> readTiles;
    // Set only for loads around a coordinate. Its presence is what makes loadTiles() check whether
    // more tiles are needed.
    std::unique_ptr<BoundarySearch> boundarySearch;
    QDateTime ttl;
    QString errorMessage;
    QTimer loadDeadline;
    // set while a tile load runs; a load ends exactly once, with done()
    bool tileLoadActive = false;
};
}

MapLoader::MapLoader(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<MapLoaderPrivate>())
{
    connect(&d->tileCache, &TileCache::tileLoaded, this, &MapLoader::downloadFinished);
    connect(&d->tileCache, &TileCache::tileError, this, &MapLoader::downloadFailed);
    // One deadline spans a whole load: startTileLoad() starts the timer, and further rounds of
    // tiles do not restart it.
    d->loadDeadline.setSingleShot(true);
    connect(&d->loadDeadline, &QTimer::timeout, this, [this]() {
        const auto message = QStringLiteral("map load timed out after %1 s").arg(d->loadDeadline.interval() / 1000.0);
        qCWarning(Log) << message;
        failTileLoad(message);
    });
    d->tileCache.expire();
}

// Defined here because destroying the unique_ptr requires the complete MapLoaderPrivate type.
MapLoader::~MapLoader() = default;

void MapLoader::loadFromFile(const QString &fileName)
{
    QElapsedTimer loadTime;
    loadTime.start();
    d->errorMessage.clear();
    // Handles share their record, so a new one is assigned instead of changing the old. Copies
    // handed out earlier keep their content.
    d->data = MapData();
    // the caller waits for done(), also when there is nothing to read
    const auto fail = [this](const QString &message) {
        qCWarning(Log) << message;
        d->errorMessage = message;
        Q_EMIT done();
    };

    // A name containing a colon is taken for a URL and turned into a local path; any other name is
    // used unchanged.
    const auto path = fileName.contains(QLatin1Char(':')) ? QUrl::fromUserInput(fileName).toLocalFile() : fileName;
    QFile f(path);
    if (!f.open(QFile::ReadOnly)) {
        fail(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
        return;
    }

    OSM::DataSet ds;
    auto reader = OSM::IO::readerForFileName(fileName, &ds);
    if (!reader) {
        fail(QStringLiteral("no file reader for %1").arg(fileName));
        return;
    }
    // Not every file can be mapped (pipes, files of virtual file systems): those are read as a stream.
    uchar *data = f.size() > 0 ? f.map(0, f.size()) : nullptr;
    if (data) {
        reader->read(data, f.size());
        f.unmap(data);
    } else {
        qCDebug(Log) << "reading" << f.fileName() << "without memory mapping" << f.errorString();
        reader->read(&f);
    }
    if (reader->hasError()) {
        qCWarning(Log) << "failed to read" << fileName << reader->errorString();
    }

    d->data = MapData();
    d->data.setDataSet(std::move(ds));
    qCDebug(Log) << "o5m loading took" << loadTime.elapsed() << "ms";
    Q_EMIT done();
}

void MapLoader::loadForCoordinate(double lat, double lon)
{
    loadForCoordinate(lat, lon, {});
}

void MapLoader::loadForCoordinate(double lat, double lon, const QDateTime &ttl)
{
    startTileLoad(ttl);
    d->tileBbox = {};
    d->boundarySearch = std::make_unique<BoundarySearch>(OSM::Coordinate(lat, lon));
    const auto t = Tile::fromCoordinate(lat, lon, TileZoomLevel);
    const auto tile = makeTile(t.x, t.y);
    // QRect built from two corner points includes both, so a single tile has left equal to right
    // and top equal to bottom.
    d->loadedTiles = QRect(QPoint(int(tile.x), int(tile.y)), QPoint(int(tile.x), int(tile.y)));
    d->pendingTiles.push_back(tile);
    downloadTiles();
}

void MapLoader::loadForBoundingBox(OSM::BoundingBox box)
{
    startTileLoad({});
    d->tileBbox = box;
    // Tile rows are counted from north to south, so the top left tile comes from the largest
    // latitude and the smallest longitude.
    const auto topLeft = Tile::fromCoordinate(box.max.latF(), box.min.lonF(), TileZoomLevel);
    const auto bottomRight = Tile::fromCoordinate(box.min.latF(), box.max.lonF(), TileZoomLevel);
    if (!checkTileCount(topLeft, bottomRight)) {
        return;
    }
    for (auto x = topLeft.x; x <= bottomRight.x; ++x) {
        for (auto y = topLeft.y; y <= bottomRight.y; ++y) {
            d->pendingTiles.push_back(makeTile(x, y));
        }
    }
    downloadTiles();
}

void MapLoader::loadForTile(Tile tile)
{
    startTileLoad({});
    d->tileBbox = tile.boundingBox();
    if (tile.z >= TileZoomLevel) {
        d->pendingTiles.push_back(tile);
    } else {
        // Each zoom level splits a tile into four. A tile at zoom 15 becomes 16 tiles, one at zoom
        // 11 becomes 4096 and is just accepted, and one at zoom 10 would need 16384 and is
        // refused.
        const auto start = tile.topLeftAtZ(TileZoomLevel);
        const auto end = tile.bottomRightAtZ(TileZoomLevel);
        if (!checkTileCount(start, end)) {
            return;
        }
        for (auto x = start.x; x <= end.x; ++x) {
            for (auto y = start.y; y <= end.y; ++y) {
                d->pendingTiles.push_back(makeTile(x, y));
            }
        }
    }
    downloadTiles();
}

// Returns false after having ended the load itself, so callers must return without queueing tiles
// or emitting anything.
bool MapLoader::checkTileCount(const Tile &topLeft, const Tile &bottomRight)
{
    // Computed in 64 bits, as the product of two 32-bit ranges can exceed 32 bits. Corners in the
    // wrong order wrap around or give 0, for example with the right column one less than the left,
    // hence the separate order test below.
    const uint64_t count = (uint64_t(bottomRight.x) - topLeft.x + 1) * (uint64_t(bottomRight.y) - topLeft.y + 1);
    if (bottomRight.x >= topLeft.x && bottomRight.y >= topLeft.y && count <= MaxTilesPerLoad) {
        return true;
    }
    d->errorMessage = QStringLiteral("area too large: %1 tiles, at most %2 can be loaded at once").arg(count).arg(MaxTilesPerLoad);
    qCWarning(Log) << d->errorMessage;
    d->tileLoadActive = false;
    d->loadDeadline.stop();
    // like every tile load, this one ends through the event loop
    QMetaObject::invokeMethod(this, &MapLoader::done, Qt::QueuedConnection);
    return false;
}

// Common start of all tile loads. Callers set the area and queue tiles only afterwards, because
// this clears the queue and the boundary search.
void MapLoader::startTileLoad(const QDateTime &ttl)
{
    d->ttl = ttl;
    d->pendingTiles.clear();
    d->readTiles.clear();
    d->errorMessage.clear();
    d->boundarySearch.reset();
    d->loadedTiles = QRect();
    // what an earlier load, ended by a failure, had read already
    d->dataSet = OSM::DataSet();
    d->assembler.setDataSet(&d->dataSet);
    d->data = MapData();
    d->tileLoadActive = true;
    d->loadDeadline.start(Settings::loadDeadline());
}

MapData MapLoader::takeData()
{
    // The exchange leaves a fresh, empty map behind, as a moved-from handle could not be used
    // again. A second call returns that empty map.
    return std::exchange(d->data, MapData());
}

void MapLoader::downloadTiles()
{
    for (const auto &tile : d->pendingTiles) {
        d->tileCache.ensureCached(tile);
    }
    if (d->tileCache.pendingDownloads() > 0) {
        Q_EMIT isLoadingChanged();
    } else {
        // Queued even if everything is cached, so done() is not emitted before the load function
        // has returned. It also keeps rounds that need more tiles from nesting loadTiles() calls.
        QMetaObject::invokeMethod(this, &MapLoader::loadTiles, Qt::QueuedConnection);
    }
}

void MapLoader::downloadFinished()
{
    // Tiles are read only when the whole batch is there. This relies on the cache having already
    // taken the finished tile off its pending count when it signals.
    if (d->tileCache.pendingDownloads() == 0) {
        loadTiles();
    }
}

void MapLoader::downloadFailed(Tile tile, const QString &errorMessage)
{
    Q_UNUSED(tile);
    failTileLoad(errorMessage);
}

void MapLoader::failTileLoad(const QString &errorMessage)
{
    if (!d->tileLoadActive) {
        return; // a download of a load that has already ended
    }
    d->errorMessage = errorMessage;
    // Cleared before the abort, so an error signalled by the cache in response finds the load
    // ended and does not emit done() a second time.
    d->tileLoadActive = false;
    d->loadDeadline.stop();
    d->tileCache.abort(errorMessage);
    d->pendingTiles.clear();
    d->boundarySearch.reset();
    // Emitted last, when the state is settled, so a slot connected to done() can start the next
    // load right away.
    Q_EMIT isLoadingChanged();
    Q_EMIT done();
}

// Reads one batch of tiles into the data set, then either requests the next ring of tiles or hands
// over the map. For a coordinate this repeats until the needed box is covered or the edge of the
// tile grid is reached.
void MapLoader::loadTiles()
{
    // after a failure the load is over, even if a running download completes later
    if (!d->tileLoadActive || d->tileCache.pendingDownloads() > 0) {
        return;
    }

    QElapsedTimer loadTime;
    loadTime.start();
    OSM::O5mParser reader(&d->dataSet);
    reader.setMergeBuffer(&d->mergeBuffer);
    for (const auto &tile : d->pendingTiles) {
        const auto fileName = d->tileCache.cachedTile(tile);
        qCDebug(Log) << "loading tile" << fileName;
        QFile f(fileName);
        const uchar *data = nullptr;
        if (!fileName.isEmpty() && f.open(QFile::ReadOnly) && f.size() > 0) {
            data = f.map(0, f.size());
        }
        // a tile taken away under our feet (by the expiry sweep of another process, say) is missing data, not success
        if (!data) {
            const auto message = QStringLiteral("cannot read tile %1/%2/%3 from the cache: %4")
                                     .arg(tile.z)
                                     .arg(tile.x)
                                     .arg(tile.y)
                                     .arg(fileName.isEmpty()                ? QStringLiteral("not there")
                                              : f.isOpen() && f.size() == 0 ? QStringLiteral("empty file")
                                                                            : f.errorString());
            qCWarning(Log) << message;
            // This empties pendingTiles, the list being iterated, so the loop must be left
            // immediately and the tile not touched again.
            failTileLoad(message);
            return;
        }
        reader.read(data, f.size());
        // Each tile is merged into the data set before the next one is read into the same buffer.
        d->assembler.merge(&d->mergeBuffer);
        d->tileBbox = OSM::unite(d->tileBbox, tile.boundingBox());
        d->readTiles.push_back(tile);
    }
    // The tiles just read must go before the search below adds new ones; what the list holds
    // afterwards decides whether there is another round.
    d->pendingTiles.clear();
    d->assembler.joinAreas();

    if (d->boundarySearch) {
        const auto neededBox = d->boundarySearch->boundingBox(d->dataSet);
        qCDebug(Log) << "needed bbox:" << neededBox << "got:" << d->tileBbox << d->loadedTiles;
        auto &r = d->loadedTiles;
        // Grows by at most one column or row per side and round. Columns are added first, over the
        // old rows, then rows over the widened columns, so corners are fetched exactly once.
        // Starting from one tile with all sides lacking, that is 1 + 1 + 3 + 3 = 8 new tiles,
        // making a 3 by 3 block.
        if (neededBox.min.longitude < d->tileBbox.min.longitude && r.left() > 0) {
            r.setLeft(r.left() - 1);
            for (auto y = r.top(); y <= r.bottom(); ++y) {
                d->pendingTiles.push_back(makeTile(r.left(), y));
            }
        }
        if (d->tileBbox.max.longitude < neededBox.max.longitude && r.right() < (1 << TileZoomLevel) - 1) {
            r.setRight(r.right() + 1);
            for (auto y = r.top(); y <= r.bottom(); ++y) {
                d->pendingTiles.push_back(makeTile(r.right(), y));
            }
        }
        if (d->tileBbox.max.latitude < neededBox.max.latitude && r.top() > 0) {
            r.setTop(r.top() - 1);
            for (auto x = r.left(); x <= r.right(); ++x) {
                d->pendingTiles.push_back(makeTile(x, r.top()));
            }
        }
        if (neededBox.min.latitude < d->tileBbox.min.latitude && r.bottom() < (1 << TileZoomLevel) - 1) {
            r.setBottom(r.bottom() + 1);
            for (auto x = r.left(); x <= r.right(); ++x) {
                d->pendingTiles.push_back(makeTile(x, r.bottom()));
            }
        }
        if (!d->pendingTiles.empty()) {
            downloadTiles();
            return;
        }
    }

    // Has to happen while the data set is still in place, before it is moved into the map.
    d->assembler.finalize();
    d->data.setDataSet(std::move(d->dataSet));
    d->dataSet = OSM::DataSet();
    d->boundarySearch.reset();
    d->tileLoadActive = false;
    d->loadDeadline.stop();
    qCDebug(Log) << "o5m loading took" << loadTime.elapsed() << "ms";
    Q_EMIT isLoadingChanged();
    Q_EMIT done();
}

Tile MapLoader::makeTile(uint32_t x, uint32_t y) const
{
    Tile t(x, y, TileZoomLevel);
    // Passes the expiry requested for this load on to the tile; without one, the date is a null
    // QDateTime.
    t.ttl = d->ttl;
    return t;
}

const std::vector<Tile> &MapLoader::loadedTiles() const
{
    // The list belongs to the loader and stays filled after the load has ended; the next tile load
    // clears it.
    return d->readTiles;
}

bool MapLoader::isLoading() const
{
    // Covers downloads only: it is false while a load of fully cached tiles waits for the event
    // loop. The end of a load is told by done().
    return d->tileCache.pendingDownloads() > 0;
}

bool MapLoader::hasError() const
{
    // Derived from the message alone, so a failing load must leave a non-empty one. Starting a
    // load, from a file or from tiles, clears it.
    return !d->errorMessage.isEmpty();
}

QString MapLoader::errorMessage() const
{
    return d->errorMessage;
}
