// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "drawlist_p.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

using namespace Vantrel;

namespace {
// Bands of about this much of the image: some dozens per screen to share among the threads, each of
// them within a core's cache, and not so many that the shapes crossing several cost much again.
constexpr qsizetype BandBytes = 192 * 1024;
// Takes effect on wide images: at 15360 bytes per line, BandBytes would give only 12 rows, which
// becomes 16.
constexpr int MinBandRows = 16;
constexpr int MaxBandRows = 256;
constexpr int MaxWorkers = 7;
// commands painted at a time, while the next are recorded
constexpr std::size_t FlushCommands = 512;

// the threads beside the caller's that the processor has room for
int defaultWorkers()
{
    // One thread is left for the caller, who paints too: 8 threads give 7 workers, 32 also give 7,
    // and a single one gives 0.
    static const int workers = std::clamp(QThread::idealThreadCount() - 1, 0, MaxWorkers);
    return workers;
}

// shared by all lists, so that several renderers do not each start a thread per core
QThreadPool *bandThreads()
{
    static QThreadPool pool;
    // The initializer of a local static runs exactly once, even if several lists get here at the
    // same time.
    static const bool configured = [] {
        // At least one thread, because setWorkerCount() can ask for helpers even where
        // defaultWorkers() is 0.
        pool.setMaxThreadCount(std::max(1, defaultWorkers()));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

// Converting a double outside the range of int is undefined, so the value is clamped first; 1e12
// becomes INT_MAX / 2. The caller has to sort out NaN, which a clamp lets through.
int toRow(double y)
{
    return static_cast<int>(std::clamp(y, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2)));
}

}

// The rasterizers one thread paints with. Entry 0 of m_workers belongs to the caller's thread,
// entry k + 1 to helper k, so no two threads use the same one at once.
struct DrawList::Worker {
    LineRasterizer lines;
    PolygonFiller fills;
};

DrawList::DrawList() = default;

// end() has to come first: it waits for the helpers, which may still be using the band painters
// that finish() destroys.
DrawList::~DrawList()
{
    end();
    finish();
}

// Needed by fillScene() and strokeScene(), which record nothing until it is set. They store the
// transform with each command, so a later change leaves recorded commands as they are.
void DrawList::setSceneToDevice(const QTransform &sceneToDevice)
{
    m_sceneToDevice = sceneToDevice;
}

// Returns the index of the transform in the current batch. Only the last entry is compared, so A,
// A, B, A gives the indices 0, 0, 1, 2.
uint32_t DrawList::addTransform(const QTransform &transform)
{
    auto &b = *m_recording;
    if (b.transforms.empty() || b.transforms.back() != transform) {
        b.transforms.push_back(transform);
    }
    return static_cast<uint32_t>(b.transforms.size() - 1);
}

// Hands out the next polygon of the current batch, empty and ready to be filled with points.
// Entries past polygonCount are left from earlier batches and get reused. The polygon counts only
// for this batch, so the command that draws it has to be recorded before another command can cause
// a flush.
QPolygonF &DrawList::newPolygon()
{
    auto &b = *m_recording;
    if (b.polygonCount == b.polygons.size()) {
        b.polygons.emplace_back();
    }
    auto &polygon = b.polygons[b.polygonCount++];
    polygon.clear();
    return polygon;
}

// Each recording method calls this last: it may flush, which swaps m_recording, and indices or
// references into the old batch then no longer fit the current one.
void DrawList::addCommand(Command &&command, const QRectF &deviceBounds)
{
    auto &b = *m_recording;
    Extent extent{INT_MIN, INT_MAX};
    // what cannot be placed is offered to every band; whoever paints it declines or copes
    if (std::isfinite(deviceBounds.top()) && std::isfinite(deviceBounds.bottom())) {
        // One row is added on either side for pixels touched by rounding or antialiasing: a shape
        // from 10.4 to 20.2 gets the rows 9 to 22.
        extent.top = toRow(std::floor(deviceBounds.top()) - 1.0);
        extent.bottom = toRow(std::ceil(deviceBounds.bottom()) + 1.0);
    }
    b.commands.push_back(std::move(command));
    b.extents.push_back(extent);
    // painted while the next ones are recorded
    if (b.commands.size() >= FlushCommands) {
        flush();
    }
}

// Fills the last @p rings polygons made with newPolygon() as one shape. With 5 polygons recorded
// and 2 rings, the shape starts at polygon 3.
void DrawList::fill(qsizetype rings, Qt::FillRule rule, const QColor &color)
{
    auto &b = *m_recording;
    // Asking for more rings than the batch has would make the index below wrap around.
    rings = std::clamp<qsizetype>(rings, 0, static_cast<qsizetype>(b.polygonCount));
    Command command;
    command.rule = rule;
    command.polygon = static_cast<uint32_t>(b.polygonCount - static_cast<std::size_t>(rings));
    command.rings = static_cast<uint32_t>(rings);
    command.color = color;
    // laid out here, once, rather than in every band it reaches into
    PolygonFiller::Shape shape;
    if (PolygonFiller::layout(&b.polygons[command.polygon], rings, rule, color, shape, b.edges)) {
        command.kind = Kind::Fill;
        command.laidOut = static_cast<uint32_t>(b.shapes.size());
        b.shapes.push_back(shape);
        // Only top and bottom of the bounds matter for choosing bands, so the horizontal extent is
        // left at zero.
        addCommand(std::move(command), QRectF(0.0, shape.top, 0.0, shape.bottom - shape.top));
        return;
    }
    command.kind = Kind::QtFill;
    QRectF bounds;
    for (auto i = command.polygon; i < b.polygonCount; ++i) {
        bounds |= b.polygons[i].boundingRect();
    }
    addCommand(std::move(command), bounds);
}

// Strokes the last polygon made with newPolygon(). The line goes to our own rasterizer if that can
// lay it out; otherwise Qt draws it, either with a plain pen or as dashes laid out beforehand.
void DrawList::stroke(bool closed, const QPen &pen, double width, double dashOffset)
{
    auto &b = *m_recording;
    if (b.polygonCount == 0) {
        return;
    }
    Command command;
    command.closed = closed;
    command.polygon = static_cast<uint32_t>(b.polygonCount - 1);
    command.rings = 1;
    const auto &points = b.polygons[command.polygon];
    const auto reach = LineRasterizer::reach(pen, width);
    LineRasterizer::Stroke laidOut;
    if (LineRasterizer::layout(points, closed, pen, width, dashOffset, laidOut, b.strokePoints, b.strokeRuns)) {
        command.kind = Kind::Stroke;
        // Only the address is kept, so the caller's pen has to stay alive and unchanged until the
        // command is painted, which can be as late as end().
        command.pen = &pen;
        command.width = width;
        command.dashOffset = dashOffset;
        command.laidOut = static_cast<uint32_t>(b.strokes.size());
        b.strokes.push_back(laidOut);
        // The bounds are those of the line's points; reach widens them by how far the pen extends
        // beyond.
        addCommand(std::move(command), laidOut.bounds.adjusted(-reach, -reach, reach, reach));
        return;
    }
    command.kind = Kind::QtStroke;
    QPen qtPen = pen;
    qtPen.setWidthF(width);
    if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen) {
        // Qt's stroker restarts the pattern of a thin line where a band's clip cuts it: the dashes are
        // laid out here, along the whole line, and Qt draws each as a solid line
        LineRasterizer::Stroke dashes;
        if (LineRasterizer::layoutRuns(points, closed, pen, std::max(width, 1.0), dashOffset, pen.capStyle() == Qt::SquareCap, b.strokePoints,
                                       b.strokeRuns, dashes.runCount, dashes.bounds)) {
            // The new runs are the last ones in the list: if 6 were added to 40, the first is
            // number 40.
            dashes.firstRun = b.strokeRuns.size() - dashes.runCount;
            command.kind = Kind::QtDashes;
            // The gaps are already in the runs; a dashed pen would cut the pieces up a second
            // time.
            qtPen.setStyle(Qt::SolidLine);
            command.laidOut = static_cast<uint32_t>(b.strokes.size());
            b.strokes.push_back(dashes);
        } else {
            qtPen.setDashOffset(dashOffset);
        }
    }
    // Unlike the pen of a Stroke command, this one is modified, so the batch keeps its own copy.
    command.qtPen = static_cast<uint32_t>(b.pens.size());
    b.pens.push_back(std::move(qtPen));
    addCommand(std::move(command), points.boundingRect().adjusted(-reach, -reach, reach, reach));
}

