# Read by cpack itself (CPACK_PROJECT_CONFIG_FILE), each time it packages,
# not by the configure step: the package's time stamps follow the sources
# as they are when the package is made, without a reconfigure.
#
# CPack stamps every file, the control files and the archive members with
# SOURCE_DATE_EPOCH when it is set, and with the current time otherwise, so
# two packages of one build differed. A date given by whoever builds (a
# distribution's build system) is kept; otherwise the time of the last
# commit, which is the same on every machine that builds that commit. A
# source tree outside git (a release tarball) takes the release date, the
# date the changelog carries.

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(quillora_epoch "")
    find_program(quillora_git git)
    if(quillora_git)
        # Only the project's own repository counts: a tarball unpacked inside
        # some other checkout would otherwise take that checkout's date.
        execute_process(
            COMMAND "${quillora_git}" -C "${CPACK_QUILLORA_SOURCE_DIR}" rev-parse --show-toplevel
            RESULT_VARIABLE rc OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(rc EQUAL 0)
            file(REAL_PATH "${top}" top)
            file(REAL_PATH "${CPACK_QUILLORA_SOURCE_DIR}" source)
        endif()
        if(rc EQUAL 0 AND top STREQUAL source)
            execute_process(
                COMMAND "${quillora_git}" -C "${CPACK_QUILLORA_SOURCE_DIR}" log -1 --format=%ct
                RESULT_VARIABLE rc OUTPUT_VARIABLE commit_time ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(rc EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
                set(quillora_epoch ${commit_time})
            endif()
        endif()
    endif()
    if(quillora_epoch STREQUAL "")
        set(quillora_epoch ${CPACK_QUILLORA_RELEASE_EPOCH})
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${quillora_epoch})
endif()
