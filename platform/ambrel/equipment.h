// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "ambrel_export.h"

#include <QMetaType>
#include <QString>

namespace Ambrel {

/** An elevator or escalator with its live operating state. */
class AMBREL_EXPORT Equipment
{
    Q_GADGET
    Q_PROPERTY(Type type READ type)
    Q_PROPERTY(DisruptionEffect disruptionEffect READ disruptionEffect)
    Q_PROPERTY(QString identifier READ identifier)
    Q_PROPERTY(QString stationIdentifier READ stationIdentifier)
    Q_PROPERTY(QString description READ description)

public:
    // fixed types, so that values outside the lists are still valid
    enum Type : int {
        Unknown = 0,
        Elevator = 1,
        Escalator = 2,
    };
    Q_ENUM(Type)

    enum DisruptionEffect : int {
        NormalService = 0,
        NoService = 1024,
    };
    Q_ENUM(DisruptionEffect)

    [[nodiscard]] Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    [[nodiscard]] DisruptionEffect disruptionEffect() const { return m_effect; }
    void setDisruptionEffect(DisruptionEffect effect) { m_effect = effect; }
    /** The operator's number of this equipment. */
    [[nodiscard]] QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    /** The operator's number of the station the equipment belongs to. */
    [[nodiscard]] QString stationIdentifier() const { return m_station; }
    void setStationIdentifier(const QString &identifier) { m_station = identifier; }
    [[nodiscard]] QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }

    bool operator==(const Equipment &other) const = default;

private:
    QString m_identifier;
    QString m_station;
    QString m_description;
    Type m_type = Unknown;
    DisruptionEffect m_effect = NormalService;
};

}
