// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "editorcontroller.h"
#include "editorurls.h"
#include "logging.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#ifdef Q_OS_ANDROID
#include <QJniEnvironment>
#include <QtCore/qcoreapplication_platform.h>
#include <QJniObject>
#endif

using namespace Gralic;

namespace {

// valueToKey() returns null for an integer without an enumerator, so a value such as 7 is logged
// as "7".
QByteArray editorName(EditorController::Editor editor)
{
    const char *name = QMetaEnum::fromType<EditorController::Editor>().valueToKey(editor);
    return name ? QByteArray(name) : QByteArray::number(static_cast<int>(editor));
}

#ifdef Q_OS_ANDROID
// Asks a static Java method of the app's own class. A missing class, a missing method or a thrown
// exception all count as "not installed", so callers see a plain bool.
bool hasVespucci()
{
    QJniEnvironment env;
    // findClass goes through the class loader of the Qt application, which knows the app's own classes.
    const jclass cls = env.findClass("org/pellan/osm/editorcontroller/EditorController");
    // A Java exception left pending would disturb later JNI calls, so each failure path clears it
    // before returning.
    if (!cls) {
        env.checkAndClearExceptions();
        return false;
    }
    const jmethodID method = env.findStaticMethod(cls, "hasVespucci", "(Landroid/content/Context;)Z");
    if (!method) {
        env.checkAndClearExceptions();
        return false;
    }
    const QJniObject context(QNativeInterface::QAndroidApplication::context());
    const jboolean result = env->CallStaticBooleanMethod(cls, method, context.object());
    // After a throwing call the returned value means nothing, so the exception check has to come
    // before result is used.
    if (env.checkAndClearExceptions()) {
        return false;
    }
    return result != JNI_FALSE;
}
#endif

// JOSM's remote control is desktop only: Android and iOS have no JOSM. Vespucci is Android only.
#if !defined(Q_OS_ANDROID) && !defined(Q_OS_IOS)
constexpr bool HasJosm = true;

// The request must not outlive a JOSM that accepts the connection and never answers.
constexpr int RemoteControlTimeoutMs = 10'000;

// Created on first use. The QPointer turns null when the application deletes the manager, so a
// later application object gets a new one instead of a dangling pointer. Call it on the
// application thread only: the parent lives there and nothing here locks.
QNetworkAccessManager *remoteControlNetworkAccessManager()
{
    // Owned by the application, so that it goes away with the event loop it needs.
    static QPointer<QNetworkAccessManager> s_nam;
    if (!s_nam) {
        s_nam = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return s_nam;
}

void sendRemoteControlRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(RemoteControlTimeoutMs);
    auto *reply = remoteControlNetworkAccessManager()->get(request);
    // A timeout also ends in finished, so success and failure both pass through here and free the
    // reply. It is the sender of this signal, hence deleteLater() rather than delete.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply]() {
        if (reply->error() != QNetworkReply::NoError) {
            qCWarning(EditorLog) << "JOSM remote control request failed:" << reply->errorString();
        }
        reply->deleteLater();
    });
}

// JOSM's remote control is a plain HTTP request to the JOSM running on this machine.
void openInJosm(const QUrl &url)
{
    // The application object is both the parent of the network access manager and the target of
    // the queued call, so without one no request can be sent.
    auto *app = QCoreApplication::instance();
    if (!app) {
        qCWarning(EditorLog) << "JOSM remote control needs an application object:" << url;
        return;
    }
    // The network access manager lives on the application thread; callers elsewhere are queued there.
    if (QThread::currentThread() != app->thread()) {
        // The lambda holds its own copy of the URL, since the caller's reference may be gone by
        // the time the application thread runs it.
        QMetaObject::invokeMethod(
            app,
            [url]() {
                sendRemoteControlRequest(url);
            },
            Qt::QueuedConnection);
        return;
    }
    sendRemoteControlRequest(url);
}
#else
constexpr bool HasJosm = false;
void openInJosm(const QUrl &)
{
}
#endif

#ifdef Q_OS_ANDROID
constexpr bool HasVespucciIntents = true;
#else
constexpr bool HasVespucciIntents = false;
#endif

// True for JOSM on desktop systems and for Vespucci on Android; on iOS it is false for both. ID
// and integers outside the enum give false everywhere, so callers test for ID separately.
bool usesRemoteControl(EditorController::Editor editor)
{
    return (editor == EditorController::JOSM && HasJosm) || (editor == EditorController::Vespucci && HasVespucciIntents);
}

// Expects an editor accepted by usesRemoteControl() and a valid box; both callers check this
// first. A null selection asks for the area alone.
void openRemoteControl(EditorController::Editor editor, OSM::BoundingBox box, OSM::Element selection)
{
    const auto base = editor == EditorController::JOSM ? EditorUrls::josmBaseUrl() : EditorUrls::vespucciBaseUrl();
    const auto url = EditorUrls::remoteControlUrl(base, box, selection);
    qCDebug(EditorLog) << url;
    if (editor == EditorController::JOSM) {
        openInJosm(url);
    } else {
        // Vespucci has no HTTP endpoint here: the URL goes to the platform, which passes it to an
        // app that handles its scheme.
        QDesktopServices::openUrl(url);
    }
}

}

bool EditorController::hasEditor(Editor editor)
{
    switch (editor) {
    case ID:
        return true;
    case JOSM:
        return HasJosm;
    case Vespucci:
#ifdef Q_OS_ANDROID
        return hasVespucci();
#else
        return false;
#endif
    }
    // Reached for integers that match no enumerator, which the fixed underlying type permits.
    return false;
}

// The checks run from general to specific: null element, unusable editor, missing OSM id, and last
// the bounding box, which only the remote control needs.
void EditorController::editElement(OSM::Element element, Editor editor)
{
    if (element.isNull()) {
        return;
    }
    qCDebug(EditorLog) << element.url() << editorName(editor);
    if (editor != ID && !usesRemoteControl(editor)) {
        return;
    }
    // An element with id -5 stops here, unless its "mx:oid" tag holds a positive id such as 42,
    // which is then the one opened.
    if (EditorUrls::osmId(element) == 0) {
        qCWarning(EditorLog) << "Element is not part of the OSM database:" << element;
        return;
    }
    if (editor == ID) {
        const auto url = EditorUrls::idElementUrl(element);
        qCDebug(EditorLog) << url;
        QDesktopServices::openUrl(url);
        return;
    }
    // ID has returned by now, so an element without a valid box can still be opened there.
    const auto box = element.boundingBox();
    if (!box.isValid()) {
        qCWarning(EditorLog) << "Element has no bounding box:" << element.url();
        return;
    }
    openRemoteControl(editor, box, element);
}

void EditorController::editBoundingBox(OSM::BoundingBox box, Editor editor)
{
    qCDebug(EditorLog) << box << editorName(editor);
    if (editor != ID && !usesRemoteControl(editor)) {
        return;
    }
    if (!box.isValid()) {
        qCWarning(EditorLog) << "Invalid bounding box:" << box;
        return;
    }
    if (editor == ID) {
        QDesktopServices::openUrl(EditorUrls::idBoundingBoxUrl(box));
        return;
    }
    // The empty braces make a null element, which leaves the "select" parameter out of the URL.
    openRemoteControl(editor, box, {});
}
