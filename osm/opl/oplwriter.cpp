// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "oplwriter.h"
#include "oplformat.h"

#include <osm/datatypes.h>
#include <osm/elementwriter_p.h>
#include <osm/tagorder_p.h>
#include <osm/textoutput_p.h>

#include <QDebug>
#include <QIODevice>

#include <algorithm>
#include <cstring>

using namespace OSM;

namespace {
// Prints nodes, ways and relations as OPL text, one line per element. There are two ways in:
// writeToIODevice() prints a whole data set, and elementWriter() returns a writer for single
// elements. Both end up in OplFormat::write(), which picks the writeElement() overload for the
// element type. That overload starts the line with appendHead() and adds its own fields. Tag keys,
// tag values and member roles pass through appendEscaped(), which escapes the characters that
// Opl::isPlain() rejects.
constexpr char HexDigits[] = "0123456789abcdef";

// The digits are filled in from the right, between two escape characters. 0x20 gives the two
// digits "20", 0x1f600 the five digits "1f600". Six digits and both escape characters take up the
// buffer of 8 exactly, and no null terminator is added.
void appendEscape(TextOutput &out, uint32_t c)
{
    // osmium's spelling: two digits up to 0xff, else at least four
    const int digits = c <= 0xff ? 2 : c > 0xfffff ? 6 : c > 0xffff ? 5 : 4;
    char text[8];
    text[0] = Opl::EscapeChar;
    for (int i = 0; i < digits; ++i) {
        text[digits - i] = HexDigits[(c >> (4 * i)) & 0xf];
    }
    text[digits + 1] = Opl::EscapeChar;
    out.append(std::string_view(text, std::size_t(digits) + 2));
}

void appendEscaped(TextOutput &out, const char *data, std::size_t size)
{
    const auto *it = reinterpret_cast<const unsigned char *>(data);
    const auto *end = it + size;
    while (it != end) {
        // nearly all text is plain ASCII, which goes out a run at a time
        const auto *run = it;
        while (it != end && *it < 0x80 && Opl::isPlain(*it)) {
            ++it;
        }
        if (it != run) {
            out.append(std::string_view(reinterpret_cast<const char *>(run), std::size_t(it - run)));
            // Text that ends in a plain run leaves nothing for decodeUtf8() to look at.
            if (it == end) {
                break;
            }
        }
        uint32_t c = 0;
        const int length = decodeUtf8(it, end, c);
        if (length == 0) {
            // An undecodable byte is escaped by its own value and decoding resumes one byte later,
            // so the loop advances on broken text too.
            appendEscape(out, *it++);
            continue;
        }
        if (Opl::isPlain(c)) {
            out.append(std::string_view(reinterpret_cast<const char *>(it), std::size_t(length)));
        } else {
            appendEscape(out, c);
        }
        it += length;
    }
}

// A null text is written as nothing, like an empty one.
void appendEscaped(TextOutput &out, const char *text)
{
    appendEscaped(out, text, text ? std::strlen(text) : 0);
}

// The " T" is written even without tags. The value goes out with its stored size rather than up to
// a null byte, unlike the key name.
void appendTags(TextOutput &out, const std::vector<Tag> &tags)
{
    thread_local std::vector<const Tag *> buffer;
    const auto &sorted = tagsByName(tags, buffer);
    out.append(" T");
    for (auto it = sorted.begin(); it != sorted.end(); ++it) {
        if (it != sorted.begin()) {
            out.append(',');
        }
        appendEscaped(out, (*it)->key.name());
        out.append('=');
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

/** Type letter, id and tags, which every line starts with. */
void appendHead(TextOutput &out, char type, Id id, const std::vector<Tag> &tags)
{
    out.append(type);
    out.appendNumber(id);
    appendTags(out, tags);
}

void writeElement(TextOutput &out, const Node &node)
{
    appendHead(out, 'n', node.id, node.tags);
    out.append(" x");
    // A node without a valid coordinate keeps the bare "x" and "y" fields. The stored values are
    // shifted by an offset, so they are widened to 64 bits before it is subtracted and the result
    // may be negative.
    if (node.coordinate.isValid()) {
        out.appendDegrees(static_cast<int64_t>(node.coordinate.longitude) - Coordinate::LongitudeOffset);
    }
    out.append(" y");
    if (node.coordinate.isValid()) {
        out.appendDegrees(static_cast<int64_t>(node.coordinate.latitude) - Coordinate::LatitudeOffset);
    }
    out.append('\n');
}

void writeElement(TextOutput &out, const Way &way)
{
    appendHead(out, 'w', way.id, way.tags);
    out.append(" N");
    for (auto it = way.nodes.begin(); it != way.nodes.end(); ++it) {
        out.append(it == way.nodes.begin() ? std::string_view("n") : std::string_view(",n"));
        out.appendNumber(*it);
    }
    out.append('\n');
}

void writeElement(TextOutput &out, const Relation &relation)
{
    appendHead(out, 'r', relation.id, relation.tags);
    out.append(" M");
    // A flag rather than a comparison with begin(), because members may be skipped: if the first
    // one has no type, the second must still go out without a comma before it.
    bool first = true;
    for (const auto &member : relation.members) {
        const char type = memberTypeChar(member.type());
        if (!type) {
            // OPL has no spelling for a member of unknown type
            qWarning() << "Skipping member without type of relation" << relation.id << "member" << member.id;
            continue;
        }
        if (!first) {
            out.append(',');
        }
        first = false;
        out.append(type);
        out.appendNumber(member.id);
        out.append('@');
        appendEscaped(out, member.role().name());
    }
    out.append('\n');
}

/** What the element writer needs to know of OPL. */
struct OplFormat {
    using Output = TextOutput;
    static constexpr bool Ordered = false;
    static constexpr std::string_view Head{};
    static constexpr std::string_view Open{};
    static constexpr std::string_view Close{};
    static constexpr std::string_view EmptyClose{};
    static constexpr const char *Name = "OPL";
    static constexpr const char *Unwritable = "";
    // Reports success for each element; a relation with untyped members is still written, just
    // without those members.
    template <typename Elem>
    static bool write(TextOutput &out, const Elem &elem)
    {
        writeElement(out, elem);
        return true;
    }
};

template <typename Elem>
void writeAll(TextOutput &out, const std::vector<Elem> &elements)
{
    writeInPieces(out, elements, OplFormat::write<Elem>);
}
}

OplWriter::OplWriter() = default;
OplWriter::~OplWriter() = default;

std::unique_ptr<ElementWriter> OplWriter::elementWriter(QIODevice *io)
{
    return std::make_unique<BatchElementWriter<OplFormat>>(io);
}

// The order of the three calls is the order of the output. Failure is looked at once, after
// flush() has pushed out what is still buffered.
void OplWriter::writeToIODevice(const DataSet &dataSet, QIODevice *io)
{
    TextOutput out(io);
    writeAll(out, dataSet.nodes);
    writeAll(out, dataSet.ways);
    writeAll(out, dataSet.relations);
    if (!out.flush()) {
        setError(QStringLiteral("Failed to write OPL data: %1").arg(out.errorString()));
    }
}
