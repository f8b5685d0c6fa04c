// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "realtimeequipmentmodel.h"
#include "locationutil_p.h"

#include <ambrel/location.h>

#include <algorithm>

using namespace Vantrel;

namespace {
// Matches live equipment records to the map's elevators and escalators by kind and distance, and
// stores the result as a status tag on the item's synthetic element. Signals of the realtime model
// lead, directly or through one queued call, to a full pass that clears old tags, collects the
// records near each item and then assigns them. Only clear cases are assigned: a one-to-one match,
// or two items whose records can be told apart by distance. Other items stay without the tag.
constexpr float MatchDistance = 2.0f; // metres

// Any other combination is false, so an elevator cannot take the state of an escalator beside it.
bool isEquipmentKind(const Equipment &eq, Ambrel::Equipment::Type type)
{
    return (eq.type == Equipment::Elevator && type == Ambrel::Equipment::Elevator)
        || (eq.type == Equipment::Escalator && type == Ambrel::Equipment::Escalator);
}
}

RealtimeEquipmentModel::RealtimeEquipmentModel(QObject *parent)
    : EquipmentModel(parent)
{
    // new map data brings a status key the map's style was not compiled for
    connect(this, &EquipmentModel::mapDataChanged, this, &AbstractOverlaySource::reset);
}

RealtimeEquipmentModel::~RealtimeEquipmentModel() = default;

QObject *RealtimeEquipmentModel::realtimeModel() const
{
    return m_realtimeModel.data();
}

void RealtimeEquipmentModel::setRealtimeModel(QObject *model)
{
    if (m_realtimeModel.data() == model) {
        return;
    }
    // Drops the lambda connections too, as they have this object as context; otherwise the old
    // model would keep triggering updates.
    if (m_realtimeModel) {
        disconnect(m_realtimeModel, nullptr, this, nullptr);
    }
    // An object that is not an item model becomes null here, which leaves the property empty.
    m_realtimeModel = qobject_cast<QAbstractItemModel *>(model);
    Q_EMIT realtimeModelChanged();
    if (!m_realtimeModel) {
        return;
    }

    // Resets and removals update without looking at row types, because the affected rows can no
    // longer be read.
    connect(m_realtimeModel, &QAbstractItemModel::modelReset, this, &RealtimeEquipmentModel::updateRealtimeState);
    connect(m_realtimeModel, &QAbstractItemModel::rowsRemoved, this, &RealtimeEquipmentModel::updateRealtimeState);
    connect(m_realtimeModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid()) {
            scheduleUpdate(first, last);
        }
    });
    connect(m_realtimeModel, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        scheduleUpdate(topLeft.row(), bottomRight.row());
    });
    if (m_realtimeModel->rowCount() > 0) {
        updateRealtimeState();
    }
}

void RealtimeEquipmentModel::scheduleUpdate(int first, int last)
{
    if (m_pendingRealtimeUpdate) {
        return;
    }
    // Clamps the range to existing rows: with 4 rows, a reported 2 to 9 becomes 2 to 3.
    first = std::max(first, 0);
    last = std::min(last, m_realtimeModel->rowCount() - 1);
    for (int i = first; i <= last; ++i) {
        if (locationAt(m_realtimeModel, i).type() == Ambrel::Location::Type::Equipment) {
            // one update for a whole burst of changes
            m_pendingRealtimeUpdate = true;
            QMetaObject::invokeMethod(this, &RealtimeEquipmentModel::updateRealtimeState, Qt::QueuedConnection);
            return;
        }
    }
}

