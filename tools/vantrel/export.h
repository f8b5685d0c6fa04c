// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/element.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

class QCommandLineParser;
class QTextStream;

namespace Tool {

/** Version of the JSON that the content commands write (docs/json.md); raised on any incompatible change. */
constexpr int JsonSchemaVersion = 1;

void addJsonOption(QCommandLineParser &parser);
[[nodiscard]] bool isJsonSet(const QCommandLineParser &parser);

/** "node/123", the form the tool takes elements in; empty for a null element. */
[[nodiscard]] QString elementRef(OSM::Element element);
/** elementRef(), or null for a null element. */
[[nodiscard]] QJsonValue jsonElement(OSM::Element element);

/** A level in tenths as the OSM level value: "0", "-1", "0.5". */
[[nodiscard]] QString levelText(int level);
[[nodiscard]] QJsonValue jsonLevel(int level);

/** "LAT,LON" with 7 decimals, or "-" for an invalid coordinate. */
[[nodiscard]] QString coordinateText(OSM::Coordinate coordinate);
/** Sets "lat" and "lon" of @p object, to null for an invalid coordinate. */
void addCoordinate(QJsonObject &object, OSM::Coordinate coordinate);

/** Writes {"version": ..., @p key: @p items} to standard output. */
void printJson(const QString &key, const QJsonArray &items);

/** Columns padded to their widest cell, under a header line. */
class Table
{
public:
    explicit Table(QStringList header);
    void addRow(QStringList row);
    void print(QTextStream &stream) const;

private:
    std::vector<QStringList> m_rows;
};

}
