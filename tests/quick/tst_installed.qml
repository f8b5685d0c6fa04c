// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

import QtQuick
import QtTest
import org.pellan.vantrel

// Run by qmltestrunner against an installed copy of the module, found only through QML_IMPORT_PATH.
TestCase {
    name: "InstalledModule"

    IndoorMap {
        id: map
        width: 100
        height: 100
    }

    function test_module() {
        verify(map.view);
        verify(map.floorLevels);
        // the built-in style sheets come with the installed libraries
        verify(map.styleSheet.startsWith(":/org.pellan.vantrel/assets/css/veyla-"), map.styleSheet);
        verify(!map.hasError);
    }
}
