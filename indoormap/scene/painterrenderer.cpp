// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "painterrenderer.h"
#include "painterrenderer_p.h"

#include "scenegraph.h"
#include "stackblur.h"
#include "view.h"

#include <indoormap/logging.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Vantrel;

namespace {
// A halo larger than this comes from a broken style sheet and is not worth its memory.
constexpr double MaxHaloImageSize = 4096.0;
// The edge fade band, in pixels.
constexpr double FadeBandWidth = 10.0;
// Finished halos and turned texts kept for the next frames; a few thousand labels' worth.
constexpr qsizetype MaxLabelImageBytes = 16 * 1024 * 1024;
// Line points closer than this to the simplified line are dropped, in device pixels.
constexpr double SimplifyTolerance = 0.25;

// Widths come from tag values ("width=-1", "width=nan", "width=1e30"): what cannot be
// drawn is skipped (false), what is wider than the whole view is drawn as wide as the view.
bool penWidth(double sceneWidth, const QRectF &viewport, double &width)
{
    if (!std::isfinite(sceneWidth) || sceneWidth < 0.0) {
        return false;
    }
    // Width plus height is never less than the diagonal, so a line this wide can still cover the
    // view: 300 by 200 scene units cap the width at 500. On false the output is not written, so
    // callers may read it only after true.
    width = std::min(sceneWidth, viewport.width() + viewport.height());
    return true;
}

// The order is the painting order within a layer. Casings come before strokes, which then cover
// their middle, and icons come before labels because prepareBatch() reads iconHidden, decided in
// the icon phase, when it places the texts.
constexpr SceneGraphItemPayload::RenderPhase Phases[] = {
    SceneGraphItemPayload::FillPhase, SceneGraphItemPayload::CasingPhase, SceneGraphItemPayload::StrokePhase,
    SceneGraphItemPayload::IconPhase, SceneGraphItemPayload::LabelPhase,
};
}

PainterRenderer::PainterRenderer()
    : d(std::make_unique<PainterRendererPrivate>())
{
}

PainterRenderer::~PainterRenderer() = default;

void PainterRenderer::setPainter(QPainter *painter)
{
    d->setPainter(painter);
}

PainterRenderer::Backend PainterRenderer::backend() const
{
    return d->m_backend;
}

void PainterRenderer::setBackend(Backend backend)
{
    d->m_backend = backend;
}

int PainterRenderer::threadCount() const
{
    return d->m_threadCount;
}

void PainterRenderer::setThreadCount(int count)
{
    d->setThreadCount(count);
}

void PainterRenderer::render(const SceneGraph &sg, View *view)
{
    d->render(sg, view);
}

bool PainterRendererPrivate::IconImageKey::operator==(const IconImageKey &other) const
{
    return icon == other.icon && size == other.size && pixels == other.pixels;
}

// A field left out here would let two labels that differ in it share one cached image. Upright
// texts are stored with angle 0 and a null origin, turned ones with their own, so both kinds can
// live in the same hash.
bool PainterRendererPrivate::LabelImageKey::operator==(const LabelImageKey &other) const
{
    return text == other.text && font == other.font && textWidth == other.textWidth && textFormat == other.textFormat && color == other.color
        && haloColor == other.haloColor && radius == other.radius && size == other.size && angle == other.angle && origin == other.origin
        && scale == other.scale;
}

namespace Vantrel {
// Hashes the same fields that operator== compares. A new field belongs in both: missing in the
// comparison it mixes up images, missing here it only makes more keys collide.
size_t qHash(const PainterRendererPrivate::LabelImageKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.text, key.font, key.textWidth, int(key.textFormat), quint64(key.color), quint64(key.haloColor), key.radius,
                      key.size.width(), key.size.height(), key.angle, key.origin.x(), key.origin.y(), key.scale);
}

size_t qHash(const PainterRendererPrivate::IconImageKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.icon, key.size.width(), key.size.height(), key.pixels.width(), key.pixels.height());
}
}

PainterRendererPrivate::PainterRendererPrivate()
{
    // for tools and applications that cannot reach the renderer of a map item
    const auto backend = qEnvironmentVariable("VANTREL_RENDERER");
    // An empty or unset variable and "raster" both keep the back end the member starts with; an
    // unknown name does so too, but is logged.
    if (backend == QLatin1String("qpainter")) {
        m_backend = PainterRenderer::Backend::QPainter;
    } else if (!backend.isEmpty() && backend != QLatin1String("raster")) {
        qCWarning(RenderLog) << "Unknown renderer back end, expected qpainter or raster:" << backend;
    }
    const auto threads = qEnvironmentVariable("VANTREL_RENDER_THREADS");
    if (!threads.isEmpty()) {
        bool ok = false;
        const auto count = threads.toInt(&ok);
        if (ok && count >= 0) {
            setThreadCount(count);
        } else {
            qCWarning(RenderLog) << "Invalid renderer thread count:" << threads;
        }
    }
}

void PainterRendererPrivate::setThreadCount(int count)
{
    // Negative counts become 0. A count of 4 asks the draw list for 3 workers, 1 for none, and 0
    // is passed on as -1, so that 0 and 1 stay distinct for it.
    m_threadCount = std::max(0, count);
    // the draw list counts the threads beside the caller's
    m_drawList.setWorkerCount(m_threadCount - 1);
}

void PainterRendererPrivate::setPainter(QPainter *painter)
{
    // The painter is borrowed and stays set after a frame, so it has to outlive the last render()
    // call or be replaced first. With a null painter render() returns at once.
    m_painter = painter;
}

