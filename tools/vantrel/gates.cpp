// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "export.h"
#include "input.h"

#include <indoormap/content/gatemodel.h>
#include <indoormap/loader/mapdata.h>

#include <osm/datatypes.h>

using namespace Tool;

namespace {
// Lists the gates found in one input file, either as a text table or as JSON. The file is read
// into a data set, which is moved into the map data that fills the gate model, and the model's
// rows are then read out through their roles. The command entry at the end registers the arguments
// and options that runGates later queries, so the two have to change together.
int runGates(QCommandLineParser &parser)
{
    OSM::DataSet dataSet;
    if (const int rc = readFileArgument(parser, dataSet); rc != Success) {
        return rc;
    }
    Vantrel::MapData mapData;
    // The data set is moved from here on, so later code has to go through mapData or the model.
    mapData.setDataSet(std::move(dataSet));
    Vantrel::GateModel model;
    model.setMapData(mapData);

    const bool json = isJsonSet(parser);
    QJsonArray items;
    Table table({QStringLiteral("NAME"), QStringLiteral("LEVEL"), QStringLiteral("POSITION"), QStringLiteral("ELEMENT")});
    // A file without gates is not an error: the loop is skipped, the empty array or table is still
    // printed and the command returns Success.
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto index = model.index(row, 0);
        const auto name = index.data(Qt::DisplayRole).toString();
        const int level = index.data(Vantrel::GateModel::LevelRole).toInt();
        // the row's own element is a per-gate copy with an internal id: name the mapped node
        const auto source = index.data(Vantrel::GateModel::HiddenElementRole).value<OSM::Element>();
        const auto position = source.center();
        if (json) {
            QJsonObject object{
                {QStringLiteral("name"), name}, {QStringLiteral("level"), jsonLevel(level)}, {QStringLiteral("element"), jsonElement(source)}};
            addCoordinate(object, position);
            items.push_back(object);
        } else {
            table.addRow({name, levelText(level), coordinateText(position), elementRef(source)});
        }
    }
    if (json) {
        printJson(QStringLiteral("gates"), items);
    } else {
        table.print(out());
    }
    return Success;
}
}

Command Tool::gatesCommand()
{
    return {"gates", "List the gates of an airport, one per gate name, with level and position",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
                addInputFormatOption(parser);
                addJsonOption(parser);
            },
            runGates};
}
