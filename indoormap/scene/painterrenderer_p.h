// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "drawlist_p.h"
#include "painterrenderer.h"
#include "scenegraphitem.h"
#include "unit.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRgba64>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <utility>
#include <vector>

class QBrush;
class QColor;
class QIcon;
class QPainter;
class QPainterPath;
class QPen;

namespace Vantrel {

class SceneGraph;
class View;

// the state and helpers of PainterRenderer, kept out of its installed header
class PainterRendererPrivate
{
public:
    PainterRendererPrivate();

    void setPainter(QPainter *painter);
    void render(const SceneGraph &sg, View *view);

    void setThreadCount(int count);

    PainterRenderer::Backend m_backend = PainterRenderer::Backend::Raster;
    int m_threadCount = 0; ///< 0: as the processor suggests

private:
    void beginRender();
    void renderBackground(const QColor &bgColor);
    void beginPhase(SceneGraphItemPayload::RenderPhase phase);
    void beginScenePhase(bool antialiased);
    void prepareBatch(SceneGraphItemPayload::RenderPhase phase);
    void renderPolygon(PolygonItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderMultiPolygon(MultiPolygonItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderPolyline(PolylineItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderLabel(LabelItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderForeground(const QColor &bgColor);
    void endRender();

    template <typename SolidFn, typename StrokeFn>
    void renderPolygonBase(PolygonBaseItem *item, SceneGraphItemPayload::RenderPhase phase, const QPolygonF *polygon, const QPainterPath *path,
                           SolidFn solidFill, StrokeFn strokeShape);
    template <typename SolidFn>
    void fill(PolygonBaseItem *item, const QPolygonF *polygon, const QPainterPath *path, SolidFn solidFill);
    /** Fills with any brush, in scene coordinates. */
    void fillWithBrush(const QPolygonF *polygon, const QPainterPath *path, const QBrush &brush, double opacity);
    [[nodiscard]] bool raster() const { return m_backend == PainterRenderer::Backend::Raster; }

    // the QPainter back end, where it differs
    void paintPolygon(PolygonBaseItem *item, SceneGraphItemPayload::RenderPhase phase, const QPolygonF *polygon, const QPainterPath *path);
    void paintLabel(LabelItem *item, SceneGraphItemPayload::RenderPhase phase);
    /** Where the text of @p item goes and how wide it is laid out, in label coordinates; the same for both back ends. */
    [[nodiscard]] static QPointF textTopLeft(const LabelItem *item, double y0, double &textWidth);
    [[nodiscard]] QImage haloImage(const LabelItem *item, QSize size);
    /** The text of @p item in an image of @p size (label units, made in device pixels), @p margin in from its edges, on its halo if @p withHalo. */
    [[nodiscard]] QImage textImage(const LabelItem *item, QSize size, int margin, bool withHalo, QSizeF textSize);
    [[nodiscard]] static int textMargin(double textHeight);
    /** Strokes only the parts of @p path near the viewport, with @p pen but @p width (scene units). */
    void drawClippedPolyline(const QPolygonF &path, bool closed, const QPen &pen, double width);
    /** Strokes @p run (scene coordinates) into the draw list. */
    void strokeRun(const QPolygonF &run, bool closed, const QPen &pen, double width, double dashOffset);

    [[nodiscard]] double mapToSceneWidth(double width, Unit unit) const;
    [[nodiscard]] QTransform brushTransform() const;

    void addToBatch(SceneGraphItemPayload *payload);

    QPainter *m_painter = nullptr;
    View *m_view = nullptr;
    std::vector<SceneGraphItemPayload *> m_renderBatch;
    enum class PayloadKind : uint8_t { Unknown, Polygon, MultiPolygon, Polyline, Label };
    struct BatchInfo {
        PayloadKind kind;
        uint8_t phases;
    };
    std::vector<BatchInfo> m_batchInfo; ///< parallel to m_renderBatch
    DrawList m_drawList; ///< fills and strokes of the current layer
    QTransform m_deviceTransform; ///< scene to device pixels during the fill, casing and stroke phases
    QRect m_deviceClip;
    QPolygonF m_clipRun;
    QPolygonF m_deviceRun;
    std::vector<uint8_t> m_simplifyKeep;
    std::vector<std::pair<qsizetype, qsizetype>> m_simplifyStack;

    // screen rectangles of the labels of the batch during the collision pass
    struct LabelRects {
        LabelItem *label = nullptr;
        QRectF iconRect; ///< shield rectangle for shields, else icon rectangle
        QRectF textRect;
        uint8_t phases = 0;
        bool hasShield = false;
        bool hasIcon = false;
    };
    // the rectangles that block others, by screen cell
    class CollisionGrid
    {
    public:
        void reset(QSizeF screenSize);
        void insert(const QRectF &rect, std::size_t owner);
        /** Whether a rectangle not owned by @p self intersects @p rect. */
        [[nodiscard]] bool intersects(const QRectF &rect, std::size_t self) const;

    private:
        static constexpr double CellSize = 64.0;
        struct Entry {
            QRectF rect;
            std::size_t owner;
        };
        bool cellRange(const QRectF &rect, int &x0, int &y0, int &x1, int &y1) const;
        std::vector<std::vector<Entry>> m_cells;
        int m_columns = 0;
        int m_rows = 0;
    };
    std::vector<LabelRects> m_labelRects;

    // what the image of a text, bare or on its halo, upright or turned, depends on
    struct LabelImageKey {
        QString text;
        QFont font;
        double textWidth;
        Qt::TextFormat textFormat;
        QRgba64 color;
        QRgba64 haloColor; ///< 0 without halo
        double radius; ///< of the halo
        QSize size;
        double angle; ///< of a turned image, 0 upright
        QPointF origin; ///< of the image turned, in label coordinates
        double scale; ///< device pixels per label unit
        bool operator==(const LabelImageKey &other) const;
    };
    friend size_t qHash(const LabelImageKey &key, size_t seed) noexcept;
    void cacheLabelImage(LabelImageKey &&key, const QImage &img);
    [[nodiscard]] LabelImageKey labelImageKey(const LabelItem *item, QSize size, bool withHalo, double angle, QPointF origin) const;
    /** textImage() (at @p topLeft in label coordinates) turned by the label's angle; @p offset: where its top left lands. */
    [[nodiscard]] QImage turnedImage(const LabelItem *item, QSize size, int margin, bool withHalo, QSizeF textSize, QPointF topLeft, QPointF &offset);
    /** @p icon painted at @p size in an image of the pixels that @p toDevice makes of it. */
    [[nodiscard]] QImage iconImage(const QIcon &icon, QSize size, const QTransform &toDevice);
    QHash<LabelImageKey, QImage> m_labelImages;
    qsizetype m_labelImageBytes = 0;
    struct IconImageKey {
        qint64 icon;
        QSize size;
        QSize pixels;
        bool operator==(const IconImageKey &other) const;
    };
    friend size_t qHash(const IconImageKey &key, size_t seed) noexcept;
    QHash<IconImageKey, QImage> m_iconImages;
    qsizetype m_iconImageBytes = 0;
    QTransform m_labelBase; ///< screen to device pixels during the label phases
    double m_labelScale = 0.0; ///< of m_labelBase where it scales evenly, else 0
    [[nodiscard]] double textScale() const; ///< device pixels per label unit that text images are made with
    CollisionGrid m_collisionGrid;
};

}
