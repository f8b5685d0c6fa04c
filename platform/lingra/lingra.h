// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "lingra_export.h"

#include <QString>

#include <limits>
#include <memory>
#include <type_traits>

class QLocale;
class QQmlEngine;

/** Message translation on Qt Linguist catalogues.
 *
 *  A catalogue belongs to a translation domain ("vantrel") and a language. Catalogues are
 *  found as Qt resources ":/lingra/DOMAIN/DOMAIN_LANG.qm" (LANG as in QLocale::name(), e.g.
 *  "de", "pt_BR", "zh_CN") or in files added with addCatalogueDirectory(). The language
 *  preference is that of QLocale() at the time a message is turned into a string; without a
 *  catalogue for any preferred language the English source text is used. */
namespace Lingra {

class MessagePrivate;

/** One translatable text with its substitutions, turned into the user's language by toString(). */
class LINGRA_EXPORT Message
{
public:
    Message();
    Message(const Message &other);
    Message(Message &&other) noexcept;
    Message &operator=(const Message &other);
    Message &operator=(Message &&other) noexcept;
    ~Message();

    /** Message from a table entry. context and plural may be null; texts are UTF-8. */
    Message(const char *domain, const char *context, const char *text, const char *plural = nullptr);

    bool isEmpty() const;

    /** Replace the next free %1, %2 … by the argument. */
    [[nodiscard]] Message subs(const QString &value) const;
    /** Base 10, no field width; also chooses singular or plural where the message has a plural. */
    [[nodiscard]] Message subs(qint64 value) const;
    [[nodiscard]] Message subs(int value) const { return subs(qint64(value)); }
    /** Any other integer type (sizes, unsigned counts), which would otherwise be ambiguous. */
    template <typename T, std::enable_if_t<std::is_integral_v<T>, bool> = true>
    [[nodiscard]] Message subs(T value) const
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (value > quint64(std::numeric_limits<qint64>::max()))
                return subs(QString::number(quint64(value)));
        }
        return subs(qint64(value));
    }
    /** "g" notation, shortest exact precision, no field width. */
    [[nodiscard]] Message subs(double value) const;

    QString toString() const;

private:
    std::shared_ptr<const MessagePrivate> d;
};

LINGRA_EXPORT Message i18nd(const char *domain, const char *text);
LINGRA_EXPORT Message i18ndc(const char *domain, const char *context, const char *text);
LINGRA_EXPORT Message i18ndp(const char *domain, const char *singular, const char *plural, qint64 n);
LINGRA_EXPORT Message i18ndcp(const char *domain, const char *context, const char *singular, const char *plural, qint64 n);

/** Also look for DOMAIN_LANG.qm files in this directory (after the resources). */
LINGRA_EXPORT void addCatalogueDirectory(const QString &path);

/** The languages, best first, for which a catalogue of domain exists under the current QLocale(). */
LINGRA_EXPORT QStringList loadedLanguages(const char *domain);

}
