# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Asset sources (icons, translations, boundaries) come from scripts/fetch-assets at pinned
# versions, into a cache outside the source tree that every part of the build shares.
if(DEFINED ENV{VANTREL_ASSETS_CACHE})
    set(_vantrel_cache_default "$ENV{VANTREL_ASSETS_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_vantrel_cache_default "$ENV{XDG_CACHE_HOME}/vantrel-assets")
else()
    set(_vantrel_cache_default "$ENV{HOME}/.cache/vantrel-assets")
endif()
set(VANTREL_ASSETS_CACHE "${_vantrel_cache_default}" CACHE PATH "Directory with the asset sources fetched by scripts/fetch-assets")

# vantrel_require_assets(WHAT <text> REGISTRIES <text> FILES <path>...)
# Runs scripts/fetch-assets when one of the files (relative to the cache) is missing, and stops
# the configuration with a message when they are still missing afterwards.
function(vantrel_require_assets)
    cmake_parse_arguments(arg "" "WHAT;REGISTRIES" "FILES" ${ARGN})
    set(_missing FALSE)
    foreach(_file ${arg_FILES})
        if(NOT EXISTS "${VANTREL_ASSETS_CACHE}/${_file}")
            set(_missing TRUE)
        endif()
    endforeach()
    if(NOT _missing)
        return()
    endif()
    message(STATUS "Fetching the sources of ${arg_WHAT} into ${VANTREL_ASSETS_CACHE}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "VANTREL_ASSETS_CACHE=${VANTREL_ASSETS_CACHE}" sh "${PROJECT_SOURCE_DIR}/scripts/fetch-assets"
        RESULT_VARIABLE _rc)
    foreach(_file ${arg_FILES})
        if(NOT EXISTS "${VANTREL_ASSETS_CACHE}/${_file}")
            set(_rc 1)
        endif()
    endforeach()
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "The ${arg_WHAT} cannot be built: their sources could not be fetched "
            "into ${VANTREL_ASSETS_CACHE} (see the messages above). Run scripts/setup with network access "
            "to ${arg_REGISTRIES}, or set VANTREL_ASSETS_CACHE to a directory that holds them.")
    endif()
endfunction()
