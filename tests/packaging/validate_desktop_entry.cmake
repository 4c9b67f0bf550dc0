# desktop-file-validate on every installed desktop entry. Hints count as
# failures too: they are what keeps the entry out of the right menu.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
packaging_require_tool(validator desktop-file-validate desktop-file-utils)

file(GLOB entries "${STAGE}/usr/share/applications/*.desktop")
if(NOT entries)
    packaging_fail("No desktop entry installed under ${STAGE}/usr/share/applications")
endif()

# The entry uses version 1.5 of the desktop entry format for
# SingleMainWindow. Validators written for 1.4 (Debian 12 ships one) report
# exactly these two lines about it; anything else they say still fails. The
# validator names the format version it knows in its --help text.
packaging_run(rc help "${validator}" --help)
set(format_14_only FALSE)
if(help MATCHES "Desktop Entry [A-Za-z]+ ([0-9]+)\\.([0-9]+)")
    if(CMAKE_MATCH_1 EQUAL 1 AND CMAKE_MATCH_2 LESS 5)
        set(format_14_only TRUE)
    endif()
endif()
set(format_15_lines
    "value \"1\\.5\" for key \"Version\" in group \"Desktop Entry\" is not a known version$"
    "file contains key \"SingleMainWindow\" in group \"Desktop Entry\", but keys extending the format should start with \"X-\"$")

set(failures "")
foreach(entry IN LISTS entries)
    packaging_run(rc lines "${validator}" "${entry}")
    set(tolerated 0)
    if(format_14_only)
        foreach(pattern IN LISTS format_15_lines)
            list(LENGTH lines before)
            list(FILTER lines EXCLUDE REGEX "${pattern}")
            list(LENGTH lines after)
            math(EXPR tolerated "${tolerated} + ${before} - ${after}")
        endforeach()
    endif()
    if(lines OR (NOT rc EQUAL 0 AND tolerated EQUAL 0))
        list(JOIN lines "\n" text)
        string(APPEND failures "${entry} (exit ${rc}):\n${text}\n")
    else()
        message("${entry}: valid")
        if(tolerated GREATER 0)
            message("  (${tolerated} report(s) about Desktop Entry 1.5 keys ignored: "
                    "this validator knows version 1.4 only)")
        endif()
    endif()
endforeach()
if(failures)
    packaging_fail("desktop-file-validate reported:\n${failures}")
endif()
