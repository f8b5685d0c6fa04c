#pragma once

#include "scenegraphitem.h"
#include "unit.h"
#include "vantrel_export.h"

#include <QPolygonF>
#include <QTransform>

#include <vector>

class QColor;
class QPainter;

namespace Vantrel {

class SceneGraph;
class View;

/** Paints a scene graph with a QPainter: background, then each layer range in five phases
 *  (fill, casing, stroke, icons, labels), then a fade along the edges of the map.
 */
class VANTREL_EXPORT PainterRenderer
{
public:
    PainterRenderer();
    ~PainterRenderer();
    PainterRenderer(const PainterRenderer &) = delete;
    PainterRenderer &operator=(const PainterRenderer &) = delete;

    /** Not owned; must be set before render(). */
    void setPainter(QPainter *painter);

    /** Paints one frame. Also updates the labels' collision flags, which the hit detector reads. */
    void render(const SceneGraph &sg, View *view);

private:
    void beginRender();
    void renderBackground(const QColor &bgColor);
    void beginPhase(SceneGraphItemPayload::RenderPhase phase);
    void prepareBatch(SceneGraphItemPayload::RenderPhase phase);
    void renderPolygon(PolygonItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderMultiPolygon(MultiPolygonItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderPolyline(PolylineItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderLabel(LabelItem *item, SceneGraphItemPayload::RenderPhase phase);
    void renderForeground(const QColor &bgColor);
    void endRender();

    template <typename DrawFn>
    void renderPolygonBase(PolygonBaseItem *item, SceneGraphItemPayload::RenderPhase phase, DrawFn draw);
    template <typename DrawFn>
    void fill(PolygonBaseItem *item, DrawFn draw);
    void renderHalo(const LabelItem *item, const QRectF &rect);
    void drawClippedPolyline(const QPolygonF &path, bool closed);

    [[nodiscard]] double mapToSceneWidth(double width, Unit unit) const;
    [[nodiscard]] QTransform brushTransform() const;

    QPainter *m_painter = nullptr;
    View *m_view = nullptr;
    std::vector<SceneGraphItemPayload *> m_renderBatch;
    QPolygonF m_clipRun;

    // screen rectangles of the labels of the batch during the collision pass
    struct LabelRects {
        LabelItem *label;
        std::size_t index; ///< position in the batch
        QRectF iconRect; ///< shield rectangle for shields, else icon rectangle
        QRectF textRect;
        QRectF plainIconRect;
        bool hasShield;
    };
    std::vector<LabelRects> m_labelRects;
};

}
