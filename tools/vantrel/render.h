// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <indoormap/scene/renderpipeline.h>

#include <QCommandLineParser>
#include <QImage>

namespace Tool {

/** FILE and the view options shared by render and pick. */
void addViewOptions(QCommandLineParser &parser);
/** Loads the file and sets up @p pipeline from the options; Success or the exit code after a message. */
int setupMapScene(const QCommandLineParser &parser, Vantrel::RenderPipeline &pipeline);

struct FrameTimes {
    double updateMs = 0.0;
    double paintMs = 0.0;
};
/** Updates the scene and paints one frame in device pixels. */
QImage renderFrame(Vantrel::RenderPipeline &pipeline, FrameTimes *times = nullptr);

}