// Takes either a polygon or a path, the polygon winning if both are given. Both are kept as
// pointers and must outlive the painting of the command, whereas the brush is copied into the
// batch.
void DrawList::fillScene(const QPolygonF *polygon, const QPainterPath *path, const QBrush &brush, double opacity)
{
    auto &b = *m_recording;
    if ((!polygon && !path) || !m_sceneToDevice) {
        return;
    }
    Command command;
    command.kind = Kind::SceneFill;
    command.scenePolygon = polygon;
    command.scenePath = path;
    command.brush = static_cast<uint32_t>(b.brushes.size());
    b.brushes.push_back(brush);
    command.opacity = opacity;
    command.transform = addTransform(*m_sceneToDevice);
    // The control point rectangle encloses the whole path and is cheaper to get than the exact
    // bounds; being too large merely offers the command to a few more bands.
    const auto bounds = m_sceneToDevice->mapRect(polygon ? polygon->boundingRect() : path->controlPointRect());
    addCommand(std::move(command), bounds);
}

// Unlike fillScene(), this copies the points, so the caller's polygon may go away right after the
// call.
void DrawList::strokeScene(const QPolygonF &points, bool closed, const QPen &pen)
{
    auto &b = *m_recording;
    if (!m_sceneToDevice) {
        return;
    }
    const auto t = *m_sceneToDevice;
    newPolygon() = points;
    Command command;
    command.kind = Kind::SceneStroke;
    command.closed = closed;
    command.polygon = static_cast<uint32_t>(b.polygonCount - 1);
    command.rings = 1;
    command.qtPen = static_cast<uint32_t>(b.pens.size());
    b.pens.push_back(pen);
    command.transform = addTransform(t);
    // An upper limit for how much the transform stretches the pen along either device axis. A
    // plain scaling by 2 gives 2; with a rotation by 45 degrees added it gives about 2.83, which
    // is more than needed but never too little.
    const auto scale = std::max(std::abs(t.m11()) + std::abs(t.m21()), std::abs(t.m12()) + std::abs(t.m22()));
    const auto reach = LineRasterizer::reach(pen, pen.widthF() * scale);
    addCommand(std::move(command), t.mapRect(points.boundingRect()).adjusted(-reach, -reach, reach, reach));
}

