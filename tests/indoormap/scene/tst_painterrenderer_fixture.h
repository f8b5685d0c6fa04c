// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Small hand-built scenes shared by the renderer and hit detector tests: a 200 x 200 pixel
// screen over a piece of Zürich, items given in screen coordinates.

#include <indoormap/scene/painterrenderer.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>

#include <osm/datatypes.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <memory>

namespace Fixture {

// Side length shared by the view and by the image in render(), so a screen coordinate given to an
// item is also the pixel to look at in the result. The two sizes must stay equal for that to hold.
constexpr int ScreenSize = 200;
const QColor Background(255, 255, 255);

/** A view of 200 x 200 pixels whose scene box fills the screen at @p zoom. */
inline std::unique_ptr<Vantrel::View> makeView(double zoom = 19.0)
{
    auto view = std::make_unique<Vantrel::View>();
    view->setScreenSize(QSize(ScreenSize, ScreenSize));
    const auto center = Vantrel::View::mapGeoToScene(OSM::Coordinate(47.378, 8.540));
    // 256 pixels span 360 scene units at zoom 0, and a zoom step up halves that: at zoom 19 the
    // 200 pixels cover 281.25 / 2^19, about 0.000536 units.
    const auto width = ScreenSize * 360.0 / 256.0 * std::exp2(-zoom);
    view->setSceneBoundingBox(QRectF(center.x() - width / 2.0, center.y() - width / 2.0, width, width));
    return view;
}

// Vertices are converted with the view's state at the time of the call, so an item sits at the
// wanted pixels as long as the view keeps its zoom and position.
inline QPolygonF toScene(const Vantrel::View &view, const QPolygonF &screen)
{
    QPolygonF scene;
    for (const auto &p : screen) {
        scene.push_back(view.mapScreenToScene(p));
    }
    return scene;
}

inline QPolygonF screenRect(double x, double y, double w, double h)
{
    // Qt builds a closed polygon here: five points, the first corner repeated at the end.
    return QPolygonF(QRectF(x, y, w, h));
}

inline std::unique_ptr<Vantrel::PolygonItem> polygon(const Vantrel::View &view, const QPolygonF &screen, const QColor &fill)
{
    auto item = std::make_unique<Vantrel::PolygonItem>();
    item->polygon = toScene(view, screen);
    item->brush = QBrush(fill);
    item->pen = QPen(Qt::NoPen);
    // A default pen is 1 wide even with NoPen, so the width is cleared too, before the casing pen
    // copies it.
    item->pen.setWidthF(0.0);
    item->casingPen = item->pen;
    return item;
}

inline std::unique_ptr<Vantrel::PolylineItem> polyline(const Vantrel::View &view, const QPolygonF &screen, const QColor &color, double width,
                                                       Vantrel::Unit unit = Vantrel::Unit::Pixel)
{
    auto item = std::make_unique<Vantrel::PolylineItem>();
    item->path = toScene(view, screen);
    // Flat caps end the stroke at its end points; square ones would add half the width, 5 pixels
    // for a 10 pixel line.
    item->pen = QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    item->casingPen = QPen(Qt::NoPen);
    item->casingPen.setWidthF(0.0);
    item->penWidthUnit = unit;
    return item;
}

inline QIcon solidIcon(const QColor &color)
{
    QPixmap pm(20, 20);
    pm.fill(color);
    return QIcon(pm);
}

/** A label at a screen point, with a 20 x 20 pixel icon of @p iconColor if that is valid. */
inline std::unique_ptr<Vantrel::LabelItem> label(const Vantrel::View &view, QPointF screenPos, const QString &text, const QColor &iconColor = {})
{
    auto item = std::make_unique<Vantrel::LabelItem>();
    item->pos = view.mapScreenToScene(screenPos);
    item->color = Qt::black;
    QFont font;
    // A pixel size keeps the text height independent of the screen's resolution.
    font.setPixelSize(12);
    item->font = font;
    if (!text.isEmpty()) {
        item->text.setText(text);
        item->hasText = true;
    }
    if (iconColor.isValid()) {
        item->icon = solidIcon(iconColor);
        item->iconSize = QSizeF(20.0, 20.0);
        item->offset = 20.0; // text below the icon
    }
    return item;
}

inline Vantrel::SceneGraphItemPayload *add(Vantrel::SceneGraph &sg, std::unique_ptr<Vantrel::SceneGraphItemPayload> &&payload, int level = 0,
                                           int layer = 0)
{
    // Taken before the move, since ownership passes to the scene graph. The returned pointer is
    // valid for as long as the graph holds the payload.
    auto p = payload.get();
    Vantrel::SceneGraphItem item(OSM::Element(), level, {}, std::move(payload));
    item.layer = layer;
    sg.addItem(std::move(item));
    return p;
}

inline QImage render(Vantrel::SceneGraph &sg, Vantrel::View &view)
{
    sg.zSort();
    // A background set by the test wins. The default set here stays in the graph after the call.
    if (!sg.backgroundColor().isValid()) {
        sg.setBackgroundColor(Background);
    }
    QImage img(ScreenSize, ScreenSize, QImage::Format_ARGB32_Premultiplied);
    // Magenta shows where the renderer left a pixel unpainted, which a white start would hide.
    img.fill(Qt::magenta);
    QPainter p(&img);
    Vantrel::PainterRenderer renderer;
    renderer.setPainter(&p);
    renderer.render(sg, &view);
    p.end();
    return img;
}

/** Keeps the image of a failing test for a human to look at. */
inline void saveOnFailure(const QImage &img)
{
    if (QTest::currentTestFailed()) {
        QDir().mkpath(QStringLiteral("failed-renders"));
        // Without a data row the tag is null and the name simply ends in "-.png".
        const auto name = QStringLiteral("failed-renders/%1-%2.png")
                              .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                   QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        img.save(name);
        qWarning() << "saved" << QDir::current().absoluteFilePath(name);
    }
}

/** Colours equal within antialiasing noise. */
inline bool near(QRgb a, const QColor &b, int tolerance = 8)
{
    // Alpha is ignored. With the default tolerance a channel of 247 matches 255, and 246 does not.
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

}
