// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcssparser.h"
#include "mapcssparser_p.h"
#include "mapcssstyle.h"

#include "mapcssparser_impl.h"
// Turns a style sheet file into a MapCSSStyle by reading it whole and running the scanner and the
// grammar over its bytes. Each import is parsed by a nested MapCSSParserPrivate that fills the
// same style, after which its warnings and any error are merged into the importing parser. Errors
// and warnings stay in the private object until the next parse resets them, so the accessors
// describe the latest call.
#define YYSTYPE MAPCSSSTYPE
// Flex headers refer to the value and location types by these generic names, so both have to be
// mapped before mapcssscanner.h is included.
#define YYLTYPE MAPCSSLTYPE
#include "mapcssscanner.h"

#include <indoormap/logging.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Vantrel;

int mapcssparse(MapCSSParserPrivate *parser, yyscan_t scanner);

MapCSSParser::MapCSSParser()
    : d(std::make_unique<MapCSSParserPrivate>())
{
}

MapCSSParser::~MapCSSParser() = default;

MapCSSStyle MapCSSParser::parse(const QString &fileName)
{
    MapCSSStyle style;
    d->parse(&style, fileName, {}, {});
    // Nested imports bypass this method and only hand up their count, so the summary appears once,
    // after the listed warnings.
    if (d->m_unlistedWarnings > 0) {
        const auto summary = QStringLiteral("%1 more unexpected characters not listed").arg(d->m_unlistedWarnings);
        qWarning().noquote() << summary;
        d->m_warnings.push_back(summary);
    }
    // The style may already hold what was read before the failure, so it is dropped.
    if (d->m_error) {
        return MapCSSStyle();
    }
    return style;
}

bool MapCSSParser::hasError() const
{
    return d->m_error;
}

QString MapCSSParser::fileName() const
{
    return d->m_currentFileName;
}

QString MapCSSParser::errorMessage() const
{
    return d->errorMessage();
}

QStringList MapCSSParser::warnings() const
{
    return d->m_warnings;
}

namespace {
// a hostile file can hold millions of them; the first ones tell what is wrong
constexpr qsizetype MaxListedWarnings = 100;

// Resolves symbolic links and relative parts, so that two spellings of one file compare equal in
// the import chain. canonicalFilePath() is empty for a missing file, hence the fallback.
QString importIdentity(const QString &fileName)
{
    const QFileInfo fi(fileName);
    const auto canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}
}

void MapCSSParserPrivate::parse(MapCSSStyle *style, const QString &fileName, ClassSelectorKey importClass, const QStringList &importChain)
{
    // Reset before the file is opened, so that an early return does not leave warnings or a
    // position from the previous parse.
    m_error = false;
    m_errorMsg.clear();
    m_line = 0;
    m_column = 0;
    m_warnings.clear();
    m_unlistedWarnings = 0;

    QFile f(fileName);
    if (!f.open(QFile::ReadOnly)) {
        qCWarning(Log) << f.fileName() << f.errorString();
        m_error = true;
        m_errorMsg = f.errorString();
        return;
    }
    m_currentFileName = fileName;
    m_currentStyle = style;
    m_currentClass = importClass;
    m_importChain = importChain;
    // The chain holds this file and its importers, but not its siblings: a sheet may be imported
    // twice side by side, and only a cycle is refused.
    m_importChain.push_back(importIdentity(fileName));

    const auto data = f.readAll();
    // readAll() cannot report a failure itself; without this check a partly read sheet could parse
    // as a complete one.
    if (f.error() != QFileDevice::NoError) {
        qCWarning(Log) << f.fileName() << f.errorString();
        m_error = true;
        m_errorMsg = f.errorString();
        return;
    }

    // The scanner keeps a pointer to this object, so it must live until mapcsslex_destroy().
    MapCSSScannerState scannerState;
    scannerState.parser = this;
    yyscan_t scanner;
    if (mapcsslex_init_extra(&scannerState, &scanner)) {
        m_error = true;
        m_errorMsg = QStringLiteral("failed to set up the style sheet scanner");
        return;
    }
    const auto buffer = mapcss_scan_bytes(data.constData(), static_cast<int>(data.size()), scanner);
    // m_error is only raised here, not assigned, because a failed import may have set it already.
    if (mapcssparse(this, scanner) != 0) {
        m_error = true;
    }
    mapcss_delete_buffer(buffer, scanner);
    mapcsslex_destroy(scanner);
}

