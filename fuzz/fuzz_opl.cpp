// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Feeds arbitrary bytes to the OPL reader and checks that whatever it read survives a
// write/read round trip: same elements, same references, and the same texts wherever
// they were valid UTF-8 (other bytes are written as escaped code points by design), and
// that UTF-8 input gives UTF-8 texts.
#include <osm/datatypes.h>
#include <osm/opl/oplreader.h>
#include <osm/opl/oplwriter.h>

#include <QBuffer>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace OSM;

namespace {
void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

bool isUtf8(const char *data, qsizetype size)
{
    const QByteArray bytes(data, size);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// escapes in UTF-8 input must decode to UTF-8 texts
bool g_utf8Input = false;

void compareText(const char *a, qsizetype aSize, const char *b, qsizetype bSize)
{
    const auto utf8 = isUtf8(a, aSize);
    check(utf8 || !g_utf8Input);
    if (utf8) {
        check(aSize == bSize && std::memcmp(a, b, static_cast<std::size_t>(aSize)) == 0);
    }
}

void compareName(const char *a, const char *b)
{
    compareText(a, static_cast<qsizetype>(std::strlen(a)), b, static_cast<qsizetype>(std::strlen(b)));
}

void compareTags(const std::vector<Tag> &a, const std::vector<Tag> &b)
{
    // a data set orders tags by key handle, which depends on the order keys were first seen
    check(a.size() == b.size());
    // keys that are not UTF-8 come back as other names, which may sort elsewhere
    if (!std::all_of(a.begin(), a.end(), [](const Tag &tag) {
            return isUtf8(tag.key.name(), static_cast<qsizetype>(std::strlen(tag.key.name())));
        })) {
        return;
    }
    const auto byName = [](const std::vector<Tag> &tags) {
        std::vector<const Tag *> sorted;
        for (const auto &tag : tags) {
            sorted.push_back(&tag);
        }
        std::stable_sort(sorted.begin(), sorted.end(), [](const Tag *lhs, const Tag *rhs) {
            return std::strcmp(lhs->key.name(), rhs->key.name()) < 0;
        });
        return sorted;
    };
    const auto sa = byName(a);
    const auto sb = byName(b);
    for (std::size_t i = 0; i < sa.size(); ++i) {
        compareName(sa[i]->key.name(), sb[i]->key.name());
        compareText(sa[i]->value.constData(), sa[i]->value.size(), sb[i]->value.constData(), sb[i]->value.size());
    }
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // error messages of damaged input would drown the fuzzer's own output
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    g_utf8Input = isUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    DataSet dataSet;
    OplReader reader(&dataSet);
    reader.read(data, size);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OplWriter().write(dataSet, &buffer);
    buffer.close();
    DataSet again;
    OplReader rereader(&again);
    rereader.read(reinterpret_cast<const uint8_t *>(buffer.data().constData()), static_cast<std::size_t>(buffer.data().size()));
    check(!rereader.hasError());

    check(again.nodes.size() == dataSet.nodes.size() && again.ways.size() == dataSet.ways.size()
          && again.relations.size() == dataSet.relations.size());
    for (std::size_t i = 0; i < dataSet.nodes.size(); ++i) {
        check(again.nodes[i].id == dataSet.nodes[i].id && again.nodes[i].coordinate == dataSet.nodes[i].coordinate);
        compareTags(dataSet.nodes[i].tags, again.nodes[i].tags);
    }
    for (std::size_t i = 0; i < dataSet.ways.size(); ++i) {
        check(again.ways[i].id == dataSet.ways[i].id && again.ways[i].nodes == dataSet.ways[i].nodes);
        compareTags(dataSet.ways[i].tags, again.ways[i].tags);
    }
    for (std::size_t i = 0; i < dataSet.relations.size(); ++i) {
        const auto &a = dataSet.relations[i].members;
        const auto &b = again.relations[i].members;
        check(again.relations[i].id == dataSet.relations[i].id && a.size() == b.size());
        for (std::size_t j = 0; j < a.size(); ++j) {
            check(a[j].id == b[j].id && a[j].type() == b[j].type());
            compareName(a[j].role().name(), b[j].role().name());
        }
        compareTags(dataSet.relations[i].tags, again.relations[i].tags);
    }
    return 0;
}
