// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "editorcontroller.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace {

// Shared by the version and type registrations below, which must agree on it for one QML import to
// find them all.
constexpr const char *ModuleUri = "org.pellan.osm.editorcontroller";

// The module versions exist as soon as the library is loaded, before any type is registered.
void registerModuleVersions()
{
    qmlRegisterModule(ModuleUri, 254, 0);
    qmlRegisterModule(ModuleUri, 254, 254);
}
Q_CONSTRUCTOR_FUNCTION(registerModuleVersions)

}

class GralicEditorControllerPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid_old FILE "editorcontrollerplugin.json")
public:
    using QQmlExtensionPlugin::QQmlExtensionPlugin;

    // The URI passed in is ignored in favour of ModuleUri.
    void registerTypes(const char *) override
    {
        // These are the argument types of the invokable methods.
        qRegisterMetaType<OSM::BoundingBox>();
        qRegisterMetaType<OSM::Element>();
        // Wrapping a temporary is enough, because the gadget has no state and its methods are
        // static.
        qmlRegisterSingletonType(ModuleUri, 1, 0, "EditorController", [](QQmlEngine *, QJSEngine *engine) -> QJSValue {
            return engine->toScriptValue(Gralic::EditorController());
        });
        // Makes the enumerators available to QML as Editor.JOSM and so on, without allowing
        // instances.
        qmlRegisterUncreatableMetaObject(Gralic::EditorController::staticMetaObject, ModuleUri, 1, 0, "Editor", QString());
    }
};

#include "editorcontrollerplugin.moc"
