// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Cost of one country and one subdivision lookup: random points in a box around central
// Europe (dense borders) and over the whole globe (mostly sea), plus the first lookup,
// which checks the built-in data.
//
// bench_localedata [POINTS]

#include <lingra/lingralocaledata.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Box {
    const char *name;
    float south, west, north, east;
};

void run(const Box &box, int count, QString (*lookup)(float, float), const char *what)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> lat(box.south, box.north);
    std::uniform_real_distribution<float> lon(box.west, box.east);
    std::vector<std::pair<float, float>> points(count);
    for (auto &p : points)
        p = {lat(random), lon(random)};
    std::vector<double> times;
    times.reserve(count);
    int found = 0;
    for (const auto &[la, lo] : points) {
        const auto start = Clock::now();
        const QString code = lookup(la, lo);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        found += !code.isEmpty();
    }
    std::sort(times.begin(), times.end());
    std::printf("%-12s %-12s median %6.2f µs  p99 %6.2f µs  max %7.2f µs  (%d of %d found)\n", what, box.name, times[times.size() / 2],
                times[times.size() * 99 / 100], times.back(), found, count);
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 100000;

    const auto start = Clock::now();
    LingraLocaleData::countryAt(47.3779f, 8.5403f);
    std::printf("first lookup %.2f ms\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    const Box boxes[] = {{"Europe", 43.0f, -5.0f, 55.0f, 20.0f}, {"globe", -90.0f, -180.0f, 90.0f, 180.0f}};
    for (const Box &box : boxes) {
        run(box, count, &LingraLocaleData::countryAt, "country");
        run(box, count, &LingraLocaleData::subdivisionAt, "subdivision");
    }
    return 0;
}
