// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Work spread over the cores the process may run on. Internal to gralic and its IO plug-ins.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include <sched.h>

namespace OSM::Parallel {

/** Cores this process may run on, at least one: a taskset or a container's share counts, not
 *  the machine's. */
inline std::size_t coreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

/** Calls @p work(i) for every i below @p count, on as many threads as there are cores, the
 *  caller's among them; returns when all calls are done. */
template <typename Work>
void forEach(std::size_t count, Work work)
{
    const auto threadCount = std::min(count, coreCount());
    if (threadCount <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (auto i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(threadCount - 1);
    for (std::size_t i = 1; i < threadCount; ++i) {
        threads.emplace_back(run);
    }
    run();
    for (auto &thread : threads) {
        thread.join();
    }
}

}
