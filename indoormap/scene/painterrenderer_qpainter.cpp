// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The reference back end of PainterRenderer: labels drawn with the painter, item by item.

#include "painterrenderer_p.h"

#include "view.h"

#include <QIcon>
#include <QPainter>

#include <cmath>

using namespace Vantrel;

namespace {
// as the raster back end: larger halos come from broken style sheets
constexpr double MaxHaloImageSize = 4096.0;
}

// Works in the label's own coordinates: after the translate and rotate its anchor is the origin,
// and each part is painted over the one before, from casing to text.
void PainterRendererPrivate::paintLabel(LabelItem *item, SceneGraphItemPayload::RenderPhase phase)
{
    m_painter->save();
    m_painter->translate(m_view->mapSceneToScreen(item->pos));
    m_painter->rotate(item->angle);

    const auto box = item->boundingRect(m_view);
    const auto w = box.width();
    const auto h = box.height();
    const auto iconSize = item->iconOutputSize(m_view);
    // With an icon the box starts at the icon's top edge, which keeps the icon centred on the
    // anchor; without one the box itself is centred.
    const auto y0 = item->hasIcon() ? -iconSize.height() / 2.0 : -h / 2.0;
    const auto x0 = -w / 2.0;

    const auto shield = [this, x0, y0, w, h](double r, const QColor &color) {
        if (color.alpha() > 0) {
            m_painter->fillRect(QRectF(x0 - r, y0 - r, w + 2.0 * r, h + 2.0 * r), color);
        }
    };
    // Widest first, as each fill covers the middle of the last: with a casing of 1 and a frame of
    // 3 the box grows by 6, 5 and 2, which leaves opaque rims of 1 and 3.
    if (item->casingWidth > 0.0) {
        shield(item->casingWidth + item->frameWidth + 2.0, item->casingColor);
    }
    if (item->frameWidth > 0.0) {
        shield(item->frameWidth + 2.0, item->frameColor);
    }
    shield(2.0, item->shieldColor);

    if (phase == SceneGraphItemPayload::IconPhase && iconSize != QSizeF(0.0, 0.0)) {
        const QRectF iconRect(-iconSize.width() / 2.0, -iconSize.height() / 2.0, iconSize.width(), iconSize.height());
        const auto rect = iconRect.toRect();
        if (rect.width() <= MaxHaloImageSize && rect.height() <= MaxHaloImageSize) {
            m_painter->setOpacity(item->iconOpacity);
            item->icon.paint(m_painter, rect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
            // Left in place, the icon's opacity would also fade the text drawn next.
            m_painter->setOpacity(1.0);
        }
    }

    // The shield fills above run in either phase, so the text of a label with a shield has to
    // follow them at once to end up on top.
    if (item->hasText && (phase == SceneGraphItemPayload::LabelPhase || item->hasShield())) {
        double textWidth;
        const auto topLeft = textTopLeft(item, y0, textWidth);
        const auto r = item->haloRadius;
        if (r > 0.0 && item->haloColor.alpha() > 0) {
            const QSize size(qRound(textWidth + 2.0 * r), qRound(h + 2.0 * r));
            if (size.width() < MaxHaloImageSize && size.height() < MaxHaloImageSize) {
                m_painter->drawImage(QRectF(topLeft - QPointF(r, r), QSizeF(textWidth + 2.0 * r, h + 2.0 * r)), haloImage(item, size));
            }
        }
        m_painter->setPen(item->color);
        m_painter->setFont(item->font);
        m_painter->drawStaticText(topLeft, item->text);
    }
    m_painter->restore();
}
