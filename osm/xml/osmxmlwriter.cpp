// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "osmxmlwriter.h"
#include "osmxml.h"

#include <osm/datatypes.h>
#include <osm/elementwriter_p.h>
#include <osm/tagorder_p.h>
#include <osm/textoutput_p.h>

#include <QString>

using namespace OSM;
using namespace OSM::OsmXml;

namespace {
// Writes a data set as OSM XML: the head, then nodes, ways and relations, then the closing tag.
// One writeElement overload for each element type builds the text through XmlOutput, which escapes
// attribute values and sets a flag, not reset afterwards, once a character cannot be expressed.
// XmlFormat::write reports that flag for the element just written, and writeToIODevice turns it
// into an error. elementWriter passes the same XmlFormat to BatchElementWriter, so both ways of
// writing share the element layout.
std::string_view view(QLatin1StringView s)
{
    return std::string_view(s.data(), static_cast<std::size_t>(s.size()));
}

/** Writes attribute values with the escapes of XML 1.0, and remembers text that XML 1.0 cannot hold. */
class XmlOutput : public TextOutput
{
public:
    using TextOutput::TextOutput;

    /** Appends the @p size bytes at @p data escaped; invalid UTF-8 is written as U+FFFD, as QString reads it. Control
     *  characters other than tab, line feed and carriage return, and U+FFFE and U+FFFF, are left
     *  out and make unrepresentable() true. */
    void appendEscaped(const char *data, std::size_t size)
    {
        const auto *it = reinterpret_cast<const unsigned char *>(data);
        const auto *end = it + size;
        while (it != end) {
            const auto *run = it;
            // Collects the longest run of bytes that need no escape, so that ordinary text goes
            // out in one append and not byte by byte.
            while (it != end && isPlainAscii(*it)) {
                ++it;
            }
            if (it != run) {
                append(std::string_view(reinterpret_cast<const char *>(run), std::size_t(it - run)));
                if (it == end) {
                    break;
                }
            }
            if (*it < 0x80) {
                appendSpecial(*it++);
                continue;
            }
            uint32_t c = 0;
            if (const int length = decodeUtf8(it, end, c); length > 0) {
                if (c == 0xfffe || c == 0xffff) {
                    m_unrepresentable = true;
                } else {
                    append(std::string_view(reinterpret_cast<const char *>(it), std::size_t(length)));
                }
                // Moves on even when the character was left out, or the loop would not end.
                it += length;
                continue;
            }
            // QString has its own rules on how much of a broken sequence one U+FFFD replaces;
            // what it makes of the rest is valid UTF-8
            const auto valid = QString::fromUtf8(reinterpret_cast<const char *>(it), static_cast<qsizetype>(end - it)).toUtf8();
            appendEscaped(valid.constData(), static_cast<std::size_t>(valid.size()));
            return;
        }
    }
    // The name is written as it is and so must not need escapes. A null data pointer may be passed
    // with size 0, as no byte is read then.
    void appendAttribute(std::string_view name, const char *data, std::size_t size)
    {
        append(' ');
        append(name);
        append("=\"");
        appendEscaped(data, size);
        append('"');
    }
    // Digits and a minus sign need no escape, so the value bypasses appendEscaped.
    void appendNumberAttribute(std::string_view name, int64_t value)
    {
        append(' ');
        append(name);
        append("=\"");
        appendNumber(value);
        append('"');
    }
    // Expects signed units of 1e-7 degrees, with the storage offset of Coordinate already removed.
    void appendDegreesAttribute(std::string_view name, int64_t value)
    {
        append(' ');
        append(name);
        append("=\"");
        appendDegrees(value);
        append('"');
    }
    [[nodiscard]] bool unrepresentable() const { return m_unrepresentable; }

private:
    // The apostrophe counts as plain because attribute values are enclosed in double quotes here.
    static constexpr bool isPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '<' && c != '>' && c != '&' && c != '"'; }

