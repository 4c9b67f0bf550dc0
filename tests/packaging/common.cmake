# Helpers shared by the packaging checks (run with cmake -P).
cmake_minimum_required(VERSION 3.25)

# Finds a tool; when it is missing, says which Debian package brings it and
# ends the script as a skipped test.
macro(packaging_require_tool var name package)
    find_program(${var} ${name})
    if(NOT ${var})
        message("SKIPPED: ${name} is not installed (apt-get install ${package})")
        return()
    endif()
endmacro()

function(packaging_fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; stores its exit code and its merged output, one list item
# per non-empty line, without leading blanks.
function(packaging_run rc_var lines_var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REPLACE ";" "\\;" out "${out}")
    string(REGEX REPLACE "\n[ \t]*" ";" lines "\n${out}")
    list(FILTER lines EXCLUDE REGEX "^[ \t]*$")
    set(${rc_var} "${rc}" PARENT_SCOPE)
    set(${lines_var} "${lines}" PARENT_SCOPE)
endfunction()
