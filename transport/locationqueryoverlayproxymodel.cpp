// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "locationqueryoverlayproxymodel.h"
#include "locationutil_p.h"

#include <indoormap/logging.h>

#include <osm/geometry.h>

#include <ambrel/location.h>

using namespace Vantrel;

namespace {
// Turns each row of a location model into an OSM node of its own, so that rental stations and
// vehicles can be offered as map elements. nodeForRow() builds one node, initialize() fills
// m_nodes from the whole source, and the handlers connected in setSourceModel() follow later
// inserts, removals and changes. Row i of m_nodes stands for row i of the source, so rows need no
// mapping. Tag keys come from the data set, so setMapData() makes them before it builds nodes.
struct VehicleTypeKey {
    const char *key;
    Ambrel::RentalVehicle::VehicleType type;
};
// Entry i belongs to m_realtimeAvailableTagKeys[i], so a new entry needs a slot there as well.
constexpr std::array<VehicleTypeKey, 5> AvailabilityKeys{{
    {"mx:realtime_available:bike", Ambrel::RentalVehicle::Bicycle},
    {"mx:realtime_available:pedelec", Ambrel::RentalVehicle::Pedelec},
    {"mx:realtime_available:scooter", Ambrel::RentalVehicle::ElectricKickScooter},
    {"mx:realtime_available:motorcycle", Ambrel::RentalVehicle::ElectricMoped},
    {"mx:realtime_available:car", Ambrel::RentalVehicle::Car},
}};

// The comparison is strict: a map node 9.9 m away can match, one at exactly 10 m cannot.
constexpr double MatchDistance = 10.0; // metres

// Lets tags cloned from the map win over the feed: a node already named "Main Square" keeps that
// name. An empty feed value adds no tag.
void setTagIfMissing(OSM::Node &node, OSM::TagKey key, const QString &value)
{
    if (value.isEmpty() || !OSM::Element(&node).tagValue(key).isEmpty()) {
        return;
    }
    OSM::setTagValue(node.tags, key, value.toUtf8());
}

// Unlike setTagIfMissing(), this does not look at what the node already has, so it suits live
// figures and values that must be set in any case.
void setTag(OSM::Node &node, OSM::TagKey key, QByteArray &&value)
{
    OSM::setTagValue(node.tags, key, std::move(value));
}
}

LocationQueryOverlayProxyModel::LocationQueryOverlayProxyModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

LocationQueryOverlayProxyModel::~LocationQueryOverlayProxyModel() = default;

MapData LocationQueryOverlayProxyModel::mapData() const
{
    return m_data;
}

void LocationQueryOverlayProxyModel::setMapData(const MapData &data)
{
    if (m_data == data) {
        return;
    }
    // The reset spans the whole swap, because existing nodes and their source elements were built
    // from the old data set.
    beginResetModel();
    m_data = data;
    auto &ds = m_data.dataSet();
    if (!m_data.isEmpty()) {
        m_tagKeys.name = ds.makeTagKey("name", OSM::StringMemory::Transient);
        m_tagKeys.amenity = ds.makeTagKey("amenity", OSM::StringMemory::Transient);
        m_tagKeys.capacity = ds.makeTagKey("capacity", OSM::StringMemory::Transient);
        m_tagKeys.realtimeAvailable = ds.makeTagKey("mx:realtime_available", OSM::StringMemory::Transient);
        m_tagKeys.network = ds.makeTagKey("network", OSM::StringMemory::Transient);
        m_tagKeys.mxoid = ds.makeTagKey("mx:oid", OSM::StringMemory::Transient);
        m_tagKeys.remainingRange = ds.makeTagKey("mx:remaining_range", OSM::StringMemory::Transient);
        m_tagKeys.vehicle = ds.makeTagKey("mx:vehicle", OSM::StringMemory::Transient);
        m_tagKeys.addr_street = ds.makeTagKey("addr:street", OSM::StringMemory::Transient);
        m_tagKeys.addr_city = ds.makeTagKey("addr:city", OSM::StringMemory::Transient);
        m_tagKeys.addr_postcode = ds.makeTagKey("addr:postcode", OSM::StringMemory::Transient);
    }
    for (std::size_t i = 0; i < AvailabilityKeys.size(); ++i) {
        m_realtimeAvailableTagKeys[i] = ds.makeTagKey(AvailabilityKeys[i].key, OSM::StringMemory::Transient);
    }
    // Has to follow the key setup, as nodeForRow() reads and writes tags through these keys.
    initialize();
    endResetModel();
    Q_EMIT mapDataChanged();
}

QObject *LocationQueryOverlayProxyModel::sourceModel() const
{
    return m_sourceModel.data();
}

