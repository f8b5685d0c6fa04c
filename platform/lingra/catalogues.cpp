// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "catalogues_p.h"
#include "logging_p.h"

#include <QFile>
#include <QLocale>
#include <QTranslator>

namespace Lingra {

// Finds the translation of a text by asking the catalogues of the user's languages in turn. The
// public calls take the lock and get a domain's ordered list from chain(), which builds it from
// preferredLanguages() and catalogue(). Translators are kept by domain and language, the lists
// only for the last locale. chain() and catalogue() use these shared maps without locking, so the
// mutex must be held when they are called.
Q_LOGGING_CATEGORY(Log, "org.pellan.lingra", QtInfoMsg)

Catalogues &Catalogues::instance()
{
    // Created on the first call; the language ensures that simultaneous first calls create only
    // one.
    static Catalogues catalogues;
    return catalogues;
}

namespace {

QString code(QLocale::Language language)
{
    return QLocale::languageToCode(language);
}

QString code(QLocale::Language language, QLocale::Territory territory)
{
    return code(language) + u'_' + QLocale::territoryToCode(territory);
}

/** Catalogue names for one UI language, best first. A name without a script ("sr", "zh_TW")
 *  holds its language or region's usual script, so it is only offered to users of that script;
 *  users of another script get the catalogue of the region where their script is usual. */
QStringList candidates(const QLocale &locale)
{
    const QLocale::Language language = locale.language();
    const QLocale::Script script = locale.script();
    const QLocale::Territory territory = locale.territory();
    const QString scriptCode = QLocale::scriptToCode(script);
    const bool usualScript = QLocale(language).script() == script;
    QStringList names{code(language) + u'_' + scriptCode + u'_' + QLocale::territoryToCode(territory)};
    if (QLocale(language, territory).script() == script)
        names.append(code(language, territory));
    names.append(code(language) + u'_' + scriptCode);
    // For Chinese in Hong Kong, written in Hant, this adds zh_TW after zh_Hant_HK, zh_HK and
    // zh_Hant. Plain zh is left out, as it stands for Hans.
    if (!usualScript) {
        const QLocale::Territory home = QLocale(language, script, QLocale::AnyTerritory).territory();
        if (QLocale(language, home).script() == script)
            names.append(code(language, home));
    } else {
        names.append(code(language));
    }
    return names;
}

}

QStringList Catalogues::preferredLanguages(const QLocale &userLocale)
{
    QStringList languages;
    for (const QString &name : userLocale.uiLanguages()) {
        const QLocale locale(name);
        // Languages listed after English are dropped, not just skipped: with German, English,
        // French, a text missing in German is shown in English and French is not tried.
        if (locale.language() == QLocale::English)
            break; // the source texts are English
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
            continue;
        for (const QString &candidate : candidates(locale)) {
            // UI languages such as de_DE and de yield the same names; the first, better position
            // is kept.
            if (!languages.contains(candidate))
                languages.append(candidate);
        }
    }
    return languages;
}

std::shared_ptr<const QTranslator> Catalogues::catalogue(const QByteArray &domain, const QString &language)
{
    const QString key = QString::fromUtf8(domain) + u'/' + language;
    // The entry found may be null, which records that an earlier search failed and saves looking
    // through the paths again.
    const auto it = m_loaded.constFind(key);
    if (it != m_loaded.constEnd())
        return *it;

    const QString fileName = QString::fromUtf8(domain) + u'_' + language + QStringLiteral(".qm");
    // The built-in resource comes first, then the directories in the order they were added. The
    // first file that loads is used.
    QStringList paths{QStringLiteral(":/lingra/") + QString::fromUtf8(domain) + u'/' + fileName};
    for (const QString &directory : std::as_const(m_directories))
        paths.append(directory + u'/' + fileName);

    std::shared_ptr<QTranslator> translator;
    for (const QString &path : std::as_const(paths)) {
        // A missing file is normal and passed over silently, while one that exists but does not
        // load is logged before the next path is tried.
        if (!QFile::exists(path))
            continue;
        auto candidate = std::make_shared<QTranslator>();
        if (candidate->load(path)) {
            translator = std::move(candidate);
            break;
        }
        qCWarning(Log) << "cannot read the translation catalogue" << path;
    }
    m_loaded.insert(key, translator);
    return translator;
}

// The reference points into m_chains, so it may be used only while the lock is held and before the
// map changes again.
const Catalogues::Chain &Catalogues::chain(const QByteArray &domain, const QLocale &locale)
{
    // Another locale changes the order of languages and so invalidates every chain. The loaded
    // translators stay, as their keys do not depend on the locale.
    if (locale != m_chainLocale) {
        m_chainLocale = locale;
        m_chainLanguages = preferredLanguages(locale);
        m_chains.clear();
    }
    auto it = m_chains.find(domain);
    if (it == m_chains.end()) {
        Chain chain;
        for (const QString &language : std::as_const(m_chainLanguages)) {
            if (auto translator = catalogue(domain, language))
                chain.push_back({language, std::move(translator)});
        }
        it = m_chains.insert(domain, std::move(chain));
    }
    return *it;
}

QString Catalogues::translate(const QByteArray &domain, const QByteArray &context, const QByteArray &text, int n)
{
    if (text.isEmpty())
        return {};
    // Reads the current default locale on each call, so a change of language takes effect with the
    // next translation.
    const QLocale locale;
    const char *contextText = context.isNull() ? "" : context.constData();
    QMutexLocker lock(&m_mutex);
    for (const auto &[language, translator] : chain(domain, locale)) {
        QString translated = translator->translate(contextText, text.constData(), nullptr, n);
        // An empty result means that this catalogue lacks the text, so the next one is asked: what
        // de_AT does not have can come from de.
        if (!translated.isEmpty())
            return translated;
    }
    return {};
}

void Catalogues::addDirectory(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    if (m_directories.contains(path))
        return;
    m_directories.append(path);
    // catalogues found missing before may be in the new directory
    m_loaded.removeIf([](const auto &entry) {
        return !entry.value();
    });
    // Chains contain only languages that were found, so they must be built anew to pick up the
    // directory. Translators already loaded are reused.
    m_chains.clear();
}

// Building the chain loads the files, so a language is listed only if its catalogue could really
// be read.
QStringList Catalogues::languages(const QByteArray &domain)
{
    const QLocale locale;
    QMutexLocker lock(&m_mutex);
    QStringList found;
    for (const auto &entry : chain(domain, locale))
        found.append(entry.first);
    return found;
}

}
