// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcssstyle.h"
#include "vantrel_export.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace Vantrel {

class MapCSSParserPrivate;

/** Reads a MapCSS style sheet file with its imports. */
class VANTREL_EXPORT MapCSSParser
{
public:
    MapCSSParser();
    ~MapCSSParser();
    MapCSSParser(const MapCSSParser &) = delete;
    MapCSSParser &operator=(const MapCSSParser &) = delete;

    /** Parses @p fileName (a file or Qt resource path); on error an empty style and hasError(). */
    [[nodiscard]] MapCSSStyle parse(const QString &fileName);

    [[nodiscard]] bool hasError() const;
    /** Name of the last file this parser opened (not of nested imports). */
    [[nodiscard]] QString fileName() const;
    /** "message: file:line:column", or empty without error. */
    [[nodiscard]] QString errorMessage() const;
    /** Input of the last parse that the scanner skipped, in the file and its imports:
     *  "unexpected character C: file:line:column" each, the first hundred of them, then a line
     *  counting the rest. The style parses without those characters, so a selector such as
     *  "[foo?]" tests something else.
     */
    [[nodiscard]] QStringList warnings() const;

private:
    friend class MapCSSParserPrivate;
    std::unique_ptr<MapCSSParserPrivate> d;
};

}
