// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "command.h"
#include "commands.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

#include <memory>

using namespace Tool;

namespace {
bool needsGui(int argc, char **argv)
{
    if (argc < 2) {
        return false;
    }
    const bool paints = qstrcmp(argv[1], "render") == 0 || qstrcmp(argv[1], "pick") == 0;
    bool renders = false;
    for (int i = 2; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version") {
            return false;
        }
        renders = renders || arg == "--render" || arg.startsWith("--render=");
    }
    return paints || (qstrcmp(argv[1], "load") == 0 && renders);
}
}

QString Tool::resolveStyleSheet(const QString &name)
{
    if (QFileInfo::exists(name) || name.contains(QLatin1Char('/')) || name.endsWith(QLatin1String(".mapcss"))) {
        return name;
    }
    // "default" picks by the palette as the map item does; without a GUI there is none, and light is the default
    QString builtin = name;
    if (name.isEmpty() || name == QLatin1String("default")) {
        const bool dark = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            && QGuiApplication::palette().color(QPalette::Base).value() < 129;
        builtin = dark ? QStringLiteral("veyla-dark") : QStringLiteral("veyla-light");
    } else if (name == QLatin1String("light") || name == QLatin1String("dark")) {
        builtin = QLatin1String("veyla-") + name;
    }
    return QLatin1String(":/org.pellan.vantrel/assets/css/") + builtin + QLatin1String(".mapcss");
}

extern "C" Q_DECL_EXPORT int vantrelRunMapCommand(int argc, char **argv)
{
    // painting needs fonts and images: a GUI application, headless unless told otherwise; anything
    // else starts faster without one
    const bool gui = needsGui(argc, argv);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QGuiApplication would take options such as --style for itself: it gets none
    int guiArgc = 1;
    const std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(guiArgc, argv) : new QCoreApplication(argc, argv));
    return run(argc, argv, allCommands());
}