    void appendSpecial(unsigned char c)
    {
        switch (c) {
        case '<':
            append("&lt;");
            break;
        case '>':
            append("&gt;");
            break;
        case '&':
            append("&amp;");
            break;
        case '"':
            append("&quot;");
            break;
        // Tab, line feed and carriage return are written as character references, since an XML
        // parser turns the literal characters in an attribute value into spaces.
        case '\t':
            append("&#9;");
            break;
        case '\n':
            append("&#10;");
            break;
        case '\r':
            append("&#13;");
            break;
        default:
            m_unrepresentable = true;
            break;
        }
    }

    bool m_unrepresentable = false;
};

void writeTags(XmlOutput &out, const std::vector<Tag> &tags, std::string_view indent)
{
    // Kept per thread, so that its memory is reused from element to element. The pointers refer to
    // entries of tags, which must not change during the loop.
    thread_local std::vector<const Tag *> sorted;
    for (const auto *tag : tagsByName(tags, sorted)) {
        out.append(indent);
        out.append("<tag");
        const char *key = tag->key.name();
        // The name may be null, which strlen must not be given; the attribute is then written
        // empty.
        out.appendAttribute("k", key, key ? std::strlen(key) : 0);
        out.appendAttribute("v", tag->value.constData(), static_cast<std::size_t>(tag->value.size()));
        out.append("/>");
    }
}

// Gives the words that the reader compares member types with. Type::Null yields an empty view, by
// which the relation writer knows to skip the member.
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

constexpr std::string_view ChildIndent = "\n    ";
constexpr std::string_view ElementIndent = "\n  ";

/** Starts the element @p name with its id; closes it at once and returns false when it has no children. */
bool openElement(XmlOutput &out, QLatin1StringView name, Id id, bool hasChildren)
{
    out.append(ElementIndent);
    out.append('<');
    out.append(view(name));
    out.appendNumberAttribute("id", id);
    out.append(hasChildren ? std::string_view(">") : std::string_view("/>"));
    // On false the element is complete, as with a way that has neither nodes nor tags, and the
    // caller must not write children or call closeElement.
    return hasChildren;
}

void closeElement(XmlOutput &out, QLatin1StringView name)
{
    out.append("\n  </");
    out.append(view(name));
    out.append('>');
}

// Does not go through openElement, because the position has to stand between the id and the end of
// the start tag.
void writeElement(XmlOutput &out, const Node &node)
{
    out.append(ElementIndent);
    out.append('<');
    out.append(view(NodeElement));
    out.appendNumberAttribute("id", node.id);
    // a node without position is written as such and read back as absent
    if (node.coordinate.isValid()) {
        // Widened to a signed type before the offset is taken off, so that southern and western
        // positions come out negative: 10.5 degrees south gives -105000000.
        out.appendDegreesAttribute("lat", int64_t(node.coordinate.latitude) - Coordinate::LatitudeOffset);
        out.appendDegreesAttribute("lon", int64_t(node.coordinate.longitude) - Coordinate::LongitudeOffset);
    }
    if (node.tags.empty()) {
        out.append("/>");
        return;
    }
    out.append('>');
    writeTags(out, node.tags, ChildIndent);
    closeElement(out, NodeElement);
}

void writeElement(XmlOutput &out, const Way &way)
{
    // The last argument has to agree with what is written below: true without children would leave
    // an empty pair of tags, false with children would lose them.
    if (!openElement(out, WayElement, way.id, !way.nodes.empty() || !way.tags.empty())) {
        return;
    }
    for (const auto id : way.nodes) {
        out.append(ChildIndent);
        out.append("<nd");
        out.appendNumberAttribute("ref", id);
        out.append("/>");
    }
    writeTags(out, way.tags, ChildIndent);
    closeElement(out, WayElement);
}