void PainterRendererPrivate::render(const SceneGraph &sg, View *view)
{
    if (!m_painter || !view) {
        return;
    }
    QElapsedTimer frameTimer;
    frameTimer.start();

    // The helpers below read the view from this member, which is valid only until the end of the
    // frame, where it is set back to null.
    m_view = view;
    beginRender();
    renderBackground(sg.backgroundColor());

    const QRectF screenRect(0.0, 0.0, m_view->screenWidth(), m_view->screenHeight());
    const auto viewport = m_view->viewport();
    // A layer goes through its five phases before the next one starts, so a fill of a later layer
    // covers even the labels of an earlier one.
    for (const auto &layerOffsets : sg.layerOffsets()) {
        const auto begin = sg.itemsBegin(layerOffsets);
        const auto end = sg.itemsEnd(layerOffsets);

        m_renderBatch.clear();
        m_renderBatch.reserve(static_cast<std::size_t>(std::distance(begin, end)));
        m_batchInfo.clear();
        for (auto it = begin; it != end; ++it) {
            const auto payload = it->payload.get();
            if (!payload) {
                continue;
            }
            if (payload->inSceneSpace()) {
                if (payload->boundingRect(m_view).intersects(viewport)) {
                    addToBatch(payload);
                }
            } else if (payload->inHUDSpace()) {
                // labels: scene position, pixel size
                const auto bbox = payload->boundingRect(m_view);
                // The box has its centre in scene coordinates but its size in pixels, so it cannot
                // be compared with the viewport. A box of 100 by 20 whose centre maps to (400,
                // 300) is tested as x 350 to 450 and y 290 to 310 against the screen.
                QRectF screenBox(QPointF(0.0, 0.0), bbox.size());
                screenBox.moveCenter(m_view->mapSceneToScreen(bbox.center()));
                if (screenBox.intersects(screenRect)) {
                    addToBatch(payload);
                }
            }
        }

        for (const auto phase : Phases) {
            // Painter state and the draw list's recording are set up first, then prepareBatch()
            // decides which icons and texts are hidden. Both have to be done before the items are
            // drawn, as the label case below reads those flags.
            beginPhase(phase);
            prepareBatch(phase);
            for (std::size_t i = 0; i < m_renderBatch.size(); ++i) {
                const auto &info = m_batchInfo[i];
                // The phases are bits of a mask, so an item can be drawn in several of them, such
                // as a line with a casing and a stroke.
                if ((info.phases & phase) == 0) {
                    continue;
                }
                const auto payload = m_renderBatch[i];
                switch (info.kind) {
                case PayloadKind::Polygon:
                    renderPolygon(static_cast<PolygonItem *>(payload), phase);
                    break;
                case PayloadKind::MultiPolygon:
                    renderMultiPolygon(static_cast<MultiPolygonItem *>(payload), phase);
                    break;
                case PayloadKind::Polyline:
                    renderPolyline(static_cast<PolylineItem *>(payload), phase);
                    break;
                case PayloadKind::Label: {
                    const auto item = static_cast<LabelItem *>(payload);
                    if ((phase == SceneGraphItemPayload::LabelPhase && !item->textHidden)
                        || (phase == SceneGraphItemPayload::IconPhase && !item->iconHidden)) {
                        renderLabel(item, phase);
                    }
                    break;
                }
                case PayloadKind::Unknown:
                    qCCritical(Log) << "Unsupported scene graph item!";
                    break;
                }
            }
            if (phase == SceneGraphItemPayload::LabelPhase) {
                // Closes the recording that this layer's fill phase began. The next layer begins a
                // new one, which keeps the layers in order.
                m_drawList.end();
            }
        }
    }

    renderForeground(sg.backgroundColor());
    endRender();
    m_view = nullptr;

    qCDebug(RenderLog) << "rendering took:" << frameTimer.elapsed() << "ms for" << sg.items().size() << "items on" << sg.layerOffsets().size()
                       << "layers";
}

void PainterRendererPrivate::addToBatch(SceneGraphItemPayload *payload)
{
    // type and phases once per frame rather than once per phase
    BatchInfo info{PayloadKind::Unknown, payload->renderPhases()};
    // The static_casts in render() and prepareBatch() rely on the kind found here. A payload of
    // another type stays Unknown and is logged in each phase its mask names.
    if (dynamic_cast<PolygonItem *>(payload)) {
        info.kind = PayloadKind::Polygon;
    } else if (dynamic_cast<MultiPolygonItem *>(payload)) {
        info.kind = PayloadKind::MultiPolygon;
    } else if (dynamic_cast<PolylineItem *>(payload)) {
        info.kind = PayloadKind::Polyline;
    } else if (dynamic_cast<LabelItem *>(payload)) {
        info.kind = PayloadKind::Label;
    }
    // Both vectors grow together: index i in one belongs to index i in the other, so nothing may
    // be added to, removed from or sorted in only one of them.
    m_renderBatch.push_back(payload);
    m_batchInfo.push_back(info);
}

void PainterRendererPrivate::beginRender()
{
    // Pairs with restore() in endRender(). Transform, clip, pen and hints change during the frame
    // and would otherwise stay changed for the caller. A return from render() between the two
    // would leave the painter's state stack unbalanced.
    m_painter->save();
}

void PainterRendererPrivate::renderBackground(const QColor &bgColor)
{
    m_painter->setTransform(m_view->deviceTransform());
    // through the draw list, whose bands fill it on several threads; within a clip of the caller's, Qt fills it
    const QRectF screen(0.0, 0.0, m_view->screenWidth(), m_view->screenHeight());
    if (!raster() || !bgColor.isValid() || m_painter->hasClipping()) {
        m_painter->fillRect(screen, bgColor);
        return;
    }
    // Taken from the painter rather than from the view, as the painter's device transform also
    // holds what the paint device adds, such as its pixel ratio. The draw list works in those
    // device pixels.
    const auto deviceScreen = m_painter->deviceTransform().mapRect(screen);
    // newPolygon() hands out a ring to be written, and the count given to fill() says how many
    // rings written just before belong to the shape, here one.
    m_drawList.newPolygon() = QPolygonF(deviceScreen);
    m_drawList.fill(1, Qt::OddEvenFill, bgColor);
    m_drawList.paint(m_painter, RasterBlend::clipRect(deviceScreen));
}

void PainterRendererPrivate::beginPhase(SceneGraphItemPayload::RenderPhase phase)
{
    switch (phase) {
    case SceneGraphItemPayload::NoPhase:
        Q_UNREACHABLE();
        break;
    case SceneGraphItemPayload::FillPhase:
        m_painter->setPen(Qt::NoPen);
        // This has to precede begin() below, which takes the m_deviceClip computed in it. Fills
        // are drawn without antialiasing, unlike casings and strokes.
        beginScenePhase(false);
        // the layer is painted while it is recorded, all of it before the next layer
        if (raster()) {
            m_drawList.begin(m_painter, m_deviceClip);
        }
        break;
    case SceneGraphItemPayload::CasingPhase:
    case SceneGraphItemPayload::StrokePhase:
        // Outlines drawn by drawPolygon() and drawPath() would be filled as well if a brush were
        // set. fillWithBrush() goes back to no brush for the same reason.
        m_painter->setBrush(Qt::NoBrush);
        beginScenePhase(true);
        break;
    case SceneGraphItemPayload::IconPhase:
    case SceneGraphItemPayload::LabelPhase: {
        // From here on coordinates are screen pixels instead of scene units. QPainter keeps its
        // clip when the transform changes, so the clip to the map set in the scene phases still
        // applies to what it draws itself.
        m_painter->setTransform(m_view->deviceTransform());
        if (!raster()) {
            m_painter->setRenderHint(QPainter::Antialiasing, true);
            m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            m_labelScale = 0.0;
            break;
        }
        // texts and icons are made in the device's pixels where it scales evenly, so that they are as sharp there
        m_labelBase = m_painter->deviceTransform();
        const auto scale = m_labelBase.m11();
        // Zero stands for a device mapping that is turned, uneven or out of range; renderLabel()
        // then draws images through the transform instead of blitting them. A plain pixel ratio of
        // 2 gives 2, while 2 across and 1 down gives 0.
        m_labelScale = m_labelBase.type() <= QTransform::TxScale && scale == m_labelBase.m22() && scale > 0.0 && scale <= 8.0 ? scale : 0.0;
        break;
    }
    }
}

