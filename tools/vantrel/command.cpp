#include "command.h"

#include <cstdio>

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
    err() << "vantrel: " << message << "\n\n" << parser.helpText() << Qt::flush;
    return BadUsage;
}
