// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "export.h"
#include "command.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>

namespace {
// Formats what the content commands print: element references, levels, coordinates, JSON documents
// and aligned tables. Elements, levels and coordinates each have a text form for table cells and a
// JSON form built from the same conversion, so both outputs agree. Callers gather all their rows
// first, then printJson() or Table::print() writes them in one go.
const QString JsonOption = QStringLiteral("json");

// from the fixed-point integer: latF() would print its rounding noise ("47.37812340000001")
double degrees(uint32_t value, uint32_t offset)
{
    // Widening must come before the subtraction: for value 5 and offset 8 it gives -3, where
    // unsigned 32-bit arithmetic would wrap to 4294967293.
    return static_cast<double>(static_cast<int64_t>(value) - offset) / static_cast<double>(OSM::Coordinate::UnitsPerDegree);
}
}

void Tool::addJsonOption(QCommandLineParser &parser)
{
    parser.addOption({JsonOption, QStringLiteral("Write JSON as described in docs/json.md instead of a table")});
}

bool Tool::isJsonSet(const QCommandLineParser &parser)
{
    return parser.isSet(JsonOption);
}

QString Tool::elementRef(OSM::Element element)
{
    switch (element.type()) {
    case OSM::Type::Null:
        return {};
    case OSM::Type::Node:
        return QStringLiteral("node/%1").arg(element.id());
    case OSM::Type::Way:
        return QStringLiteral("way/%1").arg(element.id());
    case OSM::Type::Relation:
        return QStringLiteral("relation/%1").arg(element.id());
    }
    return {};
}

QJsonValue Tool::jsonElement(OSM::Element element)
{
    return element.type() == OSM::Type::Null ? QJsonValue() : QJsonValue(elementRef(element));
}

QString Tool::levelText(int level)
{
    // 'g' drops trailing zeros, so 10 gives "1" and 5 gives "0.5". Six digits are enough for a
    // tenth below 100000: 999995 gives "99999.5".
    return QString::number(level / 10.0, 'g', 6);
}

QJsonValue Tool::jsonLevel(int level)
{
    return level / 10.0;
}

QString Tool::coordinateText(OSM::Coordinate coordinate)
{
    if (!coordinate.isValid()) {
        return QStringLiteral("-");
    }
    return QStringLiteral("%1,%2")
        .arg(degrees(coordinate.latitude, OSM::Coordinate::LatitudeOffset), 0, 'f', 7)
        .arg(degrees(coordinate.longitude, OSM::Coordinate::LongitudeOffset), 0, 'f', 7);
}

void Tool::addCoordinate(QJsonObject &object, OSM::Coordinate coordinate)
{
    if (!coordinate.isValid()) {
        object.insert(QStringLiteral("lat"), QJsonValue());
        object.insert(QStringLiteral("lon"), QJsonValue());
        return;
    }
    object.insert(QStringLiteral("lat"), degrees(coordinate.latitude, OSM::Coordinate::LatitudeOffset));
    object.insert(QStringLiteral("lon"), degrees(coordinate.longitude, OSM::Coordinate::LongitudeOffset));
}

void Tool::printJson(const QString &key, const QJsonArray &items)
{
    const QJsonObject root{{QStringLiteral("version"), JsonSchemaVersion}, {key, items}};
    // QJsonObject sorts its keys, so "describe" is written before "version" whatever the order
    // above.
    out() << QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Tool::Table::Table(QStringList header)
{
    m_rows.push_back(std::move(header));
}

void Tool::Table::addRow(QStringList row)
{
    m_rows.push_back(std::move(row));
}

void Tool::Table::print(QTextStream &stream) const
{
    std::vector<qsizetype> widths;
    for (const auto &row : m_rows) {
        // Rows may differ in length; the widths grow to the longest, with new entries starting at
        // 0.
        widths.resize(std::max<std::size_t>(widths.size(), row.size()));
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const auto &row : m_rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // With "TYPE" above "elevator" the width is 8, so both are padded to 10. The last cell
            // stays unpadded, which avoids trailing spaces.
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        }
        stream << line << '\n';
    }
}
