// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "view.h"

#include <osm/geometry.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Vantrel;

namespace {
// latitude at which Web Mercator becomes a square
constexpr double MaxLatitude = 85.05112879806592;
// Width of the whole world in scene units. The 128.0 in mapGeoToScene() is half of it and has to
// change along with it.
constexpr double SceneSize = 256.0;
// Applied in viewportForZoom() only; setViewport() can go closer.
constexpr double MaxZoomLevel = 21.0;

constexpr double degToRad(double deg)
{
    return deg / 180.0 * std::numbers::pi;
}
constexpr double radToDeg(double rad)
{
    return rad / std::numbers::pi * 180.0;
}
}

View::View(QObject *parent)
    : QObject(parent)
    , m_beginTime(QDateTime::currentDateTime())
{
}

View::~View() = default;

QPointF View::mapGeoToScene(OSM::Coordinate coord)
{
    // The projection grows without bound towards the poles, so latitudes are cut off first.
    // Latitude 0, longitude 0 maps to (128, 128), and the northern limit to y = 0.
    const auto lat = std::clamp(coord.latF(), -MaxLatitude, MaxLatitude);
    const auto lon = coord.lonF();
    return QPointF((lon + 180.0) / 360.0 * SceneSize,
                   (std::numbers::pi - std::log(std::tan(std::numbers::pi / 4.0 + degToRad(lat) / 2.0))) * 128.0 / std::numbers::pi);
}

QRectF View::mapGeoToScene(OSM::BoundingBox box)
{
    const auto p1 = mapGeoToScene(box.min);
    const auto p2 = mapGeoToScene(box.max);
    // Scene y grows southwards, so the northern edge, from box.max, becomes the top of the
    // rectangle.
    return QRectF(QPointF(p1.x(), p2.y()), QSizeF(p2.x() - p1.x(), p1.y() - p2.y()));
}

OSM::Coordinate View::mapSceneToGeo(QPointF p)
{
    const double lon = p.x() / SceneSize * 360.0 - 180.0;
    // Inverse of the projection above: y = 128 gives sinh(0) and so latitude 0.
    const double lat = radToDeg(std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * (p.y() / SceneSize)))));
    return OSM::Coordinate(lat, lon);
}

OSM::BoundingBox View::mapSceneToGeo(const QRectF &box) const
{
    return OSM::BoundingBox(mapSceneToGeo(box.bottomLeft()), mapSceneToGeo(box.topRight()));
}

int View::screenWidth() const
{
    return m_screenSize.width();
}

int View::screenHeight() const
{
    return m_screenSize.height();
}

void View::setScreenSize(QSize size)
{
    // Empty sizes are dropped because the screen size is used as a divisor throughout.
    if (size.width() <= 0 || size.height() <= 0 || size == m_screenSize) {
        return;
    }

    // before the first valid size there is no scale to keep
    if (m_screenSize.width() > 0 && m_screenSize.height() > 0) {
        // Resizing the viewport in proportion keeps the scale: going from 800 to 1000 pixels shows
        // 1.25 times the width instead of stretching the content.
        const auto dx = static_cast<double>(size.width()) / static_cast<double>(m_screenSize.width());
        const auto dy = static_cast<double>(size.height()) / static_cast<double>(m_screenSize.height());
        m_viewport.setWidth(m_viewport.width() * dx);
        m_viewport.setHeight(m_viewport.height() * dy);
    }
    m_screenSize = size;
    m_viewport = constrainedViewport(m_viewport);
    updateViewport();
}

int View::level() const
{
    return m_level;
}

void View::setLevel(int level)
{
    if (m_level == level) {
        return;
    }
    m_level = level;
    Q_EMIT floorLevelChanged();
}

double View::zoomLevel() const
{
    // Zoom 0 means 360 scene units per 256 pixels, and each further level halves that.
    // viewportForZoom() inverts this with the same constants, so both have to stay in step.
    const auto dx = m_viewport.width() / (screenWidth() / SceneSize) / 360.0;
    return -std::log2(dx);
}

QRectF View::viewportForZoom(double zoom, QPointF screenCenter) const
{
    const auto anchor = mapScreenToScene(screenCenter);
    if (!m_viewport.contains(anchor)) {
        return m_viewport;
    }

    zoom = std::min(zoom, MaxZoomLevel);
    const auto newWidth = screenWidth() / SceneSize * 360.0 * std::exp2(-zoom);
    const auto newHeight = screenHeight() / SceneSize * 360.0 * std::exp2(-zoom);

    QRectF v(m_viewport);
    // Relative position of the anchor in the viewport, which the zoom preserves. With the anchor
    // at a quarter of the width and a change from 100 to 50, the left edge moves right by 12.5,
    // and the anchor is again a quarter in.
    const auto tx = (anchor.x() - m_viewport.x()) / m_viewport.width();
    const auto ty = (anchor.y() - m_viewport.y()) / m_viewport.height();
    // setX() and setY() move one edge and so alter the size as well; width and height therefore
    // have to be set afterwards.
    v.setX(m_viewport.x() - tx * (newWidth - m_viewport.width()));
    v.setY(m_viewport.y() - ty * (newHeight - m_viewport.height()));
    v.setWidth(newWidth);
    v.setHeight(newHeight);
    return constrainedViewport(v);
}

