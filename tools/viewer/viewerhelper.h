// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QObject>
#include <QString>

/** What the viewer's QML needs from C++. */
class ViewerHelper : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /** Translated type name of an OSM tag value ("cafe" → "Café"); empty for values without one. */
    Q_INVOKABLE QString typeName(const QString &value) const;
    /** Saves what @p window shows; false, with a message on stderr, when that fails. */
    Q_INVOKABLE bool saveScreenshot(QObject *window, const QString &fileName) const;
    /** Writes @p text and a line break to stdout. */
    Q_INVOKABLE void print(const QString &text) const;
    /** Writes "vantrel-viewer: ", @p text and a line break to stderr. */
    Q_INVOKABLE void printError(const QString &text) const;
    /** Leaves the event loop with @p code. */
    Q_INVOKABLE void exit(int code) const;
};
