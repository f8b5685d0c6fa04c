// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import org.pellan.vantrel

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: window.options.file ? window.options.file.replace(/^.*\//, "") : i18nd("vantrel", "Indoor map")

    /** From the command line: file, at, styleSheet, center, zoom, level, tap, screenshot, error. */
    required property var options
    property var pickedElement: null
    /** The live feeds of --gbfs and --equipment, when the program has them. */
    readonly property var live: typeof liveData !== "undefined" ? liveData : null
    /** Scripted taps and screenshots wait for the live feeds' first answer, for a while at most. */
    property bool liveDataSettled: !window.live || window.live.ready
    property bool tapPending: false
    /** What went wrong before the map item could tell: a missing file, or one without map data. */
    property string errorText: window.options.error || ""
    // the tag keys whose values name what an element is, most telling first
    readonly property var typeKeys: ["amenity", "shop", "tourism", "leisure", "office", "healthcare", "craft", "room", "building", "railway", "public_transport"]

    function typeName(element) {
        for (const key of window.typeKeys) {
            const name = viewerHelper.typeName(element.tagValue(key));
            if (name !== "") {
                return name;
            }
        }
        // a value without a translation, shown as it is written
        for (const key of window.typeKeys) {
            const value = element.tagValue(key);
            if (value !== "" && value !== "yes") {
                return value.charAt(0).toUpperCase() + value.slice(1).replace(/_/g, " ");
            }
        }
        return "";
    }

    // what a live feed adds: the vehicles a rental station has, the range of a vehicle
    function liveState(element) {
        let text = "";
        const available = element.tagValue("mx:realtime_available");
        if (available !== "") {
            text += "\navailable: " + available;
            const capacity = element.tagValue("capacity");
            if (capacity !== "") {
                text += "/" + capacity;
            }
        }
        const range = element.tagValue("mx:remaining_range");
        if (range !== "") {
            text += "\nrange: " + range + " m";
        }
        return text;
    }

    function liveText(element) {
        const lines = [];
        const available = element.tagValue("mx:realtime_available");
        const capacity = element.tagValue("capacity");
        if (available !== "") {
            lines.push(capacity !== "" ? i18nd("vantrel", "%1 of %2 available", available, capacity) : i18nd("vantrel", "%1 available", available));
        }
        const range = element.tagValue("mx:remaining_range");
        if (range !== "") {
            lines.push(i18nd("vantrel", "Range: %1 km", (Number(range) / 1000).toFixed(1)));
        }
        return lines.join("\n");
    }

    function address(element) {
        const street = [element.tagValue("addr:street"), element.tagValue("addr:housenumber")].filter(s => s !== "").join(" ");
        const city = [element.tagValue("addr:postcode"), element.tagValue("addr:city")].filter(s => s !== "").join(" ");
        return [street, city].filter(s => s !== "").join("\n");
    }

    // the nearest floor above or below a level, also one that is no floor of the map (--level, a half level)
    function floorAbove(level) {
        for (let row = map.floorLevels.rowCount() - 1; row >= 0; --row) {
            if (map.floorLevels.levelForRow(row) > level) {
                return map.floorLevels.levelForRow(row);
            }
        }
        return undefined;
    }
    function floorBelow(level) {
        for (let row = 0; row < map.floorLevels.rowCount(); ++row) {
            if (map.floorLevels.levelForRow(row) < level) {
                return map.floorLevels.levelForRow(row);
            }
        }
        return undefined;
    }
    function floorUp() {
        const level = window.floorAbove(map.view.floorLevel);
        if (level !== undefined) {
            map.view.floorLevel = level;
        }
    }
    function floorDown() {
        const level = window.floorBelow(map.view.floorLevel);
        if (level !== undefined) {
            map.view.floorLevel = level;
        }
    }
    function zoom(steps) {
        const centre = Qt.point(map.width / 2, map.height / 2);
        map.view.setZoomLevel(map.view.zoomLevel + steps, centre);
    }

    function applyPalette(palette, colors) {
        for (const role in colors) {
            if (role === "disabled") {
                for (const r in colors.disabled) {
                    palette.disabled[r] = colors.disabled[r];
                }
            } else {
                palette[role] = colors[role];
            }
        }
    }

    function start() {
        if (window.options.error) {
            viewerHelper.printError(window.options.error);
            if (window.options.screenshot) {
                settleTimer.start();
            }
            return;
        }
        if (window.options.file) {
            map.mapLoader.loadFromFile(window.options.file);
        } else if (window.options.at) {
            map.mapLoader.loadForCoordinate(window.options.at.y, window.options.at.x);
        }
    }

    function mapLoaded() {
        // a file that is not OSM data loads as an empty map, without an error of the loader
        if (window.options.file && !map.hasError && map.floorLevels.rowCount() === 0) {
            window.errorText = i18nd("vantrel", "%1: no map data", window.options.file.replace(/^.*\//, ""));
            viewerHelper.printError(window.errorText);
        }
        if (window.options.level !== undefined) {
            map.view.floorLevel = window.options.level;
        }
        if (window.options.center) {
            map.view.setZoomLevel(window.options.zoom !== undefined ? window.options.zoom : 19, Qt.point(map.width / 2, map.height / 2));
            map.view.centerOnGeoCoordinate(window.options.center);
        }
        if (window.options.tap || window.options.screenshot) {
            settleTimer.start();
        }
    }

    function tapAndScreenshot() {
        if (window.options.tap) {
            // picking looks at the scene of the last frame, so this waits for one
            const tap = window.options.tap;
            const element = map.elementAt(tap === "center" ? Qt.point(map.width / 2, map.height / 2) : tap);
            if (!element.isNull) {
                window.pickedElement = element;
                viewerHelper.print("picked: " + element.url + "\ntype: " + window.typeName(element) + "\nname: " + element.name
                    + "\naddress: " + window.address(element).replace("\n", ", ") + window.liveState(element));
            } else {
                viewerHelper.print("picked: nothing");
            }
        }
        if (window.options.screenshot) {
            screenshotTimer.start();
        }
    }

    Component.onCompleted: {
        // a palette chosen on the command line instead of the platform's
        if (window.options.palette) {
            window.applyPalette(window.palette, window.options.palette);
        }
        map.styleSheet = window.options.styleSheet;
        if (window.live) {
            map.overlaySources = window.live.overlaySources;
        }
        Qt.callLater(window.start);
    }
    // the default style sheet is the light or dark one by the palette
    onPaletteChanged: {
        if (window.options.styleSheet === "default") {
            map.styleSheet = "default";
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            Label {
                text: i18nd("vantrel", "Floor")
                visible: floorSelector.visible
            }
            ComboBox {
                id: floorSelector
                visible: map.floorLevels.hasFloorLevels
                model: map.floorLevels
                textRole: "display"
                currentIndex: map.floorLevels.rowForLevel(map.view.floorLevel)
                onActivated: function(index) { map.view.floorLevel = map.floorLevels.levelForRow(index); }
                implicitContentWidthPolicy: ComboBox.WidestText
            }
            ToolButton {
                text: "▲"
                visible: floorSelector.visible
                enabled: window.floorAbove(map.view.floorLevel) !== undefined
                onClicked: window.floorUp()
                ToolTip.visible: hovered
                ToolTip.text: i18nd("vantrel", "Floor up (Page Up)")
            }
            ToolButton {
                text: "▼"
                visible: floorSelector.visible
                enabled: window.floorBelow(map.view.floorLevel) !== undefined
                onClicked: window.floorDown()
                ToolTip.visible: hovered
                ToolTip.text: i18nd("vantrel", "Floor down (Page Down)")
            }
            Item { Layout.fillWidth: true }
            Label {
                id: hoverLabel
                text: map.hoveredElement.isNull ? "" : (map.hoveredElement.name || window.typeName(map.hoveredElement))
                elide: Text.ElideRight
                Layout.maximumWidth: window.width / 3
            }
            ToolButton {
                text: "−"
                onClicked: window.zoom(-1)
                ToolTip.visible: hovered
                ToolTip.text: i18nd("vantrel", "Zoom out (-)")
            }
            ToolButton {
                text: "+"
                onClicked: window.zoom(1)
                ToolTip.visible: hovered
                ToolTip.text: i18nd("vantrel", "Zoom in (+)")
            }
        }
    }

    Shortcut { sequences: [StandardKey.MoveToPreviousPage, "Ctrl+Up"]; onActivated: window.floorUp() }
    Shortcut { sequences: [StandardKey.MoveToNextPage, "Ctrl+Down"]; onActivated: window.floorDown() }
    Shortcut { sequences: [StandardKey.ZoomIn, "+", "="]; onActivated: window.zoom(1) }
    Shortcut { sequences: [StandardKey.ZoomOut, "-"]; onActivated: window.zoom(-1) }
    Shortcut { sequence: "Escape"; onActivated: window.pickedElement = null }
    Shortcut { sequences: [StandardKey.Quit]; onActivated: Qt.quit() }

    IndoorMap {
        id: map
        anchors.fill: parent
        onElementPicked: function(element) { window.pickedElement = element; }
        onElementLongPressed: function(element) { window.pickedElement = element; }

        HoverHandler {
            id: hover
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad | PointerDevice.Stylus
            onPointChanged: map.hoveredElement = map.elementAt(hover.point.position)
            onHoveredChanged: {
                if (!hovered) {
                    map.hoveredElement = map.elementAt(Qt.point(-1, -1));
                }
            }
        }

        Connections {
            target: map
            function onMapDataChanged() {
                if (window.live) {
                    window.live.mapData = map.mapData;
                }
                if (!map.mapLoader.isLoading) {
                    window.mapLoaded();
                }
            }
            // a failed load brings no new map data
            function onHasErrorChanged() {
                if (map.hasError && !map.mapLoader.isLoading && window.options.screenshot) {
                    settleTimer.start();
                }
            }
        }
    }

    IndoorMapScale {
        map: map
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: 160
    }
    IndoorMapAttributionLabel {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Label {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 40)
        visible: text !== ""
        text: window.errorText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        padding: 12
        background: Rectangle { color: window.palette.base; radius: 4 }
    }

    Pane {
        id: panel
        visible: window.pickedElement !== null
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        width: Math.min(360, window.width - 24)
        padding: 12

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: window.pickedElement ? window.typeName(window.pickedElement) : ""
                    visible: text !== ""
                    opacity: 0.7
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                ToolButton {
                    text: "✕"
                    onClicked: window.pickedElement = null
                    Layout.alignment: Qt.AlignRight | Qt.AlignTop
                }
            }
            Label {
                text: window.pickedElement ? window.pickedElement.name : ""
                visible: text !== ""
                font.bold: true
                font.pointSize: window.font.pointSize * 1.3
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Label {
                text: window.pickedElement ? window.address(window.pickedElement) : ""
                visible: text !== ""
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Label {
                text: window.pickedElement ? window.liveText(window.pickedElement) : ""
                visible: text !== ""
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }

    Timer {
        id: settleTimer
        interval: 300
        onTriggered: {
            if (window.liveDataSettled) {
                window.tapAndScreenshot();
            } else {
                window.tapPending = true;
            }
        }
    }
    Timer {
        interval: 10000
        running: !window.liveDataSettled
        onTriggered: window.liveDataSettled = true
    }
    onLiveDataSettledChanged: {
        if (window.liveDataSettled && window.tapPending) {
            window.tapPending = false;
            // a frame with the overlays in it
            settleTimer.start();
        }
    }
    Timer {
        id: screenshotTimer
        // a few frames for the scene, the labels and the panel to settle
        interval: 500
        onTriggered: viewerHelper.exit(viewerHelper.saveScreenshot(window, window.options.screenshot) ? 0 : 1)
    }
}
