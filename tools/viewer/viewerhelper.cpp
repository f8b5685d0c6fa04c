// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "viewerhelper.h"

#include <quick/i18n/tagvaluenames.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTextStream>

QString ViewerHelper::typeName(const QString &value) const
{
    return Vantrel::translatedTypeName(value.toUtf8(), Vantrel::UnknownValue::Drop);
}

bool ViewerHelper::saveScreenshot(QObject *window, const QString &fileName) const
{
    auto w = qobject_cast<QQuickWindow *>(window);
    const auto image = w ? w->grabWindow() : QImage();
    if (image.isNull() || !image.save(fileName, "PNG")) {
        QTextStream(stderr) << "vantrel-viewer: cannot write " << fileName << '\n';
        return false;
    }
    return true;
}

void ViewerHelper::print(const QString &text) const
{
    QTextStream(stdout) << text << '\n';
}

void ViewerHelper::printError(const QString &text) const
{
    QTextStream(stderr) << "vantrel-viewer: " << text << '\n';
}

void ViewerHelper::exit(int code) const
{
    QCoreApplication::exit(code);
}
