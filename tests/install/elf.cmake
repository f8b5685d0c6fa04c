# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later

# read_dynamic(FILE RUNPATHS NEEDED): the run paths and the needed libraries of an ELF file, as
# ${READELF} -d prints them; both empty for a file it cannot read. Each run path stays in its
# brackets ("[$ORIGIN:...]"), so that an empty one is still an element of the list.
function(read_dynamic file runpaths_var needed_var)
    set(runpaths "")
    set(needed "")
    execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dyn ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0)
        string(REGEX MATCHALL "Library r(un)?path: \\[[^]]*\\]" paths "${dyn}")
        foreach(path ${paths})
            string(REGEX REPLACE "^Library r(un)?path: " "" path "${path}")
            list(APPEND runpaths "${path}")
        endforeach()
        string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" libs "${dyn}")
        foreach(lib ${libs})
            string(REGEX REPLACE "^Shared library: \\[(.*)\\]$" "\\1" lib "${lib}")
            list(APPEND needed "${lib}")
        endforeach()
    endif()
    set(${runpaths_var} "${runpaths}" PARENT_SCOPE)
    set(${needed_var} "${needed}" PARENT_SCOPE)
endfunction()