// Draws the image unscaled with its top left corner at @p devicePos. The batch holds a QImage of
// its own, which shares the pixels until one side modifies them.
void DrawList::blit(const QImage &image, QPoint devicePos, double opacity)
{
    auto &b = *m_recording;
    // Written as a negation so that a NaN opacity is turned away as well.
    if (image.isNull() || !(opacity > 0.0)) {
        return;
    }
    Command command;
    // ours for the images the renderer makes, Qt for any other
    command.kind = image.format() == QImage::Format_ARGB32_Premultiplied ? Kind::Blit : Kind::QtImage;
    command.image = static_cast<uint32_t>(b.images.size());
    b.images.push_back(image);
    command.position = devicePos;
    command.opacity = std::min(opacity, 1.0);
    // paintWithQt() draws this kind by rectangle and transform rather than by position, so both
    // have to be filled in here.
    if (command.kind == Kind::QtImage) {
        command.rect = QRectF(devicePos, image.size());
        command.transform = addTransform(QTransform());
    }
    addCommand(std::move(command), QRectF(devicePos, image.size()));
}

void DrawList::drawImage(const QImage &image, const QRectF &rect, const QTransform &toDevice, double opacity)
{
    auto &b = *m_recording;
    if (image.isNull() || !(opacity > 0.0)) {
        return;
    }
    Command command;
    command.kind = Kind::QtImage;
    command.image = static_cast<uint32_t>(b.images.size());
    b.images.push_back(image);
    command.rect = rect;
    command.opacity = std::min(opacity, 1.0);
    command.transform = addTransform(toDevice);
    // The extra pixel on each side covers the edges that smooth scaling can touch.
    addCommand(std::move(command), toDevice.mapRect(rect).adjusted(-1.0, -1.0, 1.0, 1.0));
}

void DrawList::fillRect(const QRectF &rect, const QTransform &toDevice, const QColor &color)
{
    if (color.alpha() == 0) {
        return;
    }
    Command command;
    command.kind = Kind::QtRect;
    command.rect = rect;
    command.color = color;
    command.transform = addTransform(toDevice);
    addCommand(std::move(command), toDevice.mapRect(rect).adjusted(-1.0, -1.0, 1.0, 1.0));
}

// A batch handed over for painting still counts until wait() has cleared it.
bool DrawList::isEmpty() const
{
    return m_recording->commands.empty() && !m_painting;
}

