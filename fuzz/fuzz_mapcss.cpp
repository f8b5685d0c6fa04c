// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Feeds arbitrary bytes to the MapCSS parser as a style sheet file, evaluates what it parsed, and
// checks that the written-back form parses again to the same text.
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssstate.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

using namespace Vantrel;

namespace {
// Drops every Qt message, so that complaints about malformed sheets don't bury the fuzzer's
// output.
void silence(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Built once, on the first input, and kept for the whole process. The two sheet files are
// overwritten for each input, while the elements are reused.
struct Environment {
    Environment()
    {
        qInstallMessageHandler(silence);
        // imports resolve relative to the sheet: give them a directory of their own
        sheet = dir.filePath(QStringLiteral("fuzz.mapcss"));
        rewritten = dir.filePath(QStringLiteral("rewritten.mapcss"));
        // Gives an import something to find: a sheet with a class setter and a layer selector.
        QFile other(dir.filePath(QStringLiteral("other.mapcss")));
        if (other.open(QFile::WriteOnly)) {
            other.write("node[a] { set .x; } way.x::l { width: 1m; }");
        }

        OSM::Node n;
        n.id = 1;
        n.tags = {{dataSet.makeTagKey("amenity"), "cafe"}, {dataSet.makeTagKey("level"), "-1"}, {dataSet.makeTagKey("opening_hours"), "Mo"}};
        // The list above is in writing order, but a data set orders tags by key, so they are
        // sorted before the node is handed over.
        std::sort(n.tags.begin(), n.tags.end());
        dataSet.addNode(std::move(n));
        // Nodes 11, 12 and 13, the corners of the way below.
        for (OSM::Id i = 1; i <= 3; ++i) {
            OSM::Node m;
            m.id = 10 + i;
            dataSet.addNode(std::move(m));
        }
        OSM::Way w;
        w.id = 2;
        // The first node comes again at the end, which closes the ring.
        w.nodes = {11, 12, 13, 11};
        w.tags = {{dataSet.makeTagKey("building"), "yes"}, {dataSet.makeTagKey("name"), "X"}, {dataSet.makeTagKey("area"), "yes"}};
        std::sort(w.tags.begin(), w.tags.end());
        dataSet.addWay(std::move(w));
        OSM::Relation r;
        r.id = 3;
        r.tags = {{dataSet.makeTagKey("type"), "multipolygon"}};
        dataSet.addRelation(std::move(r));
    }

    QTemporaryDir dir;
    QString sheet;
    QString rewritten;
    OSM::DataSet dataSet;
};

// Truncates first, so that a short input doesn't keep the tail of a longer one before it. A
// partial write counts as failure, and the caller then skips the input.
bool writeFile(const QString &fileName, const char *data, size_t size)
{
    QFile f(fileName);
    return f.open(QFile::WriteOnly | QFile::Truncate) && f.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
}

QByteArray written(const MapCSSStyle &style)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    style.write(&buffer);
    return text;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Environment env;
    if (!writeFile(env.sheet, reinterpret_cast<const char *>(data), size)) {
        return 0;
    }

    MapCSSParser parser;
    auto style = parser.parse(env.sheet);
    if (parser.hasError()) {
        // A failed parse must leave both an empty style and a message; a half-filled style or a
        // silent error is a finding.
        if (!style.isEmpty() || parser.errorMessage().isEmpty()) {
            std::abort();
        }
        return 0;
    }

    // Has to precede evaluation, with the data set that the elements below come from.
    style.compile(env.dataSet);
    MapCSSResult result;
    // Node 1 has the lowest id and was added first, so index 0 is the tagged node and not a corner
    // of the way.
    for (const auto element : {OSM::Element(&env.dataSet.nodes[0]), OSM::Element(&env.dataSet.ways[0]), OSM::Element(&env.dataSet.relations[0])}) {
        // Once with no state bit set, once with the two lowest.
        for (const int flags : {0, 3}) {
            MapCSSState state;
            state.element = element;
            state.zoomLevel = 19.5;
            state.state = flags;
            // One result object serves all evaluations, so each starts from what the previous one
            // left.
            style.evaluate(std::move(state), result);
        }
    }
    MapCSSState canvasState;
    canvasState.floorLevel = -10;
    style.evaluateCanvas(canvasState, result);

    const auto text = written(style);
    if (!writeFile(env.rewritten, text.constData(), static_cast<size_t>(text.size()))) {
        return 0;
    }
    MapCSSParser reparser;
    const auto again = reparser.parse(env.rewritten);
    // an empty style writes nothing, which does not parse
    if (style.isEmpty()) {
        return 0;
    }
    // Compares text with text: the input itself may be formatted differently, but writing must be
    // stable after one pass.
    if (reparser.hasError() || written(again) != text) {
        std::fprintf(stderr, "round trip differs:\n%s\n---\n%s\n%s\n", text.constData(), written(again).constData(),
                     qPrintable(reparser.errorMessage()));
        std::abort();
    }
    return 0;
}
