// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "content.h"
#include "export.h"
#include "input.h"

#include <quick/osmaddress.h>
#include <quick/osmelementinformationmodel.h>

#include <osm/datatypes.h>

#include <QMetaEnum>
#include <QUrl>

using namespace Tool;
using Vantrel::OSMElementInformationModel;

namespace {
// Prints what the information model says about one OSM element, as a table or as JSON.
// runDescribe() applies the language first, then reads the file, looks up the element and hands it
// to the model. The model's name and category, then its rows, pass through the addRow lambda,
// which fills either the JSON array or the table; that collection is printed once at the end. The
// helpers above it turn the model's enum numbers, value types and addresses into text.
template <typename E>
QString enumName(int value)
{
    // valueToKey() gives a null pointer for a number that is no enumerator, and fromLatin1() turns
    // that into an empty string. E has to be known to the meta-object system, as with Q_ENUM.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(value));
}

QString typeKey(int type)
{
    // Without a default label, compilers can warn here when Type gains an enumerator. At run time
    // such a value falls through to "string".
    switch (static_cast<OSMElementInformationModel::Type>(type)) {
    case OSMElementInformationModel::String:
        break;
    case OSMElementInformationModel::Link:
        return QStringLiteral("link");
    case OSMElementInformationModel::PostalAddress:
        return QStringLiteral("address");
    case OSMElementInformationModel::OpeningHoursType:
        return QStringLiteral("opening_hours");
    }
    return QStringLiteral("string");
}

// one line, as an address label would read: "Bahnhofplatz 15, 8001 Zürich, Switzerland"
QString addressText(const Vantrel::OSMAddress &address)
{
    QStringList parts;
    // Trimming lets the pairs below be joined without checking their halves: "Bahnhofplatz"
    // without a number arrives as "Bahnhofplatz " and loses the space, while a pair with both
    // halves missing is a lone space and is dropped, so no empty part leaves a doubled comma.
    const auto add = [&parts](const QString &part) {
        if (!part.trimmed().isEmpty()) {
            parts.push_back(part.trimmed());
        }
    };
    add(address.street() + QLatin1Char(' ') + address.houseNumber());
    add(address.postalCode() + QLatin1Char(' ') + address.city());
    add(address.state());
    add(address.country());
    return parts.join(QLatin1String(", "));
}

QString valueText(const QModelIndex &idx)
{
    // An address comes as an object inside the variant, for which toString() has no built-in text,
    // so the type is compared first.
    const auto value = idx.data(OSMElementInformationModel::ValueRole);
    if (value.metaType() == QMetaType::fromType<Vantrel::OSMAddress>()) {
        return addressText(value.value<Vantrel::OSMAddress>());
    }
    return value.toString();
}

int runDescribe(QCommandLineParser &parser)
{
    if (const int rc = applyLanguageOption(parser); rc != Success) {
        return rc;
    }
    const auto args = parser.positionalArguments();
    if (args.size() != 2) {
        return usageError(parser, QStringLiteral("expected FILE and TYPE/ID"));
    }
    // Declared before the element and the model, so it is destroyed after them.
    OSM::DataSet dataSet;
    if (const int rc = readDataSet(args[0], dataSet, inputFormat(parser)); rc != Success) {
        return rc;
    }
    const auto element = findElement(dataSet, args[1]);
    if (element.isNull()) {
        return fail(QStringLiteral("no element %1 in %2").arg(args[1], args[0]));
    }
    OSMElementInformationModel model;
    model.setElement(Vantrel::OSMElement(element));

    const bool json = isJsonSet(parser);
    QJsonArray items;
    Table table({QStringLiteral("CATEGORY"), QStringLiteral("KEY"), QStringLiteral("LABEL"), QStringLiteral("VALUE"), QStringLiteral("URL")});
    // The two forms differ in content: only JSON carries the category label and the type. It keeps
    // empty texts as they are and writes an empty URL as null, where the table puts a dash so that
    // no cell looks missing.
    const auto addRow = [&](const QString &category, const QString &categoryLabel, const QString &key, const QString &label, const QString &value,
                            const QUrl &url, const QString &type) {
        if (json) {
            items.push_back(QJsonObject{
                {QStringLiteral("category"), category},
                {QStringLiteral("categoryLabel"), categoryLabel},
                {QStringLiteral("key"), key},
                {QStringLiteral("label"), label},
                {QStringLiteral("value"), value},
                {QStringLiteral("url"), url.isEmpty() ? QJsonValue() : QJsonValue(url.toString())},
                {QStringLiteral("type"), type},
            });
        } else {
            const auto dash = [](const QString &text) {
                return text.isEmpty() ? QStringLiteral("-") : text;
            };
            table.addRow({category, key, dash(label), dash(value), dash(url.toString())});
        }
    };
    // the panel shows these two as its heading, the model as properties rather than rows
    const auto header = enumName<OSMElementInformationModel::KeyCategory>(OSMElementInformationModel::Header);
    const auto string = typeKey(OSMElementInformationModel::String);
    // Name and category have no label or URL of their own. A category "Restaurant" thus becomes
    // the table row Header, Category, -, Restaurant, -.
    if (const auto name = model.name(); !name.isEmpty()) {
        addRow(header, {}, enumName<OSMElementInformationModel::Key>(OSMElementInformationModel::Name), {}, name, {}, string);
    }
    if (const auto category = model.category(); !category.isEmpty()) {
        addRow(header, {}, enumName<OSMElementInformationModel::Key>(OSMElementInformationModel::Category), {}, category, {}, string);
    }
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto idx = model.index(row, 0);
        // The first five arguments are all strings, so swapping two would still compile: category,
        // its label, key, its label, value. A role without data reads as 0 or as an empty text.
        addRow(enumName<OSMElementInformationModel::KeyCategory>(idx.data(OSMElementInformationModel::CategoryRole).toInt()),
               idx.data(OSMElementInformationModel::CategoryLabelRole).toString(),
               enumName<OSMElementInformationModel::Key>(idx.data(OSMElementInformationModel::KeyRole).toInt()),
               idx.data(OSMElementInformationModel::KeyLabelRole).toString(), valueText(idx),
               idx.data(OSMElementInformationModel::ValueUrlRole).toUrl(), typeKey(idx.data(OSMElementInformationModel::TypeRole).toInt()));
    }
    if (json) {
        printJson(QStringLiteral("describe"), items);
    } else {
        table.print(out());
    }
    return Success;
}
}

Command Tool::describeCommand()
{
    return {"describe", "Show an element as the information panel of a map does: its tags as categorized, translated rows",
            [](QCommandLineParser &parser) {
                parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("OSM file to read (.o5m, .osm.pbf, ...)"));
                // The same form that elementRef() prints, so an element listed by another command
                // can be passed on here.
                parser.addPositionalArgument(QStringLiteral("TYPE/ID"), QStringLiteral("The element: node/ID, way/ID or relation/ID"));
                addInputFormatOption(parser);
                addLanguageOption(parser);
                addJsonOption(parser);
            },
            runDescribe};
}
