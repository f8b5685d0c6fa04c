// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcssparser.h"
#include "mapcsstypes.h"

#include <QString>
#include <QStringList>

namespace Vantrel {

class MapCSSStyle;
class MapCSSParserPrivate;

/** What the scanner keeps between tokens. */
struct MapCSSScannerState {
    MapCSSParserPrivate *parser = nullptr;
    int unterminated = 0; ///< constructs known to stay unterminated (bit set of the scanner's Unterminated)
    // just after the last token, where an error at the end of the input points
    int tokenEndLine = 1;
    int tokenEndColumn = 1;
};

class MapCSSParserPrivate
{
public:
    /** Parses @p fileName into @p style; @p importChain lists the files whose imports led here. */
    void parse(MapCSSStyle *style, const QString &fileName, ClassSelectorKey importClass, const QStringList &importChain);

    // called from the grammar
    void addImport(const char *fileName, ClassSelectorKey importClass, int line, int column);
    void setError(const QString &message, int line, int column);
    // called from the scanner for input it skips
    void addUnexpectedCharacter(const QByteArray &character, int line, int column);
    [[nodiscard]] QString errorMessage() const;

    MapCSSStyle *m_currentStyle = nullptr;
    QString m_currentFileName;
    ClassSelectorKey m_currentClass;
    bool m_error = false;
    QString m_errorMsg;
    int m_line = 0;
    int m_column = 0;
    QStringList m_importChain;
    QStringList m_warnings;
    int m_unlistedWarnings = 0;
};

}
