# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# vantrel_install_qml_plugin(TARGET QML_SUBDIR)
# Installs a QML plug-in into the Qt QML directory under QML_SUBDIR (the module URI as a path),
# with a run path that finds the project's libraries from there under any prefix.
function(vantrel_install_qml_plugin target subdir)
    file(RELATIVE_PATH to_lib /${QT6_INSTALL_QML}/${subdir} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
    install(TARGETS ${target} LIBRARY DESTINATION ${QT6_INSTALL_QML}/${subdir})
endfunction()
