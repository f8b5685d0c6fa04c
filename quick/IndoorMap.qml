// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC2
import org.pellan.vantrel

/** An indoor map with panning, pinch and wheel zoom, and picking of elements. */
Item {
    id: mapRoot

    property alias mapLoader: map.loader
    property alias styleSheet: map.styleSheet
    property alias floorLevels: map.floorLevels
    property alias view: map.view
    property alias hasError: map.hasError
    property alias mapData: map.mapData
    property alias overlaySources: map.overlaySources
    property alias region: map.region
    property alias timeZone: map.timeZone
    property alias hoveredElement: map.hoveredElement

    signal elementPicked(var element)
    signal elementLongPressed(var element)

    function mapEventPointToScreen(eventPoint) {
        let root = mapRoot;
        while (root.parent) {
            root = root.parent;
        }
        return map.mapFromItem(root, eventPoint.scenePosition.x, eventPoint.scenePosition.y);
    }

    function elementAt(screenPosition) {
        return map.elementAt(screenPosition.x, screenPosition.y);
    }

    MapItemImpl {
        id: map
        anchors.fill: mapRoot
    }

    Flickable {
        id: flickable
        anchors.fill: mapRoot
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: !pinchHandler.active
        contentX: map.view.panX
        contentY: map.view.panY
        contentWidth: map.view.panWidth
        contentHeight: map.view.panHeight

        onContentXChanged: {
            if (moving) {
                map.view.panTopLeft(flickable.contentX, flickable.contentY);
                map.update();
            }
        }
        onContentYChanged: {
            if (moving) {
                map.view.panTopLeft(flickable.contentX, flickable.contentY);
                map.update();
            }
        }

        QQC2.ScrollBar.vertical: QQC2.ScrollBar {}
        QQC2.ScrollBar.horizontal: QQC2.ScrollBar {}

        TapHandler {
            id: tapHandler
            acceptedButtons: Qt.LeftButton
            onTapped: function(eventPoint) {
                const element = mapRoot.elementAt(mapRoot.mapEventPointToScreen(eventPoint));
                if (!element.isNull) {
                    mapRoot.elementPicked(element);
                }
            }
            onLongPressed: {
                const element = mapRoot.elementAt(mapRoot.mapEventPointToScreen(tapHandler.point));
                if (!element.isNull) {
                    mapRoot.elementLongPressed(element);
                }
            }
        }
        PinchHandler {
            id: pinchHandler
            target: null
            property double initialZoom
            onActiveChanged: {
                initialZoom = map.view.zoomLevel;
            }
            onActiveScaleChanged: {
                map.view.setZoomLevel(pinchHandler.initialZoom + Math.log2(pinchHandler.activeScale),
                    Qt.point(pinchHandler.centroid.position.x - flickable.contentX, pinchHandler.centroid.position.y - flickable.contentY));
            }
            xAxis.enabled: false
            yAxis.enabled: false
            minimumRotation: 0
            maximumRotation: 0
        }
        WheelHandler {
            id: wheelHandler
            target: null
            orientation: Qt.Vertical
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            property double initialZoom
            onActiveChanged: {
                initialZoom = map.view.zoomLevel;
                wheelHandler.rotation = 0;
            }
            onRotationChanged: {
                map.view.setZoomLevel(wheelHandler.initialZoom + 0.05 * wheelHandler.rotation,
                    Qt.point(wheelHandler.point.position.x - flickable.contentX, wheelHandler.point.position.y - flickable.contentY));
            }
        }
    }

    Connections {
        target: map.view
        function onTransformationChanged() {
            flickable.contentX = map.view.panX;
            flickable.contentY = map.view.panY;
        }
    }

    QQC2.BusyIndicator {
        anchors.centerIn: mapRoot
        running: map.loader.isLoading
    }

    QQC2.Label {
        anchors.fill: mapRoot
        text: map.errorMessage
        visible: map.hasError
        wrapMode: Text.WordWrap
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
    }
}