void writeElement(XmlOutput &out, const Relation &relation)
{
    // Counts only the members that the loop below writes. A relation with nothing but Type::Null
    // members and no tags is thus closed at once.
    const bool hasMembers = std::any_of(relation.members.begin(), relation.members.end(), [](const Member &m) {
        return m.type() != Type::Null;
    });
    if (!openElement(out, RelationElement, relation.id, hasMembers || !relation.tags.empty())) {
        return;
    }
    for (const auto &member : relation.members) {
        const auto type = memberType(member.type());
        if (type.isEmpty()) {
            continue;
        }
        out.append(ChildIndent);
        out.append("<member type=\"");
        out.append(view(type));
        out.append('"');
        out.appendNumberAttribute("ref", member.id);
        // As with tag keys, a null name becomes an empty attribute, so role is present on each
        // member written.
        const char *role = member.role().name();
        out.appendAttribute("role", role, role ? std::strlen(role) : 0);
        out.append("/>");
    }
    writeTags(out, relation.tags, ChildIndent);
    closeElement(out, RelationElement);
}

/** What the element writer needs to know of OSM XML; the layout of QXmlStreamWriter's
 *  auto-formatting with an indent of two, which this file was written with before and which
 *  readers of our files may compare against. */
struct XmlFormat {
    using Output = XmlOutput;
    static constexpr bool Ordered = false;
    // Stops inside the start tag of the root; Open or EmptyClose completes it, depending on
    // whether elements follow.
    static constexpr std::string_view Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"gralic\"";
    static constexpr std::string_view Open = ">";
    static constexpr std::string_view Close = "\n</osm>\n";
    static constexpr std::string_view EmptyClose = "/>\n";
    static constexpr const char *Name = "OSM XML";
    static constexpr const char *Unwritable = "a control character, U+FFFE or U+FFFF cannot be written in XML 1.0";
    /** False once an element held what XML cannot; that element is the last one written. */
    template <typename Elem>
    static bool write(XmlOutput &out, const Elem &elem)
    {
        // The flag is tested after the element went to the output, so the element is already
        // there, without the characters that were left out.
        writeElement(out, elem);
        return !out.unrepresentable();
    }
};

// Instantiated for the element type of each list, which makes XmlFormat::write pick the matching
// writeElement overload.
template <typename Elem>
bool writeAll(XmlOutput &out, const std::vector<Elem> &elements)
{
    return writeInPieces(out, elements, XmlFormat::write<Elem>);
}
}

std::unique_ptr<ElementWriter> OsmXmlWriter::elementWriter(QIODevice *io)
{
    return std::make_unique<BatchElementWriter<XmlFormat>>(io);
}

void OsmXmlWriter::writeToIODevice(const DataSet &dataSet, QIODevice *io)
{
    // The null test has to come first, as isWritable is called on the device.
    if (!io || !io->isWritable()) {
        setError(QStringLiteral("OSM XML writer needs a device open for writing"));
        return;
    }
    XmlOutput out(io);
    out.append(XmlFormat::Head);
    const bool empty = dataSet.nodes.empty() && dataSet.ways.empty() && dataSet.relations.empty();
    // A data set without elements becomes a self-closed root, and Close must then not follow.
    out.append(empty ? XmlFormat::EmptyClose : XmlFormat::Open);
    // The first list that fails stops the chain, so the lists after it are not written.
    const bool representable = writeAll(out, dataSet.nodes) && writeAll(out, dataSet.ways) && writeAll(out, dataSet.relations);
    // After a failure the root stays open, so a reader finds the document truncated and does not
    // take it for complete.
    if (!empty && representable) {
        out.append(XmlFormat::Close);
    }
    // Flushed before the outcome is judged. A device error takes precedence over unrepresentable
    // text, so only one of the two is reported.
    if (!out.flush()) {
        setError(QStringLiteral("Failed to write %1 data: %2").arg(QLatin1String(XmlFormat::Name), out.errorString()));
    } else if (!representable) {
        setError(QStringLiteral("Failed to write %1 data: %2").arg(QLatin1String(XmlFormat::Name), QLatin1String(XmlFormat::Unwritable)));
    }
}
