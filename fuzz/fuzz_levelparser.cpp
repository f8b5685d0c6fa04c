// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/loader/level.h>

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // warnings about absurd ranges would drown the fuzzer's own output
    QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    OSM::Node node;
    node.id = 1;
    int count = 0;
    Vantrel::LevelParser::parse(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), OSM::Element(&node),
                                [&count](int level, OSM::Element) {
                                    // every level must be one the parser can produce from a finite, clamped value
                                    if (level > 10'000'000 || level < -10'000'000) {
                                        __builtin_trap();
                                    }
                                    ++count;
                                });
    return 0;
}
