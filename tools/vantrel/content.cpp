// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "content.h"
#include "command.h"

#include <QCommandLineParser>
#include <QLocale>

namespace {
const QString LanguageOption = QStringLiteral("lang");
}

void Tool::addLanguageOption(QCommandLineParser &parser)
{
    parser.addOption(
        {LanguageOption, QStringLiteral("Language of the names and labels, such as de or fr_CH; default: the user's."), QStringLiteral("L")});
}

int Tool::applyLanguageOption(const QCommandLineParser &parser)
{
    if (!parser.isSet(LanguageOption)) {
        return Success;
    }
    const auto name = parser.value(LanguageOption);
    const QLocale locale(name);
    // QLocale turns anything it does not know into C
    if (locale.language() == QLocale::C && name != QLatin1String("C")) {
        return usageError(parser, QStringLiteral("unknown language '%1'").arg(name));
    }
    // the catalogues and the models' name languages follow the default locale
    QLocale::setDefault(locale);
    return Success;
}
