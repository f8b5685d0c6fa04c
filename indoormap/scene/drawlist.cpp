#include "drawlist.h"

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
constexpr int MinBandRows = 16;
constexpr int MaxBandRows = 256;
constexpr int MaxWorkers = 7;

// shared by all lists, so that several renderers do not each start a thread per core
QThreadPool *bandThreads()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, MaxWorkers));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

int toRow(double y)
{
    return static_cast<int>(std::clamp(y, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2)));
}

// how far a stroke reaches beyond its points: caps, miter tips and anti-aliasing
double strokeReach(const QPen &pen, double width)
{
    const auto miterLimit = pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin
        ? (std::isfinite(pen.miterLimit()) ? std::clamp(pen.miterLimit(), 0.5, 100.0) : 2.0)
        : 0.75;
    return std::max(width, 1.0) / 2.0 * std::max(2.0 * miterLimit, 1.5) + 2.0;
}
}

struct DrawList::Worker {
    LineRasterizer lines;
    PolygonFiller fills;
};

DrawList::DrawList() = default;

DrawList::~DrawList()
{
    finish();
}

void DrawList::setSceneToDevice(const QTransform &sceneToDevice)
{
    if (m_transforms.empty() || m_transforms.back() != sceneToDevice) {
        m_transforms.push_back(sceneToDevice);
    }
}

QPolygonF &DrawList::newPolygon()
{
    if (m_polygonCount == m_polygons.size()) {
        m_polygons.emplace_back();
    }
    auto &polygon = m_polygons[m_polygonCount++];
    polygon.clear();
    return polygon;
}

void DrawList::addCommand(Command &&command, const QRectF &deviceBounds)
{
    Extent extent{INT_MIN, INT_MAX};
    // what cannot be placed is offered to every band; whoever paints it declines or copes
    if (std::isfinite(deviceBounds.top()) && std::isfinite(deviceBounds.bottom())) {
        extent.top = toRow(std::floor(deviceBounds.top()) - 1.0);
        extent.bottom = toRow(std::ceil(deviceBounds.bottom()) + 1.0);
    }
    m_commands.push_back(std::move(command));
    m_extents.push_back(extent);
}

void DrawList::fill(qsizetype rings, Qt::FillRule rule, const QColor &color)
{
    rings = std::clamp<qsizetype>(rings, 0, static_cast<qsizetype>(m_polygonCount));
    Command command;
    command.rule = rule;
    command.polygon = static_cast<uint32_t>(m_polygonCount - static_cast<std::size_t>(rings));
    command.rings = static_cast<uint32_t>(rings);
    command.color = color;
    // laid out here, once, rather than in every band it reaches into
    PolygonFiller::Shape shape;
    if (PolygonFiller::layout(&m_polygons[command.polygon], rings, rule, color, shape, m_edges)) {
        command.kind = Kind::Fill;
        command.laidOut = static_cast<uint32_t>(m_shapes.size());
        m_shapes.push_back(shape);
        addCommand(std::move(command), QRectF(0.0, shape.top, 0.0, shape.bottom - shape.top));
        return;
    }
    command.kind = Kind::QtFill;
    QRectF bounds;
    for (auto i = command.polygon; i < m_polygonCount; ++i) {
        bounds |= m_polygons[i].boundingRect();
    }
    addCommand(std::move(command), bounds);
}

