// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

import QtQuick
import QtQuick.Controls as QQC2

/** The OpenStreetMap attribution that every map must show. */
Item {
    id: root
    property int __margin: 2

    implicitWidth: background.width
    implicitHeight: background.height

    Rectangle {
        id: background
        color: root.palette.base
        opacity: 0.5
        width: label.width
        height: label.height + 2 * root.__margin
    }

    QQC2.Label {
        id: label
        anchors.centerIn: background
        font.pointSize: 7
        // i18nd comes from the application's engine, which qmllint cannot see
        // qmllint disable unqualified
        text: i18nd("vantrel", "© <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap contributors</a>")
        // qmllint enable unqualified
        onLinkActivated: function(link) { Qt.openUrlExternally(link); }
    }
}
