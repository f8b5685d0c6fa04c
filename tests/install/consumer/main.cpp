// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Loads each file named on the command line and prints what it found. Fails when a file gives no
// map data or the files disagree, as they hold the same map in different formats.
#include <indoormap/loader/maploader.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <optional>
#include <tuple>

// An application's own category, of the plainest name; the library's messages must keep theirs.
Q_LOGGING_CATEGORY(Log, "consumer")

namespace {
QByteArray lastCategory;
void recordCategory(QtMsgType, const QMessageLogContext &context, const QString &)
{
    lastCategory = context.category;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto args = QCoreApplication::arguments();

    // a file of no known format: the library warns in its own category
    qInstallMessageHandler(recordCategory);
    Vantrel::MapLoader().loadFromFile(args[0]);
    qInstallMessageHandler(nullptr);
    if (lastCategory != "org.pellan.vantrel") {
        qCWarning(Log) << "library message in the category" << lastCategory;
        return 1;
    }
    std::optional<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> first;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const auto name = args[i].toLocal8Bit();
        Vantrel::MapLoader loader;
        loader.loadFromFile(args[i]);
        if (loader.hasError()) {
            std::fprintf(stderr, "%s: %s\n", name.constData(), loader.errorMessage().toLocal8Bit().constData());
            return 1;
        }
        auto data = loader.takeData();
        const auto &ds = data.dataSet();
        const auto counts = std::make_tuple(ds.nodes.size(), ds.ways.size(), ds.relations.size(), data.levelMap().size());
        std::printf("%s: %zu nodes, %zu ways, %zu relations, %zu levels\n", name.constData(), std::get<0>(counts), std::get<1>(counts),
                    std::get<2>(counts), std::get<3>(counts));
        if (data.isEmpty() || ds.nodes.empty()) {
            std::fprintf(stderr, "%s: no map data\n", name.constData());
            return 1;
        }
        if (first && *first != counts) {
            std::fprintf(stderr, "%s: differs from %s\n", name.constData(), args[1].toLocal8Bit().constData());
            return 1;
        }
        first = counts;
    }
    return 0;
}
