// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "oplwriter.h"
#include "oplformat.h"

#include <osm/datatypes.h>

#include <QDebug>
#include <QIODevice>

#include <algorithm>
#include <cstring>

using namespace OSM;

namespace {
constexpr qsizetype FlushSize = 1 << 16;
constexpr char HexDigits[] = "0123456789abcdef";

/** Length of the valid UTF-8 sequence at @p it with its code point in @p c, or 0. */
int decodeUtf8(const unsigned char *it, const unsigned char *end, uint32_t &c)
{
    const unsigned char b = *it;
    int length = 0;
    uint32_t min = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xe0) == 0xc0) {
        length = 2;
        min = 0x80;
        c = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
        length = 3;
        min = 0x800;
        c = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
        length = 4;
        min = 0x10000;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (end - it < length) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((it[i] & 0xc0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (it[i] & 0x3f);
    }
    if (c < min || c > Opl::MaxCodePoint || (c >= 0xd800 && c <= 0xdfff)) {
        return 0;
    }
    return length;
}

void appendEscape(QByteArray &out, uint32_t c)
{
    out += Opl::EscapeChar;
    // osmium's spelling: two digits up to 0xff, else at least four
    const int digits = c <= 0xff ? 2 : c > 0xfffff ? 6 : c > 0xffff ? 5 : 4;
    for (int i = digits - 1; i >= 0; --i) {
        out += HexDigits[(c >> (4 * i)) & 0xf];
    }
    out += Opl::EscapeChar;
}

void appendEscaped(QByteArray &out, const char *data, std::size_t size)
{
    const auto *it = reinterpret_cast<const unsigned char *>(data);
    const auto *end = it + size;
    while (it != end) {
        uint32_t c = 0;
        const int length = decodeUtf8(it, end, c);
        if (length == 0) {
            appendEscape(out, *it++);
            continue;
        }
        if (Opl::isPlain(c)) {
            out.append(reinterpret_cast<const char *>(it), length);
        } else {
            appendEscape(out, c);
        }
        it += length;
    }
}

void appendEscaped(QByteArray &out, const char *text)
{
    appendEscaped(out, text, text ? std::strlen(text) : 0);
}

/** Degrees with up to 7 decimals, trailing zeros (and a bare decimal point) left out. */
void appendCoordinate(QByteArray &out, int64_t value)
{
    if (value < 0) {
        out += '-';
        value = -value;
    }
    out += QByteArray::number(value / Opl::CoordinateScale);
    auto fraction = value % Opl::CoordinateScale;
    if (fraction == 0) {
        return;
    }
    int decimals = Opl::CoordinateDecimals;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --decimals;
    }
    out += '.';
    const auto digits = QByteArray::number(fraction);
    out += QByteArray(decimals - digits.size(), '0');
    out += digits;
}

void appendTags(QByteArray &out, const std::vector<Tag> &tags, std::vector<const Tag *> &sorted)
{
    sorted.clear();
    for (const auto &tag : tags) {
        sorted.push_back(&tag);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Tag *lhs, const Tag *rhs) {
        return std::strcmp(lhs->key.name(), rhs->key.name()) < 0;
    });
    out += " T";
    for (auto it = sorted.begin(); it != sorted.end(); ++it) {
        if (it != sorted.begin()) {
            out += ',';
        }
        appendEscaped(out, (*it)->key.name());
        out += '=';
        appendEscaped(out, (*it)->value.constData(), static_cast<std::size_t>((*it)->value.size()));
    }
}

char memberTypeChar(Type type)
{
    switch (type) {
    case Type::Node:
        return 'n';
    case Type::Way:
        return 'w';
    case Type::Relation:
        return 'r';
    case Type::Null:
        break;
    }
    return 0;
}

class Output
{
public:
    explicit Output(QIODevice *io) : m_io(io) { m_buffer.reserve(FlushSize + 4096); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    QByteArray &buffer() { return m_buffer; }
    /** False once a write failed; nothing more is written then. */
    [[nodiscard]] bool endLine()
    {
        m_buffer += '\n';
        return m_buffer.size() < FlushSize || flush();
    }
    [[nodiscard]] bool flush()
    {
        if (m_error.isEmpty() && !m_buffer.isEmpty() && m_io->write(m_buffer) != m_buffer.size()) {
            m_error = QStringLiteral("Failed to write OPL data: %1").arg(m_io->errorString());
        }
        m_buffer.clear();
        return m_error.isEmpty();
    }
    [[nodiscard]] QString error() const { return m_error; }

private:
    QIODevice *m_io;
    QByteArray m_buffer;
    QString m_error;
};

/** Writes the elements as far as the device takes them. */
void writeElements(const DataSet &dataSet, Output &output)
{
    auto &out = output.buffer();
    std::vector<const Tag *> sortedTags;

    for (const auto &node : dataSet.nodes) {
        out += 'n';
        out += QByteArray::number(node.id);
        appendTags(out, node.tags, sortedTags);
        out += " x";
        if (node.coordinate.isValid()) {
            appendCoordinate(out, static_cast<int64_t>(node.coordinate.longitude) - Coordinate::LongitudeOffset);
        }
        out += " y";
        if (node.coordinate.isValid()) {
            appendCoordinate(out, static_cast<int64_t>(node.coordinate.latitude) - Coordinate::LatitudeOffset);
        }
        if (!output.endLine()) {
            return;
        }
    }

    for (const auto &way : dataSet.ways) {
        out += 'w';
        out += QByteArray::number(way.id);
        appendTags(out, way.tags, sortedTags);
        out += " N";
        for (auto it = way.nodes.begin(); it != way.nodes.end(); ++it) {
            if (it != way.nodes.begin()) {
                out += ',';
            }
            out += 'n';
            out += QByteArray::number(*it);
        }
        if (!output.endLine()) {
            return;
        }
    }

    for (const auto &relation : dataSet.relations) {
        out += 'r';
        out += QByteArray::number(relation.id);
        appendTags(out, relation.tags, sortedTags);
        out += " M";
        bool first = true;
        for (const auto &member : relation.members) {
            const char type = memberTypeChar(member.type());
            if (!type) {
                // OPL has no spelling for a member of unknown type
                qWarning() << "Skipping member without type of relation" << relation.id << "member" << member.id;
                continue;
            }
            if (!first) {
                out += ',';
            }
            first = false;
            out += type;
            out += QByteArray::number(member.id);
            out += '@';
            appendEscaped(out, member.role().name());
        }
        if (!output.endLine()) {
            return;
        }
    }
}
}

OplWriter::OplWriter() = default;
OplWriter::~OplWriter() = default;

void OplWriter::writeToIODevice(const DataSet &dataSet, QIODevice *io)
{
    Output output(io);
    writeElements(dataSet, output);
    if (!output.flush()) {
        setError(output.error());
    }
}
