#include "commands.h"
#include "render.h"

#include <indoormap/scene/hitdetector.h>

#include <osm/element.h>

#include <cmath>

using namespace Tool;

namespace {
const QString AtOption = QStringLiteral("at");

int runPick(QCommandLineParser &parser)
{
    const auto parts = parser.value(AtOption).split(QLatin1Char(','));
    bool xOk = false;
    bool yOk = false;
    const QPointF pos(parts.value(0).trimmed().toDouble(&xOk), parts.value(1).trimmed().toDouble(&yOk));
    if (!parser.isSet(AtOption) || parts.size() != 2 || !xOk || !yOk || !std::isfinite(pos.x()) || !std::isfinite(pos.y())) {
        return usageError(parser, QStringLiteral("expected --at X,Y in screen pixels"));
    }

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
