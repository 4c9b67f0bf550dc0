# The Windows installer: the program with everything it loads beside it, made
# with CPack's NSIS generator (makensis 3.08 or later, with its amd64 stubs).
# Included from QuilloraInstall.cmake before CPack itself.
include(${CMAKE_CURRENT_LIST_DIR}/QuilloraWindowsRuntime.cmake)

# What the program loads: four toolkit DLLs and, from their plugin folders,
# the Windows platform (without it no window opens), the native style (else
# the widgets draw in the toolkit's own look) and Schannel TLS, for a
# redirect to https. The plugins go into folders of their names beside the
# program, where the toolkit looks first. The window icon is a PNG, which
# the toolkit reads without a plugin.
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
install(FILES ${QUILLORA_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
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
# The key of the entry in the system's program list, and of the program's
# own install record; with a version in it an update would leave two.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quillora)
set(CPACK_NSIS_PACKAGE_NAME Quillora)
set(CPACK_NSIS_DISPLAY_NAME Quillora)
# A 64-bit program, installed by a 64-bit installer: into the 64-bit program
# folder, and recorded where 64-bit Windows lists its programs.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The Start-menu shortcut: bin\quillora.exe, shown as "Quillora".
set(CPACK_PACKAGE_EXECUTABLES quillora Quillora)
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\quillora.exe")
set(CPACK_NSIS_MUI_ICON ${QUILLORA_DATA_DIR}/icons/quillora.ico)
set(CPACK_NSIS_MUI_UNIICON ${QUILLORA_DATA_DIR}/icons/quillora.ico)
set(CPACK_NSIS_URL_INFO_ABOUT ${QUILLORA_PRODUCT_URL})
set(CPACK_NSIS_HELP_LINK ${QUILLORA_HELP_URL})
set(CPACK_NSIS_CONTACT "${QUILLORA_MAINTAINER}")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# Installing over an earlier version removes that one first.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_RESOURCE_FILE_LICENSE ${QUILLORA_DATA_DIR}/copyright)
# The program's own install record goes, and the maker's key with it once it
# holds nothing of another program of the maker.
string(JOIN "\n" CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "DeleteRegKey SHCTX \\\"Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\\\""
    "DeleteRegKey /ifempty SHCTX \\\"Software\\\\${CPACK_PACKAGE_VENDOR}\\\"")
