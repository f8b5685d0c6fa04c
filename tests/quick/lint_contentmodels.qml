// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Uses the content models the way a user interface does, for qmllint against the type description.
import QtQuick
import org.pellan.vantrel

Item {
    MapItemImpl {
        id: map
    }
    FloorLevelChangeModel {
        id: floorChange
        floorLevelModel: map.floorLevels
        element: map.hoveredElement
        currentFloorLevel: map.view.floorLevel
    }
    PlatformModel {
        id: platforms
        mapData: map.mapData
    }
    GateModel {
        id: gates
        mapData: map.mapData
    }
    EquipmentModel {
        mapData: map.mapData
    }
    property string floorChangeText: floorChange.hasSingleLevelChange ? floorChange.title + floorChange.destinationLevelName : ""
    property string arrival: platforms.arrivalPlatform.name
    property bool hasGates: !gates.isEmpty
    Component.onCompleted: {
        platforms.setArrivalPlatform("3", Platform.Rail);
        gates.setDepartureGate("A1");
    }
}
