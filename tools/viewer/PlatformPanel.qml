// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import org.pellan.vantrel

/** The traveller's journey, arrival and departure, and the platforms of the station to jump to. */
Pane {
    id: panel

    required property PlatformModel platforms
    required property GateModel gates
    /** The map's floors, for their names. */
    required property var floorLevels
    property alias arrivalText: arrivalField.text
    property alias departureText: departureField.text
    // the colours of the map's arrival and departure marks
    readonly property color arrivalColor: "#16a085"
    readonly property color departureColor: "#da4453"

    /** The journey fields were edited and confirmed. */
    signal journeyEdited()
    signal platformChosen(int row)
    signal gateChosen(int row)

    function modeName(mode) {
        switch (mode) {
        case Platform.Rail:
            return i18ndc("vantrel", "station guide", "Train");
        case Platform.LightRail:
            return i18ndc("vantrel", "station guide", "Light rail");
        case Platform.Subway:
            return i18ndc("vantrel", "station guide", "Subway");
        case Platform.Tram:
            return i18ndc("vantrel", "station guide", "Tram");
        case Platform.Monorail:
            return i18ndc("vantrel", "station guide", "Monorail");
        case Platform.Bus:
            return i18ndc("vantrel", "station guide", "Bus");
        }
        return i18ndc("vantrel", "station guide", "Other");
    }

    function floorName(level) {
        return panel.floorLevels.hasName(level) ? panel.floorLevels.name(level) : String(level / 10);
    }

    function sectionNames(row) {
        const platform = panel.platforms.index(row, 0);
        const names = [];
        for (let i = 0; i < panel.platforms.rowCount(platform); ++i) {
            names.push(panel.platforms.data(panel.platforms.index(i, 0, platform), Qt.DisplayRole));
        }
        return names;
    }

    /** What the map marks for one side of the journey: a platform, a gate, or nothing found. */
    function stopText(text, platformRow, gateRow) {
        if (gateRow >= 0) {
            const gate = panel.gates.index(gateRow, 0);
            return i18ndc("vantrel", "station guide", "Gate %1, floor %2", panel.gates.data(gate, Qt.DisplayRole),
                panel.floorName(panel.gates.data(gate, GateModel.LevelRole)));
        }
        if (platformRow >= 0) {
            const platform = panel.platforms.index(platformRow, 0);
            return i18ndc("vantrel", "station guide", "Platform %1, floor %2", panel.platforms.data(platform, Qt.DisplayRole),
                panel.floorName(panel.platforms.data(platform, PlatformModel.LevelRole)));
        }
        return text.trim() !== "" ? i18ndc("vantrel", "station guide", "Not found in this station") : "";
    }

    function showStop(platformRow, gateRow) {
        if (gateRow >= 0) {
            panel.gateChosen(gateRow);
        } else if (platformRow >= 0) {
            panel.platformChosen(platformRow);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        Label {
            text: i18ndc("vantrel", "station guide", "Journey")
            font.bold: true
        }
        GridLayout {
            columns: 3
            columnSpacing: 6
            rowSpacing: 2
            Layout.fillWidth: true

            Rectangle {
                color: panel.arrivalColor
                implicitWidth: 10
                implicitHeight: 10
                radius: 5
            }
            Label {
                text: i18ndc("vantrel", "station guide", "Arrival")
            }
            TextField {
                id: arrivalField
                objectName: "arrivalField"
                Layout.fillWidth: true
                placeholderText: i18ndc("vantrel", "station guide", "Platform, e.g. 12 A-C, or gate")
                onAccepted: panel.journeyEdited()
            }
            Item {
                implicitWidth: 1
            }
            Item {
                implicitWidth: 1
            }
            Label {
                id: arrivalState
                text: panel.stopText(arrivalField.text, panel.platforms.arrivalPlatformRow, panel.gates.arrivalGateRow)
                visible: text !== ""
                opacity: 0.7
                font.underline: arrivalArea.containsMouse
                MouseArea {
                    id: arrivalArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: panel.showStop(panel.platforms.arrivalPlatformRow, panel.gates.arrivalGateRow)
                }
            }

            Rectangle {
                color: panel.departureColor
                implicitWidth: 10
                implicitHeight: 10
                radius: 5
            }
            Label {
                text: i18ndc("vantrel", "station guide", "Departure")
            }
            TextField {
                id: departureField
                objectName: "departureField"
                Layout.fillWidth: true
                placeholderText: arrivalField.placeholderText
                onAccepted: panel.journeyEdited()
            }
            Item {
                implicitWidth: 1
            }
            Item {
                implicitWidth: 1
            }
            Label {
                text: panel.stopText(departureField.text, panel.platforms.departurePlatformRow, panel.gates.departureGateRow)
                visible: text !== ""
                opacity: 0.7
                font.underline: departureArea.containsMouse
                MouseArea {
                    id: departureArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: panel.showStop(panel.platforms.departurePlatformRow, panel.gates.departureGateRow)
                }
            }
        }

        MenuSeparator {
            Layout.fillWidth: true
        }
        Label {
            text: i18ndc("vantrel", "station guide", "Platforms")
            font.bold: true
        }
        Label {
            visible: panel.platforms.isEmpty
            text: i18ndc("vantrel", "station guide", "This map has no platforms.")
            opacity: 0.7
        }

        ListView {
            id: list
            objectName: "platformList"
            // the journey's platforms in sight
            Connections {
                target: panel.platforms
                function onPlatformIndexChanged() {
                    for (const row of [panel.platforms.departurePlatformRow, panel.platforms.arrivalPlatformRow]) {
                        if (row >= 0) {
                            list.positionViewAtIndex(row, ListView.Contain);
                        }
                    }
                }
            }
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: panel.platforms
            ScrollBar.vertical: ScrollBar {}
            // headings in the rows: section delegates of a bound component fail to be created in Qt 6.4
            section.property: "mode"
            delegate: ItemDelegate {
                id: entry
                required property int index
                // "display" is a property of the button
                required property var model
                required property int mode
                required property int level
                required property var lines
                required property bool isArrivalPlatform
                required property bool isDeparturePlatform
                readonly property var sections: panel.sectionNames(entry.index)

                width: ListView.view.width
                onClicked: panel.platformChosen(entry.index)

                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        visible: entry.ListView.section !== entry.ListView.previousSection
                        text: panel.modeName(entry.mode)
                        topPadding: 4
                        opacity: 0.7
                        font.bold: true
                    }
                    RowLayout {
                        spacing: 10
                        Label {
                            text: entry.model.display
                            font.bold: true
                            font.pointSize: entry.font.pointSize * 1.4
                            horizontalAlignment: Text.AlignHCenter
                            Layout.minimumWidth: 48
                            Layout.alignment: Qt.AlignTop
                        }
                        ColumnLayout {
                            spacing: 1
                            Layout.fillWidth: true
                            RowLayout {
                                spacing: 6
                                Label {
                                    text: i18ndc("vantrel", "station guide", "Floor %1", panel.floorName(entry.level))
                                    opacity: 0.7
                                }
                                Label {
                                    text: entry.sections.length > 0 ? i18ndc("vantrel", "station guide", "Sections %1", entry.sections.join(" ")) : ""
                                    visible: text !== ""
                                    opacity: 0.7
                                }
                                Item {
                                    Layout.fillWidth: true
                                }
                                Label {
                                    visible: entry.isArrivalPlatform
                                    text: i18ndc("vantrel", "station guide", "Arrival")
                                    color: "#eff0f1"
                                    leftPadding: 4
                                    rightPadding: 4
                                    background: Rectangle { color: panel.arrivalColor; radius: 3 }
                                }
                                Label {
                                    visible: entry.isDeparturePlatform
                                    text: i18ndc("vantrel", "station guide", "Departure")
                                    color: "#eff0f1"
                                    leftPadding: 4
                                    rightPadding: 4
                                    background: Rectangle { color: panel.departureColor; radius: 3 }
                                }
                            }
                            Label {
                                text: entry.lines.join(", ")
                                visible: text !== ""
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }
}
