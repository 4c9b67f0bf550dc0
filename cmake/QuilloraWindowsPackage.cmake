# The Windows installer: the program with everything it loads beside it, made
# with CPack's NSIS generator (makensis 3.08 or later, with its amd64 stubs).
# Included from QuilloraInstall.cmake before CPack itself.
include(${CMAKE_CURRENT_LIST_DIR}/QuilloraWindowsRuntime.cmake)

# The toolkit's plugins the program loads by name, which no import table
# shows: the Windows platform (without it no window opens), the native style
# (else the widgets draw in the toolkit's own look) and Schannel TLS, for a
# redirect to https. They go into folders of their names beside the
# program, where the toolkit looks first. The window icon is a PNG, which
# the toolkit reads without a plugin.
foreach(plugin IN ITEMS
        platforms=Qt6::QWindowsIntegrationPlugin
        styles=Qt6::QWindowsVistaStylePlugin
        tls=Qt6::QSchannelBackendPlugin)
    string(REGEX REPLACE "=.*" "" folder "${plugin}")
    string(REGEX REPLACE ".*=" "" target "${plugin}")
    install(IMPORTED_RUNTIME_ARTIFACTS ${target}
        LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
endforeach()
# Then every DLL the program and those plugins import, as their PE files
# name them, from the folders the build found the toolkit, the compiler's
# runtime and zlib in.
set(deps_objdump "")
set(deps_compiler "")
if(MINGW)
    set(deps_objdump "${CMAKE_OBJDUMP}")
    set(deps_compiler "${CMAKE_CXX_COMPILER}")
endif()
install(CODE "
    set(QUILLORA_DEPS_BIN \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(QUILLORA_DEPS_PROGRAM \"$<TARGET_FILE_NAME:quillora>\")
    set(QUILLORA_DEPS_DIRS \"${QUILLORA_RUNTIME_DIRS}\")
    set(QUILLORA_DEPS_OBJDUMP \"${deps_objdump}\")
    set(QUILLORA_DEPS_COMPILER \"${deps_compiler}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/QuilloraRuntimeDependencies.cmake\" NO_POLICY_SCOPE)")
if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    include(InstallRequiredSystemLibraries)
endif()
# A stripped install (cpack, `cmake --install --strip`) strips the DLLs as
# well as the program: Debian's MinGW runtime carries its debug information,
# over half of the installer's size.
if(CMAKE_STRIP)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/*.dll\")
            foreach(dll IN LISTS dlls)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\"
                    COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()")
endif()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_FILE_NAME ${QUILLORA_WINDOWS_INSTALLER_NAME})
# The key of the entry in the system's program list, which also records where
# and how the program is installed; with a version in it an update would
# leave two.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quillora)
set(CPACK_NSIS_PACKAGE_NAME Quillora)
set(CPACK_NSIS_DISPLAY_NAME Quillora)
# A 64-bit program, installed by a 64-bit installer: for everyone into the
# 64-bit program folder, recorded where 64-bit Windows lists its programs.
# The script is the project's own (cmake/nsis/NSIS.template.in): CPack's
# cannot install for the current user alone, nor upgrade in place.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis ${CMAKE_MODULE_PATH})
# The Start-menu shortcut: bin\quillora.exe, shown as "Quillora".
set(CPACK_PACKAGE_EXECUTABLES quillora Quillora)
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\quillora.exe")
set(CPACK_NSIS_MUI_ICON ${QUILLORA_DATA_DIR}/icons/quillora.ico)
set(CPACK_NSIS_MUI_UNIICON ${QUILLORA_DATA_DIR}/icons/quillora.ico)
set(CPACK_NSIS_URL_INFO_ABOUT ${QUILLORA_PRODUCT_URL})
set(CPACK_NSIS_HELP_LINK ${QUILLORA_HELP_URL})
set(CPACK_NSIS_CONTACT "${QUILLORA_MAINTAINER}")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_RESOURCE_FILE_LICENSE ${QUILLORA_DATA_DIR}/copyright)
