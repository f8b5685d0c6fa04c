#include "catalogues_p.h"
#include "logging_p.h"

#include <QFile>
#include <QLocale>
#include <QTranslator>

namespace Lingra {

Q_LOGGING_CATEGORY(Log, "org.pellan.lingra", QtInfoMsg)

Catalogues &Catalogues::instance()
{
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

QStringList Catalogues::preferredLanguages()
{
    QStringList languages;
    for (const QString &name : QLocale().uiLanguages()) {
        const QLocale locale(name);
        if (locale.language() == QLocale::English)
            break; // the source texts are English
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
            continue;
        for (const QString &candidate : candidates(locale)) {
            if (!languages.contains(candidate))
                languages.append(candidate);
        }
    }
    return languages;
}

const QTranslator *Catalogues::catalogue(const QByteArray &domain, const QString &language)
{
    const QString key = QString::fromUtf8(domain) + u'/' + language;
    const auto it = m_loaded.constFind(key);
    if (it != m_loaded.constEnd())
        return it->get();

    const QString fileName = QString::fromUtf8(domain) + u'_' + language + QStringLiteral(".qm");
    QStringList paths{QStringLiteral(":/lingra/") + QString::fromUtf8(domain) + u'/' + fileName};
    for (const QString &directory : std::as_const(m_directories))
        paths.append(directory + u'/' + fileName);

    std::shared_ptr<QTranslator> translator;
    for (const QString &path : std::as_const(paths)) {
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
    return translator.get();
}

QString Catalogues::translate(const QByteArray &domain, const QByteArray &context, const QByteArray &text, int n)
{
    if (text.isEmpty())
        return {};
    const QStringList languages = preferredLanguages();
    const char *contextText = context.isNull() ? "" : context.constData();
    QMutexLocker lock(&m_mutex);
    for (const QString &language : languages) {
        const QTranslator *translator = catalogue(domain, language);
        if (!translator)
            continue;
        QString translated = translator->translate(contextText, text.constData(), nullptr, n);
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
    m_loaded.removeIf([](const auto &entry) { return !entry.value(); });
}

QStringList Catalogues::languages(const QByteArray &domain)
{
    QStringList found;
    const QStringList languages = preferredLanguages();
    QMutexLocker lock(&m_mutex);
    for (const QString &language : languages) {
        if (catalogue(domain, language))
            found.append(language);
    }
    return found;
}

}
