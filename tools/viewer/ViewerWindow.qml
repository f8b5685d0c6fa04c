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

    /** From the command line: file, at, styleSheet, center, zoom, level, tap, screenshot, error,
     *  arrival, departure, panel, search, time, liveEquipment. */
    required property var options
    /** The program's helper functions (ViewerHelper). */
    required property var helper
    /** The live feeds of --gbfs and --equipment, when the program has them. */
    property var live: null
    property var pickedElement: null
    /** "platforms", "search" or "" for none. */
    property string sidePanel: ""
    /** When opening hours are evaluated: --time, else now, renewed every minute. */
    property date now: window.options.time !== undefined ? window.options.time : new Date()
    /** Scripted taps and screenshots wait for the live feeds' first answer, for a while at most. */
    property bool liveDataSettled: !window.live || window.live.ready
    property bool tapPending: false
    property bool showArrivalPending: false
    /** What went wrong before the map item could tell: a missing file, or one without map data. */
    property string errorText: window.options.error || ""
    // the tag keys whose values name what an element is, most telling first
    readonly property var typeKeys: ["amenity", "shop", "tourism", "leisure", "office", "healthcare", "craft", "room", "building", "railway", "public_transport"]

    function typeName(element) {
        for (const key of window.typeKeys) {
            const name = window.helper.typeName(element.tagValue(key));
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
        const join = (a, b, separator) => a !== "" && b !== "" ? a + separator + b : a + b;
        return join(join(element.tagValue("addr:street"), element.tagValue("addr:housenumber"), " "),
            join(element.tagValue("addr:postcode"), element.tagValue("addr:city"), " "), "\n");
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

    /** Shows a place on its floor, centred. */
    function showPlace(level, coordinate, zoom) {
        map.view.floorLevel = level;
        map.view.setZoomLevel(zoom, Qt.point(map.width / 2, map.height / 2));
        map.view.centerOnGeoCoordinate(coordinate);
    }
    function showPlatform(row) {
        const platform = platformModel.index(row, 0);
        window.showPlace(platformModel.data(platform, PlatformModel.LevelRole), platformModel.data(platform, PlatformModel.CoordinateRole), 19);
    }
    function showGate(row) {
        const gate = gateModel.index(row, 0);
        window.showPlace(gateModel.data(gate, GateModel.LevelRole), gateModel.data(gate, GateModel.CoordinateRole), 19);
    }
    /** @p row of the search results; also opens what is known about it. */
    function showAmenity(row) {
        const amenity = amenityProxy.index(row, 0);
        window.showPlace(amenityProxy.data(amenity, AmenityModel.LevelRole), amenityProxy.data(amenity, AmenityModel.CoordinateRole), 20);
        window.pickedElement = amenityProxy.data(amenity, AmenityModel.ElementRole);
    }

    // the mode of the platform a request names, for the platform model's matching: "12 A-C" names 12
    function platformMode(name) {
        const number = name.match(/^\d+/);
        let mode = Platform.Rail;
        for (let row = platformModel.rowCount() - 1; row >= 0; --row) {
            const platform = platformModel.index(row, 0);
            const rowName = platformModel.data(platform, Qt.DisplayRole);
            if (rowName === name || (number && rowName === number[0])) {
                mode = platformModel.data(platform, PlatformModel.TransportModeRole);
            }
        }
        return mode;
    }
    function gateRow(name) {
        for (let row = 0; row < gateModel.rowCount(); ++row) {
            if (gateModel.data(gateModel.index(row, 0), Qt.DisplayRole) === name) {
                return row;
            }
        }
        return -1;
    }
    /** Marks a platform ("16", "16 A-C") or a gate as where the journey arrives and departs; empty marks nothing. */
    function setJourney(arrival, departure) {
        const a = arrival.trim();
        const d = departure.trim();
        const arrivalGate = a !== "" && window.gateRow(a) >= 0;
        const departureGate = d !== "" && window.gateRow(d) >= 0;
        gateModel.setArrivalGate(arrivalGate ? a : "");
        gateModel.setDepartureGate(departureGate ? d : "");
        platformModel.setArrivalPlatform(arrivalGate ? "" : a, window.platformMode(a));
        platformModel.setDeparturePlatform(departureGate ? "" : d, window.platformMode(d));
        platformPanel.arrivalText = a;
        platformPanel.departureText = d;
    }

    function setOverlays() {
        // the live elevators replace the united shafts of the equipment model
        map.overlaySources = [platformModel, gateModel].concat(window.options.liveEquipment ? [] : [equipmentModel])
            .concat(window.live ? window.live.overlaySources : []);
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
            window.helper.printError(window.options.error);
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
            window.helper.printError(window.errorText);
        }
        if (window.options.level !== undefined) {
            map.view.floorLevel = window.options.level;
        }
        if (window.options.center) {
            map.view.setZoomLevel(window.options.zoom !== undefined ? window.options.zoom : 19, Qt.point(map.width / 2, map.height / 2));
            map.view.centerOnGeoCoordinate(window.options.center);
        }
        if (window.options.arrival || window.options.departure) {
            // the platform model has its rows once it has seen the new map data
            Qt.callLater(window.startJourney);
        }
        if (window.options.tap || window.options.screenshot) {
            settleTimer.start();
        }
    }

    function startJourney() {
        // without a place of its own the view starts where the journey arrives, once that is matched
        window.showArrivalPending = !window.options.center && window.options.arrival !== undefined;
        window.setJourney(window.options.arrival || "", window.options.departure || "");
        window.showArrival();
    }
    function showArrival() {
        if (gateModel.arrivalGateRow >= 0) {
            window.showArrivalPending = false;
            window.showGate(gateModel.arrivalGateRow);
        } else if (platformModel.arrivalPlatformRow >= 0) {
            window.showArrivalPending = false;
            window.showPlatform(platformModel.arrivalPlatformRow);
        }
    }

    function tapAndScreenshot() {
        if (window.options.tap) {
            // picking looks at the scene of the last frame, so this waits for one
            const tap = window.options.tap;
            const element = map.elementAt(tap === "center" ? Qt.point(map.width / 2, map.height / 2) : tap);
            if (!element.isNull) {
                window.pickedElement = element;
                window.helper.print("picked: " + element.url + "\ntype: " + window.typeName(element) + "\nname: " + element.name
                    + "\naddress: " + window.address(element).replace("\n", ", ") + window.liveState(element));
            } else {
                window.helper.print("picked: nothing");
            }
        }
        // what a scripted journey and search found, in words scripts can read
        const stop = (platformRow, gateRow) => gateRow >= 0
            ? "gate " + gateModel.data(gateModel.index(gateRow, 0), Qt.DisplayRole) + ", level " + gateModel.data(gateModel.index(gateRow, 0), GateModel.LevelRole) / 10
            : platformRow >= 0
                ? "platform " + platformModel.data(platformModel.index(platformRow, 0), Qt.DisplayRole) + ", level "
                    + platformModel.data(platformModel.index(platformRow, 0), PlatformModel.LevelRole) / 10
                : "not found";
        if (window.options.arrival) {
            window.helper.print("arrival: " + stop(platformModel.arrivalPlatformRow, gateModel.arrivalGateRow));
        }
        if (window.options.departure) {
            window.helper.print("departure: " + stop(platformModel.departurePlatformRow, gateModel.departureGateRow));
        }
        if (window.options.search) {
            window.helper.print("found: " + amenityProxy.rowCount());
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
        if (window.options.time !== undefined) {
            map.view.beginTime = window.options.time;
        }
        window.setOverlays();
        window.sidePanel = window.options.panel || "";
        if (window.options.search) {
            searchPanel.searchText = window.options.search;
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
            ToolSeparator {}
            ToolButton {
                objectName: "platformsButton"
                text: i18ndc("vantrel", "station guide", "Platforms")
                checkable: true
                checked: window.sidePanel === "platforms"
                onClicked: window.sidePanel = checked ? "platforms" : ""
                ToolTip.visible: hovered
                ToolTip.text: i18ndc("vantrel", "station guide", "Journey and platforms (Ctrl+P)")
            }
            ToolButton {
                objectName: "searchButton"
                text: i18ndc("vantrel", "station guide", "Search")
                checkable: true
                checked: window.sidePanel === "search"
                onClicked: window.sidePanel = checked ? "search" : ""
                ToolTip.visible: hovered
                ToolTip.text: i18ndc("vantrel", "station guide", "Shops, food and other amenities (Ctrl+F)")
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

    // key names rather than standard keys, which the QML tools of Qt 6.4 do not know
    Shortcut { sequences: ["PgUp", "Ctrl+Up"]; onActivated: window.floorUp() }
    Shortcut { sequences: ["PgDown", "Ctrl+Down"]; onActivated: window.floorDown() }
    Shortcut { sequences: ["Ctrl++", "+", "="]; onActivated: window.zoom(1) }
    Shortcut { sequences: ["Ctrl+-", "-"]; onActivated: window.zoom(-1) }
    Shortcut { sequence: "Escape"; onActivated: window.pickedElement = null }
    Shortcut { sequence: "Ctrl+P"; onActivated: window.sidePanel = window.sidePanel === "platforms" ? "" : "platforms" }
    Shortcut { sequence: "Ctrl+F"; onActivated: window.sidePanel = window.sidePanel === "search" ? "" : "search" }
    Shortcut { sequence: "Ctrl+Q"; onActivated: Qt.quit() }

    PlatformModel {
        id: platformModel
        objectName: "platformModel"
        mapData: map.mapData
        // matching runs after the request, on the next turn of the event loop
        onPlatformIndexChanged: {
            if (window.showArrivalPending) {
                window.showArrival();
            }
        }
    }
    GateModel {
        id: gateModel
        objectName: "gateModel"
        mapData: map.mapData
    }
    EquipmentModel {
        id: equipmentModel
        mapData: map.mapData
    }
    AmenityModel {
        id: amenityModel
        mapData: map.mapData
    }
    AmenitySortFilterProxyModel {
        id: amenityProxy
        objectName: "amenityResults"
        sourceModel: amenityModel
        filterString: searchPanel.searchText
    }
    OSMElementInformationModel {
        id: elementInformation
        objectName: "elementInformation"
    }
    FloorLevelChangeModel {
        id: floorChange
        objectName: "floorChange"
        floorLevelModel: map.floorLevels
        currentFloorLevel: map.view.floorLevel
    }
    onPickedElementChanged: {
        if (window.pickedElement) {
            elementInformation.element = window.pickedElement;
            floorChange.element = window.pickedElement;
        } else {
            elementInformation.clear();
            floorChange.element = map.elementAt(Qt.point(-1, -1));
        }
    }

    PlatformPanel {
        id: platformPanel
        objectName: "platformPanel"
        visible: window.sidePanel === "platforms"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.min(360, window.width / 2)
        platforms: platformModel
        gates: gateModel
        floorLevels: map.floorLevels
        onJourneyEdited: window.setJourney(platformPanel.arrivalText, platformPanel.departureText)
        onPlatformChosen: function(row) { window.showPlatform(row); }
        onGateChosen: function(row) { window.showGate(row); }
    }
    AmenitySearchPanel {
        id: searchPanel
        objectName: "searchPanel"
        visible: window.sidePanel === "search"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: platformPanel.width
        amenities: amenityProxy
        floorLevels: map.floorLevels
        helper: window.helper
        mapData: map.mapData
        now: window.now
        onAmenityChosen: function(row) { window.showAmenity(row); }
    }

    IndoorMap {
        id: map
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.left: window.sidePanel !== "" ? platformPanel.right : parent.left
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
        anchors.left: map.left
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

    ElementPanel {
        id: panel
        objectName: "elementPanel"
        visible: window.pickedElement !== null
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        width: Math.min(380, map.width - 24)
        maximumHeight: window.height - 250
        padding: 12
        info: elementInformation
        floorChange: floorChange
        helper: window.helper
        mapData: map.mapData
        now: window.now
        liveText: window.pickedElement ? window.liveText(window.pickedElement) : ""
        onCloseRequested: window.pickedElement = null
        onFloorChosen: function(level) { map.view.floorLevel = level; }
    }

    Timer {
        interval: 60000
        repeat: true
        running: window.options.time === undefined
        onTriggered: window.now = new Date()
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
        onTriggered: window.helper.exit(window.helper.saveScreenshot(window, window.options.screenshot) ? 0 : 1)
    }
}
