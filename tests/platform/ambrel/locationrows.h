// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <ambrel/locationmodel.h>

#include <QAbstractItemModel>
#include <QStringList>

/** The locations of a model's rows, and their identifiers, in row order. */
inline QList<Ambrel::Location> rows(const QAbstractItemModel &model)
{
    QList<Ambrel::Location> result;
    for (int i = 0; i < model.rowCount(); ++i) {
        result.push_back(model.data(model.index(i, 0), Ambrel::AbstractLocationModel::LocationRole).value<Ambrel::Location>());
    }
    return result;
}

inline QStringList identifiers(const QAbstractItemModel &model)
{
    QStringList result;
    for (const auto &loc : rows(model)) {
        result.push_back(loc.identifier());
    }
    return result;
}
