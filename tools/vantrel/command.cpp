#include "command.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
QString &commandName()
{
    static QString s_name;
    return s_name;
}
}

void Tool::setCommandName(const QString &name)
{
    commandName() = name;
}

QString Tool::helpText(const QCommandLineParser &parser)
{
    // QCommandLineParser names the binary by its path, which says nothing about the subcommand
    auto text = parser.helpText();
    const auto usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
    if (text.startsWith(usage)) {
        text.replace(0, usage.size(), QStringLiteral("Usage: vantrel ") + commandName());
    }
    return text;
}

QTextStream &Tool::out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &Tool::err()
{
    static QTextStream s(stderr);
    return s;
}

int Tool::fail(const QString &message)
{
    out().flush();
    err() << "vantrel: " << message << Qt::endl;
    return BadInput;
}

int Tool::usageError(const QCommandLineParser &parser, const QString &message)
{
    out().flush();
    err() << "vantrel: " << message << "\n\n" << helpText(parser) << Qt::flush;
    return BadUsage;
}
