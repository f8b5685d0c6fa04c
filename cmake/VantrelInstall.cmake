# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# vantrel_install_qml_plugin(TARGET QML_SUBDIR)
# Installs a QML plug-in into the Qt QML directory under QML_SUBDIR (the module URI as a path),
# with a run path that finds the project's libraries from there under any prefix.
function(vantrel_install_qml_plugin target subdir)
    file(RELATIVE_PATH to_lib /${QT6_INSTALL_QML}/${subdir} /${CMAKE_INSTALL_LIBDIR})
    # the same run path serves the build tree, where the plug-in sits elsewhere
    get_target_property(build_dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH build_to_lib ${build_dir} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
    set(rpath "$ORIGIN/${to_lib}")
    if(NOT build_to_lib STREQUAL to_lib)
        list(APPEND rpath "$ORIGIN/${build_to_lib}")
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
    install(TARGETS ${target} LIBRARY DESTINATION ${QT6_INSTALL_QML}/${subdir})
endfunction()
