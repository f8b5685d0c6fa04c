// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/element.h>

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <functional>

namespace Vantrel {

/** A floor level, as the OSM level value times ten, plus an optional display name. */
class VANTREL_EXPORT MapLevel
{
public:
    MapLevel(int numericLevel = 0);

    [[nodiscard]] int numericLevel() const { return m_level; }
    /** Levels that are not full lie between floors (landings, mezzanines). */
    [[nodiscard]] bool isFullLevel() const { return m_level % 10 == 0; }
    [[nodiscard]] int fullLevelBelow() const;
    [[nodiscard]] int fullLevelAbove() const;

    [[nodiscard]] bool hasName() const { return !m_name.isEmpty(); }
    /** The name, or the number of the full level at or toward zero from this one. */
    [[nodiscard]] QString name() const;
    void setName(const QString &name);

    /** Sorts the highest floor first. */
    bool operator<(const MapLevel &other) const { return m_level > other.m_level; }
    /** Names do not take part. */
    bool operator==(const MapLevel &other) const { return m_level == other.m_level; }

private:
    int m_level = 0;
    QString m_name;
};

/** Turns OSM level tag values ("0", "-1;0.5", "0-2", "0,5") into numeric levels. */
namespace LevelParser {
/** Calls @p callback once per level that @p level denotes, in order. @p level is modified in place. */
VANTREL_EXPORT void parse(QByteArray &&level, OSM::Element element, const std::function<void(int, OSM::Element)> &callback);
}

}

Q_DECLARE_METATYPE(Vantrel::MapLevel)