void MapCSSParserPrivate::addImport(const char *fileName, ClassSelectorKey importClass, int line, int column)
{
    auto path = QString::fromUtf8(fileName);
    // Relative imports start from the importing file's directory: "base.mapcss" in
    // /styles/main.mapcss becomes /styles/base.mapcss.
    if (QFileInfo(path).isRelative()) {
        path = QFileInfo(m_currentFileName).absolutePath() + QLatin1Char('/') + path;
    }

    if (m_importChain.contains(importIdentity(path))) {
        qCWarning(Log) << "recursive import of" << path << "in" << m_currentFileName;
        setError(QStringLiteral("recursive import of %1").arg(path), line, column);
        return;
    }

    // a device or pipe would block the parse (think /dev/zero); sheets are plain files
    if (const QFileInfo fi(path); fi.exists() && !fi.isFile()) {
        qCWarning(Log) << "import is not a file:" << path;
        setError(QStringLiteral("import is not a file: %1").arg(path), line, column);
        return;
    }

    // A separate parser leaves this one's file name, class and chain untouched. A missing file
    // gets this far and fails when parse() opens it.
    MapCSSParserPrivate importer;
    importer.parse(m_currentStyle, path, importClass, m_importChain);
    // The limit covers the whole import tree: with 95 warnings here and 20 from the import, 5 are
    // listed and 15 are added to the unlisted count.
    const auto listed = std::min(importer.m_warnings.size(), std::max<qsizetype>(0, MaxListedWarnings - m_warnings.size()));
    m_warnings.append(importer.m_warnings.mid(0, listed));
    m_unlistedWarnings += importer.m_unlistedWarnings + static_cast<int>(importer.m_warnings.size() - listed);
    if (importer.m_error) {
        m_error = true;
        // The copied text already names the import's own file and position, so this parser has
        // none to add and its line and column become 0.
        m_errorMsg = importer.errorMessage();
        m_line = 0;
        m_column = 0;
    }
}

// Only logs and records; it does not stop the parse, and a later call replaces an earlier message.
void MapCSSParserPrivate::setError(const QString &message, int line, int column)
{
    qWarning().noquote() << "PARSER ERROR:" << message << "in" << (QLatin1Char('"') + m_currentFileName + QLatin1Char('"')) << "line:" << line
                         << "column:" << column;
    m_error = true;
    m_errorMsg = message;
    m_line = line;
    m_column = column;
}

namespace {
// printable ASCII and whole UTF-8 characters as they are, anything else as an escape
QString displayText(const QByteArray &character)
{
    // The character must not be empty. As an unsigned value a lone byte 0xE9 prints as \xe9 rather
    // than as a negative number.
    const auto c = static_cast<unsigned char>(character.at(0));
    if (character.size() > 1 || (c >= 0x20 && c < 0x7f)) {
        return QString::fromUtf8(character);
    }
    return QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
}
}

void MapCSSParserPrivate::addUnexpectedCharacter(const QByteArray &character, int line, int column)
{
    // Tested before the text is built and logged, so the limit also bounds the log output.
    if (m_warnings.size() >= MaxListedWarnings) {
        ++m_unlistedWarnings;
        return;
    }
    const auto text = displayText(character);
    // standard error: "vantrel style write" prints the style sheet on standard output
    qWarning().noquote() << QStringLiteral("unexpected character: %1 at %2:%3").arg(text).arg(line).arg(column);
    m_warnings.push_back(QStringLiteral("unexpected character %1: %2:%3:%4").arg(text, m_currentFileName).arg(line).arg(column));
}

QString MapCSSParserPrivate::errorMessage() const
{
    if (!m_error) {
        return {};
    }
    return m_errorMsg + QLatin1String(": ") + m_currentFileName + QLatin1Char(':') + QString::number(m_line) + QLatin1Char(':')
        + QString::number(m_column);
}
