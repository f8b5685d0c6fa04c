// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tagvaluenames.h"

#include <lingra/lingra.h>

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace Vantrel {

namespace {

// One row of a lookup table. Rows must be sorted by value in ascending byte order, because
// translated() searches them by bisection.
struct TagValueName {
    const char *value;
    const char *context; // null: no translation context
    const char *text;
};

#include "tagvalues_table.inc"

template <std::size_t N>
QString translated(const TagValueName (&table)[N], QByteArrayView value, UnknownValue mode)
{
    // Finds the first row that is not less than the value, which is the wanted row or merely the
    // place where it would be.
    const auto it = std::lower_bound(std::begin(table), std::end(table), value, [](const TagValueName &row, QByteArrayView v) {
        return QByteArrayView(row.value) < v;
    });
    if (it != std::end(table) && QByteArrayView(it->value) == value)
        return Lingra::Message("vantrel", it->context, it->text).toString();
    return mode == UnknownValue::Keep ? QString::fromUtf8(value) : QString();
}

}

QString translatedTypeName(QByteArrayView value, UnknownValue mode)
{
    return translated(typeNames, value, mode);
}

QString translatedCuisines(QByteArrayView value, UnknownValue mode)
{
    QStringList names;
    qsizetype start = 0;
    // The end position itself still counts as a start, so an empty last piece is handled too. For
    // "pizza;kebab" (11 bytes) the pieces start at 0 and 6, and start 12 ends the loop.
    while (start <= value.size()) {
        qsizetype end = value.indexOf(';', start);
        if (end < 0)
            end = value.size();
        const QString name = translated(cuisineNames, value.sliced(start, end - start), mode);
        // Compares translations, not tag values, so two values with the same name appear once.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
        start = end + 1;
    }
    return QLocale().createSeparatedList(names);
}

}
