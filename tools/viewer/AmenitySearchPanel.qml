// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import org.pellan.vantrel

/** Shops, places to eat, toilets and other amenities, searched by name, type, cuisine or group. */
Pane {
    id: panel

    required property AmenitySortFilterProxyModel amenities
    /** The map's floors, for their names. */
    required property var floorLevels
    /** Evaluates opening hours. */
    required property var helper
    /** The map, for its region and time zone. */
    required property var mapData
    /** When opening hours are evaluated. */
    required property date now
    property alias searchText: searchField.text

    signal amenityChosen(int row)

    function floorName(level) {
        return panel.floorLevels.hasName(level) ? panel.floorLevels.name(level) : String(level / 10);
    }

    /** "open", "closed", "unknown", or "" without opening hours. */
    function openingState(expression, coordinate) {
        return panel.helper.openingState(expression, panel.now, coordinate.y, coordinate.x, panel.mapData.regionCode, panel.mapData.timeZone);
    }

    function stateText(state) {
        switch (state) {
        case "open":
            return i18ndc("vantrel", "station guide", "Open now");
        case "closed":
            return i18ndc("vantrel", "station guide", "Closed now");
        case "unknown":
            return i18ndc("vantrel", "station guide", "Opening hours unknown");
        }
        return "";
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: i18ndc("vantrel", "station guide", "Search shops, food, toilets…")
        }
        Label {
            visible: list.count === 0
            text: searchField.text !== "" ? i18ndc("vantrel", "station guide", "Nothing found.") : i18ndc("vantrel", "station guide", "This map has no amenities.")
            opacity: 0.7
        }

        ListView {
            id: list
            objectName: "amenityList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: panel.amenities
            ScrollBar.vertical: ScrollBar {}
            // headings in the rows: section delegates of a bound component fail to be created in Qt 6.4
            section.property: "groupName"
            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string name
                required property string fallbackName
                required property string typeName
                required property string cuisine
                required property string iconSource
                required property string groupName
                required property string openingHours
                required property int level
                required property var coordinate
                readonly property string state: panel.openingState(entry.openingHours, entry.coordinate)

                width: ListView.view.width
                onClicked: panel.amenityChosen(entry.index)

                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        visible: entry.ListView.section !== entry.ListView.previousSection
                        text: entry.groupName
                        topPadding: 4
                        opacity: 0.7
                        font.bold: true
                    }
                    RowLayout {
                        spacing: 10
                        Image {
                            source: entry.iconSource.startsWith(":/") ? "qrc" + entry.iconSource : ""
                            sourceSize.width: 24
                            sourceSize.height: 24
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            Layout.alignment: Qt.AlignTop
                        }
                        ColumnLayout {
                            spacing: 1
                            Layout.fillWidth: true
                            Label {
                                text: entry.name || entry.fallbackName || entry.typeName
                                font.bold: true
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: [entry.typeName, entry.cuisine, i18ndc("vantrel", "station guide", "Floor %1", panel.floorName(entry.level))]
                                    .filter(s => s !== "").join(" · ")
                                opacity: 0.7
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: panel.stateText(entry.state)
                                visible: text !== ""
                                color: entry.state === "open" ? "#27ae60" : entry.state === "closed" ? "#da4453" : entry.palette.text
                                opacity: entry.state === "unknown" ? 0.7 : 1
                            }
                        }
                    }
                }
            }
        }
    }
}
