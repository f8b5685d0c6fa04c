// Stand-in for the tag value name tables until quick/i18n lands: the source texts, untranslated.
#include <quick/i18n/tagvaluenames.h>

#include <QStringList>

QString Vantrel::translatedTypeName(QByteArrayView value, UnknownValue mode)
{
    return mode == UnknownValue::Keep ? QString::fromUtf8(value) : QString();
}

QString Vantrel::translatedCuisines(QByteArrayView value, UnknownValue mode)
{
    return mode == UnknownValue::Keep ? QString::fromUtf8(value) : QString();
}