void PainterRendererPrivate::beginScenePhase(bool antialiased)
{
    // scene coordinates, clipped to the map on the screen; the draw list is told the same clip
    const auto clip = m_view->viewport().intersected(m_view->sceneBoundingBox());
    // QTransform products apply the left factor first: scene to screen, then screen to device. The
    // transform has to be set before the clip, since setClipRect() reads its rectangle in the
    // coordinates valid at that moment.
    m_painter->setTransform(m_view->sceneToScreenTransform() * m_view->deviceTransform());
    m_painter->setClipRect(clip);
    m_painter->setRenderHint(QPainter::Antialiasing, antialiased);
    // Read back from the painter so that the draw list, the clip and the rings mapped in
    // renderPolygon() use the same mapping as QPainter. It stays valid for the fill, casing and
    // stroke phases and has to be renewed whenever the painter's transform is.
    m_deviceTransform = m_painter->deviceTransform();
    m_deviceClip = RasterBlend::clipRect(m_deviceTransform.mapRect(clip));
    m_drawList.setSceneToDevice(m_deviceTransform);
}

void PainterRendererPrivate::prepareBatch(SceneGraphItemPayload::RenderPhase phase)
{
    if (phase != SceneGraphItemPayload::IconPhase && phase != SceneGraphItemPayload::LabelPhase) {
        return;
    }

    // rectangles and flags once per label, not once per pair
    m_labelRects.clear();
    for (std::size_t i = 0; i < m_renderBatch.size(); ++i) {
        const auto phases = m_batchInfo[i].phases;
        if (m_batchInfo[i].kind != PayloadKind::Label || (phases & (SceneGraphItemPayload::IconPhase | SceneGraphItemPayload::LabelPhase)) == 0) {
            continue;
        }
        const auto label = static_cast<LabelItem *>(m_renderBatch[i]);
        LabelRects r;
        r.label = label;
        r.phases = phases;
        r.hasShield = label->hasShield();
        r.hasIcon = label->hasIcon();
        // A shield takes precedence over an icon, so a label that has both takes part in the
        // collisions with the shield's rectangle alone.
        if (r.hasShield) {
            r.iconRect = label->shieldOutputRect(m_view);
        } else if (r.hasIcon) {
            r.iconRect = label->iconOutputRect(m_view);
        }
        // In the icon phase and for labels without text the rectangle stays empty. The grid turns
        // empty rectangles away, so such a label neither blocks others with its text nor gets
        // textHidden from the grid.
        if (phase == SceneGraphItemPayload::LabelPhase && label->hasText) {
            r.textRect = label->textOutputRect(m_view);
        }
        m_labelRects.push_back(r);
    }
    // The grid is built anew for the icon and for the label phase of each layer, so labels of
    // different layers do not hide each other. Its owners are indices into m_labelRects, not into
    // the batch.
    m_collisionGrid.reset(QSizeF(m_view->screenWidth(), m_view->screenHeight()));

    // walk from the top: later labels are drawn on top and win
    if (phase == SceneGraphItemPayload::IconPhase) {
        for (auto i = m_labelRects.size(); i-- > 0;) {
            const auto &r = m_labelRects[i];
            if ((r.phases & SceneGraphItemPayload::IconPhase) == 0) {
                continue;
            }
            // The flag lives in the item and still holds the result of the last frame, so it is
            // cleared before the early exit below. An icon that allows overlap is neither tested
            // nor entered, and hides no other icon.
            r.label->iconHidden = false;
            if (r.label->allowIconOverlap) {
                continue;
            }
            // a hidden icon still blocks the ones below it
            r.label->iconHidden = m_collisionGrid.intersects(r.iconRect, i);
            // Entered whether hidden or not. With A below B below C, where A overlaps B and B
            // overlaps C, C is shown, B is hidden by C, and A is hidden by B although B is not
            // drawn.
            m_collisionGrid.insert(r.iconRect, i);
        }
        return;
    }

    // icons and shields block texts wherever they are in the batch, texts only those below them
    for (std::size_t j = 0; j < m_labelRects.size(); ++j) {
        const auto &r = m_labelRects[j];
        if ((r.phases & SceneGraphItemPayload::IconPhase) && !r.label->allowTextOverlap && !r.label->iconHidden && (r.hasShield || r.hasIcon)) {
            // The owner index lets the text loop below skip a label's own icon, which its text may
            // well overlap. An icon hidden in the icon phase is not drawn and therefore leaves its
            // room to texts.
            m_collisionGrid.insert(r.iconRect, j);
        }
    }
    for (auto i = m_labelRects.size(); i-- > 0;) {
        const auto &r = m_labelRects[i];
        if ((r.phases & SceneGraphItemPayload::LabelPhase) == 0) {
            continue;
        }
        const auto label = r.label;
        label->textHidden = false;
        if (label->allowTextOverlap) {
            continue;
        }
        // A text goes with its icon: without it the text would stand alone, so it is hidden
        // without asking the grid and takes no room from others.
        if (label->iconHidden) {
            label->textHidden = true;
            continue;
        }
        label->textHidden = m_collisionGrid.intersects(r.textRect, i);
        // Unlike icons, a hidden text is not entered: with A below B below C overlapping in a
        // chain, C hides B, and A is shown. A text on a shield needs no entry of its own, as the
        // loop above enters the shield for labels that take part in the icon phase.
        if (!label->textHidden && label->hasText && !r.hasShield) {
            m_collisionGrid.insert(r.textRect, i);
        }
    }
}

void PainterRendererPrivate::CollisionGrid::reset(QSizeF screenSize)
{
    // The added one covers the part of the screen beyond the last whole cell. At least one cell
    // exists even for an empty screen, and at most 256 by 256, which bounds the memory; what lies
    // beyond the last cell is counted into it.
    m_columns = std::clamp(static_cast<int>(screenSize.width() / CellSize) + 1, 1, 256);
    m_rows = std::clamp(static_cast<int>(screenSize.height() / CellSize) + 1, 1, 256);
    m_cells.resize(static_cast<std::size_t>(m_columns * m_rows));
    // resize() keeps the cells that were already there along with their entries, so the rectangles
    // of the phase before have to be cleared out here.
    for (auto &cell : m_cells) {
        cell.clear();
    }
}

bool PainterRendererPrivate::CollisionGrid::cellRange(const QRectF &r, int &x0, int &y0, int &x1, int &y1) const
{
    // as QRectF::intersects: negative sizes count, zero sizes and NaN intersect nothing
    const auto rect = r.normalized();
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.right()) || !std::isfinite(rect.bottom())
        || rect.width() == 0.0 || rect.height() == 0.0) {
        return false;
    }
    // clamping keeps overlapping rectangles in overlapping cells, also off the screen
    const auto cell = [](double v, int n) {
        // The clamp works on the double, before the cast: a finite but huge coordinate would not
        // fit an int, and converting it would be undefined.
        return static_cast<int>(std::clamp(std::floor(v / CellSize), 0.0, double(n - 1)));
    };
    x0 = cell(rect.left(), m_columns);
    x1 = cell(rect.right(), m_columns);
    y0 = cell(rect.top(), m_rows);
    y1 = cell(rect.bottom(), m_rows);
    return true;
}

