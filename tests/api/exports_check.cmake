# SPDX-License-Identifier: MIT
# libtavrinex.so exports exactly the functions its header declares, each under the version node
# NODE, and nothing else (no C++ template instance, no helper):
#   cmake -DNM=nm -DLIBRARY=libtavrinex.so -DHEADER=tavrinex.h -DNODE=TAVRINEX_1 -P exports_check.cmake
file(STRINGS "${HEADER}" lines REGEX "^TAVRINEX_API ")
set(declared "")
foreach(line IN LISTS lines)
    if(line MATCHES "^TAVRINEX_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND declared "${CMAKE_MATCH_1}@@${NODE}")
    endif()
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}" RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "exports_check: ${NM} failed: ${err}")
endif()
string(REPLACE "\n" ";" out_lines "${out}")
set(exported "")
foreach(line IN LISTS out_lines)
    # "ADDRESS TYPE NAME"; the version node itself is the absolute symbol NODE.
    if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$" AND NOT CMAKE_MATCH_2 STREQUAL NODE)
        list(APPEND exported "${CMAKE_MATCH_2}")
    endif()
endforeach()

list(SORT declared)
list(SORT exported)
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
list(LENGTH declared count)
if(count EQUAL 0 OR missing OR extra)
    list(JOIN missing "\n  " missing)
    list(JOIN extra "\n  " extra)
    message(FATAL_ERROR "exports_check: ${count} declared\nnot exported:\n  ${missing}\n"
                        "exported but not declared:\n  ${extra}")
endif()
message(STATUS "libtavrinex.so exports the ${count} functions of its header at ${NODE}, no more")
