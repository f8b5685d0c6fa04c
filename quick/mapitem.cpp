// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapitem.h"

#include <indoormap/content/floorlevelmodel.h>
#include <indoormap/content/overlaysource.h>
#include <indoormap/loader/maploader.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>
#include <indoormap/style/mapcssstyle.h>

#include <QAbstractItemModel>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Vantrel;

namespace {
// how far, in logical pixels, a kept frame reaches beyond each edge of the item
constexpr double FrameMargin = 192.0;
// HSV value of the palette's base colour below which the dark style is the default
constexpr int DarkBaseValueLimit = 129;

// Compares with a tolerance relative to b, since moving a viewport can change its computed size by
// rounding errors. A width of 1000 may differ by 0.000001.
bool sameSize(QSizeF a, QSizeF b)
{
    return std::abs(a.width() - b.width()) <= 1e-9 * std::abs(b.width()) && std::abs(a.height() - b.height()) <= 1e-9 * std::abs(b.height());
}
}

// The view comes from the pipeline, so m_pipeline has to be declared before m_view in the class:
// members are initialised in declaration order, not in the order of this list.
MapItem::MapItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_loader(new MapLoader(this))
    , m_pipeline(this)
    , m_view(m_pipeline.view())
    , m_floorLevelModel(new FloorLevelModel(this))
    , m_frameView(new View(this))
{
    setOpaquePainting(true);
    connect(m_loader, &MapLoader::isLoadingChanged, this, &MapItem::loaderIsLoadingChanged);
    connect(m_loader, &MapLoader::done, this, &MapItem::loaderDone);

    // Gives the view a non-empty size until geometryChange() passes the real one.
    m_view->setScreenSize(QSize(100, 100));

    // Floor and transformation changes only ask for a repaint, because paint() compares the kept
    // frame with the view. The time is not part of that comparison, so a time change has to
    // invalidate the frame explicitly.
    connect(m_view, &View::floorLevelChanged, this, &MapItem::repaint);
    connect(m_view, &View::transformationChanged, this, &MapItem::repaint);
    connect(m_view, &View::timeChanged, this, &MapItem::invalidateFrame);

    setStyleSheet(QString());
}

MapItem::~MapItem() = default;

MapLoader *MapItem::loader() const
{
    return m_loader;
}

View *MapItem::view() const
{
    return m_view;
}

QString MapItem::styleSheet() const
{
    return m_styleSheetName;
}

QString MapItem::defaultStyleSheetName()
{
    // The HSV value runs from 0 to 255: a base colour with value 128 selects the dark sheet, 129
    // the light one.
    const auto base = QGuiApplication::palette().color(QPalette::Base);
    return base.value() < DarkBaseValueLimit ? QStringLiteral("veyla-dark") : QStringLiteral("veyla-light");
}

// Tries the name as a file first, then as a sheet name in the asset directories. If nothing
// matches, the candidate comes back as it is; for a URL that is not a local file this is an empty
// string, which setStyleSheet() turns into an empty style.
QString MapItem::resolveStyleSheet(const QString &name)
{
    QString candidate = name;
    if (name.contains(QLatin1Char(':'))) {
        candidate = QUrl::fromUserInput(name).toLocalFile();
    }
    if (QFile::exists(candidate)) {
        return candidate;
    }
    auto dirs = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    // The root of the Qt resources comes last, so a sheet of the same name in a local data
    // directory overrides the built-in one.
    dirs.push_back(QStringLiteral(":"));
    for (const auto &dir : std::as_const(dirs)) {
        const auto path = dir + QLatin1String("/org.pellan.vantrel/assets/css/") + name + QLatin1String(".mapcss");
        if (QFile::exists(path)) {
            qDebug() << "resolved stylesheet name to" << path;
            return path;
        }
    }
    return candidate;
}