void LocationQueryOverlayProxyModel::setSourceModel(QObject *sourceModel)
{
    if (m_sourceModel.data() == sourceModel) {
        return;
    }
    beginResetModel();
    if (m_sourceModel) {
        // Without this the previous model would go on changing m_nodes, whose rows would by then
        // mirror another source.
        disconnect(m_sourceModel, nullptr, this, nullptr);
    }
    // An object that is not an item model becomes null here; the change is still signalled, but no
    // handlers get connected.
    m_sourceModel = qobject_cast<QAbstractItemModel *>(sourceModel);
    initialize();
    endResetModel();
    Q_EMIT sourceModelChanged();
    if (!m_sourceModel) {
        return;
    }

    connect(m_sourceModel, &QAbstractItemModel::modelReset, this, [this]() {
        beginResetModel();
        initialize();
        endResetModel();
    });
    // The signal arrives once the source holds the new rows, so nodeForRow() can already read
    // them. Without map data nothing is built; setMapData() reads the whole source later.
    connect(m_sourceModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid() || m_data.isEmpty()) {
            return;
        }
        // With 3 rows, first = 3 appends and is fine, while first = 4 would leave a gap.
        if (first < 0 || last < first || first > rowCount()) {
            qCWarning(Log) << "source model inserted rows outside its range:" << first << last;
            return;
        }
        beginInsertRows({}, first, last);
        std::vector<Info> rows;
        rows.reserve(last - first + 1);
        for (int i = first; i <= last; ++i) {
            rows.push_back(nodeForRow(i));
        }
        // Moving hands over the heap nodes instead of copying them, and a single insert shifts the
        // rows behind it only once.
        m_nodes.insert(m_nodes.begin() + first, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        endInsertRows();
    });
    connect(m_sourceModel, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid() || m_data.isEmpty()) {
            return;
        }
        // rowCount() counts m_nodes, which still includes the rows that the source has already
        // dropped.
        if (first < 0 || last < first || last >= rowCount()) {
            qCWarning(Log) << "source model removed rows outside its range:" << first << last;
            return;
        }
        beginRemoveRows({}, first, last);
        // Model ranges include their last row but erase() stops before its end, hence the + 1:
        // removing rows 1 to 2 erases [1, 3).
        m_nodes.erase(m_nodes.begin() + first, m_nodes.begin() + last + 1);
        endRemoveRows();
    });
    connect(m_sourceModel, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        if (topLeft.parent().isValid() || bottomRight.parent().isValid() || m_data.isEmpty()) {
            return;
        }
        if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.row() > bottomRight.row() || bottomRight.row() >= rowCount()) {
            return;
        }
        for (int i = topLeft.row(); i <= bottomRight.row(); ++i) {
            // The row gets an entirely new node, so an element fetched for it earlier must not be
            // used any more.
            m_nodes[i] = nodeForRow(i);
        }
        // No roles are named, which tells views to read all of them again.
        Q_EMIT dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), 0));
    });
}

int LocationQueryOverlayProxyModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return static_cast<int>(m_nodes.size());
}

QVariant LocationQueryOverlayProxyModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.parent().isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto &info = m_nodes[index.row()];
    switch (role) {
    case ElementRole:
        // The element is made from a pointer to a node that m_nodes owns, so it is usable only
        // until that row is updated, removed or reset.
        return QVariant::fromValue(OSM::Element(info.overlayNode.get()));
    case LevelRole:
        return 0;
    case HiddenElementRole:
        // Stays a default element unless the row was cloned from a map node; then it is the
        // original that the overlay node stands in for.
        return QVariant::fromValue(info.sourceElement);
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationQueryOverlayProxyModel::roleNames() const
{
    auto n = QAbstractListModel::roleNames();
    n.insert(ElementRole, "osmElement");
    n.insert(LevelRole, "level");
    n.insert(HiddenElementRole, "hiddenElement");
    return n;
}

// Emits no model signals itself, so callers must wrap it in a model reset. It does nothing until
// both map data and source are there, which lets them be set in either order.
void LocationQueryOverlayProxyModel::initialize()
{
    if (m_data.isEmpty() || !m_sourceModel) {
        return;
    }
    m_nodes.clear();
    const auto rows = m_sourceModel->rowCount();
    m_nodes.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        m_nodes.push_back(nodeForRow(i));
    }
}

