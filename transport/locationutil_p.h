// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <ambrel/location.h>

#include <QAbstractItemModel>

namespace Vantrel {

/** The location of a top-level row of an Ambrel model; a default location if the row holds none. */
inline Ambrel::Location locationAt(const QAbstractItemModel *model, int row)
{
    auto v = model->data(model->index(row, 0), Qt::UserRole);
    if (v.metaType() != QMetaType::fromType<Ambrel::Location>()) {
        v.convert(QMetaType::fromType<Ambrel::Location>());
    }
    return v.value<Ambrel::Location>();
}

}