void View::setZoomLevel(double zoom, QPointF screenCenter)
{
    // Checked here as well as in viewportForZoom(), so that an anchor outside the viewport does
    // not cause a transformationChanged().
    const auto anchor = mapScreenToScene(screenCenter);
    if (!m_viewport.contains(anchor)) {
        return;
    }
    m_viewport = viewportForZoom(zoom, screenCenter);
    updateViewport();
}

QRectF View::viewport() const
{
    return m_viewport;
}

void View::setViewport(const QRectF &viewport)
{
    m_viewport = constrainedViewport(viewport);
    updateViewport();
}

void View::constrainViewToScene()
{
    m_viewport = constrainedViewport(m_viewport);
}

QRectF View::sceneBoundingBox() const
{
    return m_bbox;
}

void View::setSceneBoundingBox(OSM::BoundingBox bbox)
{
    setSceneBoundingBox(mapGeoToScene(bbox));
}

void View::setSceneBoundingBox(const QRectF &bbox)
{
    // Setting the same box again keeps the current pan and zoom.
    if (m_bbox == bbox) {
        return;
    }
    m_bbox = bbox;

    // Starts at the top left of the box with its full width and the aspect ratio of the screen,
    // then shrinks both sides if that is too high. A box of 100x50 on a square screen gives
    // 100x100 first, then 50x50.
    m_viewport.setTopLeft(m_bbox.topLeft());
    const auto screenAspectRatio = static_cast<double>(screenHeight()) / static_cast<double>(screenWidth());
    m_viewport.setSize(QSizeF(m_bbox.width(), m_bbox.width() * screenAspectRatio));
    if (m_viewport.height() > m_bbox.height()) {
        const auto f = m_bbox.height() / m_viewport.height();
        m_viewport.setSize(QSizeF(m_viewport.width() * f, m_viewport.height() * f));
    }
    updateViewport();
}

QPointF View::mapSceneToScreen(QPointF scenePos) const
{
    return m_viewport2Screen.map(scenePos);
}

QRectF View::mapSceneToScreen(const QRectF &sceneRect) const
{
    return QRectF(mapSceneToScreen(sceneRect.topLeft()), mapSceneToScreen(sceneRect.bottomRight()));
}

QPointF View::mapScreenToScene(QPointF screenPos) const
{
    return m_screen2Viewport.map(screenPos);
}

double View::mapScreenDistanceToSceneDistance(double distance) const
{
    // Measures one horizontal pixel through the stored transform, so the result is as current as
    // the last updateViewport().
    const auto p1 = mapScreenToScene(QPointF(0.0, 0.0));
    const auto p2 = mapScreenToScene(QPointF(1.0, 0.0));
    return std::abs(p2.x() - p1.x()) * distance;
}

double View::mapMetersToScene(double meters) const
{
    return meters * m_viewport.width() / m_viewportWidthMeters;
}

double View::mapMetersToScreen(double meters) const
{
    return meters / m_viewportWidthMeters * screenWidth();
}

double View::mapScreenToMeters(int pixels) const
{
    return m_viewportWidthMeters * pixels / screenWidth();
}

double View::panX() const
{
    // Position of the viewport in pixels from the left edge of the scene. With a scene 100 wide, a
    // viewport 25 wide and 500 pixels of screen, panWidth() is 2000, and a viewport starting at 50
    // gives 1000.
    return (m_viewport.x() - m_bbox.x()) / m_bbox.width() * panWidth();
}

double View::panY() const
{
    return (m_viewport.y() - m_bbox.y()) / m_bbox.height() * panHeight();
}

double View::panWidth() const
{
    return m_bbox.width() / m_viewport.width() * screenWidth();
}

double View::panHeight() const
{
    return m_bbox.height() / m_viewport.height() * screenHeight();
}

void View::zoomIn(QPointF screenCenter)
{
    setZoomLevel(zoomLevel() + 1.0, screenCenter);
}

void View::zoomOut(QPointF screenCenter)
{
    setZoomLevel(zoomLevel() - 1.0, screenCenter);
}

void View::panScreenSpace(QPoint offset)
{
    // Converts pixels to scene units at the current scale. A positive offset moves the viewport
    // right or down, so the content moves the opposite way.
    const auto dx = offset.x() * (m_viewport.width() / screenWidth());
    const auto dy = offset.y() * (m_viewport.height() / screenHeight());
    m_viewport.adjust(dx, dy, dx, dy);
    m_viewport = constrainedViewport(m_viewport);
    updateViewport();
}