void MapItem::setStyleSheet(const QString &styleSheet)
{
    if (styleSheet.isEmpty() || styleSheet == QLatin1String("default")) {
        // Recurses just once, because the default name is neither empty nor "default".
        setStyleSheet(defaultStyleSheetName());
        return;
    }

    const auto fileName = resolveStyleSheet(styleSheet);
    // The member holds the resolved file name, so two spellings of the same sheet are recognised
    // only after resolving.
    if (fileName == m_styleSheetName) {
        return;
    }
    m_styleSheetName = fileName;
    // the scene still refers to what the previous style produced
    m_pipeline.sceneGraph().clear();
    invalidateFrame();
    if (m_styleSheetName.isEmpty()) {
        m_pipeline.setStyle(MapCSSStyle());
    } else {
        if (!m_pipeline.loadStyleSheet(m_styleSheetName)) {
            m_errorMessage = m_pipeline.errorMessage();
            Q_EMIT errorChanged();
            return;
        }
        m_errorMessage.clear();
        Q_EMIT errorChanged();
    }

    Q_EMIT styleSheetChanged();
    update();
}

FloorLevelModel *MapItem::floorLevelModel() const
{
    return m_floorLevelModel;
}

bool MapItem::hasError() const
{
    return !m_errorMessage.isEmpty() || m_loader->hasError();
}

QString MapItem::errorMessage() const
{
    // A style sheet error hides a loader error until a sheet loads successfully.
    return m_errorMessage.isEmpty() ? m_loader->errorMessage() : m_errorMessage;
}

MapData MapItem::mapData() const
{
    return m_pipeline.mapData();
}

QVariant MapItem::overlaySources() const
{
    return m_overlaySources;
}

void MapItem::setOverlaySources(const QVariant &overlays)
{
    m_overlaySources = overlays;
    // the sources made for the previous value live until the new ones are in place
    const auto previous = std::move(m_ownedOverlaySources);
    m_ownedOverlaySources.clear();

    QVariantList entries;
    // A single model or source is treated like a list with one entry.
    if (overlays.canConvert<QVariantList>()) {
        entries = overlays.toList();
    } else {
        entries.push_back(overlays);
    }

    std::vector<QPointer<AbstractOverlaySource>> sources;
    for (const auto &entry : std::as_const(entries)) {
        auto obj = entry.value<QObject *>();
        // null and undefined from QML clear the overlays
        if (!obj && (!entry.isValid() || entry.isNull())) {
            continue;
        }
        if (auto model = qobject_cast<QAbstractItemModel *>(obj)) {
            // Item models need an adapter, which this item owns. Sources passed in directly stay
            // with their owner, and the pipeline gets guarded pointers to both kinds.
            m_ownedOverlaySources.push_back(std::make_unique<ModelOverlaySource>(model));
            sources.emplace_back(m_ownedOverlaySources.back().get());
        } else if (auto source = qobject_cast<AbstractOverlaySource *>(obj)) {
            sources.emplace_back(source);
        } else {
            qWarning() << "unsupported overlay source:" << entry;
        }
    }

    for (const auto &source : sources) {
        // unique connections need a member function, not a lambda; the pipeline itself marks
        // the scene outdated and compiles the style again
        connect(source, &AbstractOverlaySource::update, this, &MapItem::overlaySourceUpdated, Qt::UniqueConnection);
        connect(source, &AbstractOverlaySource::reset, this, &MapItem::invalidateFrame, Qt::UniqueConnection);
    }

    m_pipeline.setOverlaySources(std::move(sources));
    invalidateFrame();
    Q_EMIT overlaySourcesChanged();
    update();
}

QString MapItem::region() const
{
    return m_pipeline.mapData().regionCode();
}

void MapItem::setRegion(const QString &region)
{
    if (m_pipeline.mapData().regionCode() == region) {
        return;
    }
    m_pipeline.mapData().setRegionCode(region);
    Q_EMIT regionChanged();
}

QString MapItem::timeZoneId() const
{
    return m_pipeline.mapData().timeZoneId();
}

void MapItem::setTimeZoneId(const QString &tz)
{
    const auto id = tz.toUtf8();
    // Compares the ids as bytes, the form in which QTimeZone keeps them, so setting the same zone
    // again emits nothing.
    if (m_pipeline.mapData().timeZone().id() == id) {
        return;
    }
    m_pipeline.mapData().setTimeZone(QTimeZone(id));
    Q_EMIT timeZoneChanged();
}

OSMElement MapItem::hoveredElement() const
{
    return OSMElement(m_pipeline.hoveredElement());
}

void MapItem::setHoveredElement(const OSMElement &element)
{
    if (m_pipeline.hoveredElement() == element.element()) {
        return;
    }
    m_pipeline.setHoveredElement(element.element());
    // The hovered element is not among the things frameFitsView() compares, so the old frame would
    // otherwise still count as current.
    invalidateFrame();
    Q_EMIT hoveredElementChanged();
    update();
}

