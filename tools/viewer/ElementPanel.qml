// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import org.pellan.vantrel

/** What is known about a picked element, and the floors an elevator or staircase leads to. */
Pane {
    id: panel

    required property OSMElementInformationModel info
    required property FloorLevelChangeModel floorChange
    /** Checks and opens links. */
    required property var helper
    /** The map, for its region, time zone and place. */
    required property var mapData
    /** When opening hours are evaluated. */
    required property date now
    /** What live feeds say beyond the tags. */
    property string liveText
    /** At most this high; the rows scroll beyond it. */
    property real maximumHeight: 600

    signal closeRequested()
    signal floorChosen(int level)

    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
    }

    function addressText(address) {
        const street = [address.street, address.houseNumber].filter(s => s !== "").join(" ");
        const city = [address.postalCode, address.city].filter(s => s !== "").join(" ");
        return [street, city, address.country].filter(s => s !== "").join("\n");
    }

    /** "open", "closed", "unknown", or "" without opening hours. */
    function openingState(expression) {
        // sun times differ little across a building
        const centre = panel.mapData.center;
        return panel.helper.openingState(expression, panel.now, centre.y, centre.x, panel.mapData.regionCode, panel.mapData.timeZone);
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

    /** The row's value as rich text: links only where they open a web page, a phone call or a mail. */
    function valueText(type, value, url) {
        switch (type) {
        case OSMElementInformationModel.Link: {
            const text = panel.escaped(value);
            return panel.helper.isOpenableLink(url) ? "<a href=\"" + panel.escaped(url) + "\">" + text + "</a>" : text;
        }
        case OSMElementInformationModel.PostalAddress:
            return panel.escaped(panel.addressText(value)).replace(/\n/g, "<br>");
        case OSMElementInformationModel.OpeningHoursType: {
            const state = panel.stateText(panel.openingState(String(value)));
            return panel.escaped(value) + (state !== "" ? "<br><i>" + panel.escaped(state) + "</i>" : "");
        }
        }
        return panel.escaped(value).replace(/\n/g, "<br>");
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: panel.info.category
                visible: text !== ""
                opacity: 0.7
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Item {
                visible: panel.info.category === ""
                Layout.fillWidth: true
            }
            ToolButton {
                text: "✕"
                onClicked: panel.closeRequested()
                Layout.alignment: Qt.AlignRight | Qt.AlignTop
            }
        }
        Label {
            objectName: "elementName"
            text: panel.info.name
            visible: text !== ""
            font.bold: true
            font.pointSize: panel.font.pointSize * 1.3
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        ListView {
            id: rows
            objectName: "elementRows"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(rows.contentHeight, panel.maximumHeight)
            interactive: rows.contentHeight > rows.height
            clip: true
            model: panel.info
            ScrollBar.vertical: ScrollBar {}
            // headings in the rows: section delegates of a bound component fail to be created in Qt 6.4
            section.property: "categoryLabel"
            delegate: ColumnLayout {
                id: row
                required property string keyLabel
                required property string categoryLabel
                required property var value
                required property var url
                required property int type

                width: ListView.view.width
                spacing: 0
                Label {
                    // the main rows have no heading
                    visible: row.categoryLabel !== "" && row.ListView.section !== row.ListView.previousSection
                    text: row.categoryLabel
                    topPadding: 6
                    font.bold: true
                }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Label {
                        text: row.keyLabel
                        visible: text !== ""
                        opacity: 0.7
                        wrapMode: Text.WordWrap
                        Layout.preferredWidth: row.width * 0.4
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        text: panel.valueText(row.type, row.value, row.url)
                        textFormat: Text.StyledText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        onLinkActivated: function(link) { panel.helper.openLink(link); }
                        HoverHandler {
                            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                    }
                }
            }
        }

        Label {
            text: panel.liveText
            visible: text !== ""
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        ColumnLayout {
            visible: panel.floorChange.hasMultipleLevelChanges
            spacing: 4
            Layout.fillWidth: true
            Layout.topMargin: 6
            Label {
                // the title of an element that changes no floors is an unknown type, and a warning
                readonly property string title: panel.floorChange.hasMultipleLevelChanges ? panel.floorChange.title : ""
                text: title !== "" ? i18ndc("vantrel", "station guide", "%1: change floor", title) : i18ndc("vantrel", "station guide", "Change floor")
                font.bold: true
            }
            Flow {
                spacing: 4
                Layout.fillWidth: true
                Repeater {
                    model: panel.floorChange
                    delegate: Button {
                        id: choice
                        // "display" is a property of the button
                        required property var model
                        objectName: "floorChoice" + choice.model.floorLevel
                        text: choice.model.display
                        highlighted: choice.model.isCurrentFloor
                        onClicked: panel.floorChosen(choice.model.floorLevel)
                    }
                }
            }
        }
    }
}