void View::panTopLeft(double x, double y)
{
    // Inverse of panX() and panY(); moving keeps the viewport size, so the pan extents used here
    // stay the same.
    m_viewport.moveTopLeft(QPointF(m_bbox.x() + x / panWidth() * m_bbox.width(), m_bbox.y() + y / panHeight() * m_bbox.height()));
    m_viewport = constrainedViewport(m_viewport);
    updateViewport();
}

void View::centerOnGeoCoordinate(QPointF geoCoord)
{
    // The point holds longitude in x and latitude in y, while the coordinate takes latitude first.
    m_viewport.moveCenter(mapGeoToScene(OSM::Coordinate(geoCoord.y(), geoCoord.x())));
    m_viewport = constrainedViewport(m_viewport);
    updateViewport();
}

QTransform View::sceneToScreenTransform() const
{
    return m_viewport2Screen;
}

QTransform View::deviceTransform() const
{
    return m_deviceTransform;
}

void View::setDeviceTransform(const QTransform &t)
{
    m_deviceTransform = t;
}

QDateTime View::beginTime() const
{
    return m_beginTime;
}

// opening hours are evaluated to the minute; finer changes must not rebuild the scene
static QDateTime toMinute(const QDateTime &t)
{
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
}

void View::setBeginTime(const QDateTime &beginTime)
{
    const auto t = toMinute(beginTime);
    if (t == m_beginTime) {
        return;
    }
    m_beginTime = t;
    Q_EMIT timeChanged();
}

QDateTime View::endTime() const
{
    return m_endTime;
}

void View::setEndTime(const QDateTime &endTime)
{
    const auto t = toMinute(endTime);
    if (t == m_endTime) {
        return;
    }
    m_endTime = t;
    Q_EMIT timeChanged();
}

void View::updateViewport()
{
    // The ground length of a scene unit varies with latitude in this projection, so the width in
    // metres is measured along the middle of the viewport.
    const auto y = m_viewport.center().y();
    m_viewportWidthMeters = OSM::distance(mapSceneToGeo(QPointF(m_viewport.left(), y)), mapSceneToGeo(QPointF(m_viewport.right(), y)));
    if (m_viewportWidthMeters == 0.0) {
        // The metre conversions divide by this value.
        m_viewportWidthMeters = 1.0;
    }

    m_viewport2Screen = QTransform();
    // QTransform applies the operation added last to a point first, so points are shifted and then
    // scaled. For a viewport from 10 to 30 on 200 pixels, scene x = 15 maps to (15 - 10) * 10 =
    // 50.
    m_viewport2Screen.scale(screenWidth() / m_viewport.width(), screenHeight() / m_viewport.height());
    m_viewport2Screen.translate(-m_viewport.x(), -m_viewport.y());
    m_screen2Viewport = m_viewport2Screen.inverted();

    // Emitted last, so that receivers already see the new transforms and width.
    Q_EMIT transformationChanged();
}

QRectF View::constrainedViewport(QRectF viewport) const
{
    // The smaller ratio decides, so the viewport only shrinks if it exceeds the scene in both
    // directions, and stops once one side fits: 200x300 over a 100x100 scene becomes 100x150.
    const auto r = std::min(viewport.height() / m_bbox.height(), viewport.width() / m_bbox.width());
    if (r > 1.0) {
        viewport.setHeight(viewport.height() / r);
        viewport.setWidth(viewport.width() / r);
    }

    if (viewport.right() > m_bbox.right() && viewport.left() > m_bbox.left()) {
        // Moves by the overshoot, but no further than the opposite edge allows. In a scene from 0
        // to 100, a viewport from 60 to 110 moves to 50 to 100, while one from 20 to 140 is too
        // wide and stops at 0 to 120.
        viewport.moveLeft(viewport.left() - std::min(viewport.right() - m_bbox.right(), viewport.left() - m_bbox.left()));
    } else if (viewport.left() < m_bbox.left() && viewport.right() < m_bbox.right()) {
        viewport.moveLeft(viewport.left() + std::min(m_bbox.left() - viewport.left(), m_bbox.right() - viewport.right()));
    }

    if (viewport.bottom() > m_bbox.bottom() && viewport.top() > m_bbox.top()) {
        viewport.moveTop(viewport.top() - std::min(viewport.bottom() - m_bbox.bottom(), viewport.top() - m_bbox.top()));
    } else if (viewport.top() < m_bbox.top() && viewport.bottom() < m_bbox.bottom()) {
        viewport.moveTop(viewport.top() + std::min(m_bbox.top() - viewport.top(), m_bbox.bottom() - viewport.bottom()));
    }

    return viewport;
}

#include "moc_view.cpp"