void PainterRendererPrivate::CollisionGrid::insert(const QRectF &rect, std::size_t owner)
{
    int x0, y0, x1, y1;
    if (!cellRange(rect, x0, y0, x1, y1)) {
        return;
    }
    // The rectangle goes into each cell it touches, which lets intersects() look at nothing but
    // the cells of its own rectangle: two that overlap share at least one cell.
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            m_cells[static_cast<std::size_t>(y * m_columns + x)].push_back({rect, owner});
        }
    }
}

bool PainterRendererPrivate::CollisionGrid::intersects(const QRectF &rect, std::size_t self) const
{
    int x0, y0, x1, y1;
    if (!cellRange(rect, x0, y0, x1, y1)) {
        return false;
    }
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            for (const auto &entry : m_cells[static_cast<std::size_t>(y * m_columns + x)]) {
                // Sharing a cell only makes two rectangles candidates; the exact test decides. An
                // entry spanning several cells may be tested more than once, which changes
                // nothing, as the first hit ends the search.
                if (entry.owner != self && entry.rect.intersects(rect)) {
                    return true;
                }
            }
        }
    }
    return false;
}

template <typename SolidFn>
void PainterRendererPrivate::fill(PolygonBaseItem *item, const QPolygonF *polygon, const QPainterPath *path, SolidFn solidFill)
{
    // A plain colour goes to the callback, which lets the raster back end fill rings it has
    // already mapped to device pixels. Other brush styles need the brush itself and take the
    // general way.
    if (item->brush.style() == Qt::SolidPattern) {
        solidFill(item->brush.color());
    } else if (item->brush.style() != Qt::NoBrush) {
        fillWithBrush(polygon, path, item->brush, 1.0);
    }
    if (item->textureBrush.style() != Qt::NoBrush) {
        // The transform is set on a copy, as it follows the zoom level and the item's own brush is
        // to stay as it is. The texture is laid over whatever the first brush has filled, with the
        // alpha of its colour as opacity: 0.5 lets half of the colour below show through.
        auto brush = item->textureBrush;
        brush.setTransform(brushTransform());
        fillWithBrush(polygon, path, brush, item->textureBrush.color().alphaF());
    }
}

void PainterRendererPrivate::fillWithBrush(const QPolygonF *polygon, const QPainterPath *path, const QBrush &brush, double opacity)
{
    if (raster()) {
        m_drawList.fillScene(polygon, path, brush, opacity);
        return;
    }
    // also in the stroke phase, where casing and fill come together
    m_painter->setPen(Qt::NoPen);
    m_painter->setBrush(brush);
    m_painter->setOpacity(opacity);
    // Exactly one of polygon and path is given. The path is used without a check when the polygon
    // is null, so a caller passing neither would crash here.
    if (polygon) {
        m_painter->drawPolygon(*polygon, Qt::OddEvenFill);
    } else {
        m_painter->drawPath(*path);
    }
    // Opacity and brush are set once per phase or not at all, so they have to be put back here.
    // Otherwise the outlines drawn next would be translucent and filled.
    m_painter->setOpacity(1.0);
    m_painter->setBrush(Qt::NoBrush);
}

template <typename SolidFn, typename StrokeFn>
void PainterRendererPrivate::renderPolygonBase(PolygonBaseItem *item, SceneGraphItemPayload::RenderPhase phase, const QPolygonF *polygon,
                                               const QPainterPath *path, SolidFn solidFill, StrokeFn strokeShape)
{
    if (item->useCasingAndFill()) {
        // the casing is drawn whole, then the fill covers its inner half
        if (phase == SceneGraphItemPayload::CasingPhase) {
            double width;
            if (penWidth(mapToSceneWidth(item->casingPen.widthF(), item->casingPenWidthUnit), m_view->viewport(), width)) {
                strokeShape(item->casingPen, width);
            }
        } else if (phase == SceneGraphItemPayload::StrokePhase) {
            // Waiting for the stroke phase means that the casings of the whole layer are down by
            // now. Where two such polygons touch, the casing of one cannot end up on top of the
            // other's fill.
            fill(item, polygon, path, solidFill);
        }
        return;
    }

    if (phase == SceneGraphItemPayload::FillPhase) {
        fill(item, polygon, path, solidFill);
    } else if (phase == SceneGraphItemPayload::StrokePhase) {
        double width;
        // The pen's own width may be in metres or pixels, so it is converted to scene units first.
        // The callback gets the pen with its width unchanged and has to use the width passed
        // beside it.
        if (penWidth(mapToSceneWidth(item->pen.widthF(), item->penWidthUnit), m_view->viewport(), width)) {
            strokeShape(item->pen, width);
        }
    }
}

void PainterRendererPrivate::paintPolygon(PolygonBaseItem *item, SceneGraphItemPayload::RenderPhase phase, const QPolygonF *polygon,
                                          const QPainterPath *path)
{
    renderPolygonBase(
        item, phase, polygon, path,
        [this, polygon, path](const QColor &color) {
            fillWithBrush(polygon, path, QBrush(color), 1.0);
        },
        [this, polygon, path](const QPen &pen, double width) {
            // The painter's transform maps scene units here, so the width in scene units goes into
            // a copy of the pen and is scaled together with the shape.
            auto scenePen = pen;
            scenePen.setWidthF(width);
            m_painter->setPen(scenePen);
            if (polygon) {
                m_painter->drawPolygon(*polygon);
            } else {
                m_painter->drawPath(*path);
            }
        });
}

void PainterRendererPrivate::renderPolygon(PolygonItem *item, SceneGraphItemPayload::RenderPhase phase)
{
    if (!raster()) {
        paintPolygon(item, phase, &item->polygon, nullptr);
        return;
    }
    renderPolygonBase(
        item, phase, &item->polygon, nullptr,
        [this, item](const QColor &color) {
            auto &ring = m_drawList.newPolygon();
            ring.resize(item->polygon.size());
            const auto &t = m_deviceTransform;
            // Up to a shear the mapping is affine, and the written out form gives the same points
            // as map() without choosing the kind of transform anew for each point. Only a
            // projective transform needs the division that map() does.
            if (t.type() <= QTransform::TxShear) {
                std::transform(item->polygon.begin(), item->polygon.end(), ring.begin(), [&t](QPointF p) {
                    return QPointF(t.m11() * p.x() + t.m21() * p.y() + t.dx(), t.m12() * p.x() + t.m22() * p.y() + t.dy());
                });
            } else {
                std::transform(item->polygon.begin(), item->polygon.end(), ring.begin(), [&t](QPointF p) {
                    return t.map(p);
                });
            }
            m_drawList.fill(1, Qt::OddEvenFill, color);
        },
        [this, item](const QPen &pen, double width) {
            // Strokes get the polygon in scene coordinates, not the ring in device pixels:
            // clipping to the viewport is done in scene units, and strokeRun() maps only what is
            // left.
            drawClippedPolyline(item->polygon, true, pen, width);
        });
}

