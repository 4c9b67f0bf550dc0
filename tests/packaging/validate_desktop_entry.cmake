# desktop-file-validate on every installed desktop entry, exactly as a
# distribution runs it: nothing it reports is filtered. Hints count as
# failures too: they are what keeps the entry out of the right menu.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
packaging_require_tool(validator desktop-file-validate desktop-file-utils)

file(GLOB entries "${STAGE}/usr/share/applications/*.desktop")
if(NOT entries)
    packaging_fail("No desktop entry installed under ${STAGE}/usr/share/applications")
endif()

set(failures "")
foreach(entry IN LISTS entries)
    packaging_run(rc lines "${validator}" "${entry}")
    if(lines OR NOT rc EQUAL 0)
        list(JOIN lines "\n" text)
        string(APPEND failures "${entry} (exit ${rc}):\n${text}\n")
    else()
        message("${entry}: valid")
    endif()
endforeach()
if(failures)
    packaging_fail("desktop-file-validate reported:\n${failures}")
endif()