// A count of -1 selects defaultWorkers(), 0 paints on the caller's thread alone. The new count is
// applied by the next begin(); painting in progress is completed first.
void DrawList::setWorkerCount(int count)
{
    end();
    m_workerCount = std::clamp(count, -1, MaxWorkers);
}

// Sets the height of the bands, where 0 or less leaves the choice to prepareBands(). The bands are
// dropped only after end(), when no thread paints into them any more.
void DrawList::setBandRows(int rows)
{
    if (rows != m_requestedBandRows) {
        end();
        finish();
        m_bands.clear();
        // No longer matches any image, so the next prepareBands() builds the bands anew.
        m_bandsBits = nullptr;
        m_requestedBandRows = std::max(0, rows);
    }
}

// The polygons themselves stay in place for newPolygon() to reuse; only their count goes back to
// zero.
void DrawList::Batch::clear()
{
    commands.clear();
    extents.clear();
    polygonCount = 0;
    transforms.clear();
    shapes.clear();
    edges.clear();
    strokes.clear();
    strokePoints.clear();
    strokeRuns.clear();
    pens.clear();
    brushes.clear();
    images.clear();
}

// Paints what was recorded before the call, all in one go. Callers that use begin() and end()
// themselves get painting that runs alongside the recording.
void DrawList::paint(QPainter *painter, const QRect &deviceClip)
{
    begin(painter, deviceClip);
    end();
}

// Decides how the coming batches are painted: in bands by several threads if the painter's target
// can be written to directly, else in one pass with the painter. The painter has to stay active
// until end().
void DrawList::begin(QPainter *painter, const QRect &deviceClip)
{
    // what was recorded before goes where it was meant to go, if anywhere, or comes along
    if (m_painter) {
        end();
    }
    if (!painter || !painter->isActive()) {
        return;
    }
    m_painter = painter;
    m_deviceClip = deviceClip;
    m_helpers = static_cast<std::size_t>(m_workerCount < 0 ? defaultWorkers() : m_workerCount);
    // One more than the helpers, for the caller itself. The list never shrinks, so rasterizers are
    // kept when the count drops.
    while (m_workers.size() < m_helpers + 1) {
        m_workers.push_back(std::make_unique<Worker>());
    }
    RasterBlend::Target target;
    m_raster = RasterBlend::target(painter, painter->testRenderHint(QPainter::Antialiasing), &deviceClip, target);
    m_banded = m_raster && prepareBands(painter, deviceClip, target);
    // An empty target makes paintCommand() send everything through Qt.
    m_target = m_raster ? target : RasterBlend::Target{};
}

// Paints what is left and returns only when all of it is on the target. Without a painter the
// recorded commands are dropped.
void DrawList::end()
{
    if (!m_painter) {
        // nowhere to paint
        m_recording->clear();
        return;
    }
    flush();
    wait();
    m_painter = nullptr;
}

