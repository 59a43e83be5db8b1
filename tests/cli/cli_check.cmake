# SPDX-License-Identifier: MIT
# Checks what GNU style asks of PROGRAM's command line: --help prints the usage on standard
# output and --version "NAME (Tavrinex) VERSION" and the licence, both with status 0; an option
# not understood prints the usage on standard error with status BAD_STATUS. None of them needs a
# display or creates a file: the program runs in the empty folder SCRATCH, which is also its
# HOME, with no DISPLAY, WAYLAND_DISPLAY or XDG folders set.
#   cmake -DPROGRAM=... -DVERSION=1.0.0 -DBAD_STATUS=2 -DSCRATCH=/tmp/x -P cli_check.cmake
foreach(variable PROGRAM VERSION BAD_STATUS SCRATCH)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "cli_check: ${variable} is not set")
    endif()
endforeach()
get_filename_component(name "${PROGRAM}" NAME)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

set(failures "")
macro(fail text)
    string(APPEND failures "  ${name} ${text}\n")
endmacro()

# Sets status, out and err.
macro(run)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                --unset=QT_QPA_PLATFORM --unset=TAVRINEX_HOME --unset=XDG_DATA_HOME
                --unset=XDG_CONFIG_HOME --unset=XDG_CACHE_HOME --unset=XDG_STATE_HOME
                --unset=XDG_RUNTIME_DIR HOME=${SCRATCH} "${PROGRAM}" ${ARGN}
        WORKING_DIRECTORY "${SCRATCH}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
endmacro()

run(--help)
if(NOT status EQUAL 0)
    fail("--help: status ${status}, not 0")
endif()
if(NOT out MATCHES "--version")
    fail("--help: no usage on standard output")
endif()
if(NOT err STREQUAL "")
    fail("--help: wrote to standard error: ${err}")
endif()

run(--version)
string(REGEX REPLACE "\n.*" "" first_line "${out}")
if(NOT status EQUAL 0)
    fail("--version: status ${status}, not 0")
endif()
if(NOT first_line STREQUAL "${name} (Tavrinex) ${VERSION}")
    fail("--version: first line \"${first_line}\"")
endif()
if(NOT out MATCHES "License MIT")
    fail("--version: no licence")
endif()
if(NOT err STREQUAL "")
    fail("--version: wrote to standard error: ${err}")
endif()

run(--no-such-option)
if(NOT status EQUAL BAD_STATUS)
    fail("--no-such-option: status ${status}, not ${BAD_STATUS}")
endif()
if(NOT out STREQUAL "")
    fail("--no-such-option: wrote to standard output: ${out}")
endif()
if(NOT err MATCHES "--help")
    fail("--no-such-option: no usage on standard error: ${err}")
endif()

file(GLOB_RECURSE created LIST_DIRECTORIES true RELATIVE "${SCRATCH}" "${SCRATCH}/*")
if(created)
    fail("created: ${created}")
endif()

if(failures)
    message(FATAL_ERROR "cli_check:\n${failures}")
endif()
message(STATUS "${name}: --help, --version and an unknown option as GNU style asks")
