// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "commands.h"
#include "render.h"

#include <indoormap/scene/scenegraphitem.h>

#include <osm/element.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

    Vantrel::RenderPipeline pipeline;
    if (const int rc = setupMapScene(parser, pipeline); rc != Success) {
        return rc;
    }
    // labels are hit as the last frame's collision pass left them
    if (renderFrame(pipeline).isNull()) {
        return fail(QStringLiteral("cannot allocate an image of that size"));
    }

    const auto item = pipeline.itemAt(pos);
    auto &s = out();
    if (!item || item->element.isNull()) {
        s << "none\n";
        return Success;
    }
    s << item->element.url() << '\n';
    // by key name: the element's own order follows where the keys were interned, which varies
    std::vector<std::pair<const char *, const QByteArray *>> tags;
    for (auto it = item->element.tagsBegin(); it != item->element.tagsEnd(); ++it) {
        tags.emplace_back(it->key.name(), &it->value);
    }
    std::sort(tags.begin(), tags.end(), [](const auto &lhs, const auto &rhs) {
        return std::strcmp(lhs.first, rhs.first) < 0;
    });
    for (const auto &[key, value] : tags) {
        s << "    " << key << " = \"" << QString::fromUtf8(*value) << "\"\n";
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