void PainterRendererPrivate::renderMultiPolygon(MultiPolygonItem *item, SceneGraphItemPayload::RenderPhase phase)
{
    if (!raster()) {
        paintPolygon(item, phase, nullptr, &item->path);
        return;
    }
    renderPolygonBase(
        item, phase, nullptr, &item->path,
        [this, item](const QColor &color) {
            auto rings = item->path.toSubpathPolygons(m_deviceTransform);
            for (auto &ring : rings) {
                // Swapping hands the points over without copying them. The list keeps its length,
                // so its size still tells fill() below how many rings to take.
                m_drawList.newPolygon().swap(ring);
            }
            // The rings are filled in one go, since the fill rule can leave holes open only if it
            // sees outer and inner rings together. Filled one by one, the holes would be painted
            // over.
            m_drawList.fill(rings.size(), item->path.fillRule(), color);
        },
        [this, item](const QPen &pen, double width) {
            for (const auto &ring : item->path.toSubpathPolygons()) {
                drawClippedPolyline(ring, true, pen, width);
            }
        });
}

namespace {
// Removes the points that lie closer than @p tolerance to the line through their kept neighbours
// (Douglas-Peucker); first and last point always stay.
void simplifyPolyline(const QPolygonF &in, double tolerance, QPolygonF &out, std::vector<uint8_t> &keep,
                      std::vector<std::pair<qsizetype, qsizetype>> &stack)
{
    out.clear();
    const auto n = in.size();
    if (n <= 2) {
        out = in;
        return;
    }
    keep.assign(static_cast<std::size_t>(n), 0);
    keep.front() = keep.back() = 1;
    const auto tolerance2 = tolerance * tolerance;
    stack.clear();
    stack.emplace_back(0, n - 1);
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        const QPointF a = in[first];
        const QPointF d = in[last] - a;
        const auto len2 = QPointF::dotProduct(d, d);
        // Starting at the squared tolerance leaves farthest at -1 when no point is beyond it. For
        // (0, 0), (5, 0.2), (10, 0) the middle point has a squared distance of 0.04, not above
        // 0.0625, and is dropped; at (5, 0.3) it has 0.09 and stays.
        double maxDist2 = tolerance2;
        qsizetype farthest = -1;
        for (auto i = first + 1; i < last; ++i) {
            QPointF v = in[i] - a;
            // In a closed ring the first and last points coincide and the length is 0. The
            // distance is then the one to that point, so the ring is split at its far side instead
            // of dividing by zero.
            if (len2 > 0.0) {
                const auto t = std::clamp(QPointF::dotProduct(v, d) / len2, 0.0, 1.0);
                v -= d * t;
            }
            const auto dist2 = QPointF::dotProduct(v, v);
            if (!(dist2 <= maxDist2)) { // NaN counts as far: such points stay
                maxDist2 = dist2;
                farthest = i;
            }
        }
        // Splitting at an inner point makes both halves shorter, so the loop ends. Halves without
        // inner points are not pushed. The explicit stack replaces recursion, whose depth could
        // reach the number of points.
        if (farthest > 0) {
            keep[static_cast<std::size_t>(farthest)] = 1;
            if (farthest - first > 1) {
                stack.emplace_back(first, farthest);
            }
            if (last - farthest > 1) {
                stack.emplace_back(farthest, last);
            }
        }
    }
    for (qsizetype i = 0; i < n; ++i) {
        if (keep[static_cast<std::size_t>(i)]) {
            out.push_back(in[i]);
        }
    }
}
}

void PainterRendererPrivate::strokeRun(const QPolygonF &run, bool closed, const QPen &pen, double width, double dashOffset)
{
    // The stroker's cost grows with the number of joins, and strokes in scene coordinates pay for the
    // huge scale on top: stroke in device pixels, without the points a quarter pixel or less off the line.
    const auto &t = m_deviceTransform;
    const auto scale = std::abs(t.m11());
    // Signs are ignored, so a mirrored axis still counts as even. The width can be scaled by one
    // factor only if both axes agree; otherwise a round pen becomes an ellipse, and the stroke is
    // left to strokeScene() in scene coordinates.
    const bool uniformScale = t.type() <= QTransform::TxScale && std::isfinite(scale) && scale > 0.0
        && std::abs(scale - std::abs(t.m22())) <= 1e-9 * scale;
    if (!uniformScale) {
        auto scenePen = pen;
        scenePen.setWidthF(width);
        // setDashOffset() turns a pen of another style into a custom dash line, so a solid pen
        // must not get one.
        if (scenePen.style() != Qt::SolidLine) {
            scenePen.setDashOffset(dashOffset);
        }
        m_drawList.strokeScene(run, closed, scenePen);
        return;
    }
    const auto sx = t.m11();
    const auto sy = t.m22();
    const auto dx = t.dx();
    const auto dy = t.dy();
    m_deviceRun.resize(run.size());
    std::transform(run.begin(), run.end(), m_deviceRun.begin(), [=](QPointF p) {
        return QPointF(sx * p.x() + dx, sy * p.y() + dy);
    });
    // The first point is repeated at the end so that the closing edge is simplified like the
    // others. The repeat is taken off again afterwards, as the draw list is told that the line is
    // closed: a square goes from 4 points to 5 and back to 4.
    if (closed && !m_deviceRun.isEmpty()) {
        m_deviceRun.push_back(m_deviceRun.front());
    }
    auto &simplified = m_drawList.newPolygon();
    simplifyPolyline(m_deviceRun, SimplifyTolerance, simplified, m_simplifyKeep, m_simplifyStack);
    if (closed && simplified.size() > 1) {
        simplified.removeLast();
    }
    // The width is scaled to device pixels, but the dash offset is not, since Qt counts it in pen
    // widths. At a scale of 2 a width of 3 becomes 6, and an offset of 1.5 still means one and a
    // half widths.
    m_drawList.stroke(closed, pen, width * scale, dashOffset);
}

