// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "locationqueryoverlayproxymodel.h"
#include "realtimeequipmentmodel.h"

#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QtQml/qqmlmoduleregistration.h>

namespace {
// Makes two models available to QML under one module URI. The static object below ties this
// function to that URI, and the engine calls it when the module is first imported.
void qml_register_types_org_pellan_vantrel_ambrel()
{
    constexpr const char *uri = "org.pellan.vantrel.ambrel";
    qmlRegisterModule(uri, 254, 0);
    qmlRegisterTypesAndRevisions<Vantrel::LocationQueryOverlayProxyModel, Vantrel::RealtimeEquipmentModel>(uri, 254);
    qRegisterMetaType<QAbstractItemModel *>();
    // Registering the highest minor version as well lets imports with any minor number up to 254
    // resolve.
    qmlRegisterModule(uri, 254, 254);
}

// the engine finds the registration by module name as soon as the library is loaded
const QQmlModuleRegistration registration("org.pellan.vantrel.ambrel", qml_register_types_org_pellan_vantrel_ambrel);
}

// Only makes the library loadable as a QML plugin; the types come from the static registration
// above.
class org_pellan_vantrel_ambrelPlugin : public QQmlEngineExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid FILE "vantrel_ambrel_integration_plugin.json")
public:
    explicit org_pellan_vantrel_ambrelPlugin(QObject *parent = nullptr)
        : QQmlEngineExtensionPlugin(parent)
    {
    }
};

#include "ambrelintegrationplugin.moc"
