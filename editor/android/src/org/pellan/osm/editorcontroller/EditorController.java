// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

package org.pellan.osm.editorcontroller;

import android.content.Context;
import android.content.pm.PackageManager;

/** Called from the editor launcher library through JNI; part of the application package. */
public class EditorController
{
    private static final String VESPUCCI_PACKAGE = "de.blau.android";

    /** Whether the Vespucci editor is installed. Since Android 11 the application manifest must
     *  declare <queries><package android:name="de.blau.android"/></queries> for this to see it. */
    public static boolean hasVespucci(Context context)
    {
        try {
            context.getPackageManager().getPackageInfo(VESPUCCI_PACKAGE, 0);
            return true;
        } catch (PackageManager.NameNotFoundException e) {
            return false;
        }
    }
}
