// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

import QtQuick
import QtQuick.Controls as QQC2

/** A scale bar for an IndoorMap. */
Item {
    id: root
    property var map
    property int __margin: 2

    implicitHeight: background.height
    visible: root.map ? !root.map.mapLoader.isLoading && !root.map.hasError : false

    Rectangle {
        id: background
        color: root.palette.base
        opacity: 0.5
        width: root.width
        height: label.height + bar.height + 2 * root.__margin
    }

    QQC2.Label {
        id: label
        anchors.bottom: bar.top
        anchors.horizontalCenter: bar.horizontalCenter
    }

    Rectangle {
        id: bar
        anchors.bottom: root.bottom
        anchors.left: root.left
        anchors.margins: root.__margin
        height: 4
        color: label.color
    }

    function updateScale() {
        // the width may be set before the map is
        if (!root.map) {
            return;
        }
        let d = root.map.view.mapScreenToMeters(background.width - 2 * root.__margin);
        let s = 20;
        if (d < 5) {
            s = 1;
        } else if (d < 20) {
            s = 5;
        } else if (d < 100) {
            s = 10;
        }
        d = Math.floor(d / s) * s;
        // an empty map has no scale
        if (!isFinite(d) || d <= 0) {
            label.text = "";
            bar.width = 0;
            return;
        }
        label.text = i18ndc("vantrel", "length in meters", "%1 m", d);
        bar.width = root.map.view.mapMetersToScreen(d);
    }

    Connections {
        target: root.map ? root.map.view : null
        function onTransformationChanged() { root.updateScale(); }
    }

    onMapChanged: root.updateScale()
    onWidthChanged: root.updateScale()
    Component.onCompleted: root.updateScale()
}
