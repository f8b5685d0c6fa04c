// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "render.h"

#include <indoormap/scene/hitdetector.h>

#include <osm/element.h>

using namespace Tool;

namespace {
const QString AtOption = QStringLiteral("at");
// on the screen or off it, but within what painting coordinates hold
constexpr Range ScreenRange{-1.0e6, 1.0e6};

int runPick(QCommandLineParser &parser)
{
    const auto xy = parseNumbers(parser.value(AtOption), QLatin1Char(','), {ScreenRange, ScreenRange});
    if (!parser.isSet(AtOption) || !xy) {
        return usageError(parser, QStringLiteral("expected --at X,Y in screen pixels"));
    }
    const QPointF pos((*xy)[0], (*xy)[1]);

    MapScene scene;
    if (const int rc = setupMapScene(parser, scene); rc != Success) {
        return rc;
    }
    // labels are hit as the last frame's collision pass left them
    if (renderFrame(scene).isNull()) {
        return fail(QStringLiteral("cannot allocate an image of that size"));
    }

    const Vantrel::HitDetector detector;
    const auto item = detector.itemAt(pos, scene.sceneGraph, &scene.view);
    auto &s = out();
    if (!item || item->element.isNull()) {
        s << "none\n";
        return Success;
    }
    s << item->element.url() << '\n';
    for (auto it = item->element.tagsBegin(); it != item->element.tagsEnd(); ++it) {
        s << "    " << it->key.name() << " = \"" << QString::fromUtf8(it->value) << "\"\n";
    }
    return Success;
}
}

Command Tool::pickCommand()
{
    return {"pick", "Print the element that a tap at a screen point of the rendered floor picks",
            [](QCommandLineParser &parser) {
                addViewOptions(parser);
                parser.addOption({AtOption, QStringLiteral("Screen point in logical pixels"), QStringLiteral("X,Y")});
            },
            runPick};
}