LocationQueryOverlayProxyModel::Info LocationQueryOverlayProxyModel::nodeForRow(int row) const
{
    const auto loc = locationAt(m_sourceModel, row);

    Info info;
    // The node lives on the heap so that its address stays the same when m_nodes grows or shifts
    // its entries.
    info.overlayNode = std::make_unique<OSM::Node>();
    auto &node = *info.overlayNode;
    node.coordinate = OSM::Coordinate(loc.latitude(), loc.longitude());

    switch (loc.type()) {
    case Ambrel::Location::Type::Place:
    case Ambrel::Location::Type::Stop:
    case Ambrel::Location::Type::CarpoolPickupDropoff:
        qCDebug(Log) << "got a location type we didn't ask for:" << loc.type() << loc.name();
        // The row still gets a node with just a coordinate, since leaving it out would shift all
        // later rows against the source.
        break;
    case Ambrel::Location::Type::RentalVehicleStation: {
        const auto station = loc.rentalVehicleStation();
        // a bike-sharing station mapped in OSM carries better names and tags than the feed
        for (const auto &n : m_data.dataSet().nodes) {
            // This scans all nodes of the data set for each station, and the first match wins even
            // if a nearer one follows.
            if (OSM::distance(n.coordinate, node.coordinate) < MatchDistance && OSM::Element(&n).tagValue(m_tagKeys.amenity) == "bicycle_rental") {
                qCDebug(Log) << "found matching node, cloning that!" << n.url();
                // Copies the coordinate too, so the overlay node sits where the map has the
                // station, not where the feed puts it.
                node = n;
                // Keeps the original id as a tag, because node.id is replaced right after the
                // loop.
                setTag(node, m_tagKeys.mxoid, QByteArray::number(static_cast<qlonglong>(n.id)));
                info.sourceElement = OSM::Element(&n);
                break;
            }
        }
        // A new internal id keeps the clone distinct from the map node it was copied from.
        node.id = OSM::DataSet::nextInternalId();
        setTag(node, m_tagKeys.amenity, "bicycle_rental");
        // A negative capacity is not written, so a capacity cloned from the map survives; 0 is
        // written.
        if (station.capacity() >= 0) {
            setTag(node, m_tagKeys.capacity, QByteArray::number(station.capacity()));
        }
        setTag(node, m_tagKeys.realtimeAvailable, QByteArray::number(station.availableVehicles()));
        setTagIfMissing(node, m_tagKeys.network, station.network().name());
        setTagIfMissing(node, m_tagKeys.name, loc.name());
        setTagIfMissing(node, m_tagKeys.addr_street, loc.streetAddress());
        setTagIfMissing(node, m_tagKeys.addr_city, loc.locality());
        setTagIfMissing(node, m_tagKeys.addr_postcode, loc.postalCode());
        for (std::size_t i = 0; i < AvailabilityKeys.size(); ++i) {
            const auto count = station.availableVehicles(AvailabilityKeys[i].type);
            // Types with nothing available get no tag: 3 bicycles and 0 cars add only
            // "mx:realtime_available:bike" = 3.
            if (count > 0) {
                setTag(node, m_realtimeAvailableTagKeys[i], QByteArray::number(count));
            }
        }
        break;
    }
    case Ambrel::Location::Type::RentalVehicle: {
        // Single vehicles are not matched against the map, so their source element stays at its
        // default.
        const auto vehicle = loc.data().value<Ambrel::RentalVehicle>();
        node.id = OSM::DataSet::nextInternalId();
        switch (vehicle.type()) {
        // A vehicle of unknown type is tagged like a bicycle.
        case Ambrel::RentalVehicle::Unknown:
        case Ambrel::RentalVehicle::Bicycle:
        case Ambrel::RentalVehicle::Pedelec:
            setTag(node, m_tagKeys.vehicle, "bicycle_rental");
            break;
        case Ambrel::RentalVehicle::ElectricKickScooter:
            setTag(node, m_tagKeys.vehicle, "scooter_rental");
            break;
        case Ambrel::RentalVehicle::ElectricMoped:
            setTag(node, m_tagKeys.vehicle, "motorcycle_rental");
            break;
        case Ambrel::RentalVehicle::Car:
            setTag(node, m_tagKeys.vehicle, "car_rental");
            break;
        }
        setTag(node, m_tagKeys.name, loc.name().toUtf8());
        setTagIfMissing(node, m_tagKeys.network, vehicle.network().name());
        // As with capacity, only a negative value is left out; a remaining range of 0 is still
        // shown as a tag.
        if (vehicle.remainingRange() >= 0) {
            setTag(node, m_tagKeys.remainingRange, QByteArray::number(vehicle.remainingRange()));
        }
        break;
    }
    // Equipment rows keep a node with only a coordinate, which again holds the row numbers in line
    // with the source.
    case Ambrel::Location::Type::Equipment:
        break;
    }
    return info;
}
