# Where the DLLs a Windows build loads come from: the toolkit's folder, the
# compiler's runtime (MinGW) and zlib's; and the installer's name. The tests
# under Wine load them from these folders, and the install takes from them
# what the program and its plugins import
# (cmake/QuilloraRuntimeDependencies.cmake).
include_guard(GLOBAL)

# The installer's file name, without ".exe".
set(QUILLORA_WINDOWS_INSTALLER_NAME Quillora-${PROJECT_VERSION}-win64)

get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(QUILLORA_QT_BIN_DIR "${qt_core_dll}" DIRECTORY)

# Searched in this order. The compiler's own runtime comes before the
# toolkit's folder, which may carry copies of it: the program and the
# toolkit's DLLs then share the runtime the program was built with.
set(QUILLORA_RUNTIME_DIRS "")
if(MINGW)
    # The folders the compiler links from that hold DLLs: on Debian the
    # compiler's own (libstdc++, libgcc) and the MinGW root's (winpthread);
    # on MSYS2 the environment's bin folder, beside the compiler.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
        OUTPUT_VARIABLE search_dirs COMMAND_ERROR_IS_FATAL ANY)
    if(NOT search_dirs MATCHES "(^|\n)libraries: =([^\n]*)")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no library folders")
    endif()
    set(library_dirs "${CMAKE_MATCH_2}")
    if(NOT CMAKE_HOST_WIN32)
        string(REPLACE ":" ";" library_dirs "${library_dirs}")
    endif()
    get_filename_component(compiler_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
    foreach(dir IN LISTS library_dirs compiler_dir)
        if(IS_DIRECTORY "${dir}")
            get_filename_component(dir "${dir}" REALPATH)
            file(GLOB dlls "${dir}/*.dll")
            if(dlls)
                list(APPEND QUILLORA_RUNTIME_DIRS "${dir}")
            endif()
        endif()
    endforeach()
endif()

# Linked through zlib's import library, the program loads zlib's DLL, which
# sits beside that library (Debian's MinGW root) or in the bin folder next to
# it (a zlib built and installed with CMake, MSYS2's).
find_package(ZLIB REQUIRED)
list(GET ZLIB_LIBRARIES 0 zlib_library)
if(zlib_library MATCHES "\\.dll\\.a$|zlibd?\\.lib$")
    get_filename_component(zlib_dir "${zlib_library}" DIRECTORY)
    set(zlib_dll_dirs "")
    foreach(dir IN ITEMS "${zlib_dir}" "${zlib_dir}/../bin")
        file(GLOB dlls "${dir}/*.dll")
        if(dlls)
            get_filename_component(dir "${dir}" REALPATH)
            list(APPEND zlib_dll_dirs "${dir}")
        endif()
    endforeach()
    if(NOT zlib_dll_dirs)
        message(FATAL_ERROR "No DLL beside zlib's import library ${zlib_library}, nor in ../bin")
    endif()
    list(APPEND QUILLORA_RUNTIME_DIRS ${zlib_dll_dirs})
endif()
list(APPEND QUILLORA_RUNTIME_DIRS "${QUILLORA_QT_BIN_DIR}")
list(REMOVE_DUPLICATES QUILLORA_RUNTIME_DIRS)
