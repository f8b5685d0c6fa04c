# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Icons and textures are generated at configure time from openly licensed sources that
# scripts/fetch-assets downloads (pinned versions, see LICENSES.md); without them the
# configuration stops with a message instead of shipping a library without icons.
vantrel_require_assets(WHAT "map icons and textures" REGISTRIES "the Debian and npm registries" FILES
    openstreetmap-carto-common-5.7.0-1/.complete
    mapbox-maki-8.2.0/.complete
    rapideditor-temaki-5.13.0/.complete
    mdi-svg-7.4.47/.complete)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_gen "${CMAKE_CURRENT_BINARY_DIR}/generated")
set(_fresh "${CMAKE_CURRENT_BINARY_DIR}/generated.new")
file(REMOVE_RECURSE "${_fresh}")
execute_process(
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_SOURCE_DIR}/generate-assets.py"
        --table "${CMAKE_CURRENT_SOURCE_DIR}/LICENSES.md" --cache "${VANTREL_ASSETS_CACHE}" --out "${_fresh}"
    RESULT_VARIABLE _rc
    ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "The map icons and textures could not be generated:\n${_err}")
endif()
# unchanged files keep their time stamps, so a new configuration does not rebuild the library
file(STRINGS "${_fresh}/files.txt" _files)
file(REMOVE_RECURSE "${_gen}.old")
if(EXISTS "${_gen}")
    file(RENAME "${_gen}" "${_gen}.old")
endif()
foreach(_f ${_files} files.txt)
    get_filename_component(_dir "${_gen}/${_f}" DIRECTORY)
    file(MAKE_DIRECTORY "${_dir}")
    if(EXISTS "${_gen}.old/${_f}")
        file(RENAME "${_gen}.old/${_f}" "${_gen}/${_f}")
    endif()
    file(COPY_FILE "${_fresh}/${_f}" "${_gen}/${_f}" ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE "${_gen}.old" "${_fresh}")

file(GLOB _drawn CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/textures-drawn/*")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/LICENSES.md" "${CMAKE_CURRENT_SOURCE_DIR}/generate-assets.py" ${_drawn})

list(TRANSFORM _files PREPEND "${_gen}/")
qt_add_resources(vantrel vantrel_generated_assets
    PREFIX "/org.pellan.vantrel/assets"
    BASE "${_gen}"
    FILES ${_files}
)