// Hands the recorded batch over for painting and switches recording to the other one. There are
// just two batches, so the previous one has to be finished first; from then on the threads only
// read m_painting while the caller writes to m_recording.
void DrawList::flush()
{
    if (!m_painter) {
        return;
    }
    wait();
    if (m_recording->commands.empty()) {
        return;
    }
    m_painting = m_recording;
    m_recording = m_recording == &m_batches[0] ? &m_batches[1] : &m_batches[0];
    if (!m_banded) {
        // one pass with the painter, in device pixels
        m_painter->save();
        // Commands are in device pixels, but the painter may map its coordinates further. Removing
        // its own transform from the complete one leaves that extra part, and its inverse cancels
        // it: if the device doubles all coordinates, commands are drawn at half size to come out
        // right.
        bool invertible = false;
        const auto toDevice = m_painter->transform().inverted(&invertible) * m_painter->deviceTransform();
        Surface surface;
        surface.painter = m_painter;
        surface.deviceToPainter = invertible ? toDevice.inverted() : QTransform();
        surface.target = m_target;
        for (const auto &command : m_painting->commands) {
            paintCommand(surface, *m_workers.front(), command);
        }
        m_painter->restore();
        m_painting->clear();
        m_painting = nullptr;
        return;
    }

    // each band gets the commands that reach into its rows
    m_firstBand = static_cast<std::size_t>(m_bandClip.top() / m_bandRows);
    const auto last = static_cast<std::size_t>(m_bandClip.bottom() / m_bandRows) + 1;
    m_bandCount = last - m_firstBand;
    for (auto band = m_firstBand; band < last; ++band) {
        m_bandCommands[band].clear();
    }
    const auto &extents = m_painting->extents;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        // Limiting the extent to the clip also keeps the band numbers within range, as unplaced
        // commands reach from INT_MIN to INT_MAX.
        const auto top = std::max(extents[i].top, m_bandClip.top());
        const auto bottom = std::min(extents[i].bottom, m_bandClip.bottom());
        if (top > bottom) {
            continue;
        }
        // A command covering rows 120 to 130 goes to bands 1 and 2 if they have 64 rows. Going
        // through the commands in order keeps the painting order within each band.
        for (auto band = static_cast<std::size_t>(top / m_bandRows); band <= static_cast<std::size_t>(bottom / m_bandRows); ++band) {
            m_bandCommands[band].push_back(static_cast<uint32_t>(i));
        }
    }

    // The workers paint the bands while the caller records what comes next; then it takes the bands
    // no worker has come to, so a busy pool slows a frame down but never stalls it.
    m_nextBand = 0;
    // More helpers than bands would find nothing to do.
    const auto helpers = std::min(m_helpers, m_bandCount);
    for (std::size_t k = 0; k < helpers; ++k) {
        auto *worker = m_workers[k + 1].get();
        m_runnables.emplace_back(QRunnable::create([this, worker] {
            paintBands(*worker);
            m_done.release();
        }));
        // m_runnables owns the object, and wait() still needs it to ask the pool whether it was
        // started.
        m_runnables.back()->setAutoDelete(false);
        bandThreads()->start(m_runnables.back().get());
    }
}

// Run by the helpers and the caller at the same time. Each fetch_add() returns a different number,
// so a band is painted by one thread only. The counter merely hands out numbers, hence the relaxed
// order; finishing is signalled through m_done.
void DrawList::paintBands(Worker &worker)
{
    for (auto i = m_nextBand.fetch_add(1, std::memory_order_relaxed); i < m_bandCount; i = m_nextBand.fetch_add(1, std::memory_order_relaxed)) {
        paintBand(m_firstBand + i, worker);
    }
}

// Completes the batch being painted. Only after this may its contents be cleared, or the batch be
// recorded into again.
void DrawList::wait()
{
    if (!m_painting) {
        return;
    }
    paintBands(*m_workers.front());
    // workers that have not started by now are taken back
    int running = 0;
    for (const auto &runnable : m_runnables) {
        if (!bandThreads()->tryTake(runnable.get())) {
            ++running;
        }
    }
    // Each started helper releases once, including those already done. With 3 helpers of which one
    // was taken back, this waits for 2.
    m_done.acquire(running);
    m_runnables.clear();
    m_painting->clear();
    m_painting = nullptr;
}

// Splits the image into bands, or keeps those of the last call if image memory, layout and band
// height are unchanged. Returns false if there is nothing to paint in bands. The cast relies on
// begin() calling this only after RasterBlend::target() accepted the painter.
bool DrawList::prepareBands(QPainter *painter, const QRect &deviceClip, const RasterBlend::Target &target)
{
    auto *image = static_cast<QImage *>(painter->device());
    // on the caller's thread alone, bands bring nothing but their cost: one for the whole image
    const int rows = m_requestedBandRows > 0 ? m_requestedBandRows
        : m_helpers == 0                     ? std::max(image->height(), 1)
                         : static_cast<int>(std::clamp<qsizetype>(BandBytes / std::max<qsizetype>(target.bytesPerLine, 1), MinBandRows, MaxBandRows));
    if (target.bits != m_bandsBits || target.bytesPerLine != m_bandsBytesPerLine || image->size() != m_bandsSize || image->format() != m_bandsFormat
        || rows != m_bandRows) {
        // The band painters have to end before the images they paint on are destroyed.
        finish();
        m_bands.clear();
        m_bandsBits = target.bits;
        m_bandsBytesPerLine = target.bytesPerLine;
        m_bandsSize = image->size();
        m_bandsFormat = image->format();
        m_bandRows = rows;
        for (int y = 0; y < image->height(); y += m_bandRows) {
            Band band;
            // The last band takes what remains: 1080 rows in bands of 25 give 44 bands, the last
            // with 5 rows.
            band.rect = QRect(0, y, image->width(), std::min(m_bandRows, image->height() - y));
            // the band's rows of the image, painted by a painter of its own: none is shared between threads
            band.image = QImage(target.bits + y * target.bytesPerLine, band.rect.width(), band.rect.height(), target.bytesPerLine, image->format());
            m_bands.push_back(std::move(band));
        }
        m_bandCommands.resize(m_bands.size());
    }
    // Set on each call, since the clip can differ even when the bands are reused.
    m_bandTarget = target;
    m_bandClip = target.clip & deviceClip;
    return !m_bands.empty() && !m_bandClip.isEmpty();
}

