// Stand-in for the lingra library until it lands: source texts and no locale data.
#include <lingra/lingralocaledata.h>
#include <lingra/lingraqml.h>

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariant>

namespace {
class Functions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString i18nd(const QString &, const QString &text) const { return text; }
    Q_INVOKABLE QString i18ndc(const QString &, const QString &, const QString &text, const QVariant &arg = {}) const
    {
        // The default argument is an invalid QVariant, which leaves the text untouched; otherwise
        // "Floor %1" with 2 gives "Floor 2".
        return arg.isValid() ? text.arg(arg.toString()) : text;
    }
};
}

QString LingraLocaleData::countryAt(float, float)
{
    return {};
}

QString LingraLocaleData::subdivisionAt(float, float)
{
    return {};
}

void Lingra::installQmlFunctions(QQmlEngine *engine)
{
    // As the context object, its invokable methods can be called by bare name in QML. The context
    // does not own it, so the engine is its parent.
    engine->rootContext()->setContextObject(new Functions(engine));
}

#include "lingra_fallback.moc"