OSMElement MapItem::elementAt(double x, double y) const
{
    const auto item = m_pipeline.itemAt(QPointF(x, y));
    if (!item) {
        return {};
    }
    qDebug() << item->element.url();
    for (auto it = item->element.tagsBegin(); it != item->element.tagsEnd(); ++it) {
        qDebug().nospace() << "    " << (*it).key.name() << ": " << (*it).value;
    }
    return OSMElement(item->element);
}

void MapItem::loaderIsLoadingChanged()
{
    // Acts only when a load starts while an earlier map is in the scene. The end of a load is left
    // to loaderDone().
    if (!m_loader->isLoading() || m_pipeline.sceneGraph().items().empty()) {
        return;
    }
    m_pipeline.clearMapData();
    invalidateFrame();
    Q_EMIT mapDataChanged();
    Q_EMIT errorChanged();
    update();
}

void MapItem::loaderDone()
{
    // The floor model is given a pointer to the pipeline's map data. Detach it before that data is
    // replaced, and attach it again once the new data is in place.
    m_floorLevelModel->setMapData(nullptr);
    m_pipeline.sceneGraph().clear();
    invalidateFrame();

    if (!m_loader->hasError()) {
        auto data = m_loader->takeData();
        // A region that came with the new data wins; otherwise the one set before is carried over.
        // The time zone is carried over in either case.
        if (data.regionCode().isEmpty()) {
            data.setRegionCode(m_pipeline.mapData().regionCode());
        }
        data.setTimeZone(m_pipeline.mapData().timeZone());
        m_pipeline.setMapData(data);
        m_view->setLevel(0);
        m_floorLevelModel->setMapData(&m_pipeline.mapData());
        // Emitted explicitly, so that listeners refresh for the new map even if the previous one
        // was also showing level 0.
        Q_EMIT m_view->floorLevelChanged();
        Q_EMIT mapDataChanged();
    }

    // Needed after success as well, since hasError() may have just turned false.
    Q_EMIT errorChanged();
    update();
}

void MapItem::overlaySourceUpdated()
{
    invalidateFrame();
    update();
}

void MapItem::invalidateFrame()
{
    // Only marks the frame as outdated and schedules no paint. The image is kept, so renderFrame()
    // can reuse its memory.
    m_frameValid = false;
}

void MapItem::repaint()
{
    update();
}

void MapItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    m_view->setScreenSize(QSize(qRound(newGeometry.width()), qRound(newGeometry.height())));
    // Without a window there is no pixel ratio to read, and the device transform stays as it was.
    if (window()) {
        const auto dpr = window()->devicePixelRatio();
        m_view->setDeviceTransform(QTransform::fromScale(dpr, dpr));
    }
}

bool MapItem::frameFitsView() const
{
    // The position of the viewport is deliberately not compared. The size in scene units stands
    // for the scale: zooming changes it, panning does not.
    return m_frameValid && !m_frame.isNull() && m_frameLevel == m_view->level() && m_frameDevicePixelRatio == m_view->deviceTransform().m11()
        && sameSize(m_view->viewport().size(), m_frameViewportSize);
}

bool MapItem::frameCoversView() const
{
    if (!frameFitsView()) {
        return false;
    }
    const auto viewport = m_view->viewport();
    // a fraction of a device pixel of slack, so that rounding does not force a new frame
    const auto slack = viewport.width() / m_view->screenWidth() / 8.0;
    return m_frameView->viewport().adjusted(-slack, -slack, slack, slack).contains(viewport);
}