// Paints one band's share of the batch. Our own rasterizers get the whole image with a narrowed
// clip and work in device rows, whereas Qt paints on the band's own image, which starts at row 0.
// For a band starting at row 50, device row 60 is row 10 there.
void DrawList::paintBand(std::size_t index, Worker &worker)
{
    const auto &b = *m_painting;
    auto &band = m_bands[index];
    Surface surface;
    surface.deviceToPainter = QTransform::fromTranslate(0.0, -band.rect.top());
    surface.target = m_bandTarget;
    surface.target.clip = m_bandClip & band.rect;
    if (surface.target.clip.isEmpty()) {
        return;
    }
    // Qt paints the rest; its painter for this band is begun only once a band needs it
    surface.band = &band;
    surface.painter = band.painter ? band.painter.get() : nullptr;
    if (surface.painter) {
        // The painter is left from an earlier batch. Its transform is reset first because
        // setClipRect() works in the painter's current coordinates.
        surface.painter->setTransform(QTransform());
        surface.painter->setClipRect(surface.target.clip.translated(0, -band.rect.top()));
    }
    for (const auto i : m_bandCommands[index]) {
        paintCommand(surface, worker, b.commands[i]);
    }
}

// Returns the painter to use for Qt's share, starting the band's own on first use. That one stays
// open for later batches until finish().
QPainter *DrawList::qtPainter(Surface &surface)
{
    if (!surface.painter && surface.band) {
        auto &band = *surface.band;
        band.painter = std::make_unique<QPainter>(&band.image);
        surface.painter = band.painter.get();
        surface.painter->setClipRect(surface.target.clip.translated(0, -band.rect.top()));
    }
    return surface.painter;
}

// Kinds with a rasterizer of ours use it if the pixels can be written directly, and fall back to
// Qt otherwise. The remaining kinds are drawn by Qt either way.
void DrawList::paintCommand(Surface &surface, Worker &worker, const Command &command)
{
    const auto &b = *m_painting;
    const bool toImage = surface.target.bits != nullptr;
    switch (command.kind) {
    case Kind::Fill:
        if (toImage) {
            worker.fills.paint(surface.target, b.shapes[command.laidOut], b.edges.data());
        } else {
            paintWithQt(surface, command);
        }
        break;
    case Kind::Stroke:
        if (toImage) {
            worker.lines.paint(surface.target, b.strokes[command.laidOut], b.strokePoints.data(), b.strokeRuns.data());
        } else {
            paintWithQt(surface, command);
        }
        break;
    case Kind::Blit:
        if (toImage) {
            blit(surface.target, command);
        } else {
            paintWithQt(surface, command);
        }
        break;
    case Kind::QtFill:
    case Kind::QtStroke:
    case Kind::QtDashes:
    case Kind::QtImage:
    case Kind::QtRect:
    case Kind::SceneFill:
    case Kind::SceneStroke:
        paintWithQt(surface, command);
        break;
    }
}

