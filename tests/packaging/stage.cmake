# Installs the build tree under STAGE/usr the way the package does: the
# default component, stripped.
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
# Naming the component keeps this install out of install_manifest.txt, which
# belongs to the user's own `cmake --install` and is what uninstalls it.
execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}" --prefix /usr
            --component Unspecified --strip
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install into ${STAGE} failed: ${rc}")
endif()
