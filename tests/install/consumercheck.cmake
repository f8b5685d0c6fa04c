# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# Checks an installed PREFIX as a new user meets it: the libraries and programs find each other
# through relative run paths only, the tool converts and reads files, and an application built
# with find_package(Vantrel) reads OPL and OSM XML. Nothing may rely on LD_LIBRARY_PATH. The
# installed headers are the public ones and need no others.
# -DPREFIX= -DBINDIR= -DLIBDIR= -DWORK_DIR= -DCONSUMER_DIR= -DSAMPLE=(.opl) -DFORMATS=(extensions, comma-separated)
# -DGENERATOR= -DCXX= -DBUILD_TYPE= [-DLINK_FLAGS=] [-DREADELF=]
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/elf.cmake)

function(check_run what)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen ${ARGN}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
    endif()
    message(STATUS "${what}:\n${out}")
endfunction()

if(READELF)
    # Every program, library and plug-in finds our libraries it needs through its own run path, which
    # is relative: an absolute one would tie the copy to this prefix or, worse, to the build tree.
    file(GLOB ours RELATIVE ${PREFIX}/${LIBDIR} ${PREFIX}/${LIBDIR}/*.so.*)
    file(GLOB_RECURSE elves LIST_DIRECTORIES false ${PREFIX}/${BINDIR}/* ${PREFIX}/*.so ${PREFIX}/*.so.*)
    foreach(elf ${elves})
        if(IS_SYMLINK ${elf})
            continue()
        endif()
        read_dynamic(${elf} paths needed)
        get_filename_component(origin ${elf} DIRECTORY)
        set(dirs "")
        foreach(path ${paths})
            string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" path "${path}")
            string(REPLACE ":" ";" entries "${path}")
            foreach(entry ${entries})
                if(NOT entry MATCHES "^\\$ORIGIN(/|$)")
                    message(FATAL_ERROR "${elf} has the absolute run path ${entry}")
                endif()
                string(REPLACE "$ORIGIN" "${origin}" dir "${entry}")
                list(APPEND dirs ${dir})
            endforeach()
        endforeach()
        foreach(lib ${needed})
            if(NOT lib IN_LIST ours)
                continue()
            endif()
            set(found FALSE)
            foreach(dir ${dirs})
                if(EXISTS ${dir}/${lib})
                    set(found TRUE)
                endif()
            endforeach()
            if(NOT found)
                message(FATAL_ERROR "${elf} does not find ${lib} on its run path ${dirs}")
            endif()
        endforeach()
    endforeach()
endif()

# the private headers of a library stay with its sources
file(GLOB_RECURSE private_headers ${PREFIX}/include/*_p.h)
if(private_headers)
    message(FATAL_ERROR "private headers installed: ${private_headers}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(tool ${PREFIX}/${BINDIR}/vantrel)
string(REPLACE "," ";" formats "${FORMATS}")
set(samples ${SAMPLE})
foreach(format ${formats})
    set(sample ${WORK_DIR}/sample.${format})
    check_run("vantrel convert to ${format}" ${tool} convert ${SAMPLE} ${sample})
    check_run("vantrel info on ${format}" ${tool} info ${sample})
    list(APPEND samples ${sample})
endforeach()
# the commands beyond reading and writing files come from a library the tool loads itself
check_run("vantrel levels" ${tool} levels ${SAMPLE})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DHEADERS_DIR=${PREFIX}/include
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed:\n${out}\n${err}")
endif()
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt vantrel_dir REGEX "^Vantrel_DIR:")
string(FIND "${vantrel_dir}" "=${PREFIX}/" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the consumer found Vantrel outside the prefix: ${vantrel_dir}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the consumer failed:\n${out}\n${err}")
endif()
check_run("consumer" ${WORK_DIR}/build/consumer ${samples})
