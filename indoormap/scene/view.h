// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/datatypes.h>

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTransform>

namespace Vantrel {

/** Viewing transformation of one map display: geographic, scene and screen coordinates,
 *  the visible part of the scene, zoom, floor level and the time range for opening hours.
 *
 *  Scene coordinates are Web Mercator scaled to a 256 x 256 world, y growing southward.
 */
class VANTREL_EXPORT View : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double panX READ panX NOTIFY transformationChanged)
    Q_PROPERTY(double panY READ panY NOTIFY transformationChanged)
    Q_PROPERTY(double panWidth READ panWidth NOTIFY transformationChanged)
    Q_PROPERTY(double panHeight READ panHeight NOTIFY transformationChanged)
    Q_PROPERTY(int floorLevel READ level WRITE setLevel NOTIFY floorLevelChanged)
    Q_PROPERTY(QRectF viewport READ viewport NOTIFY transformationChanged)
    Q_PROPERTY(double zoomLevel READ zoomLevel NOTIFY transformationChanged)
    Q_PROPERTY(QDateTime beginTime READ beginTime WRITE setBeginTime NOTIFY timeChanged)
    Q_PROPERTY(QDateTime endTime READ endTime WRITE setEndTime NOTIFY timeChanged)

public:
    explicit View(QObject *parent = nullptr);
    ~View() override;

    [[nodiscard]] static QPointF mapGeoToScene(OSM::Coordinate coord);
    [[nodiscard]] static QRectF mapGeoToScene(OSM::BoundingBox box);
    [[nodiscard]] static OSM::Coordinate mapSceneToGeo(QPointF p);
    [[nodiscard]] Q_INVOKABLE OSM::BoundingBox mapSceneToGeo(const QRectF &box) const;

    [[nodiscard]] int screenWidth() const;
    [[nodiscard]] int screenHeight() const;
    /** Keeps the scale: a larger screen shows more of the map. Non-positive sizes are ignored. */
    void setScreenSize(QSize size);

    [[nodiscard]] int level() const;
    void setLevel(int level);

    /** log2((screen width * 360) / (256 * viewport width)): tile zoom plus about 0.49. */
    [[nodiscard]] double zoomLevel() const;
    Q_INVOKABLE void setZoomLevel(double zoom, QPointF screenCenter);
    /** The viewport the view would have at @p zoom, anchored at @p screenCenter (constrained). */
    [[nodiscard]] QRectF viewportForZoom(double zoom, QPointF screenCenter) const;

    [[nodiscard]] QRectF viewport() const;
    void setViewport(const QRectF &viewport);
    /** Constrains the current viewport without updating the transforms. */
    void constrainViewToScene();

    [[nodiscard]] QRectF sceneBoundingBox() const;
    void setSceneBoundingBox(OSM::BoundingBox bbox);
    void setSceneBoundingBox(const QRectF &bbox);

    [[nodiscard]] QPointF mapSceneToScreen(QPointF scenePos) const;
    [[nodiscard]] QRectF mapSceneToScreen(const QRectF &sceneRect) const;
    [[nodiscard]] QPointF mapScreenToScene(QPointF screenPos) const;
    [[nodiscard]] double mapScreenDistanceToSceneDistance(double distance) const;
    [[nodiscard]] double mapMetersToScene(double meters) const;
    [[nodiscard]] Q_INVOKABLE double mapMetersToScreen(double meters) const;
    [[nodiscard]] Q_INVOKABLE double mapScreenToMeters(int pixels) const;

    [[nodiscard]] double panX() const;
    [[nodiscard]] double panY() const;
    [[nodiscard]] double panWidth() const;
    [[nodiscard]] double panHeight() const;

    Q_INVOKABLE void zoomIn(QPointF screenCenter);
    Q_INVOKABLE void zoomOut(QPointF screenCenter);
    void panScreenSpace(QPoint offset);
    /** Inverse of panX/panY: moves the viewport's top-left to the given pan position. */
    Q_INVOKABLE void panTopLeft(double x, double y);
    /** @p geoCoord: x = longitude, y = latitude, in degrees. */
    Q_INVOKABLE void centerOnGeoCoordinate(QPointF geoCoord);

    [[nodiscard]] QTransform sceneToScreenTransform() const;
    [[nodiscard]] QTransform deviceTransform() const;
    void setDeviceTransform(const QTransform &t);

    [[nodiscard]] QDateTime beginTime() const;
    /** Stored to the minute, as local time. */
    void setBeginTime(const QDateTime &beginTime);
    [[nodiscard]] QDateTime endTime() const;
    void setEndTime(const QDateTime &endTime);

Q_SIGNALS:
    void transformationChanged();
    void floorLevelChanged();
    void timeChanged();

private:
    void updateViewport();
    [[nodiscard]] QRectF constrainedViewport(QRectF viewport) const;

    QRectF m_bbox;
    QRectF m_viewport;
    QSize m_screenSize = QSize(-1, -1);
    QTransform m_deviceTransform;
    int m_level = 0;
    double m_viewportWidthMeters = 1.0;
    QTransform m_viewport2Screen;
    QTransform m_screen2Viewport;
    QDateTime m_beginTime;
    QDateTime m_endTime;
};

}
