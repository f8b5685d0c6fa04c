// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "export.h"
#include "input.h"

#include <indoormap/content/equipmentmodel.h>
#include <indoormap/loader/mapdata.h>

#include <osm/datatypes.h>

#include <algorithm>

using namespace Tool;

namespace {
// the records are for subclasses: the overlay interface shows only united shafts
class EquipmentList : public Vantrel::EquipmentModel
{
public:
    // Returns a reference into the model, so it must not outlive the model.
    [[nodiscard]] const std::vector<Vantrel::Equipment> &equipment() const { return m_equipment; }
};

// Every type other than Escalator is reported as an elevator.
QString typeName(Vantrel::Equipment::Type type)
{
    return type == Vantrel::Equipment::Escalator ? QStringLiteral("escalator") : QStringLiteral("elevator");
}

// single pieces keep their levels as tagged, in tag order and possibly repeated
std::vector<int> sortedLevels(std::vector<int> levels)
{
    // unique() removes only equal neighbours, hence the sort before it: {10, 0, 10} becomes {0,
    // 10, 10}, then {0, 10}, shown as levels 0 and 1. The vector is a copy, so the model's record
    // keeps its tag order.
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

int runEquipment(QCommandLineParser &parser)
{
    OSM::DataSet dataSet;
    if (const int rc = readFileArgument(parser, dataSet); rc != Success) {
        return rc;
    }
    Vantrel::MapData mapData;
    // The set is moved away here and must not be used again in this function; the elements are
    // reached through the model from now on.
    mapData.setDataSet(std::move(dataSet));
    EquipmentList model;
    model.setMapData(mapData);

    const bool json = isJsonSet(parser);
    QJsonArray items;
    Table table({QStringLiteral("TYPE"), QStringLiteral("LEVELS"), QStringLiteral("POSITION"), QStringLiteral("ELEMENTS")});
    for (const auto &eq : model.equipment()) {
        const auto levels = sortedLevels(eq.levels);
        // The centre of the first source element stands for the whole record, even when a shaft
        // was united from several. front() is undefined on an empty vector, so a record without
        // source elements gets a default coordinate instead.
        const auto position = eq.sourceElements.empty() ? OSM::Coordinate() : eq.sourceElements.front().center();
        if (json) {
            QJsonArray jsonLevels;
            for (const auto level : levels) {
                jsonLevels.push_back(jsonLevel(level));
            }
            QJsonArray elements;
            for (const auto &e : eq.sourceElements) {
                elements.push_back(jsonElement(e));
            }
            // "united" tells whether the record has a synthetic element. That element is not
            // itself listed: "elements" holds the source elements alone. The table has no column
            // for this.
            QJsonObject object{{QStringLiteral("type"), typeName(eq.type)},
                               {QStringLiteral("levels"), jsonLevels},
                               {QStringLiteral("elements"), elements},
                               {QStringLiteral("united"), static_cast<bool>(eq.syntheticElement)}};
            addCoordinate(object, position);
            items.push_back(object);
        } else {
            QStringList levelTexts;
            for (const auto level : levels) {
                levelTexts.push_back(levelText(level));
            }
            QStringList elements;
            for (const auto &e : eq.sourceElements) {
                elements.push_back(elementRef(e));
            }
            // Levels are joined as in an OSM level tag, such as "0;1"; a record without levels
            // shows a dash, so its column is not blank.
            table.addRow({typeName(eq.type), levelTexts.isEmpty() ? QStringLiteral("-") : levelTexts.join(QLatin1Char(';')), coordinateText(position),
                          elements.join(QLatin1Char(' '))});
        }
    }
    // Also printed when nothing was found: an empty array, or the table's header alone.
    if (json) {
        printJson(QStringLiteral("equipment"), items);
    } else {
        table.print(out());
    }
    return Success;
}
}

Command Tool::equipmentCommand()
{
    return {"equipment", "List the elevators and escalators of a building, an elevator shaft mapped per floor as one",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
                addInputFormatOption(parser);
                addJsonOption(parser);
            },
            runEquipment};
}
