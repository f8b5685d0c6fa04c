# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Each part of the core library includes only the parts before it in the data flow: the style
# engine none, map data the style engine for its input filter alone, the content models map
# data, the scene all of them.
#   cmake -DSOURCE_DIR=<source tree> -P layering.cmake
cmake_minimum_required(VERSION 3.25)

function(forbid dir parts)
    cmake_parse_arguments(F "" "" "EXCEPT" ${ARGN})
    file(GLOB files ${SOURCE_DIR}/indoormap/${dir}/*.h ${SOURCE_DIR}/indoormap/${dir}/*.cpp
        ${SOURCE_DIR}/indoormap/${dir}/*.y ${SOURCE_DIR}/indoormap/${dir}/*.l)
    foreach(file IN LISTS files)
        get_filename_component(name ${file} NAME)
        if(name IN_LIST F_EXCEPT)
            continue()
        endif()
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](indoormap/|\\.\\./)(${parts})/")
        foreach(line IN LISTS includes)
            message(SEND_ERROR "indoormap/${dir}/${name} reaches past its place in the data flow: ${line}")
        endforeach()
    endforeach()
endfunction()

if(NOT IS_DIRECTORY ${SOURCE_DIR}/indoormap)
    message(FATAL_ERROR "no source tree at '${SOURCE_DIR}'")
endif()
forbid(style "loader|content|scene")
forbid(loader "content|scene")
forbid(loader "style" EXCEPT inputfilter.cpp)
forbid(content "style|scene")
