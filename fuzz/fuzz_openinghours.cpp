// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Feeds arbitrary bytes to the opening hours parser and walks the intervals of whatever parses,
// checking that they follow each other without gaps and always move forward.
// Run: fuzz_openinghours -dict=fuzz_openinghours.dict fuzz_openinghours_corpus
#include <chronel/openinghours.h>

#include <cstdlib>

using namespace Chronel;

namespace {
void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto expression = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    OpeningHours oh(expression);
    oh.setLocation(47.378f, 8.540f);
    oh.setRegion(u"CH");
    static const QTimeZone tz("Europe/Zurich");
    oh.setTimeZone(tz);
    if (oh.error() != OpeningHours::NoError) {
        check(!oh.interval(QDateTime::currentDateTime()).isValid());
        return 0;
    }
    // Just before the spring clock change, so that walks cross it.
    static const QDateTime start(QDate(2026, 3, 28), QTime(12, 0), tz);
    auto iv = oh.interval(start);
    check(iv.isValid() && iv.contains(start));
    for (int i = 0; i < 20; ++i) {
        const auto next = oh.nextInterval(iv);
        if (!iv.end().isValid()) {
            check(!next.isValid() && iv.hasOpenEnd());
            break;
        }
        check(next.isValid() && next.begin() == iv.end());
        check(!next.end().isValid() || next.end() > next.begin());
        iv = next;
    }
    return 0;
}
