// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/painterrenderer.h>
#include <indoormap/scene/scenecontroller.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>
#include <indoormap/style/mapcssstyle.h>

#include <QCommandLineParser>
#include <QImage>

namespace Tool {

/** The rendering pipeline of one map display, set up as the map item does it. */
struct MapScene {
    Vantrel::MapData mapData;
    Vantrel::MapCSSStyle style;
    Vantrel::View view;
    Vantrel::SceneController controller;
    Vantrel::SceneGraph sceneGraph;
    Vantrel::PainterRenderer renderer;
    double devicePixelRatio = 1.0;
};

/** FILE and the view options shared by render and pick. */
void addViewOptions(QCommandLineParser &parser);
/** Loads the file and sets up @p scene from the options; Success or the exit code after a message. */
int setupMapScene(const QCommandLineParser &parser, MapScene &scene);

struct FrameTimes {
    double updateMs = 0.0;
    double paintMs = 0.0;
};
/** Updates the scene and paints one frame in device pixels. */
QImage renderFrame(MapScene &scene, FrameTimes *times = nullptr);

}
