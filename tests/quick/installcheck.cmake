# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Runs QML_TEST with qmltestrunner against the build tree installed in PREFIX.
# With VIEWER (path below PREFIX) and SAMPLE, also has the installed viewer picture SAMPLE.
# -DPREFIX= -DQML_DIR=(import dir below PREFIX) -DRUNNER= -DQML_TEST= [-DVIEWER= -DSAMPLE=]
set(module ${PREFIX}/${QML_DIR}/org/pellan/vantrel)
foreach(f qmldir libvantrelquickplugin.so vantrelquickplugin.qmltypes IndoorMap.qml IndoorMapScale.qml IndoorMapAttributionLabel.qml)
    if(NOT EXISTS ${module}/${f})
        message(FATAL_ERROR "not installed: ${module}/${f}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QML_IMPORT_PATH=${PREFIX}/${QML_DIR}
        ${RUNNER} -input ${QML_TEST}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed module does not load: ${rc}")
endif()
if(VIEWER)
    # no import path: the viewer finds the module where it was installed next to it
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QML_IMPORT_PATH QT_QPA_PLATFORM=offscreen
            ${PREFIX}/${VIEWER} ${SAMPLE} --screenshot ${PREFIX}/viewer.png
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${PREFIX}/viewer.png)
        message(FATAL_ERROR "the installed viewer does not run: ${rc}")
    endif()
endif()
