// Loads each file named on the command line and prints what it found. Fails when a file gives no
// map data or the files disagree, as they hold the same map in different formats.
#include <indoormap/loader/maploader.h>

#include <QCoreApplication>

#include <cstdio>
#include <optional>
#include <tuple>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto args = QCoreApplication::arguments();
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
