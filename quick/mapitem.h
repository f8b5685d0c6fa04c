// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "osmelement.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/renderpipeline.h>

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>

#include <memory>
#include <vector>

namespace Vantrel {

class AbstractOverlaySource;
class FloorLevelModel;
class MapLoader;
class View;

/** Shows one floor of a loaded indoor map; the pipeline from loader to renderer behind one QML item.
 *
 *  Frames are kept: while neither the scene nor the scale changes, a pan only moves the kept
 *  frame, until the visible part leaves it. Frames made while panning reach beyond the visible
 *  part by a margin; after a zoom or floor change, when the next frame is likely to differ
 *  again, they do not.
 */
class MapItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(Vantrel::MapLoader *loader READ loader CONSTANT)
    Q_PROPERTY(Vantrel::View *view READ view CONSTANT)
    Q_PROPERTY(QString styleSheet READ styleSheet WRITE setStyleSheet NOTIFY styleSheetChanged)
    Q_PROPERTY(Vantrel::FloorLevelModel *floorLevels READ floorLevelModel CONSTANT)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(Vantrel::MapData mapData READ mapData NOTIFY mapDataChanged)
    Q_PROPERTY(QVariant overlaySources READ overlaySources WRITE setOverlaySources NOTIFY overlaySourcesChanged)
    Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY regionChanged)
    Q_PROPERTY(QString timeZone READ timeZoneId WRITE setTimeZoneId NOTIFY timeZoneChanged)
    Q_PROPERTY(Vantrel::OSMElement hoveredElement READ hoveredElement WRITE setHoveredElement NOTIFY hoveredElementChanged)

public:
    explicit MapItem(QQuickItem *parent = nullptr);
    ~MapItem() override;

    [[nodiscard]] MapLoader *loader() const;
    [[nodiscard]] View *view() const;

    [[nodiscard]] QString styleSheet() const;
    /** A name, a file, a URL, or "default"/empty for the built-in sheet matching the palette. */
    void setStyleSheet(const QString &styleSheet);

    [[nodiscard]] FloorLevelModel *floorLevelModel() const;

    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

    [[nodiscard]] MapData mapData() const;

    [[nodiscard]] QVariant overlaySources() const;
    /** Item models, overlay sources, or a list of them. */
    void setOverlaySources(const QVariant &overlays);

    [[nodiscard]] QString region() const;
    void setRegion(const QString &region);
    [[nodiscard]] QString timeZoneId() const;
    void setTimeZoneId(const QString &tz);

    [[nodiscard]] OSMElement hoveredElement() const;
    void setHoveredElement(const OSMElement &element);

    /** The element drawn topmost at @p x, @p y (logical item pixels), or a null element. */
    Q_INVOKABLE Vantrel::OSMElement elementAt(double x, double y) const;

Q_SIGNALS:
    void mapDataChanged();
    void styleSheetChanged();
    void currentFloorLevelChanged();
    void errorChanged();
    void overlaySourcesChanged();
    void regionChanged();
    void timeZoneChanged();
    void hoveredElementChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void paint(QPainter *painter) override;

private:
    void loaderIsLoadingChanged();
    void loaderDone();
    [[nodiscard]] static QString defaultStyleSheetName();
    [[nodiscard]] static QString resolveStyleSheet(const QString &name);
    void overlaySourceUpdated();
    /** The scene changed in a way a moved frame cannot show. */
    void invalidateFrame();
    void repaint();
    /** The kept frame shows the current scene at the current scale and floor, wherever it is. */
    [[nodiscard]] bool frameFitsView() const;
    [[nodiscard]] bool frameCoversView() const;
    void renderFrame(bool withMargin);

    MapLoader *m_loader = nullptr;
    RenderPipeline m_pipeline;
    View *m_view = nullptr; ///< the pipeline's
    QString m_styleSheetName;
    FloorLevelModel *m_floorLevelModel = nullptr;
    QString m_errorMessage;
    QVariant m_overlaySources;
    std::vector<std::unique_ptr<AbstractOverlaySource>> m_ownedOverlaySources;

    // the kept frame: what the frame view saw, the viewport size and floor it was made for
    View *m_frameView = nullptr;
    QImage m_frame;
    QSizeF m_frameViewportSize;
    int m_frameLevel = 0;
    qreal m_frameDevicePixelRatio = 1.0;
    bool m_frameValid = false;
};

}