void DrawList::paintWithQt(Surface &surface, const Command &command)
{
    const auto &b = *m_painting;
    auto *painter = qtPainter(surface);
    if (!painter) {
        return;
    }
    // shapes only; images and rectangles have none
    const auto polygon = [&b, &command]() -> const QPolygonF & {
        return b.polygons[command.polygon];
    };
    // @p toDevice: from the command's coordinates to device pixels
    const auto setUp = [painter, &surface](const QTransform &toDevice, bool antialiased) {
        // Qt applies the left transform first: from the command's coordinates to device pixels,
        // then to those of the painter.
        painter->setTransform(toDevice * surface.deviceToPainter);
        painter->setRenderHint(QPainter::Antialiasing, antialiased);
    };
    switch (command.kind) {
    case Kind::Fill:
    case Kind::QtFill:
        setUp(QTransform(), false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(command.color);
        // Several rings go into one path, so that the fill rule sees them together; drawn one by
        // one, an inner ring would be filled over instead of leaving a hole.
        if (command.rings == 1) {
            painter->drawPolygon(polygon(), command.rule);
        } else {
            QPainterPath path;
            path.setFillRule(command.rule);
            for (uint32_t i = 0; i < command.rings; ++i) {
                path.addPolygon(b.polygons[command.polygon + i]);
                path.closeSubpath();
            }
            painter->drawPath(path);
        }
        break;
    case Kind::Stroke:
    case Kind::QtStroke: {
        setUp(QTransform(), true);
        painter->setBrush(Qt::NoBrush);
        if (command.kind == Kind::Stroke) {
            auto pen = *command.pen;
            pen.setWidthF(command.width);
            // Setting a dash offset turns any pen into one with a custom dash pattern, so a solid
            // pen must not get one.
            if (pen.style() != Qt::SolidLine) {
                pen.setDashOffset(command.dashOffset);
            }
            painter->setPen(pen);
        } else {
            painter->setPen(b.pens[command.qtPen]);
        }
        command.closed ? painter->drawPolygon(polygon()) : painter->drawPolyline(polygon());
        break;
    }
    case Kind::QtDashes: {
        setUp(QTransform(), true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(b.pens[command.qtPen]);
        const auto &dashes = b.strokes[command.laidOut];
        // A run is a stretch of strokePoints given by its first point and a count; each one is a
        // dash of its own.
        for (auto i = dashes.firstRun; i < dashes.firstRun + dashes.runCount; ++i) {
            painter->drawPolyline(b.strokePoints.data() + b.strokeRuns[i].first, static_cast<int>(b.strokeRuns[i].count));
        }
        break;
    }
    case Kind::SceneFill:
        setUp(b.transforms[command.transform], false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(b.brushes[command.brush]);
        painter->setOpacity(command.opacity);
        if (command.scenePolygon) {
            painter->drawPolygon(*command.scenePolygon, Qt::OddEvenFill);
        } else {
            painter->drawPath(*command.scenePath);
        }
        // The painter is shared by the commands that follow, and most kinds do not set an opacity
        // themselves.
        painter->setOpacity(1.0);
        break;
    case Kind::Blit:
        painter->setTransform(surface.deviceToPainter);
        painter->setOpacity(command.opacity);
        painter->drawImage(command.position, b.images[command.image]);
        painter->setOpacity(1.0);
        break;
    case Kind::QtImage:
        painter->setTransform(b.transforms[command.transform] * surface.deviceToPainter);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->setOpacity(command.opacity);
        painter->drawImage(command.rect, b.images[command.image]);
        painter->setOpacity(1.0);
        break;
    case Kind::QtRect:
        setUp(b.transforms[command.transform], true);
        painter->fillRect(command.rect, command.color);
        break;
    case Kind::SceneStroke:
        setUp(b.transforms[command.transform], true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(b.pens[command.qtPen]);
        command.closed ? painter->drawPolygon(polygon()) : painter->drawPolyline(polygon());
        break;
    }
}

// Blends the part of the image inside the clip, row by row. The pixels are read as 32 bits each,
// which holds because only ARGB32_Premultiplied images become Blit commands.
void DrawList::blit(const RasterBlend::Target &target, const Command &command) const
{
    const auto &b = *m_painting;
    const auto &image = b.images[command.image];
    const auto area = target.clip & QRect(command.position, image.size());
    if (area.isEmpty()) {
        return;
    }
    // From 0..1 to 0..255, rounded: 0.5 gives 128.
    const auto opacity = static_cast<uint32_t>(std::lround(command.opacity * 255.0));
    const auto *bits = image.constBits();
    const auto bytesPerLine = image.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Finds the source pixel for the left end of the row: with the image at x = 10 and the
        // clip starting at 15, copying begins at source pixel 5.
        const auto *src = reinterpret_cast<const uint32_t *>(bits + (y - command.position.y()) * bytesPerLine) + (area.left() - command.position.x());
        RasterBlend::blendRow(target.row(y) + area.left(), src, area.width(), opacity, target.swapRedBlue);
    }
}

// Ends the painters of all bands but keeps the bands. It does not wait for helpers, so it may only
// be called when no batch is being painted.
void DrawList::finish()
{
    for (auto &band : m_bands) {
        if (band.painter) {
            band.painter->end();
            band.painter.reset();
        }
    }
}
