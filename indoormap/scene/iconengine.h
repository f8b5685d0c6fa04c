// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <QColor>
#include <QIconEngine>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <vector>

class QIODevice;

namespace Vantrel {

/** Draws a monochrome SVG map icon in a given colour, and renders it anew when painted
 *  clearly larger than its current rendering.
 */
class VANTREL_EXPORT IconEngine : public QIconEngine
{
public:
    /** Renders @p svg at @p size (-1 x -1: natural size) in @p color; @p name is reopened for re-rendering. */
    IconEngine(QIODevice *svg, const QString &name, QSizeF size, const QColor &color);
    ~IconEngine() override;

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QIconEngine *clone() const override;
    QList<QSize> availableSizes(QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off) override;

    /** Resource path of the icon @p name. */
    [[nodiscard]] static QString iconPath(const QString &name);

private:
    IconEngine() = default;
    void render(QIODevice *svg, QSizeF size);

    QString m_name;
    QSizeF m_size = QSizeF(-1.0, -1.0);
    QColor m_color;
    QImage m_image;
    std::vector<QImage> m_sized; ///< m_image at the sizes it was last painted at
    QSize m_naturalSize = QSize(-1, -1);
};

}
