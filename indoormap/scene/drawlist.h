#pragma once

#include "linerasterizer.h"
#include "polygonfiller.h"
#include "rasterblend.h"
#include "vantrel_export.h"

#include <QBrush>
#include <QImage>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QPainterPath;

namespace Vantrel {

/** Fills and strokes recorded in device pixels, then painted in order, band after band.
 *
 *  Horizontal bands of a few dozen rows share no pixel, so they are painted on several threads at
 *  once, each band with all the shapes that reach into it, in the order they came. Shapes are laid
 *  out once when recorded (edges, dashes), not in every band. That is for images of the raster
 *  engine; on any other device the commands are painted in one pass with the painter.
 */
class VANTREL_EXPORT DrawList
{
public:
    DrawList();
    ~DrawList();
    DrawList(const DrawList &) = delete;
    DrawList &operator=(const DrawList &) = delete;

    /** The transform from scene coordinates to device pixels for the commands that follow. */
    void setSceneToDevice(const QTransform &sceneToDevice);

    /** A polygon (device pixels) for the next fill() or stroke() to take: filled in by the caller. */
    QPolygonF &newPolygon();
    /** Fills the last @p rings polygons of newPolygon() together, as drawPolygon() with antialiasing off. */
    void fill(qsizetype rings, Qt::FillRule rule, const QColor &color);
    /** Strokes the last polygon of newPolygon() with @p pen but @p width and @p dashOffset, antialiased.
     *  The pen is not copied: it must stay until paint().
     */
    void stroke(bool closed, const QPen &pen, double width, double dashOffset);
    /** Fills @p polygon or @p path (scene coordinates, not copied) with @p brush, which may be a texture. */
    void fillScene(const QPolygonF *polygon, const QPainterPath *path, const QBrush &brush, double opacity);
    /** Strokes @p points (scene coordinates) with @p pen, whose width is in scene units too. */
    void strokeScene(const QPolygonF &points, bool closed, const QPen &pen);

    [[nodiscard]] bool isEmpty() const;

    /** Paints the commands onto what @p painter paints on, within @p deviceClip, and clears them.
     *  The painter's state is left as it was.
     */
    void paint(QPainter *painter, const QRect &deviceClip);
    /** Ends the painters of the bands; before anything else paints on the image, at the end of a frame. */
    void finish();

    /** Threads beside the caller's that may paint bands: 0 paints all of them on the caller's. */
    void setWorkerCount(int count);
    /** Rows per band; 0 (the default) chooses them from the image's width. */
    void setBandRows(int rows);

private:
    enum class Kind : uint8_t { Fill, Stroke, QtFill, QtStroke, QtDashes, SceneFill, SceneStroke };
    struct Command {
        Kind kind = Kind::Fill;
        bool closed = false;
        Qt::FillRule rule = Qt::OddEvenFill;
        uint32_t polygon = 0; ///< first of m_polygons, in device pixels but for SceneStroke
        uint32_t rings = 0;
        uint32_t laidOut = 0; ///< into m_shapes (Fill) or m_strokes (Stroke, QtDashes)
        uint32_t transform = 0; ///< into m_transforms
        QColor color; ///< QtFill
        const QPen *pen = nullptr; ///< Stroke, for Qt where there is no image to write into
        double width = 0.0;
        double dashOffset = 0.0;
        QPen qtPen; ///< QtStroke, SceneStroke
        QBrush brush; ///< SceneFill
        double opacity = 1.0;
        const QPolygonF *scenePolygon = nullptr;
        const QPainterPath *scenePath = nullptr;
    };
    struct Extent {
        int top; ///< the device rows a command may touch
        int bottom;
    };
    struct Band {
        QRect rect; ///< device pixels
        QImage image; ///< the band's rows of the target image
        std::unique_ptr<QPainter> painter;
    };
    // where one pass paints: our rasterizers into the target, everything else with the painter
    struct Surface {
        QPainter *painter = nullptr;
        Band *band = nullptr; ///< whose painter is begun when Qt is first needed
        QTransform deviceToPainter;
        RasterBlend::Target target; ///< no bits: no image to write into
    };
    struct Worker;

    void addCommand(Command &&command, const QRectF &deviceBounds);
    void paintCommand(Surface &surface, Worker &worker, const Command &command);
    void paintWithQt(Surface &surface, const Command &command);
    bool prepareBands(QPainter *painter, const QRect &deviceClip, const RasterBlend::Target &target);
    void paintBand(std::size_t band, Worker &worker);
    QPainter *qtPainter(Surface &surface);
    void clear();

    std::vector<Command> m_commands;
    std::vector<Extent> m_extents; ///< of m_commands, apart for a quick pass
    std::vector<QPolygonF> m_polygons; ///< reused from frame to frame, with their capacity
    std::size_t m_polygonCount = 0;
    std::vector<QTransform> m_transforms;
    std::vector<PolygonFiller::Shape> m_shapes;
    std::vector<PolygonFiller::Edge> m_edges;
    std::vector<LineRasterizer::Stroke> m_strokes;
    std::vector<QPointF> m_strokePoints;
    std::vector<LineRasterizer::Run> m_strokeRuns;

    std::vector<Band> m_bands;
    const uint8_t *m_bandsBits = nullptr; ///< what the bands' images were made for
    qsizetype m_bandsBytesPerLine = 0;
    QSize m_bandsSize;
    QImage::Format m_bandsFormat = QImage::Format_Invalid;
    RasterBlend::Target m_bandTarget;
    QRect m_bandClip;
    int m_bandRows = 0;
    int m_requestedBandRows = 0;
    std::vector<std::vector<uint32_t>> m_bandCommands; ///< per band, the commands that reach into it

    std::vector<std::unique_ptr<Worker>> m_workers;
    int m_workerCount = -1; ///< -1: as many as the processor suggests
};

}