void PainterRendererPrivate::drawClippedPolyline(const QPolygonF &path, bool closed, const QPen &pen, double width)
{
    const auto margin = width + m_view->mapScreenDistanceToSceneDistance(2.0);
    const auto area = m_view->viewport().adjusted(-margin, -margin, margin, margin);
    // A path that lies completely inside stays in one piece and keeps its closing join. Otherwise
    // the pieces are stroked as open lines.
    if (area.contains(path.boundingRect())) {
        strokeRun(path, closed, pen, width, pen.dashOffset());
        return;
    }
    // the stroker's cost grows with the length of a line, visible or not: draw only what is near
    // the viewport; cut points lie outside by more than the pen width, so caps and joins there do not show
    const bool dashed = pen.style() != Qt::SolidLine;
    double length = 0.0;
    m_clipRun.clear();
    auto dashOffset = pen.dashOffset();
    const auto flush = [&]() {
        if (m_clipRun.size() >= 2) {
            strokeRun(m_clipRun, false, pen, width, dashOffset);
        }
        m_clipRun.clear();
    };
    const auto distance = [](QPointF a, QPointF b) {
        const auto d = b - a;
        return std::sqrt(QPointF::dotProduct(d, d));
    };
    const auto n = path.size();
    // A closed path has one segment more, from the last point back to the first. An open path with
    // no points gives -1 and skips the loop.
    const auto segments = closed ? n : n - 1;
    for (qsizetype i = 0; i < segments; ++i) {
        QPointF p1 = path[i];
        QPointF p2 = path[(i + 1) % n];
        const auto start = p1;
        const auto segmentLength = distance(p1, p2);
        double t0 = 0.0;
        double t1 = 1.0;
        if (LineRasterizer::clipSegment(p1, p2, area, t0, t1)) {
            const auto d = p2 - p1;
            // Both ends are measured from the original p1, so p2 has to be computed before p1 is
            // moved.
            p2 = p1 + d * t1;
            p1 = p1 + d * t0;
            // A piece starting where the last one ended continues the run, which keeps the join
            // between them. Any other start means that the line has left the area in between, so
            // the run so far is drawn and a new one begins.
            if (m_clipRun.isEmpty() || m_clipRun.back() != p1) {
                flush();
                if (dashed) {
                    // keep the dash phase of the whole line
                    dashOffset = pen.dashOffset() + (length + distance(start, p1)) / width;
                }
                m_clipRun.push_back(p1);
            }
            m_clipRun.push_back(p2);
        }
        // The full length is added, also for segments outside the area, or the dashes would shift
        // along the line as the view moves.
        length += segmentLength;
    }
    flush();
}

void PainterRendererPrivate::renderPolyline(PolylineItem *item, SceneGraphItemPayload::RenderPhase phase)
{
    const auto draw = [this, item](const QPen &pen, double width) {
        if (raster()) {
            drawClippedPolyline(item->path, false, pen, width);
            return;
        }
        auto scenePen = pen;
        scenePen.setWidthF(width);
        m_painter->setPen(scenePen);
        m_painter->drawPolyline(item->path);
    };
    double width;
    if (phase == SceneGraphItemPayload::StrokePhase) {
        if (penWidth(mapToSceneWidth(item->pen.widthF(), item->penWidthUnit), m_view->viewport(), width)) {
            draw(item->pen, width);
        }
    } else if (phase == SceneGraphItemPayload::CasingPhase) {
        // casing-width is the extra width beyond the line
        const auto casingWidth = mapToSceneWidth(item->pen.widthF(), item->penWidthUnit)
            + mapToSceneWidth(item->casingPen.widthF(), item->casingPenWidthUnit);
        // Line and casing were converted separately because their units may differ. A line of 4
        // with a casing of 1 is drawn 5 wide here, and the stroke phase then covers the middle 4,
        // leaving 0.5 on either side.
        if (penWidth(casingWidth, m_view->viewport(), width)) {
            draw(item->casingPen, width);
        }
    }
}

void PainterRendererPrivate::renderLabel(LabelItem *item, SceneGraphItemPayload::RenderPhase phase)
{
    if (!raster()) {
        paintLabel(item, phase);
        return;
    }
    // label coordinates: centred on the label's position on the screen, turned by its angle
    const auto screenPos = m_view->mapSceneToScreen(item->pos);
    // The rotation comes first, around the label's own centre, then the move to its place on the
    // screen. In the other order the label would swing around the screen's origin.
    const auto labelTransform = QTransform().rotate(item->angle) * QTransform::fromTranslate(screenPos.x(), screenPos.y());
    const auto toDevice = labelTransform * m_labelBase;
    // Where the screen maps to the device by an even scale, images made in the device's pixels are
    // blitted on whole pixels rather than resampled.
    const bool even = m_labelScale > 0.0;
    const auto blit = [this](QPointF screen, const QImage &img, double opacity) {
        // Rounding to whole device pixels keeps the image as sharp as it was made; at a fraction
        // of a pixel it would have to be resampled.
        const auto device = m_labelBase.map(screen);
        m_drawList.blit(img, QPoint(qRound(device.x()), qRound(device.y())), opacity);
    };

    const auto box = item->boundingRect(m_view);
    const auto w = box.width();
    const auto h = box.height();
    const auto iconSize = item->iconOutputSize(m_view);
    // With an icon, the content starts at the icon's upper edge, so that the icon rather than the
    // whole box is centred on the position. Without one, the box itself is centred.
    const auto y0 = item->hasIcon() ? -iconSize.height() / 2.0 : -h / 2.0;
    const auto x0 = -w / 2.0;

    const auto shieldRect = [x0, y0, w, h](double r) {
        return QRectF(x0 - r, y0 - r, w + 2.0 * r, h + 2.0 * r);
    };
    // The rectangles are painted from the largest to the smallest, each covering the middle of the
    // one before. A casing of 1 and a frame of 2 reach 5, 4 and 2 pixels beyond the box.
    if (item->casingWidth > 0.0) {
        m_drawList.fillRect(shieldRect(item->casingWidth + item->frameWidth + 2.0), toDevice, item->casingColor);
    }
    if (item->frameWidth > 0.0) {
        m_drawList.fillRect(shieldRect(item->frameWidth + 2.0), toDevice, item->frameColor);
    }
    m_drawList.fillRect(shieldRect(2.0), toDevice, item->shieldColor);

    if (phase == SceneGraphItemPayload::IconPhase && iconSize != QSizeF(0.0, 0.0)) {
        const QRectF iconRect(-iconSize.width() / 2.0, -iconSize.height() / 2.0, iconSize.width(), iconSize.height());
        auto rect = iconRect.toRect();
        // An icon that is only moved is made in the device's pixels and blitted. A turned one is
        // drawn through the whole transform, with an image whose size follows the scale of that
        // transform.
        if (even && labelTransform.type() <= QTransform::TxTranslate) {
            rect.moveTopLeft(labelTransform.map(iconRect.topLeft()).toPoint());
            blit(rect.topLeft(), iconImage(item->icon, rect.size(), m_labelBase), item->iconOpacity);
        } else {
            m_drawList.drawImage(iconImage(item->icon, rect.size(), toDevice), QRectF(rect), toDevice, item->iconOpacity);
        }
    }

    // A text on a shield is drawn together with it in the icon phase. Other texts wait for the
    // label phase and so lie above the icons of the layer.
    if (item->hasText && (phase == SceneGraphItemPayload::LabelPhase || item->hasShield())) {
        double textWidth;
        const auto topLeft = textTopLeft(item, y0, textWidth);
        // A cached image of the text on its halo is blitted on whole pixels, or drawn turned: cheaper than
        // laying out glyphs each frame, and glyphs at an angle are even rasterised anew for every angle.
        // Glyphs reach beyond the text's advance (the arm of a last "k", italics), a word longer than the
        // limit beyond the box on both sides, and the halo by its radius: the image has room around it.
        const bool halo = item->haloRadius > 0.0 && item->haloColor.alpha() > 0;
        const auto overflow = std::max(0.0, (item->textOutputSize().width() - textWidth) / 2.0);
        auto margin = textMargin(h) + static_cast<int>(std::ceil(std::min(overflow, MaxHaloImageSize)));
        if (halo) {
            margin = std::max(margin, static_cast<int>(std::ceil(std::min(item->haloRadius, MaxHaloImageSize))));
        }
        // A text box 80 wide and 20 high holding a word 100 wide has a margin of 6 for its height
        // and 10 for the word, 16 in all, which gives 112 by 52. A halo widens the margin only if
        // its radius is larger. The cuts to MaxHaloImageSize keep the casts to int in range.
        const QSize textSize(static_cast<int>(std::ceil(textWidth)) + 2 * margin, static_cast<int>(std::ceil(h)) + 2 * margin);
        const auto imageTopLeft = topLeft - QPointF(margin, margin);
        // turned, as along a street: the image is turned once and then blitted too
        const bool turned = labelTransform.type() == QTransform::TxRotate;
        // a text too large for an image comes from a broken style sheet and is left out
        const bool fits = textSize.width() < MaxHaloImageSize && textSize.height() < MaxHaloImageSize;
        if (fits && even && turned) {
            QPointF offset;
            const auto img = turnedImage(item, textSize, margin, halo, QSizeF(textWidth, h), imageTopLeft, offset);
            blit(screenPos + offset, img, 1.0);
        } else if (fits && even && labelTransform.type() <= QTransform::TxTranslate) {
            blit(labelTransform.map(imageTopLeft), textImage(item, textSize, margin, halo, QSizeF(textWidth, h)), 1.0);
        } else if (fits) {
            // What remains are device mappings that are not even and label transforms of other
            // kinds. The upright image is drawn through the full transform and resampled on the
            // way.
            m_drawList.drawImage(textImage(item, textSize, margin, halo, QSizeF(textWidth, h)), QRectF(imageTopLeft, QSizeF(textSize)), toDevice,
                                 1.0);
        }
    }
}

