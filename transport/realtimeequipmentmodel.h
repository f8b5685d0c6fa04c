// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <indoormap/content/equipmentmodel.h>

#include <QAbstractItemModel>
#include <QtQml/qqmlregistration.h>
#include <QPointer>

namespace Ambrel {
// Extends the equipment model with a replaceable source of live records. Changes in that source
// either recompute all states at once or request a single deferred pass, and the helpers below
// settle which record belongs to which item.
class Equipment;
}

namespace Vantrel {

/** Elevators and escalators marked with their live operating state from a public-transport data source. */
class RealtimeEquipmentModel : public EquipmentModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *realtimeModel READ realtimeModel WRITE setRealtimeModel NOTIFY realtimeModelChanged)

public:
    explicit RealtimeEquipmentModel(QObject *parent = nullptr);
    ~RealtimeEquipmentModel() override;

    [[nodiscard]] QObject *realtimeModel() const;
    void setRealtimeModel(QObject *model);

Q_SIGNALS:
    void realtimeModelChanged();

private:
    void updateRealtimeState();
    // Queues an update only if the given rows include equipment.
    void scheduleUpdate(int first, int last);
    void resolveEquipmentPair(std::size_t eqRow1, std::size_t eqRow2, int rtRow1, int rtRow2);
    void applyRealtimeData(Equipment &eq, const Ambrel::Equipment &rtEq);

    // Not owned; turns null when the model is destroyed.
    QPointer<QAbstractItemModel> m_realtimeModel;
    bool m_pendingRealtimeUpdate = false;
};

}
