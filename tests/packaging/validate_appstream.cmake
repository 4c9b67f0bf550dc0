# appstreamcli on the installed tree: the metainfo file in pedantic mode, and
# whether the desktop entry and icons it points to are really there. Every
# remark, down to pedantic ones, fails the test.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
packaging_require_tool(appstreamcli appstreamcli appstream)

file(GLOB metainfo "${STAGE}/usr/share/metainfo/*.metainfo.xml")
if(NOT metainfo)
    packaging_fail("No metainfo file installed under ${STAGE}/usr/share/metainfo")
endif()

# <developer> arrived with AppStream 1.0; older validators (Debian 12 ships
# 0.16) call it an unknown tag and nothing else.
packaging_run(rc version "${appstreamcli}" --version)
set(tolerated_patterns "")
if(version MATCHES "version: 0\\.")
    list(APPEND tolerated_patterns "^I: [^ ]+ unknown-tag developer$")
endif()

set(failures "")
foreach(command IN ITEMS "validate;${metainfo}" "validate-tree;${STAGE}/usr")
    packaging_run(rc lines "${appstreamcli}" ${command} --pedantic --no-net --no-color)
    set(remarks "${lines}")
    list(FILTER remarks INCLUDE REGEX "^[EWIP]: ")
    foreach(pattern IN LISTS tolerated_patterns)
        list(FILTER remarks EXCLUDE REGEX "${pattern}")
    endforeach()
    list(GET command 0 verb)
    if(remarks OR NOT rc EQUAL 0)
        list(JOIN lines "\n" text)
        string(APPEND failures "appstreamcli ${verb} (exit ${rc}):\n${text}\n")
    else()
        message("appstreamcli ${verb}: valid")
    endif()
endforeach()
if(failures)
    packaging_fail(${failures})
endif()