QPointF PainterRendererPrivate::textTopLeft(const LabelItem *item, double y0, double &textWidth)
{
    // A text with a width limit and centred lines is laid out in a box of that width: the box is
    // centred on the label, not the narrower text, or the text would sit off to the right.
    const bool centredInLimit = item->text.textWidth() > 0.0 && (item->text.textOption().alignment() & Qt::AlignHCenter);
    textWidth = centredInLimit ? item->text.textWidth() : item->textOutputSize().width();
    return QPointF(-textWidth / 2.0, y0 + item->offset);
}

QImage PainterRendererPrivate::iconImage(const QIcon &icon, QSize size, const QTransform &toDevice)
{
    // Icons are painted here, once per size, into images that the bands then blend: an icon engine
    // is not made to be painted from several threads at once.
    const auto scale = std::sqrt(std::abs(toDevice.determinant()));
    const auto pixels = (QSizeF(size) * (std::isfinite(scale) && scale > 0.0 ? scale : 1.0)).toSize();
    // An empty size or one beyond the limit gives a null image, which is not cached.
    if (pixels.isEmpty() || pixels.width() > MaxHaloImageSize || pixels.height() > MaxHaloImageSize) {
        return {};
    }
    const IconImageKey key{icon.cacheKey(), size, pixels};
    const auto it = m_iconImages.constFind(key);
    if (it != m_iconImages.constEnd()) {
        return it.value();
    }
    QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        return img;
    }
    // in device pixels, so that the icon engine renders anew what a high-DPI screen shows larger
    img.fill(Qt::transparent);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    icon.paint(&painter, QRect(QPoint(0, 0), pixels), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    painter.end();
    // The cache is emptied as a whole instead of dropping single entries. QImage shares its
    // pixels, so images already handed out live on. The byte count has to follow each insert and
    // clear, or the limit would drift.
    if (m_iconImageBytes + img.sizeInBytes() > MaxLabelImageBytes) {
        m_iconImages.clear();
        m_iconImageBytes = 0;
    }
    m_iconImageBytes += img.sizeInBytes();
    m_iconImages.insert(key, img);
    return img;
}

PainterRendererPrivate::LabelImageKey PainterRendererPrivate::labelImageKey(const LabelItem *item, QSize size, bool withHalo, double angle,
                                                                            QPointF origin) const
{
    // The values are matched to the fields by position, so their order has to follow the struct.
    // Without a halo its colour and radius are replaced by fixed values: labels that differ only
    // in a halo that is not drawn then share an image.
    return LabelImageKey{item->text.text(),
                         item->font,
                         item->text.textWidth(),
                         item->text.textFormat(),
                         item->color.rgba64(),
                         withHalo ? item->haloColor.rgba64() : QRgba64(),
                         withHalo ? item->haloRadius : 0.0,
                         size,
                         angle,
                         origin,
                         textScale()};
}

QImage PainterRendererPrivate::haloImage(const LabelItem *item, QSize size)
{
    const auto r = item->haloRadius;
    QImage haloImg(size, QImage::Format_ARGB32);
    if (haloImg.isNull()) {
        return haloImg;
    }
    haloImg.fill(Qt::transparent);
    QPainter haloPainter(&haloImg);
    haloPainter.scale(textScale(), textScale());
    haloPainter.setPen(item->haloColor);
    haloPainter.setFont(item->font);
    // The text sits one radius in from the edges because the blur spreads that far; the caller
    // makes the image larger by two radii each way.
    haloPainter.drawStaticText(QPointF(r, r), item->text);
    haloPainter.end();

    // The blur works on image pixels, so the radius is scaled too: 2 at a scale of 2 blurs by 4.
    // The painter was ended before, as the blur changes the image behind its back.
    StackBlur::blurAlpha(haloImg, static_cast<int>(std::lround(std::min(r * textScale(), static_cast<double>(StackBlur::MaxRadius)))));

    haloPainter.begin(&haloImg);
    // SourceIn keeps the blurred alpha and replaces the colour, so the halo has one colour up to
    // its faint edge. begin() has reset the scale, which is why the rectangle can be given in
    // image pixels.
    haloPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    haloPainter.fillRect(haloImg.rect(), item->haloColor);
    haloPainter.end();
    // the same pixels, but the painter blends premultiplied images without converting every pixel
    haloImg.convertTo(QImage::Format_ARGB32_Premultiplied);
    return haloImg;
}

double PainterRendererPrivate::textScale() const
{
    // Zero means that the device mapping is not even; texts are then made at one pixel per label
    // unit and scaled when they are drawn.
    return m_labelScale > 0.0 ? m_labelScale : 1.0;
}

int PainterRendererPrivate::textMargin(double textHeight)
{
    // A quarter of the height rounded up, plus one: a height of 18 gives 5 + 1 = 6. The clamp
    // keeps a broken height from overflowing the int.
    return static_cast<int>(std::ceil(std::clamp(textHeight, 0.0, MaxHaloImageSize) / 4.0)) + 1;
}

