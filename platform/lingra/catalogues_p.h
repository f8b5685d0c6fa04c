// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QTranslator;

namespace Lingra {

/** The Qt Linguist catalogues of all domains, loaded on first use and kept for the process. */
class Catalogues
{
public:
    static Catalogues &instance();

    /** Translation in the first preferred language with a catalogue that has one; null if none.
     *  n >= 0 picks the plural form. */
    QString translate(const QByteArray &domain, const QByteArray &context, const QByteArray &text, int n);

    void addDirectory(const QString &path);
    QStringList languages(const QByteArray &domain);

    /** Catalogue languages to try for a user locale, best first, without English (the source language). */
    static QStringList preferredLanguages(const QLocale &userLocale);

private:
    /** The catalogues of a domain that exist for the locale's languages, best first. */
    using Chain = std::vector<std::pair<QString, std::shared_ptr<const QTranslator>>>;
    const Chain &chain(const QByteArray &domain, const QLocale &locale);
    std::shared_ptr<const QTranslator> catalogue(const QByteArray &domain, const QString &language);

    QMutex m_mutex;
    QStringList m_directories;
    QHash<QString, std::shared_ptr<const QTranslator>> m_loaded; // null entries: no such catalogue
    // the last locale asked for, and what it resolved to, as that rarely changes
    QLocale m_chainLocale{QLocale::C};
    QStringList m_chainLanguages;
    QHash<QByteArray, Chain> m_chains;
};

}