void DrawList::stroke(bool closed, const QPen &pen, double width, double dashOffset)
{
    if (m_polygonCount == 0) {
        return;
    }
    Command command;
    command.closed = closed;
    command.polygon = static_cast<uint32_t>(m_polygonCount - 1);
    command.rings = 1;
    const auto &points = m_polygons[command.polygon];
    const auto reach = strokeReach(pen, width);
    LineRasterizer::Stroke laidOut;
    if (LineRasterizer::layout(points, closed, pen, width, dashOffset, laidOut, m_strokePoints, m_strokeRuns)) {
        command.kind = Kind::Stroke;
        command.pen = &pen;
        command.width = width;
        command.dashOffset = dashOffset;
        command.laidOut = static_cast<uint32_t>(m_strokes.size());
        m_strokes.push_back(laidOut);
        addCommand(std::move(command), laidOut.bounds.adjusted(-reach, -reach, reach, reach));
        return;
    }
    command.kind = Kind::QtStroke;
    command.qtPen = pen;
    command.qtPen.setWidthF(width);
    if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen) {
        // Qt's stroker restarts the pattern of a thin line where a band's clip cuts it: the dashes are
        // laid out here, along the whole line, and Qt draws each as a solid line
        LineRasterizer::Stroke dashes;
        if (LineRasterizer::layoutRuns(points, closed, pen, std::max(width, 1.0), dashOffset, pen.capStyle() == Qt::SquareCap, m_strokePoints, m_strokeRuns,
                                       dashes.runCount, dashes.bounds)) {
            dashes.firstRun = m_strokeRuns.size() - dashes.runCount;
            command.kind = Kind::QtDashes;
            command.qtPen.setStyle(Qt::SolidLine);
            command.laidOut = static_cast<uint32_t>(m_strokes.size());
            m_strokes.push_back(dashes);
        } else {
            command.qtPen.setDashOffset(dashOffset);
        }
    }
    addCommand(std::move(command), points.boundingRect().adjusted(-reach, -reach, reach, reach));
}

void DrawList::fillScene(const QPolygonF *polygon, const QPainterPath *path, const QBrush &brush, double opacity)
{
    if ((!polygon && !path) || m_transforms.empty()) {
        return;
    }
    Command command;
    command.kind = Kind::SceneFill;
    command.scenePolygon = polygon;
    command.scenePath = path;
    command.brush = brush;
    command.opacity = opacity;
    command.transform = static_cast<uint32_t>(m_transforms.size() - 1);
    const auto bounds = m_transforms.back().mapRect(polygon ? polygon->boundingRect() : path->controlPointRect());
    addCommand(std::move(command), bounds);
}

void DrawList::strokeScene(const QPolygonF &points, bool closed, const QPen &pen)
{
    if (m_transforms.empty()) {
        return;
    }
    const auto &t = m_transforms.back();
    newPolygon() = points;
    Command command;
    command.kind = Kind::SceneStroke;
    command.closed = closed;
    command.polygon = static_cast<uint32_t>(m_polygonCount - 1);
    command.rings = 1;
    command.qtPen = pen;
    command.transform = static_cast<uint32_t>(m_transforms.size() - 1);
    const auto scale = std::max(std::abs(t.m11()) + std::abs(t.m21()), std::abs(t.m12()) + std::abs(t.m22()));
    const auto reach = strokeReach(pen, pen.widthF() * scale);
    addCommand(std::move(command), t.mapRect(points.boundingRect()).adjusted(-reach, -reach, reach, reach));
}

bool DrawList::isEmpty() const
{
    return m_commands.empty();
}

void DrawList::setWorkerCount(int count)
{
    m_workerCount = std::max(0, count);
}

void DrawList::setBandRows(int rows)
{
    if (rows != m_requestedBandRows) {
        finish();
        m_bands.clear();
        m_bandsBits = nullptr;
        m_requestedBandRows = std::max(0, rows);
    }
}

void DrawList::clear()
{
    m_commands.clear();
    m_extents.clear();
    m_polygonCount = 0;
    m_shapes.clear();
    m_edges.clear();
    m_strokes.clear();
    m_strokePoints.clear();
    m_strokeRuns.clear();
    if (m_transforms.size() > 1) {
        m_transforms.erase(m_transforms.begin(), m_transforms.end() - 1);
    }
}

