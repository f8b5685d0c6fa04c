// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "graliceditorcontroller_export.h"

#include <osm/element.h>

#include <QObject>

namespace Gralic {

/** Hands an OSM element or an area over to an external OSM editor.
 *  A stateless gadget so that QML can call it through a value wrapper. */
class GRALICEDITORCONTROLLER_EXPORT EditorController
{
    Q_GADGET
public:
    // A fixed underlying type: QML may hand in any integer.
    enum Editor : int {
        ID = 0, ///< iD, the web editor of the OSM website
        JOSM = 1, ///< JOSM, through its remote control
        Vespucci = 2, ///< Vespucci (Android)
    };
    Q_ENUM(Editor)

    /** Whether @p editor can be used on this device. */
    Q_INVOKABLE static bool hasEditor(Gralic::EditorController::Editor editor);
    /** Opens @p element in @p editor; a null element does nothing. */
    Q_INVOKABLE static void editElement(OSM::Element element, Gralic::EditorController::Editor editor);
    /** Opens the area @p box in @p editor. */
    Q_INVOKABLE static void editBoundingBox(OSM::BoundingBox box, Gralic::EditorController::Editor editor);
};

}
