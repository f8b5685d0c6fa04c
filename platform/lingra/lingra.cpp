// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "lingra.h"
#include "catalogues_p.h"

#include <QLocale>

#include <algorithm>
#include <limits>
#include <optional>

namespace Lingra {

// Keeps a translatable text together with its arguments and turns it into a string only on
// request. Messages share their data, which is not changed once a message holds it; each subs()
// works on a copy and returns a new message. toString() asks Catalogues for the translation, falls
// back to the source text and fills in the arguments last. The free functions create messages or
// pass directories and queries on to Catalogues.
class MessagePrivate
{
public:
    QByteArray domain;
    QByteArray context; // null: no context
    QByteArray text;
    QByteArray plural; // null: no plural form
    std::optional<qint64> count; // the first integer argument, which picks the plural form
    QStringList arguments;
};

namespace {

// Keeps null apart from an empty text, since toString() recognises a message without a plural by
// its null array.
QByteArray bytes(const char *text)
{
    return text ? QByteArray(text) : QByteArray();
}

/** Replaces %1 … %99 by the arguments in one pass, so substituted texts are never scanned again. */
QString substitute(const QString &text, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        qsizetype end = i + 1;
        int index = 0;
        // Reads at most two digits, so %123 is argument 12 followed by a 3.
        while (end < text.size() && end < i + 3 && text.at(end).isDigit()) {
            index = index * 10 + text.at(end).digitValue();
            ++end;
        }
        // A number without an argument stays in the text: with a single argument, %0 and %12 are
        // copied unchanged.
        if (c == u'%' && index >= 1 && index <= arguments.size()) {
            out += arguments.at(index - 1);
            // The loop's own increment then moves on to the character after the digits.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

}

Message::Message() = default;
Message::Message(const Message &other) = default;
Message::Message(Message &&other) noexcept = default;
Message &Message::operator=(const Message &other) = default;
Message &Message::operator=(Message &&other) noexcept = default;
Message::~Message() = default;

Message::Message(const char *domain, const char *context, const char *text, const char *plural)
{
    auto p = std::make_shared<MessagePrivate>();
    p->domain = bytes(domain);
    p->context = bytes(context);
    p->text = bytes(text);
    p->plural = bytes(plural);
    d = std::move(p);
}

bool Message::isEmpty() const
{
    return !d || d->text.isEmpty();
}

Message Message::subs(const QString &value) const
{
    if (!d)
        return {};
    // Works on a copy, so the same message can be used again with other values.
    auto p = std::make_shared<MessagePrivate>(*d);
    p->arguments.append(value);
    Message m;
    m.d = std::move(p);
    return m;
}

Message Message::subs(qint64 value) const
{
    if (!d)
        return {};
    auto p = std::make_shared<MessagePrivate>(*d);
    p->arguments.append(QString::number(value));
    // Only the first integer counts: with 1 and then 5 as arguments, the singular is chosen.
    if (!p->count)
        p->count = value;
    Message m;
    m.d = std::move(p);
    return m;
}

Message Message::subs(double value) const
{
    // Goes in as text, so a floating point value does not choose the plural form.
    return subs(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

QString Message::toString() const
{
    if (!d)
        return {};
    const bool hasPlural = !d->plural.isNull();
    // -1 asks for no plural form, so a negative count is raised to 0 to keep it from being taken
    // for that. A count of 3000000000 is lowered to 2147483647, the largest int.
    const int n = hasPlural && d->count ? int(std::clamp<qint64>(*d->count, 0, std::numeric_limits<int>::max())) : -1;
    QString text = Catalogues::instance().translate(d->domain, d->context, d->text, n);
    if (text.isNull()) {
        // The source text follows the English rule: only exactly 1 is singular, so 0 takes the
        // plural.
        const bool singular = !hasPlural || !d->count || *d->count == 1;
        text = QString::fromUtf8(singular ? d->text : d->plural);
    }
    // Substituting after the translation lets a translated text put its placeholders in a
    // different order.
    return substitute(text, d->arguments);
}

Message i18nd(const char *domain, const char *text)
{
    return Message(domain, nullptr, text);
}

Message i18ndc(const char *domain, const char *context, const char *text)
{
    return Message(domain, context, text);
}

Message i18ndp(const char *domain, const char *singular, const char *plural, qint64 n)
{
    // The count takes %1, so the caller's next subs() fills %2.
    return Message(domain, nullptr, singular, plural).subs(n);
}

Message i18ndcp(const char *domain, const char *context, const char *singular, const char *plural, qint64 n)
{
    return Message(domain, context, singular, plural).subs(n);
}

void addCatalogueDirectory(const QString &path)
{
    Catalogues::instance().addDirectory(path);
}

QStringList loadedLanguages(const char *domain)
{
    return Catalogues::instance().languages(bytes(domain));
}

}