void DrawList::paint(QPainter *painter, const QRect &deviceClip)
{
    if (m_commands.empty() || !painter || !painter->isActive()) {
        clear();
        return;
    }
    const int workers = m_workerCount < 0 ? bandThreads()->maxThreadCount() : m_workerCount;
    while (m_workers.size() < static_cast<std::size_t>(workers) + 1) {
        m_workers.push_back(std::make_unique<Worker>());
    }

    RasterBlend::Target target;
    const bool raster = RasterBlend::target(painter, painter->testRenderHint(QPainter::Antialiasing), &deviceClip, target);
    if (!raster || !prepareBands(painter, deviceClip, target)) {
        // one pass with the painter, in device pixels
        painter->save();
        bool invertible = false;
        const auto toDevice = painter->transform().inverted(&invertible) * painter->deviceTransform();
        Surface surface;
        surface.painter = painter;
        surface.deviceToPainter = invertible ? toDevice.inverted() : QTransform();
        surface.target = raster ? target : RasterBlend::Target{};
        for (const auto &command : m_commands) {
            paintCommand(surface, *m_workers.front(), command);
        }
        painter->restore();
        clear();
        return;
    }

    // each band gets the commands that reach into its rows
    const auto first = static_cast<std::size_t>(m_bandClip.top() / m_bandRows);
    const auto last = static_cast<std::size_t>(m_bandClip.bottom() / m_bandRows) + 1;
    const auto count = last - first;
    for (auto b = first; b < last; ++b) {
        m_bandCommands[b].clear();
    }
    for (std::size_t i = 0; i < m_extents.size(); ++i) {
        const auto top = std::max(m_extents[i].top, m_bandClip.top());
        const auto bottom = std::min(m_extents[i].bottom, m_bandClip.bottom());
        if (top > bottom) {
            continue;
        }
        for (auto b = static_cast<std::size_t>(top / m_bandRows); b <= static_cast<std::size_t>(bottom / m_bandRows); ++b) {
            m_bandCommands[b].push_back(static_cast<uint32_t>(i));
        }
    }

    std::atomic<std::size_t> next{0};
    const auto work = [this, &next, first, count](Worker &worker) {
        for (auto i = next.fetch_add(1, std::memory_order_relaxed); i < count; i = next.fetch_add(1, std::memory_order_relaxed)) {
            paintBand(first + i, worker);
        }
    };

    // The caller's thread paints too, and takes the bands no worker has come to: a busy pool slows
    // a frame down but never stalls it. Workers that have not started by then are taken back.
    const auto helpers = std::min<std::size_t>(static_cast<std::size_t>(workers), count > 0 ? count - 1 : 0);
    QSemaphore done;
    std::vector<std::unique_ptr<QRunnable>> runnables;
    runnables.reserve(helpers);
    for (std::size_t k = 0; k < helpers; ++k) {
        auto *worker = m_workers[k + 1].get();
        runnables.emplace_back(QRunnable::create([&work, &done, worker] {
            work(*worker);
            done.release();
        }));
        runnables.back()->setAutoDelete(false);
        bandThreads()->start(runnables.back().get());
    }
    work(*m_workers.front());
    int running = 0;
    for (const auto &runnable : runnables) {
        if (!bandThreads()->tryTake(runnable.get())) {
            ++running;
        }
    }
    done.acquire(running);
    clear();
}

bool DrawList::prepareBands(QPainter *painter, const QRect &deviceClip, const RasterBlend::Target &target)
{
    auto *image = static_cast<QImage *>(painter->device());
    if (target.bits != m_bandsBits || target.bytesPerLine != m_bandsBytesPerLine || image->size() != m_bandsSize || image->format() != m_bandsFormat) {
        finish();
        m_bands.clear();
        m_bandsBits = target.bits;
        m_bandsBytesPerLine = target.bytesPerLine;
        m_bandsSize = image->size();
        m_bandsFormat = image->format();
        m_bandRows = m_requestedBandRows > 0
            ? m_requestedBandRows
            : static_cast<int>(std::clamp<qsizetype>(BandBytes / std::max<qsizetype>(target.bytesPerLine, 1), MinBandRows, MaxBandRows));
        for (int y = 0; y < image->height(); y += m_bandRows) {
            Band band;
            band.rect = QRect(0, y, image->width(), std::min(m_bandRows, image->height() - y));
            // the band's rows of the image, painted by a painter of its own: none is shared between threads
            band.image = QImage(target.bits + y * target.bytesPerLine, band.rect.width(), band.rect.height(), target.bytesPerLine, image->format());
            m_bands.push_back(std::move(band));
        }
        m_bandCommands.resize(m_bands.size());
    }
    m_bandTarget = target;
    m_bandClip = target.clip & deviceClip;
    return !m_bands.empty() && !m_bandClip.isEmpty();
}