void RealtimeEquipmentModel::updateRealtimeState()
{
    // Cleared before the null check, so a queued call that finds its model gone does not block
    // later scheduling.
    m_pendingRealtimeUpdate = false;
    if (!m_realtimeModel) {
        return;
    }

    // Cleared before matching, so an item that has lost its record does not keep an outdated
    // state.
    for (auto &eq : m_equipment) {
        if (eq.syntheticElement) {
            eq.syntheticElement.removeTag(m_tag.realtimeStatus);
        }
    }

    const auto rows = m_realtimeModel->rowCount();
    std::vector<Ambrel::Location> locations;
    locations.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        locations.push_back(locationAt(m_realtimeModel, i));
    }

    // a live record can lie close to two shafts side by side, and a shaft close to two records
    std::vector<std::vector<int>> candidates(m_equipment.size());
    // Counts the items near each record, while candidates holds the records near each item; an
    // assignment is unique only if both sides agree.
    std::vector<int> useCount(rows, 0);
    const auto &ds = m_data.dataSet();
    for (std::size_t r = 0; r < m_equipment.size(); ++r) {
        for (int i = 0; i < rows; ++i) {
            const auto &loc = locations[i];
            if (loc.type() != Ambrel::Location::Type::Equipment || !isEquipmentKind(m_equipment[r], loc.equipment().type())) {
                continue;
            }
            if (m_equipment[r].distanceTo(ds, loc.latitude(), loc.longitude()) < MatchDistance) {
                candidates[r].push_back(i);
                ++useCount[i];
            }
        }
    }

    for (std::size_t r = 0; r < m_equipment.size(); ++r) {
        const auto &cands = candidates[r];
        if (cands.size() == 1) {
            const auto g = cands.front();
            if (useCount[g] == 1) {
                applyRealtimeData(m_equipment[r], locations[g].equipment());
            } else if (useCount[g] == 2) {
                // The record has exactly one other taker, h. If r has {3} and h has {3, 5}, with 5
                // near h alone, the two form a solvable pair.
                for (std::size_t h = 0; h < m_equipment.size(); ++h) {
                    if (h == r || std::find(candidates[h].begin(), candidates[h].end(), g) == candidates[h].end()) {
                        continue;
                    }
                    const auto &other = candidates[h];
                    if (other.size() == 2) {
                        const auto notG = other[0] == g ? other[1] : other[0];
                        if (useCount[notG] == 1) {
                            resolveEquipmentPair(r, h, other[0], other[1]);
                        }
                    }
                    break;
                }
            }
        }
        // Both records are near exactly two items. Candidate lists are filled in ascending row
        // order, so equal sets compare equal, and starting at r + 1 handles each pair once.
        if (cands.size() == 2 && useCount[cands[0]] == 2 && useCount[cands[1]] == 2) {
            for (auto s = r + 1; s < m_equipment.size(); ++s) {
                if (candidates[s] == cands) {
                    resolveEquipmentPair(r, s, cands[0], cands[1]);
                    break;
                }
            }
        }
    }

    Q_EMIT update();
}

// Assigns two records to two items on the same levels if the items prefer different records;
// otherwise both stay untagged.
void RealtimeEquipmentModel::resolveEquipmentPair(std::size_t eqRow1, std::size_t eqRow2, int rtRow1, int rtRow2)
{
    auto &a = m_equipment[eqRow1];
    auto &b = m_equipment[eqRow2];
    if (a.levels != b.levels) {
        return;
    }
    const auto x = locationAt(m_realtimeModel, rtRow1);
    const auto y = locationAt(m_realtimeModel, rtRow2);
    const auto &ds = m_data.dataSet();
    const auto dax = a.distanceTo(ds, x.latitude(), x.longitude());
    const auto day = a.distanceTo(ds, y.latitude(), y.longitude());
    const auto dbx = b.distanceTo(ds, x.latitude(), x.longitude());
    const auto dby = b.distanceTo(ds, y.latitude(), y.longitude());
    // With a at 1.5 from x and 0.4 from y, and b at 0.6 and 1.7, a gets y and b gets x. If both
    // are nearer to x, neither branch applies.
    if (dax >= day && dbx < dby) {
        if (day < MatchDistance && dbx < MatchDistance) {
            applyRealtimeData(a, y.equipment());
            applyRealtimeData(b, x.equipment());
        }
    } else if (dax < day && dbx >= dby) {
        if (dax < MatchDistance && dby < MatchDistance) {
            applyRealtimeData(a, x.equipment());
            applyRealtimeData(b, y.equipment());
        }
    }
}

// Only NoService gives "0"; every other effect counts as working. The synthetic element has to
// exist before the tag is set.
void RealtimeEquipmentModel::applyRealtimeData(Equipment &eq, const Ambrel::Equipment &rtEq)
{
    createSyntheticElement(eq);
    eq.syntheticElement.setTagValue(m_tag.realtimeStatus, rtEq.disruptionEffect() == Ambrel::Equipment::NoService ? "0" : "1");
}
