# Installs the build tree into PREFIX and runs QML_TEST with qmltestrunner against that copy.
# With VIEWER (path below PREFIX) and SAMPLE, also has the installed viewer picture SAMPLE.
# -DBUILD_DIR= -DPREFIX= -DQML_DIR=(import dir below PREFIX) -DRUNNER= -DQML_TEST= [-DVIEWER= -DSAMPLE=]
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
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
