#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <memory>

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

    /** Catalogue languages to try for QLocale(), best first, without English (the source language). */
    static QStringList preferredLanguages();

private:
    const QTranslator *catalogue(const QByteArray &domain, const QString &language);

    QMutex m_mutex;
    QStringList m_directories;
    QHash<QString, std::shared_ptr<QTranslator>> m_loaded; // null entries: no such catalogue
};

}
