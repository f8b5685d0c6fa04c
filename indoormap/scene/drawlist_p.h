// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "linerasterizer_p.h"
#include "polygonfiller_p.h"
#include "rasterblend_p.h"
#include "vantrel_export.h"

#include <QBrush>
#include <QImage>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QRunnable>
#include <QSemaphore>
#include <QTransform>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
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

    /** Draws @p image unscaled with its top left at @p devicePos, with @p opacity. */
    void blit(const QImage &image, QPoint devicePos, double opacity);
    /** Draws @p image into @p rect, whose coordinates @p toDevice maps to device pixels, smoothly. */
    void drawImage(const QImage &image, const QRectF &rect, const QTransform &toDevice, double opacity);
    /** Fills @p rect, whose coordinates @p toDevice maps to device pixels, antialiased. */
    void fillRect(const QRectF &rect, const QTransform &toDevice, const QColor &color);

    [[nodiscard]] bool isEmpty() const;

    /** From here on, commands (and those recorded before) are painted onto what @p painter paints on,
     *  within @p deviceClip: the first ones on other threads while the next are recorded.
     */
    void begin(QPainter *painter, const QRect &deviceClip);
    /** Paints what is left of the commands since begin(), and waits for all of them. The painter's
     *  state is left as it was. Without begin() the commands are dropped.
     */
    void end();
    /** begin() and end(), for commands recorded before. */
    void paint(QPainter *painter, const QRect &deviceClip);
    /** Ends the painters of the bands; before anything else paints on the image, at the end of a frame. */
    void finish();

    /** Threads beside the caller's that may paint bands: 0 paints all of them on the caller's, a
     *  negative count as many as the processor suggests (the default).
     */
    void setWorkerCount(int count);
    /** Rows per band; 0 (the default) chooses them from the image's width. */
    void setBandRows(int rows);

private:
    enum class Kind : uint8_t { Fill, Stroke, Blit, QtFill, QtStroke, QtDashes, SceneFill, SceneStroke, QtImage, QtRect };
    // plain values, as there are thousands a frame; pens, brushes and images are kept beside them
    struct Command {
        Kind kind = Kind::Fill;
        bool closed = false;
        Qt::FillRule rule = Qt::OddEvenFill;
        uint32_t polygon = 0; ///< first of m_polygons, in device pixels but for SceneStroke
        uint32_t rings = 0;
        uint32_t laidOut = 0; ///< into m_shapes (Fill) or m_strokes (Stroke, QtDashes)
        uint32_t transform = 0; ///< into m_transforms: SceneFill, SceneStroke, QtImage, QtRect
        uint32_t qtPen = 0; ///< into m_pens: QtStroke, QtDashes, SceneStroke
        uint32_t brush = 0; ///< into m_brushes: SceneFill
        uint32_t image = 0; ///< into m_images: Blit, QtImage
        QColor color; ///< QtFill, QtRect
        const QPen *pen = nullptr; ///< Stroke, for Qt where there is no image to write into
        double width = 0.0;
        double dashOffset = 0.0;
        double opacity = 1.0; ///< SceneFill, Blit, QtImage
        const QPolygonF *scenePolygon = nullptr;
        const QPainterPath *scenePath = nullptr;
        QPoint position; ///< Blit, in device pixels
        QRectF rect; ///< QtImage, QtRect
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

    // what is recorded, and painted while the next is recorded
    struct Batch {
        std::vector<Command> commands;
        std::vector<Extent> extents; ///< of the commands, apart for a quick pass
        std::vector<QPolygonF> polygons; ///< reused from batch to batch, with their capacity
        std::size_t polygonCount = 0;
        std::vector<QTransform> transforms;
        std::vector<PolygonFiller::Shape> shapes;
        std::vector<PolygonFiller::Edge> edges;
        std::vector<LineRasterizer::Stroke> strokes;
        std::vector<QPointF> strokePoints;
        std::vector<LineRasterizer::Run> strokeRuns;
        std::vector<QPen> pens;
        std::vector<QBrush> brushes;
        std::vector<QImage> images;
        void clear();
    };

    void addCommand(Command &&command, const QRectF &deviceBounds);
    uint32_t addTransform(const QTransform &transform);
    void flush(); ///< starts painting the recorded batch
    void wait(); ///< for the batch being painted, painting along
    void paintBands(Worker &worker);
    void paintBand(std::size_t band, Worker &worker);
    void paintCommand(Surface &surface, Worker &worker, const Command &command);
    void paintWithQt(Surface &surface, const Command &command);
    void blit(const RasterBlend::Target &target, const Command &command) const;
    bool prepareBands(QPainter *painter, const QRect &deviceClip, const RasterBlend::Target &target);
    QPainter *qtPainter(Surface &surface);

    Batch m_batches[2];
    Batch *m_recording = &m_batches[0];
    Batch *m_painting = nullptr;
    std::optional<QTransform> m_sceneToDevice;

    QPainter *m_painter = nullptr; ///< between begin() and end()
    QRect m_deviceClip;
    bool m_raster = false;
    bool m_banded = false;
    RasterBlend::Target m_target;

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

    std::vector<std::unique_ptr<Worker>> m_workers; ///< the caller's first
    std::size_t m_helpers = 0; ///< workers beside the caller's since begin()
    int m_workerCount = -1; ///< -1: as many as the processor suggests
    std::size_t m_firstBand = 0; ///< of the batch being painted
    std::size_t m_bandCount = 0;
    std::atomic<std::size_t> m_nextBand{0};
    std::vector<std::unique_ptr<QRunnable>> m_runnables;
    QSemaphore m_done;
};

}
