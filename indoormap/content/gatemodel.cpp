// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "gatemodel.h"

#include <indoormap/logging.h>

#include <osm/element.h>

#include <QCollator>
#include <QLocale>
#include <QPointF>

using namespace Vantrel;

namespace {
// Turns the gate nodes of an airport map into a sorted list and marks the requested arrival and
// departure gates. populate() copies a node once per gate name, so names and marks are written to
// the copies and the source nodes stay untouched. Requested names are kept apart from the rows:
// runMatching() finds the rows again when a name or the map changes, and reports the rows
// concerned. Rows are indexes into the sorted gate list, so they are void once it is rebuilt.
struct Gate {
    OSM::UniqueElement node;
    // The node in the map data, reported as hidden so that it is not drawn beneath its copy.
    OSM::Element sourceElement;
    QString name;
    int level = 0;
};
}

namespace Vantrel {
class GateModelPrivate
{
public:
    explicit GateModelPrivate(GateModel *model)
        : q(model)
    {
    }

    void populate();
    int matchSide(int previousRow, const QString &request, OSM::TagKey tag);
    void runMatching();

    GateModel *q;
    MapData data;
    std::vector<Gate> gates;
    OSM::TagKey arrivalTag;
    OSM::TagKey departureTag;
    // Requested names outlive a change of map and may be set before one is loaded.
    QString arrivalGate;
    QString departureGate;
    // -1 while no gate matches.
    int arrivalRow = -1;
    int departureRow = -1;
};
}

GateModel::GateModel(QObject *parent)
    : QAbstractListModel(parent)
    , d(std::make_unique<GateModelPrivate>(this))
{
}

GateModel::~GateModel() = default;

MapData GateModel::mapData() const
{
    return d->data;
}

void GateModel::setMapData(const MapData &data)
{
    if (d->data == data) {
        return;
    }
    beginResetModel();
    d->gates.clear();
    // Old rows mean nothing in the new list; matchSide() would otherwise clear a mark on an
    // unrelated gate.
    d->arrivalRow = -1;
    d->departureRow = -1;
    d->data = data;
    if (!d->data.isEmpty()) {
        d->arrivalTag = d->data.dataSet().makeTagKey("mx:arrival", OSM::StringMemory::Transient);
        d->departureTag = d->data.dataSet().makeTagKey("mx:departure", OSM::StringMemory::Transient);
        d->populate();
    }
    endResetModel();
    Q_EMIT mapDataChanged();
    // Runs after the reset has ended, because it emits dataChanged for rows the views must already
    // know.
    d->runMatching();
}

