// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "export.h"
#include "input.h"

#include <indoormap/content/platformfinder.h>
#include <indoormap/loader/mapdata.h>

#include <osm/datatypes.h>

using namespace Tool;

namespace {
// Lists the platforms found in a map file, as a table or as JSON. runPlatforms() reads the file
// into a data set, moves that into the map data and lets the finder work on it; the result then
// goes either through toJson() or into table rows. Both forms take the mode text from modeName(),
// so they agree on it. They differ in how they show a gap: the table prints "-" for a missing
// level, sections or lines, where JSON has null or an empty array.
QString modeName(Vantrel::Platform::Mode mode)
{
    switch (mode) {
    case Vantrel::Platform::Unknown:
        break;
    case Vantrel::Platform::Rail:
        return QStringLiteral("rail");
    case Vantrel::Platform::LightRail:
        return QStringLiteral("light_rail");
    case Vantrel::Platform::Subway:
        return QStringLiteral("subway");
    case Vantrel::Platform::Tram:
        return QStringLiteral("tram");
    case Vantrel::Platform::Monorail:
        return QStringLiteral("monorail");
    case Vantrel::Platform::Bus:
        return QStringLiteral("bus");
    }
    // Reached by Unknown through its break, and by a value that no case above names.
    return QStringLiteral("unknown");
}

// A missing level becomes null rather than 0, because 0 is a real floor. In "elements", edge is
// compared with the stop point and area with the edge, so a platform whose three accessors return
// the same node shows it once, under "stop".
QJsonObject toJson(const Vantrel::Platform &platform)
{
    QJsonObject object{
        {QStringLiteral("name"), platform.name()},
        {QStringLiteral("mode"), modeName(platform.mode())},
        {QStringLiteral("level"), platform.hasLevel() ? jsonLevel(platform.level()) : QJsonValue()},
        {QStringLiteral("ifopt"), platform.ifopt()},
        {QStringLiteral("lines"), QJsonArray::fromStringList(platform.lines())},
    };
    addCoordinate(object, platform.position());
    QJsonArray sections;
    for (const auto &section : platform.sections()) {
        // The position of a section is an element, so it is given both as a reference and, below,
        // as the coordinate of its centre.
        QJsonObject s{{QStringLiteral("name"), section.name()}, {QStringLiteral("element"), jsonElement(section.position())}};
        addCoordinate(s, section.position().center());
        sections.push_back(s);
    }
    // Inserted only after the loop: the object takes the array by value, so sections appended
    // later would not show up in it. The same holds for the track below.
    object.insert(QStringLiteral("sections"), sections);
    QJsonArray track;
    for (const auto &way : platform.track()) {
        track.push_back(jsonElement(way));
    }
    // the raw fields: edge() and area() would repeat the stop point
    object.insert(QStringLiteral("elements"),
                  QJsonObject{
                      {QStringLiteral("stop"), jsonElement(platform.stopPoint())},
                      {QStringLiteral("edge"), jsonElement(platform.edge() == platform.stopPoint() ? OSM::Element() : platform.edge())},
                      {QStringLiteral("area"), jsonElement(platform.area() == platform.edge() ? OSM::Element() : platform.area())},
                      {QStringLiteral("track"), track},
                  });
    return object;
}

int runPlatforms(QCommandLineParser &parser)
{
    OSM::DataSet dataSet;
    if (const int rc = readFileArgument(parser, dataSet); rc != Success) {
        return rc;
    }
    Vantrel::MapData mapData;
    // The data set is moved from here and must not be read afterwards; the map data holds it now.
    mapData.setDataSet(std::move(dataSet));
    Vantrel::PlatformFinder finder;
    const auto platforms = finder.find(mapData);

    if (isJsonSet(parser)) {
        // Without platforms this stays empty and is still printed, and the command still succeeds.
        QJsonArray items;
        for (const auto &platform : platforms) {
            items.push_back(toJson(platform));
        }
        printJson(QStringLiteral("platforms"), items);
        return Success;
    }
    Table table({QStringLiteral("NAME"), QStringLiteral("MODE"), QStringLiteral("LEVEL"), QStringLiteral("SECTIONS"), QStringLiteral("POSITION"),
                 QStringLiteral("LINES")});
    for (const auto &platform : platforms) {
        QStringList sections;
        for (const auto &section : platform.sections()) {
            sections.push_back(section.name());
        }
        table.addRow({platform.name(), modeName(platform.mode()), platform.hasLevel() ? levelText(platform.level()) : QStringLiteral("-"),
                      sections.isEmpty() ? QStringLiteral("-") : sections.join(QLatin1Char(',')), coordinateText(platform.position()),
                      platform.lines().isEmpty() ? QStringLiteral("-") : platform.lines().join(QLatin1String(", "))});
    }
    table.print(out());
    return Success;
}
}

// The option callback has to run before the arguments are parsed, as QCommandLineParser rejects
// options it has not been told about.
Command Tool::platformsCommand()
{
    return {"platforms", "List the platforms of a station with their mode, level, sections and lines",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...), - for standard input"));
                addInputFormatOption(parser);
                addJsonOption(parser);
            },
            runPlatforms};
}
