// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "content.h"
#include "export.h"
#include "input.h"

#include <quick/amenitymodel.h>
#include <quick/osmelement.h>

#include <indoormap/loader/mapdata.h>

#include <osm/datatypes.h>

#include <QPointF>

using namespace Tool;
using Vantrel::AmenityModel;

namespace {
// Lists the amenities found in an OSM file, as a table or as JSON. The file is read into a data
// set, which moves into the map data behind an amenity model; a proxy on top of it filters by the
// search text and sets the order of the rows. The output loop reads only through the proxy, so
// both formats show the same rows in the same order. Errors from the language option or from
// reading the file end the command with their exit code before anything is printed.
const QString SearchOption = QStringLiteral("search");

// stable names for scripts; groupName() is the translated one
QString groupKey(int group)
{
    // A number outside the enum matches no case and ends up as "unknown", just like
    // UndefinedGroup. There is no default label, so compilers can warn when a new group is missing
    // here.
    switch (static_cast<AmenityModel::Group>(group)) {
    case AmenityModel::UndefinedGroup:
        break;
    case AmenityModel::FoodGroup:
        return QStringLiteral("food");
    case AmenityModel::ShopGroup:
        return QStringLiteral("shop");
    case AmenityModel::ToiletGroup:
        return QStringLiteral("toilets");
    case AmenityModel::AmenityGroup:
        return QStringLiteral("amenity");
    case AmenityModel::HealthcareGroup:
        return QStringLiteral("healthcare");
    case AmenityModel::AccommodationGroup:
        return QStringLiteral("accommodation");
    }
    return QStringLiteral("unknown");
}

int runAmenities(QCommandLineParser &parser)
{
    // Done before the model exists, because the group names it returns are translated.
    if (const int rc = applyLanguageOption(parser); rc != Success) {
        return rc;
    }
    OSM::DataSet dataSet;
    if (const int rc = readFileArgument(parser, dataSet); rc != Success) {
        return rc;
    }
    Vantrel::MapData mapData;
    // The data set is moved from here and must not be used afterwards; the elements come from the
    // map data.
    mapData.setDataSet(std::move(dataSet));
    AmenityModel model;
    model.setMapData(mapData);
    // Declared after the model it reads from, so it is destroyed first.
    Vantrel::AmenitySortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterString(parser.value(SearchOption));

    const bool json = isJsonSet(parser);
    QJsonArray items;
    Table table({QStringLiteral("NAME"), QStringLiteral("TYPE"), QStringLiteral("GROUP"), QStringLiteral("LEVEL"), QStringLiteral("POSITION"),
                 QStringLiteral("ELEMENT")});
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const auto idx = proxy.index(row, 0);
        // The role wraps the element in a type made for QML; element() gets the plain one that the
        // output helpers take.
        const auto element = idx.data(AmenityModel::ElementRole).value<Vantrel::OSMElement>().element();
        const auto name = idx.data(AmenityModel::NameRole).toString();
        const auto fallbackName = idx.data(AmenityModel::FallbackNameRole).toString();
        const auto type = idx.data(AmenityModel::TypeNameRole).toString();
        const auto level = idx.data(AmenityModel::LevelRole).toInt();
        // JSON keeps empty names and types as they are and has a stable group key next to the
        // translated name, whereas the table fills gaps with "-".
        if (json) {
            QJsonObject object{
                {QStringLiteral("name"), name},
                {QStringLiteral("fallbackName"), fallbackName},
                {QStringLiteral("type"), type},
                {QStringLiteral("group"), groupKey(idx.data(AmenityModel::GroupRole).toInt())},
                {QStringLiteral("groupName"), idx.data(AmenityModel::GroupNameRole).toString()},
                {QStringLiteral("cuisine"), idx.data(AmenityModel::CuisineRole).toString()},
                {QStringLiteral("openingHours"), idx.data(AmenityModel::OpeningHoursRole).toString()},
                {QStringLiteral("level"), jsonLevel(level)},
                {QStringLiteral("element"), jsonElement(element)},
            };
            // Has to come before push_back(), which stores a copy of the object.
            addCoordinate(object, element.center());
            items.push_back(object);
        } else {
            // The name comes first, then the fallback name, then "-": an amenity without a name
            // but with the fallback "Toilets" is listed as "Toilets".
            const auto shownName = !name.isEmpty() ? name : !fallbackName.isEmpty() ? fallbackName : QStringLiteral("-");
            table.addRow({shownName, type.isEmpty() ? QStringLiteral("-") : type, idx.data(AmenityModel::GroupNameRole).toString(), levelText(level),
                          coordinateText(element.center()), elementRef(element)});
        }
    }
    // Finding no amenities is no error: the output is still printed and the exit code is Success.
    if (json) {
        printJson(QStringLiteral("amenities"), items);
    } else {
        table.print(out());
    }
    return Success;
}
}

// The first function declares the arguments and runs before parsing, the second runs with the
// parsed result. The value name TEXT is what makes the search option expect a value.
Command Tool::amenitiesCommand()
{
    return {"amenities", "List the shops, places to eat, toilets and other amenities of a building, sorted by group and name",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...)"));
                addInputFormatOption(parser);
                addLanguageOption(parser);
                parser.addOption({SearchOption, QStringLiteral("Only the amenities whose name, type, group or cuisine contains TEXT, ignoring case."),
                                  QStringLiteral("TEXT")});
                addJsonOption(parser);
            },
            runAmenities};
}