void GateModelPrivate::populate()
{
    auto &ds = data.dataSet();
    const auto aerowayTag = ds.tagKey("aeroway");
    // Without this key no element can be a gate.
    if (aerowayTag.isNull()) {
        return;
    }
    const auto refTag = ds.tagKey("ref");
    const auto nameTag = ds.makeTagKey("name", OSM::StringMemory::Transient);
    for (const auto &[level, elements] : data.levelMap()) {
        for (const auto e : elements) {
            if (e.type() != OSM::Type::Node || e.tagValue(aerowayTag) != "gate") {
                continue;
            }
            // One node can stand for several gates: "B12;B14" gives two rows at the same place,
            // and empty parts are dropped.
            for (const auto &part : e.tagValue(refTag).split(';')) {
                if (part.isEmpty()) {
                    continue;
                }
                Gate gate;
                gate.node = OSM::copy_element(e);
                gate.node.setId(OSM::DataSet::nextInternalId());
                gate.node.setTagValue(nameTag, QByteArray(part));
                gate.sourceElement = e;
                gate.name = QString::fromUtf8(part);
                gate.level = level.numericLevel();
                gates.push_back(std::move(gate));
            }
        }
    }

    QCollator collator;
    if (QLocale().language() == QLocale::C) {
        collator.setLocale(QLocale(QLocale::English)); // the C locale ignores numeric mode
    }
    // Compares runs of digits as numbers, so B9 comes before B10.
    collator.setNumericMode(true);
    collator.setIgnorePunctuation(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(gates.begin(), gates.end(), [&collator](const Gate &lhs, const Gate &rhs) {
        return collator.compare(lhs.name, rhs.name) < 0;
    });
    qCDebug(Log) << gates.size() << "gates found";
}

// Moves one mark and returns its new row, or -1. The old mark is cleared first, so asking for the
// same gate again still ends with "1". Arrival and departure use different tags, so one gate can
// carry both.
int GateModelPrivate::matchSide(int previousRow, const QString &request, OSM::TagKey tag)
{
    if (previousRow >= 0 && previousRow < static_cast<int>(gates.size())) {
        gates[previousRow].node.setTagValue(tag, "0");
    }
    if (request.isEmpty()) {
        return -1;
    }
    const auto it = std::find_if(gates.begin(), gates.end(), [&request](const Gate &gate) {
        return gate.name == request;
    });
    if (it == gates.end()) {
        return -1;
    }
    it->node.setTagValue(tag, "1");
    return static_cast<int>(std::distance(gates.begin(), it));
}

void GateModelPrivate::runMatching()
{
    // matchSide() results overwrite the rows, but the old ones are needed below to report lost
    // marks.
    const auto previousArrival = arrivalRow;
    const auto previousDeparture = departureRow;
    arrivalRow = matchSide(arrivalRow, arrivalGate, arrivalTag);
    departureRow = matchSide(departureRow, departureGate, departureTag);
    Q_EMIT q->gateIndexChanged();
    for (const auto row : {arrivalRow, departureRow}) {
        if (row >= 0) {
            const auto idx = q->index(row, 0);
            Q_EMIT q->dataChanged(idx, idx);
        }
    }
    // a row that lost its mark changed too, or a map would keep drawing the old mark
    for (const auto row : {previousArrival, previousDeparture}) {
        // Rows that are still marked were reported above. Moving the arrival gate from row 3 to 5
        // reports 5 first and 3 here.
        if (row >= 0 && row < static_cast<int>(gates.size()) && row != arrivalRow && row != departureRow) {
            const auto idx = q->index(row, 0);
            Q_EMIT q->dataChanged(idx, idx);
        }
    }
}

bool GateModel::isEmpty() const
{
    return d->gates.empty();
}

int GateModel::arrivalGateRow() const
{
    return d->arrivalRow;
}

int GateModel::departureGateRow() const
{
    return d->departureRow;
}

void GateModel::setArrivalGate(const QString &name)
{
    // An empty name removes the mark.
    d->arrivalGate = name;
    d->runMatching();
}

void GateModel::setDepartureGate(const QString &name)
{
    d->departureGate = name;
    d->runMatching();
}

int GateModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(d->gates.size());
}

QVariant GateModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(d->gates.size())) {
        return {};
    }
    const auto &gate = d->gates[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return gate.name;
    case CoordinateRole: {
        const auto c = gate.node.element().center();
        // x is the longitude, y the latitude.
        return QPointF(c.lonF(), c.latF());
    }
    case ElementRole:
        // Refers to the copy held by the model, so it is valid only until the gates are rebuilt.
        return QVariant::fromValue(gate.node.element());
    case LevelRole:
        return gate.level;
    case ArrivalGateRole:
        return index.row() == d->arrivalRow;
    case DepartureGateRole:
        return index.row() == d->departureRow;
    case HiddenElementRole:
        return QVariant::fromValue(gate.sourceElement);
    default:
        return {};
    }
}

QHash<int, QByteArray> GateModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(CoordinateRole, "coordinate");
    // ModelOverlaySource finds "osmElement", "level" and "hiddenElement" by name, so these must
    // keep their spelling.
    names.insert(ElementRole, "osmElement");
    names.insert(LevelRole, "level");
    names.insert(ArrivalGateRole, "isArrivalGate");
    names.insert(DepartureGateRole, "isDepartureGate");
    names.insert(HiddenElementRole, "hiddenElement");
    return names;
}