QImage PainterRendererPrivate::textImage(const LabelItem *item, QSize size, int margin, bool withHalo, QSizeF textSize)
{
    // the same labels come back frame after frame, at every zoom level and position
    auto key = labelImageKey(item, size, withHalo, 0.0, {});
    const auto it = m_labelImages.constFind(key);
    if (it != m_labelImages.constEnd()) {
        return it.value();
    }
    // in the device's pixels, as many as it has per label unit
    const auto scale = textScale();
    QImage halo;
    if (withHalo) {
        const auto r = item->haloRadius;
        halo = haloImage(item, QSize(qRound((textSize.width() + 2.0 * r) * scale), qRound((textSize.height() + 2.0 * r) * scale)));
    }
    QImage img((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        return img;
    }
    img.fill(Qt::transparent);
    QPainter painter(&img);
    if (!halo.isNull()) {
        // The halo image has its text at the radius, this one at the margin, so the halo moves by
        // the difference. With a margin of 6, a radius of 2 and a scale of 2 that is 8 pixels, and
        // its text starts at 8 + 4 = 12, where the text painted below starts too. The halo is
        // already in device pixels and has to be drawn before the painter is scaled.
        const auto offset = (margin - item->haloRadius) * scale;
        painter.drawImage(QPointF(offset, offset), halo);
    }
    painter.scale(scale, scale);
    painter.setPen(item->color);
    painter.setFont(item->font);
    painter.drawStaticText(QPointF(margin, margin), item->text);
    painter.end();
    cacheLabelImage(std::move(key), img);
    return img;
}

QImage PainterRendererPrivate::turnedImage(const LabelItem *item, QSize size, int margin, bool withHalo, QSizeF textSize, QPointF topLeft,
                                           QPointF &offset)
{
    // the label's angle comes from its line, not from the view: the same image serves every frame
    const auto turn = QTransform().rotate(item->angle);
    const auto bounds = turn.mapRect(QRectF(topLeft, QSizeF(size)));
    // Set before the cache is asked, as the caller needs it for a cached image too. It is the
    // corner of the turned box relative to the label's position: a box of 100 by 20 at (-50, -10),
    // turned by 90 degrees, gives (-10, -50) and a size of 20 by 100.
    offset = bounds.topLeft();
    auto key = labelImageKey(item, size, withHalo, item->angle, topLeft);
    const auto it = m_labelImages.constFind(key);
    if (it != m_labelImages.constEnd()) {
        return it.value();
    }
    // The upright image is cached under its own key, so the same text at another angle only has to
    // be turned, not laid out again.
    const auto img = textImage(item, size, margin, withHalo, textSize);
    if (img.isNull()) {
        return img;
    }
    const auto scale = textScale();
    // Rounded up with a pixel to spare, so that the smoothed edge is not cut off where the turned
    // box ends within a pixel.
    QImage turned(static_cast<int>(std::ceil(bounds.width() * scale)) + 1, static_cast<int>(std::ceil(bounds.height() * scale)) + 1,
                  QImage::Format_ARGB32_Premultiplied);
    if (turned.isNull()) {
        return img;
    }
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    // QPainter applies the call made last first: the image is turned around the label's position,
    // moved so that the turned box starts at (0, 0), and then scaled to device pixels.
    painter.translate(-bounds.topLeft());
    painter.rotate(item->angle);
    if (scale == 1.0) {
        painter.drawImage(topLeft, img);
    } else {
        // The image has scale times as many pixels as label units. Drawing it into its size in
        // label units cancels the painter's scale, so the pixels keep their size.
        painter.drawImage(QRectF(topLeft, QSizeF(size)), img);
    }
    painter.end();
    cacheLabelImage(std::move(key), turned);
    return turned;
}

void PainterRendererPrivate::cacheLabelImage(LabelImageKey &&key, const QImage &img)
{
    // Upright and turned images share this budget, icons have their own. An image larger than the
    // whole budget is still stored, alone, until the next insert clears it. Callers come here only
    // after a miss, so no entry is replaced and counted twice.
    if (m_labelImageBytes + img.sizeInBytes() > MaxLabelImageBytes) {
        m_labelImages.clear();
        m_labelImageBytes = 0;
    }
    m_labelImageBytes += img.sizeInBytes();
    m_labelImages.insert(std::move(key), img);
}

void PainterRendererPrivate::renderForeground(const QColor &bgColor)
{
    m_painter->setTransform(m_view->deviceTransform());
    // Replaces the clip of the scene phases, which was narrowed to the map, with the whole
    // viewport in screen pixels.
    m_painter->setClipRect(m_view->mapSceneToScreen(m_view->viewport()));

    QColor semiTransparent(bgColor);
    semiTransparent.setAlphaF(0.75);
    const auto fade = [&](const QRectF &band, QPointF from, QPointF to) {
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0.0, bgColor);
        // The gradient runs over the ten pixels of the band: the background is opaque at the edge,
        // at three quarters two pixels further in, and gone at the inner side.
        gradient.setColorAt(0.2, semiTransparent);
        gradient.setColorAt(1.0, Qt::transparent);
        m_painter->fillRect(band, gradient);
    };

    // The bands follow the edges of the map, not those of the screen. While an edge is off the
    // screen its band is too, and the clip leaves nothing of it.
    const auto r = m_view->mapSceneToScreen(m_view->sceneBoundingBox());
    fade(QRectF(r.left(), r.top(), r.width(), FadeBandWidth), QPointF(0.0, r.top()), QPointF(0.0, r.top() + FadeBandWidth));
    fade(QRectF(r.left(), r.bottom() - FadeBandWidth, r.width(), FadeBandWidth), QPointF(0.0, r.bottom()), QPointF(0.0, r.bottom() - FadeBandWidth));
    fade(QRectF(r.left(), r.top(), FadeBandWidth, r.height()), QPointF(r.left(), 0.0), QPointF(r.left() + FadeBandWidth, 0.0));
    fade(QRectF(r.right() - FadeBandWidth, r.top(), FadeBandWidth, r.height()), QPointF(r.right(), 0.0), QPointF(r.right() - FadeBandWidth, 0.0));
}

void PainterRendererPrivate::endRender()
{
    m_drawList.finish();
    m_painter->restore();
}

double PainterRendererPrivate::mapToSceneWidth(double width, Unit unit) const
{
    // Widths in metres grow with the map when zooming in; any other unit is taken as screen
    // pixels, which keep their size on the screen.
    return unit == Unit::Meter ? m_view->mapMetersToScene(width) : m_view->mapScreenDistanceToSceneDistance(width);
}

QTransform PainterRendererPrivate::brushTransform() const
{
    // quantised, so that pattern brushes are not laid out anew for every small zoom change
    const auto zoom = std::round(m_view->zoomLevel() * 5.0) / 5.0;
    // The zoom level moves in steps of 0.2: 17.33 becomes 87 / 5 = 17.4. The viewport for that
    // level, not the current one, sets the scale, so textures grow or shrink slightly between two
    // steps.
    const auto viewport = m_view->viewportForZoom(zoom, QPointF(m_view->screenWidth() / 2.0, m_view->screenHeight() / 2.0));
    QTransform t;
    // Scene units per screen pixel: a viewport 50 wide on a screen of 1000 pixels gives 0.05. This
    // cancels the scene's scale, so that a texture pixel covers about one screen pixel.
    t.scale(viewport.width() / m_view->screenWidth(), viewport.height() / m_view->screenHeight());
    t.translate(viewport.x(), viewport.y());
    return t;
}
