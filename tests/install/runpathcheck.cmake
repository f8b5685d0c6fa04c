# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Fails when a program, library or plug-in under DIRS has an empty run path entry: the dynamic
# loader reads it as the current directory, so a library planted there would be loaded.
# -DREADELF= -DDIRS=dir1,dir2
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/elf.cmake)
string(REPLACE "," ";" dirs "${DIRS}")
set(checked 0)
foreach(dir ${dirs})
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${dir}/*)
    foreach(file ${files})
        if(IS_SYMLINK ${file})
            continue()
        endif()
        file(READ ${file} magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")
            continue()
        endif()
        read_dynamic(${file} paths needed)
        foreach(path ${paths})
            string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" path "${path}")
            if(path STREQUAL "" OR path MATCHES "(^:|::|:$)")
                message(FATAL_ERROR "${file} has an empty run path entry: [${path}]")
            endif()
            math(EXPR checked "${checked} + 1")
        endforeach()
    endforeach()
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no run paths found under ${DIRS}")
endif()
message(STATUS "${checked} run paths without empty entries")
