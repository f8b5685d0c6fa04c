// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QDesktopServices>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <QUrl>

/** Receives what the code under test asks the platform to open, so that nothing is really opened. */
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Handlers are registered per scheme for the whole process, so just one recorder can be active
    // at a time.
    UrlRecorder()
    {
        for (const auto *scheme : {"http", "https", "josm"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Removing the handlers keeps QDesktopServices from calling a destroyed recorder.
    ~UrlRecorder() override
    {
        for (const auto *scheme : {"http", "https", "josm"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    // Must remain invokable, as QDesktopServices looks the method up by its name.
    Q_INVOKABLE void open(const QUrl &url) { urls.push_back(url); }

    QList<QUrl> urls;
};

/** Collects the messages of the editor logging category, with its debug output switched on. */
class EditorLogCapture
{
public:
    struct Message {
        QtMsgType type;
        QString text;
    };

    // Clears what an earlier capture left behind, then remembers the current handler so that the
    // destructor can restore it. Captures therefore have to end in reverse order of their
    // creation.
    EditorLogCapture()
    {
        s_messages.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.osm.editorcontroller.debug=true"));
        s_previous = qInstallMessageHandler(&EditorLogCapture::handler);
    }
    ~EditorLogCapture()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }

    [[nodiscard]] static const QList<Message> &messages() { return s_messages; }
    [[nodiscard]] static QStringList texts(QtMsgType type)
    {
        QStringList result;
        for (const auto &m : s_messages) {
            if (m.type == type) {
                result.push_back(m.text);
            }
        }
        return result;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Messages of other categories go on to the previous handler, where Qt Test can still fail
        // on them. Captured ones stop here, which is how tests can expect warnings.
        if (context.category && qstrcmp(context.category, "org.pellan.osm.editorcontroller") == 0) {
            s_messages.push_back({type, text});
        } else if (s_previous) {
            s_previous(type, context, text);
        }
    }

    // Static because Qt takes a plain function pointer as message handler, which has no object to
    // store state in.
    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<Message> s_messages;
};
