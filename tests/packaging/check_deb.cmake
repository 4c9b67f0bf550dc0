# Builds the .deb the way a packager does, twice, and runs lintian on it: no
# error and no warning may remain. Informational and pedantic tags are shown
# but do not fail. The two packages must be identical byte for byte, and
# every file in them must carry the date of the sources, not of the build.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
packaging_require_tool(lintian lintian lintian)
# CPack's DEB generator needs it for the shared-library dependencies.
packaging_require_tool(shlibdeps dpkg-shlibdeps dpkg-dev)
# ... and file, to find the binaries among the packaged files.
packaging_require_tool(file_tool file file)
packaging_require_tool(dpkg_deb dpkg-deb dpkg)
packaging_require_tool(tar tar tar)

# The package has to date itself; a date from the caller's environment would
# hide that it does not.
unset(ENV{SOURCE_DATE_EPOCH})

# cpack used to overwrite the manifest a `cmake --install` of this tree left,
# and uninstalling by that manifest then removed the packaged files instead.
set(manifest "${BUILD_DIR}/install_manifest.txt")
set(manifest_before "")
if(EXISTS "${manifest}")
    file(SHA256 "${manifest}" manifest_before)
endif()

# Runs cpack into out; stores the path of the one .deb it made.
function(build_deb out deb_var)
    file(REMOVE_RECURSE "${out}")
    packaging_run(rc lines "${CMAKE_CPACK_COMMAND}" -G DEB -C "${CONFIG}" -B "${out}"
                  --config "${BUILD_DIR}/CPackConfig.cmake")
    list(JOIN lines "\n" text)
    if(NOT rc EQUAL 0)
        packaging_fail("cpack failed (exit ${rc}):\n${text}")
    endif()
    file(GLOB debs "${out}/*.deb")
    list(LENGTH debs count)
    if(NOT count EQUAL 1)
        packaging_fail("Expected one .deb in ${out}, found ${count}:\n${text}")
    endif()
    set(${deb_var} "${debs}" PARENT_SCOPE)
endfunction()

build_deb("${OUT}/first" deb)
build_deb("${OUT}/second" deb_again)

set(manifest_after "")
if(EXISTS "${manifest}")
    file(SHA256 "${manifest}" manifest_after)
endif()
if(NOT manifest_before STREQUAL manifest_after)
    packaging_fail("cpack changed ${manifest}")
endif()

# Lists a package's control and data members with their UTC times.
function(list_deb deb out_var)
    set(listing "")
    foreach(part ctrl-tarfile fsys-tarfile)
        execute_process(COMMAND "${dpkg_deb}" --${part} "${deb}"
                        COMMAND "${tar}" -tv --full-time --utc
                        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT rc EQUAL 0)
            packaging_fail("Cannot list the ${part} of ${deb}: ${err}")
        endif()
        string(APPEND listing "${out}")
    endforeach()
    set(${out_var} "${listing}" PARENT_SCOPE)
endfunction()

list_deb("${deb}" listing)
file(SHA256 "${deb}" sum)
file(SHA256 "${deb_again}" sum_again)
if(NOT sum STREQUAL sum_again)
    list_deb("${deb_again}" listing_again)
    packaging_fail("Two packages of one build differ:\n${deb}: ${sum}\n${listing}\n"
                   "${deb_again}: ${sum_again}\n${listing_again}")
endif()
message("Two packages of one build are identical: ${sum}")

# The date the files must carry: the last commit's in a checkout of this
# project, the release date (noon UTC, as in the changelog) elsewhere.
include("${BUILD_DIR}/CPackConfig.cmake")
set(epoch ${CPACK_QUILLORA_RELEASE_EPOCH})
set(epoch_from "the release date")
find_program(git git)
if(git)
    execute_process(COMMAND "${git}" -C "${CPACK_QUILLORA_SOURCE_DIR}" rev-parse --show-toplevel
                    RESULT_VARIABLE rc OUTPUT_VARIABLE top ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${CPACK_QUILLORA_SOURCE_DIR}" source)
        if(top STREQUAL source)
            execute_process(COMMAND "${git}" -C "${source}" log -1 --format=%ct
                            RESULT_VARIABLE rc OUTPUT_VARIABLE commit_time ERROR_QUIET
                            OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(rc EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
                set(epoch ${commit_time})
                set(epoch_from "the last commit")
            endif()
        endif()
    endif()
endif()
# string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH when it is set.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP stamp "%Y-%m-%d %H:%M:%S" UTC)
unset(ENV{SOURCE_DATE_EPOCH})

string(REGEX REPLACE "\n$" "" entries "${listing}")
string(REPLACE "\n" ";" entries "${entries}")
set(misdated "${entries}")
list(FILTER misdated EXCLUDE REGEX " ${stamp} ")
if(NOT entries OR misdated)
    list(JOIN misdated "\n" text)
    packaging_fail("Files not dated ${stamp} (${epoch_from}) in ${deb}:\n${text}")
endif()
list(LENGTH entries count)
message("All ${count} entries dated ${stamp} UTC, ${epoch_from}")

# The proxy library is linked, and its plugins for the desktops' settings
# and PAC files are recommended: a Linux user with an automatic proxy
# setting needs them.
foreach(field Depends Recommends)
    execute_process(COMMAND "${dpkg_deb}" --field "${deb}" ${field}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE value ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        packaging_fail("Cannot read ${field} of ${deb}: ${err}")
    endif()
    string(REGEX REPLACE "[ \n]+" " " ${field} "${value}")
endforeach()
if(NOT Depends MATCHES "(^|, )libproxy1v5( |,|$)")
    packaging_fail("Depends does not name libproxy1v5: ${Depends}")
endif()
foreach(plugin libproxy1-plugin-gsettings libproxy1-plugin-webkit libproxy1-plugin-kconfig)
    if(NOT Recommends MATCHES "(^|, )${plugin}(,|$| )")
        packaging_fail("Recommends does not name ${plugin}: ${Recommends}")
    endif()
endforeach()
message("Depends: ${Depends}\nRecommends: ${Recommends}")

packaging_run(rc lines "${lintian}" --fail-on error,warning --info --pedantic ${deb})
list(FILTER lines EXCLUDE REGEX "running with root privileges is not recommended")
list(JOIN lines "\n" report)
message("lintian ${deb}:\n${report}")
if(NOT rc EQUAL 0)
    packaging_fail("lintian reports errors or warnings (exit ${rc})")
endif()
