// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "viewerhelper.h"

#include <quick/i18n/tagvaluenames.h>

#include <chronel/openinghours.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimeZone>

// Backs the viewer's QML with small const calls that keep no state between them. Map values and
// opening hours are turned into text through the Vantrel and Chronel libraries, links pass a check
// before they go to the desktop, and the rest covers screenshots, console output and quitting.
// Failures come back as an empty string, "unknown" or false, so the QML has no exceptions to
// handle.
QString ViewerHelper::typeName(const QString &value) const
{
    return Vantrel::translatedTypeName(value.toUtf8(), Vantrel::UnknownValue::Drop);
}

QString ViewerHelper::openingState(const QString &expression, const QDateTime &time, double latitude, double longitude, const QString &region,
                                   const QString &timeZone) const
{
    if (expression.trimmed().isEmpty()) {
        return {};
    }
    Chronel::OpeningHours hours(expression.toUtf8());
    hours.setLocation(static_cast<float>(latitude), static_cast<float>(longitude));
    hours.setRegion(region);
    const QTimeZone tz(timeZone.toUtf8());
    if (tz.isValid()) {
        hours.setTimeZone(tz);
    }
    // An expression with a parse error is never evaluated and yields a default interval; an
    // invalid time is replaced by the current one.
    const auto interval = hours.error() == Chronel::OpeningHours::NoError ? hours.interval(time.isValid() ? time : QDateTime::currentDateTime())
                                                                          : Chronel::Interval();
    switch (interval.state()) {
    case Chronel::Interval::Open:
        return QStringLiteral("open");
    case Chronel::Interval::Closed:
        return QStringLiteral("closed");
    case Chronel::Interval::Unknown:
    case Chronel::Interval::Invalid:
        break;
    }
    return QStringLiteral("unknown");
}

bool ViewerHelper::isOpenableLink(const QUrl &url) const
{
    if (!url.isValid() || !url.userInfo().isEmpty()) {
        return false;
    }
    const auto scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    if (scheme == QLatin1String("tel") || scheme == QLatin1String("mailto")) {
        // These schemes have no host: in "tel:+123" the number is the path. "mailto:?subject=x"
        // has no recipient there and is refused.
        return !url.path().isEmpty();
    }
    return false;
}

bool ViewerHelper::openLink(const QUrl &url) const
{
    return isOpenableLink(url) && QDesktopServices::openUrl(url);
}

bool ViewerHelper::saveScreenshot(QObject *window, const QString &fileName) const
{
    auto w = qobject_cast<QQuickWindow *>(window);
    const auto image = w ? w->grabWindow() : QImage();
    // The format is given explicitly, so the file is a PNG whatever its suffix. A null image also
    // covers an object that is no QQuickWindow.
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
