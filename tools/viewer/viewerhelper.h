// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

/** What the viewer's QML needs from C++. */
class ViewerHelper : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /** Translated type name of an OSM tag value ("cafe" → "Café"); empty for values without one. */
    Q_INVOKABLE QString typeName(const QString &value) const;
    /** Whether an "opening_hours" @p expression says open, closed or unknown at @p time, for a place at
     *  @p latitude, @p longitude (for sun times) in @p timeZone (IANA id; the system's if empty or unknown).
     *  Empty for an empty expression; "unknown" for one that cannot be evaluated. */
    Q_INVOKABLE QString openingState(const QString &expression, const QDateTime &time, double latitude, double longitude, const QString &region,
                                     const QString &timeZone) const;
    /** Links of the element panel open only web pages, phone calls and mails. */
    Q_INVOKABLE bool isOpenableLink(const QUrl &url) const;
    /** Opens @p url if it is openable; false otherwise or when the system cannot. */
    Q_INVOKABLE bool openLink(const QUrl &url) const;
    /** Saves what @p window shows; false, with a message on stderr, when that fails. */
    Q_INVOKABLE bool saveScreenshot(QObject *window, const QString &fileName) const;
    /** Writes @p text and a line break to stdout. */
    Q_INVOKABLE void print(const QString &text) const;
    /** Writes "vantrel-viewer: ", @p text and a line break to stderr. */
    Q_INVOKABLE void printError(const QString &text) const;
    /** Leaves the event loop with @p code. */
    Q_INVOKABLE void exit(int code) const;
};
