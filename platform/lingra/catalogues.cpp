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

QStringList Catalogues::preferredLanguages()
{
    QStringList languages;
    const auto add = [&languages](QString name) {
        name.replace(u'-', u'_');
        // "zh_Hans_CN" → also "zh_CN"; "de_CH" → also "de"
        const QStringList parts = name.split(u'_');
        QStringList candidates{name};
        if (parts.size() == 3)
            candidates.append(parts.at(0) + u'_' + parts.at(2));
        candidates.append(parts.at(0));
        for (const QString &candidate : std::as_const(candidates)) {
            if (!candidate.isEmpty() && !languages.contains(candidate))
                languages.append(candidate);
        }
    };
    const QLocale locale;
    for (const QString &name : locale.uiLanguages()) {
        if (QLocale(name).language() == QLocale::English)
            break; // the source texts are English
        add(name);
    }
    if (languages.isEmpty() && locale.language() != QLocale::English && locale.language() != QLocale::C)
        add(locale.name());
    languages.removeAll(QStringLiteral("C"));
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
