// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/element.h>

#include <QMetaType>
#include <QString>

namespace Vantrel {

/** The postal address of an OSM element as a QML value; state and country fall back to the
 *  region at the element's centre. */
class OSMAddress
{
    Q_GADGET
    Q_PROPERTY(QString street READ street)
    Q_PROPERTY(QString houseNumber READ houseNumber)
    Q_PROPERTY(QString postalCode READ postalCode)
    Q_PROPERTY(QString city READ city)
    Q_PROPERTY(QString state READ state)
    Q_PROPERTY(QString country READ country)
public:
    OSMAddress() = default;
    explicit OSMAddress(OSM::Element element);

    [[nodiscard]] QString street() const;
    [[nodiscard]] QString houseNumber() const;
    [[nodiscard]] QString postalCode() const;
    [[nodiscard]] QString city() const;
    [[nodiscard]] QString state() const;
    [[nodiscard]] QString country() const;

private:
    OSM::Element m_element;
};

}

Q_DECLARE_METATYPE(Vantrel::OSMAddress)
