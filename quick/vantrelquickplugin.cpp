// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "amenitymodel.h"
#include "floorlevelchangemodel.h"
#include "mapitem.h"
#include "osmaddress.h"
#include "osmelement.h"
#include "osmelementinformationmodel.h"

#include <indoormap/content/equipmentmodel.h>
#include <indoormap/content/floorlevelmodel.h>
#include <indoormap/content/gatemodel.h>
#include <indoormap/content/platform.h>
#include <indoormap/content/platformmodel.h>
#include <indoormap/loader/maploader.h>
#include <indoormap/scene/view.h>

#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace {

// The import name in QML. Every registration below uses this constant, so types and module
// versions end up in the same module.
constexpr const char *ModuleUri = "org.pellan.vantrel";

// The module versions exist as soon as the library is loaded, before any type is registered.
void registerModuleVersions()
{
    // The types below are registered under major version 1. These calls register version 254
    // without any type, so that an import of it can be resolved.
    qmlRegisterModule(ModuleUri, 254, 0);
    qmlRegisterModule(ModuleUri, 254, 254);
}
Q_CONSTRUCTOR_FUNCTION(registerModuleVersions)

}

// A Q_OBJECT class defined in a .cpp file needs moc's output included at the end of that file;
// without it the meta-object code is not compiled in.
class VantrelQuickPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid_old FILE "vantrelquickplugin.json")
public:
    using QQmlExtensionPlugin::QQmlExtensionPlugin;

    // The engine passes the URI it is importing, but the parameter is left unnamed because the
    // types go under ModuleUri.
    void registerTypes(const char *) override
    {
        // resources of a shared library register themselves when it is loaded
        qRegisterMetaType<Vantrel::MapData>();
        qRegisterMetaType<Vantrel::OSMAddress>();
        qRegisterMetaType<Vantrel::OSMElement>();
        qRegisterMetaType<Vantrel::Platform>();
        qRegisterMetaType<Vantrel::Platform::Mode>();
        qRegisterMetaType<OSM::Element>();
        qRegisterMetaType<Vantrel::MapLevel>();

        // Platform only for its enumeration: platforms come from the platform model
        qmlRegisterUncreatableMetaObject(Vantrel::Platform::staticMetaObject, ModuleUri, 1, 0, "Platform", QString());
        qmlRegisterType<Vantrel::AmenityModel>(ModuleUri, 1, 0, "AmenityModel");
        qmlRegisterType<Vantrel::AmenitySortFilterProxyModel>(ModuleUri, 1, 0, "AmenitySortFilterProxyModel");
        qmlRegisterType<Vantrel::FloorLevelChangeModel>(ModuleUri, 1, 0, "FloorLevelChangeModel");
        // QML sees this class as MapItemImpl, not under its C++ name.
        qmlRegisterType<Vantrel::MapItem>(ModuleUri, 1, 0, "MapItemImpl");
        qmlRegisterType<Vantrel::OSMElementInformationModel>(ModuleUri, 1, 0, "OSMElementInformationModel");
        qmlRegisterType<Vantrel::EquipmentModel>(ModuleUri, 1, 0, "EquipmentModel");
        qmlRegisterType<Vantrel::GateModel>(ModuleUri, 1, 0, "GateModel");
        qmlRegisterType<Vantrel::PlatformModel>(ModuleUri, 1, 0, "PlatformModel");
        // Anonymous types have no QML name and cannot be created there, but QML can use the
        // properties of instances it gets from C++ objects.
        qmlRegisterAnonymousType<Vantrel::MapLoader>(ModuleUri, 1);
        qmlRegisterAnonymousType<Vantrel::View>(ModuleUri, 1);
        qmlRegisterAnonymousType<Vantrel::FloorLevelModel>(ModuleUri, 1);
    }
};

#include "vantrelquickplugin.moc"
