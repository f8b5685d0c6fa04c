// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/element.h>

#include <QMetaType>
#include <QString>

namespace Vantrel {

/** One OSM element as a QML value. */
class OSMElement
{
    Q_GADGET
    Q_PROPERTY(bool isNull READ isNull)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString url READ url)
    Q_PROPERTY(OSM::Element element READ element)
public:
    OSMElement() = default;
    explicit OSMElement(OSM::Element element);

    [[nodiscard]] bool isNull() const;
    /** In the languages of the default locale at the time of the call. */
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString url() const;
    [[nodiscard]] OSM::Element element() const;

    [[nodiscard]] Q_INVOKABLE QString tagValue(const QString &key) const;

    bool operator==(const OSMElement &) const = default;

private:
    OSM::Element m_element;
};

}

Q_DECLARE_METATYPE(Vantrel::OSMElement)
