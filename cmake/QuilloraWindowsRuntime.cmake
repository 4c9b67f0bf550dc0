# What a Windows build ships: the DLLs the program loads, from the toolkit's
# folder, the compiler's runtime (MinGW) and zlib, and the installer's name.
# Both the tests under Wine and the installer take them from here.
include_guard(GLOBAL)

# The installer's file name, without ".exe".
set(QUILLORA_WINDOWS_INSTALLER_NAME Quillora-${PROJECT_VERSION}-win64)

get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(QUILLORA_QT_BIN_DIR "${qt_core_dll}" DIRECTORY)

set(QUILLORA_RUNTIME_DLLS "")
if(MINGW)
    # The same runtime the toolkit's DLLs were built with: one C++ runtime in
    # the process.
    foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${name} is")
        endif()
        get_filename_component(path "${path}" REALPATH)
        list(APPEND QUILLORA_RUNTIME_DLLS ${path})
    endforeach()
endif()

# Linked through zlib's import library, the program loads zlib1.dll.
find_package(ZLIB REQUIRED)
list(GET ZLIB_LIBRARIES 0 zlib_library)
if(zlib_library MATCHES "\\.dll\\.a$|zlib\\.lib$")
    get_filename_component(zlib_dir "${zlib_library}" DIRECTORY)
    find_file(QUILLORA_ZLIB_DLL NAMES zlib1.dll zlib.dll HINTS ${zlib_dir} ${zlib_dir}/../bin
        REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    list(APPEND QUILLORA_RUNTIME_DLLS ${QUILLORA_ZLIB_DLL})
endif()