void DrawList::paintBand(std::size_t index, Worker &worker)
{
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
        surface.painter->setTransform(QTransform());
        surface.painter->setClipRect(surface.target.clip.translated(0, -band.rect.top()));
    }
    for (const auto i : m_bandCommands[index]) {
        paintCommand(surface, worker, m_commands[i]);
    }
}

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

void DrawList::paintCommand(Surface &surface, Worker &worker, const Command &command)
{
    const bool toImage = surface.target.bits != nullptr;
    switch (command.kind) {
    case Kind::Fill:
        if (toImage) {
            worker.fills.paint(surface.target, m_shapes[command.laidOut], m_edges.data());
        } else {
            paintWithQt(surface, command);
        }
        break;
    case Kind::Stroke:
        if (toImage) {
            worker.lines.paint(surface.target, m_strokes[command.laidOut], m_strokePoints.data(), m_strokeRuns.data());
        } else {
            paintWithQt(surface, command);
        }
        break;
    case Kind::QtFill:
    case Kind::QtStroke:
    case Kind::QtDashes:
    case Kind::SceneFill:
    case Kind::SceneStroke:
        paintWithQt(surface, command);
        break;
    }
}

void DrawList::paintWithQt(Surface &surface, const Command &command)
{
    auto *painter = qtPainter(surface);
    if (!painter) {
        return;
    }
    const auto &polygon = m_polygons[command.polygon];
    switch (command.kind) {
    case Kind::Fill:
    case Kind::QtFill:
        painter->setTransform(surface.deviceToPainter);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(command.color);
        if (command.rings == 1) {
            painter->drawPolygon(polygon, command.rule);
        } else {
            QPainterPath path;
            path.setFillRule(command.rule);
            for (uint32_t i = 0; i < command.rings; ++i) {
                path.addPolygon(m_polygons[command.polygon + i]);
                path.closeSubpath();
            }
            painter->drawPath(path);
        }
        break;
    case Kind::Stroke:
    case Kind::QtStroke: {
        painter->setTransform(surface.deviceToPainter);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        if (command.kind == Kind::Stroke) {
            auto pen = *command.pen;
            pen.setWidthF(command.width);
            if (pen.style() != Qt::SolidLine) {
                pen.setDashOffset(command.dashOffset);
            }
            painter->setPen(pen);
        } else {
            painter->setPen(command.qtPen);
        }
        command.closed ? painter->drawPolygon(polygon) : painter->drawPolyline(polygon);
        break;
    }
    case Kind::QtDashes: {
        painter->setTransform(surface.deviceToPainter);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(command.qtPen);
        const auto &dashes = m_strokes[command.laidOut];
        for (auto i = dashes.firstRun; i < dashes.firstRun + dashes.runCount; ++i) {
            painter->drawPolyline(m_strokePoints.data() + m_strokeRuns[i].first, static_cast<int>(m_strokeRuns[i].count));
        }
        break;
    }
    case Kind::SceneFill:
        painter->setTransform(m_transforms[command.transform] * surface.deviceToPainter);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(command.brush);
        painter->setOpacity(command.opacity);
        if (command.scenePolygon) {
            painter->drawPolygon(*command.scenePolygon, Qt::OddEvenFill);
        } else {
            painter->drawPath(*command.scenePath);
        }
        painter->setOpacity(1.0);
        break;
    case Kind::SceneStroke:
        painter->setTransform(m_transforms[command.transform] * surface.deviceToPainter);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(command.qtPen);
        command.closed ? painter->drawPolygon(polygon) : painter->drawPolyline(polygon);
        break;
    }
}

void DrawList::finish()
{
    for (auto &band : m_bands) {
        if (band.painter) {
            band.painter->end();
            band.painter.reset();
        }
    }
}
