// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "lingraqml.h"
#include "lingra.h"
#include "logging_p.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariant>

#include <cmath>

namespace Lingra {

namespace {

/** Integral numbers substitute as integers (choosing plural forms), other numbers in "g" notation. */
Message substituted(Message message, const QVariantList &arguments)
{
    for (const QVariant &argument : arguments) {
        // The QML functions fill unused parameters with invalid variants, so the first invalid one
        // marks the end of the list. An invalid value in the middle also ends it: with (5,
        // invalid, "x") only 5 is substituted.
        if (!argument.isValid())
            break;
        switch (argument.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            message = message.subs(argument.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double value = argument.toDouble();
            // JavaScript numbers can arrive as doubles, so 3.0 is passed on as the integer 3 and
            // can choose a plural form, while 2.5 stays a double. The bound of 1e15 keeps the cast
            // to qint64 in range and below 2^53, where doubles still hold integers exactly;
            // infinity would equal its own truncation, hence isfinite().
            if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
                message = message.subs(qint64(value));
            else
                message = message.subs(value);
            break;
        }
        default:
            message = message.subs(argument.toString());
        }
    }
    return message;
}

class QmlFunctions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString i18nd(const QString &domain, const QString &text, const QVariant &a1 = {}, const QVariant &a2 = {}, const QVariant &a3 = {},
                              const QVariant &a4 = {}) const
    {
        return translate(domain.toUtf8(), {}, text.toUtf8(), {}, {a1, a2, a3, a4});
    }
    Q_INVOKABLE QString i18ndc(const QString &domain, const QString &context, const QString &text, const QVariant &a1 = {}, const QVariant &a2 = {},
                               const QVariant &a3 = {}, const QVariant &a4 = {}) const
    {
        return translate(domain.toUtf8(), context.toUtf8(), text.toUtf8(), {}, {a1, a2, a3, a4});
    }
    // The count is simply a1, the first argument; substituted() has to hand it over as an integer
    // for it to choose the form.
    Q_INVOKABLE QString i18ndp(const QString &domain, const QString &singular, const QString &plural, const QVariant &a1 = {},
                               const QVariant &a2 = {}, const QVariant &a3 = {}, const QVariant &a4 = {}) const
    {
        return translate(domain.toUtf8(), {}, singular.toUtf8(), plural.toUtf8(), {a1, a2, a3, a4});
    }
    Q_INVOKABLE QString i18ndcp(const QString &domain, const QString &context, const QString &singular, const QString &plural,
                                const QVariant &a1 = {}, const QVariant &a2 = {}, const QVariant &a3 = {}, const QVariant &a4 = {}) const
    {
        return translate(domain.toUtf8(), context.toUtf8(), singular.toUtf8(), plural.toUtf8(), {a1, a2, a3, a4});
    }

private:
    // The message is built from raw pointers into byte arrays that the callers create as
    // temporaries. These live until this call returns, so the text must be turned into a QString
    // here and the message must not be kept.
    static QString translate(const QByteArray &domain, const QByteArray &context, const QByteArray &text, const QByteArray &plural,
                             const QVariantList &arguments)
    {
        // An empty context or plural becomes a null pointer, so a message without one is not
        // looked up as having an empty one.
        const Message message(domain.constData(), context.isEmpty() ? nullptr : context.constData(), text.constData(),
                              plural.isEmpty() ? nullptr : plural.constData());
        return substituted(message, arguments).toString();
    }
};

}

void installQmlFunctions(QQmlEngine *engine)
{
    if (!engine)
        return;
    QQmlContext *context = engine->rootContext();
    // The cast gives null both for no object and for a foreign one, so the next check has to tell
    // these two apart.
    if (qobject_cast<QmlFunctions *>(context->contextObject()))
        return; // installed already
    if (context->contextObject()) {
        qCWarning(Log) << "the QML root context already has a context object; i18n functions not installed";
        return;
    }
    // The engine becomes the parent, so the object lives as long as the engine and needs no other
    // owner.
    context->setContextObject(new QmlFunctions(engine));
}

}

#include "lingraqml.moc"
