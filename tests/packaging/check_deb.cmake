# Builds the .deb the way a packager does and runs lintian on it: no error
# and no warning may remain. Informational and pedantic tags are shown but
# do not fail.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
packaging_require_tool(lintian lintian lintian)
# CPack's DEB generator needs it for the shared-library dependencies.
packaging_require_tool(shlibdeps dpkg-shlibdeps dpkg-dev)

# cpack used to overwrite the manifest a `cmake --install` of this tree left,
# and uninstalling by that manifest then removed the packaged files instead.
set(manifest "${BUILD_DIR}/install_manifest.txt")
set(manifest_before "")
if(EXISTS "${manifest}")
    file(SHA256 "${manifest}" manifest_before)
endif()

file(REMOVE_RECURSE "${OUT}")
packaging_run(rc lines "${CMAKE_CPACK_COMMAND}" -G DEB -C "${CONFIG}" -B "${OUT}"
              --config "${BUILD_DIR}/CPackConfig.cmake")
list(JOIN lines "\n" text)
if(NOT rc EQUAL 0)
    packaging_fail("cpack failed (exit ${rc}):\n${text}")
endif()

set(manifest_after "")
if(EXISTS "${manifest}")
    file(SHA256 "${manifest}" manifest_after)
endif()
if(NOT manifest_before STREQUAL manifest_after)
    packaging_fail("cpack changed ${manifest}")
endif()

file(GLOB debs "${OUT}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    packaging_fail("Expected one .deb in ${OUT}, found ${count}:\n${text}")
endif()

packaging_run(rc lines "${lintian}" --fail-on error,warning --info --pedantic ${debs})
list(FILTER lines EXCLUDE REGEX "running with root privileges is not recommended")
list(JOIN lines "\n" report)
message("lintian ${debs}:\n${report}")
if(NOT rc EQUAL 0)
    packaging_fail("lintian reports errors or warnings (exit ${rc})")
endif()
