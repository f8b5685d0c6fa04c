// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QAbstractItemModel>
#include <QPointer>

namespace Vantrel {

// Holds the private data of overlay sources; the virtual destructor lets a base pointer delete the
// item model variant, whose role numbers are -1 until found.
class VANTREL_EXPORT AbstractOverlaySourcePrivate
{
public:
    virtual ~AbstractOverlaySourcePrivate();
};

class ModelOverlaySourcePrivate : public AbstractOverlaySourcePrivate
{
public:
    QPointer<QAbstractItemModel> m_model; ///< not owned
    int m_elementRole = -1;
    int m_levelRole = -1;
    int m_hiddenElementRole = -1;
};

}