void MapItem::renderFrame(bool withMargin)
{
    const auto viewport = m_view->viewport();
    const auto box = m_view->sceneBoundingBox();
    const QSize screen(m_view->screenWidth(), m_view->screenHeight());
    // Logical pixels per scene unit. An empty viewport can make these infinite or NaN, which the
    // check below catches before they are used.
    const auto sx = screen.width() / viewport.width();
    const auto sy = screen.height() / viewport.height();
    // nothing loaded yet: no map to draw, only its background
    if (viewport.isEmpty() || !std::isfinite(sx) || !std::isfinite(sy) || screen.isEmpty()) {
        m_frame = QImage();
        m_frameValid = false;
        return;
    }

    // the margin stops at the edges of the map, where the view cannot go
    const auto margin = [](double room) {
        // Takes the room between viewport and map edge in logical pixels and returns whole pixels
        // from 0 to FrameMargin: 300.7 gives 192, 50.6 gives 50, and -3 gives 0.
        return std::isfinite(room) ? static_cast<int>(std::clamp(std::floor(room), 0.0, FrameMargin)) : 0;
    };
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (withMargin && box.isValid()) {
        left = margin((viewport.left() - box.left()) * sx);
        top = margin((viewport.top() - box.top()) * sy);
        right = margin((box.right() - viewport.right()) * sx);
        bottom = margin((box.bottom() - viewport.bottom()) * sy);
    }

    m_frameView->setSceneBoundingBox(box);
    m_frameView->setScreenSize(QSize(screen.width() + left + right, screen.height() + top + bottom));
    // Converts the pixel margins back to scene units, so the larger frame has exactly the view's
    // scale and can later be copied without scaling.
    const auto frameViewport = viewport.adjusted(-left / sx, -top / sy, right / sx, bottom / sy);
    m_frameView->setViewport(frameViewport);
    // Reads the viewport back, because the view may not have accepted it unchanged.
    if (m_frameView->viewport() != frameViewport) {
        // where the map's box does not take the margin, the frame is the visible part only
        m_frameView->setScreenSize(screen);
        m_frameView->setViewport(viewport);
    }
    m_frameView->setLevel(m_view->level());
    m_frameView->setBeginTime(m_view->beginTime());
    m_frameView->setEndTime(m_view->endTime());
    m_frameView->setDeviceTransform(m_view->deviceTransform());

    const auto dpr = m_view->deviceTransform().m11();
    // Rounds up so that a partial device pixel at the edge is still covered: 333 logical pixels at
    // a ratio of 1.5 are 499.5, hence 500.
    const QSize deviceSize(static_cast<int>(std::ceil(m_frameView->screenWidth() * dpr)),
                           static_cast<int>(std::ceil(m_frameView->screenHeight() * dpr)));
    if (m_frame.size() != deviceSize) {
        m_frame = QImage(deviceSize, QImage::Format_ARGB32_Premultiplied);
    }
    // While rendering, the image has to count plain device pixels, because the frame view's device
    // transform already scales. A reused image still carries the ratio of its last use, which
    // QPainter would apply on top.
    m_frame.setDevicePixelRatio(1.0);
    if (m_frame.isNull()) {
        m_frameValid = false;
        return;
    }
    QPainter painter(&m_frame);
    m_pipeline.render(&painter, m_frameView);
    painter.end();
    // Set only after the painter has ended; from here on drawImage() shows the frame at its
    // logical size.
    m_frame.setDevicePixelRatio(dpr);

    // Records what frameFitsView() compares. These must describe the view and not the frame view,
    // whose viewport may include the margin.
    m_frameViewportSize = viewport.size();
    m_frameLevel = m_view->level();
    m_frameDevicePixelRatio = dpr;
    m_frameValid = true;
}

void MapItem::paint(QPainter *painter)
{
    // Has to come first, as the frame is rendered from the scene and the background colour is read
    // from it.
    m_pipeline.updateScene();
    if (!frameCoversView()) {
        // a margin only pays off while panning; zooming and floor changes get a frame of their own each
        renderFrame(frameFitsView());
    }
    if (m_frame.isNull()) {
        painter->fillRect(boundingRect(), m_pipeline.sceneGraph().backgroundColor());
        return;
    }
    // whole device pixels, so that the kept frame is copied rather than resampled
    const auto dpr = m_frameDevicePixelRatio;
    // Lies outside the item when the frame has a margin: with 192 pixels on the left, x starts at
    // -192. At a ratio of 1.5, an x of -10.3 becomes -15.45 device pixels, is rounded to -15 and
    // gives -10.
    const auto topLeft = m_view->mapSceneToScreen(m_frameView->viewport().topLeft());
    const QPointF pos(std::round(topLeft.x() * dpr) / dpr, std::round(topLeft.y() * dpr) / dpr);
    painter->save();
    // Replaces the target's pixels instead of blending with them.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(pos, m_frame);
    painter->restore();
}

#include "moc_mapitem.cpp"
