// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "osmxmlwriter.h"
#include "osmxml.h"

#include <osm/datatypes.h>

#include <QXmlStreamWriter>

#include <cstdlib>

using namespace OSM;
using namespace OSM::OsmXml;

namespace {
/** Fixed-point degrees as the shortest exact decimal text. */
QString degrees(int64_t value)
{
    const auto magnitude = std::llabs(value);
    auto text = QString::number(magnitude / FixedPointScale);
    if (const auto fraction = magnitude % FixedPointScale; fraction != 0) {
        auto digits = QString::number(fraction).rightJustified(FixedPointDigits, u'0');
        while (digits.endsWith(u'0')) {
            digits.chop(1);
        }
        text += u'.' + digits;
    }
    return value < 0 ? u'-' + text : text;
}

void writeTags(QXmlStreamWriter &xml, const std::vector<Tag> &tags)
{
    for (const auto &tag : tags) {
        xml.writeEmptyElement(TagElement);
        xml.writeAttribute(QLatin1String("k"), QString::fromUtf8(tag.key.name()));
        xml.writeAttribute(QLatin1String("v"), QString::fromUtf8(tag.value));
    }
}

QLatin1StringView memberType(Type type)
{
    switch (type) {
    case Type::Node:
        return NodeElement;
    case Type::Way:
        return WayElement;
    case Type::Relation:
        return RelationElement;
    case Type::Null:
        break;
    }
    return {};
}
}

void OsmXmlWriter::writeToIODevice(const DataSet &dataSet, QIODevice *io)
{
    if (!io || !io->isWritable()) {
        setError(QStringLiteral("OSM XML writer needs a device open for writing"));
        return;
    }
    QXmlStreamWriter xml(io);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(OsmElement);
    xml.writeAttribute(QLatin1String("version"), QLatin1String("0.6"));
    xml.writeAttribute(QLatin1String("generator"), QLatin1String("gralic"));

    for (const auto &node : dataSet.nodes) {
        if (xml.hasError()) {
            break;
        }
        const bool empty = node.tags.empty();
        empty ? xml.writeEmptyElement(NodeElement) : xml.writeStartElement(NodeElement);
        xml.writeAttribute(QLatin1String("id"), QString::number(node.id));
        // a node without position is written as such and read back as absent
        if (node.coordinate.isValid()) {
            xml.writeAttribute(QLatin1String("lat"), degrees(int64_t(node.coordinate.latitude) - Coordinate::LatitudeOffset));
            xml.writeAttribute(QLatin1String("lon"), degrees(int64_t(node.coordinate.longitude) - Coordinate::LongitudeOffset));
        }
        if (!empty) {
            writeTags(xml, node.tags);
            xml.writeEndElement();
        }
    }
    for (const auto &way : dataSet.ways) {
        if (xml.hasError()) {
            break;
        }
        xml.writeStartElement(WayElement);
        xml.writeAttribute(QLatin1String("id"), QString::number(way.id));
        for (const auto id : way.nodes) {
            xml.writeEmptyElement(NodeRefElement);
            xml.writeAttribute(QLatin1String("ref"), QString::number(id));
        }
        writeTags(xml, way.tags);
        xml.writeEndElement();
    }
    for (const auto &relation : dataSet.relations) {
        if (xml.hasError()) {
            break;
        }
        xml.writeStartElement(RelationElement);
        xml.writeAttribute(QLatin1String("id"), QString::number(relation.id));
        for (const auto &member : relation.members) {
            const auto type = memberType(member.type());
            if (type.isEmpty()) {
                continue;
            }
            xml.writeEmptyElement(MemberElement);
            xml.writeAttribute(QLatin1String("type"), type);
            xml.writeAttribute(QLatin1String("ref"), QString::number(member.id));
            xml.writeAttribute(QLatin1String("role"), member.role().isNull() ? QString() : QString::fromUtf8(member.role().name()));
        }
        writeTags(xml, relation.tags);
        xml.writeEndElement();
    }

    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        setError(QStringLiteral("Failed to write OSM XML data: %1").arg(io->errorString()));
    }
}
