// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Feeds arbitrary bytes to the o5m reader, into a data set and into a merge buffer, and checks
// that whatever it read survives a write/read round trip unchanged.
#include <osm/datatypes.h>
#include <osm/o5mparser.h>
#include <osm/o5mwriter.h>

#include <QBuffer>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace OSM;

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &)
{
}

using TagList = std::vector<std::pair<std::string, QByteArray>>;
// Tag keys are handles whose order depends on the data set, so tags are compared as name and value
// pairs sorted by name.
TagList tagList(const std::vector<Tag> &tags)
{
    TagList l;
    for (const auto &t : tags) {
        l.emplace_back(t.key.name(), t.value);
    }
    std::sort(l.begin(), l.end());
    return l;
}

// Aborts rather than asserts, so that a failure also stops the fuzzer in builds without
// assertions.
void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

// Compares position by position, so both sets must hold their elements in the same order. The
// sizes are checked first, which keeps the indexes into b in range.
void compare(const DataSet &a, const DataSet &b)
{
    check(a.nodes.size() == b.nodes.size() && a.ways.size() == b.ways.size() && a.relations.size() == b.relations.size());
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        check(a.nodes[i].id == b.nodes[i].id && a.nodes[i].coordinate == b.nodes[i].coordinate);
        check(tagList(a.nodes[i].tags) == tagList(b.nodes[i].tags));
    }
    for (std::size_t i = 0; i < a.ways.size(); ++i) {
        check(a.ways[i].id == b.ways[i].id && a.ways[i].nodes == b.ways[i].nodes);
        check(tagList(a.ways[i].tags) == tagList(b.ways[i].tags));
    }
    for (std::size_t i = 0; i < a.relations.size(); ++i) {
        const auto &ra = a.relations[i];
        const auto &rb = b.relations[i];
        check(ra.id == rb.id && ra.members.size() == rb.members.size());
        for (std::size_t j = 0; j < ra.members.size(); ++j) {
            check(ra.members[j].id == rb.members[j].id && ra.members[j].type() == rb.members[j].type());
            // The std::string on one side makes this compare the characters, not two pointers.
            check(std::string(ra.members[j].role().name()) == rb.members[j].role().name());
        }
        check(tagList(ra.tags) == tagList(rb.tags));
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A static initializer runs once, so the handler is installed on the first input only.
    static const bool init = [] {
        qInstallMessageHandler(silence);
        return true;
    }();
    (void)init;

    // long-lived parsers, as a tile loader keeps them; each read starts from a clean state
    static DataSet dataSet;
    // The parser keeps the address of the data set, which is why the set is emptied by assignment
    // and not replaced by a new object.
    static O5mParser parser(&dataSet);
    dataSet = DataSet();
    parser.read(data, size);

    static DataSet bufferKeys;
    // Same bytes again, now with a merge buffer as the destination for the elements.
    static O5mParser bufferParser(&bufferKeys);
    static DataSetMergeBuffer buffer;
    bufferKeys = DataSet();
    buffer.clear();
    bufferParser.setMergeBuffer(&buffer);
    bufferParser.read(data, size);
    // Only a lower bound: the buffer may hold more elements than the data set, but not fewer.
    check(buffer.nodes.size() >= dataSet.nodes.size() && buffer.ways.size() >= dataSet.ways.size()
          && buffer.relations.size() >= dataSet.relations.size());
    // Where the elements go must not change the verdict on the input.
    check(parser.isComplete() == bufferParser.isComplete() && parser.hasError() == bufferParser.hasError());

    QByteArray out;
    {
        QBuffer io(&out);
        io.open(QIODevice::WriteOnly);
        // Kept between inputs, so state left over from an earlier write would show up as a
        // difference.
        static O5mWriter writer;
        writer.write(dataSet, &io);
    }
    static DataSet reread;
    static O5mParser rereader(&reread);
    reread = DataSet();
    rereader.read(reinterpret_cast<const uint8_t *>(out.constData()), out.size());
    // what we write is always whole
    check(rereader.isComplete());
    // Damaged input counts too: whatever was read before the damage must come back.
    compare(dataSet, reread);
    return 0;
}
