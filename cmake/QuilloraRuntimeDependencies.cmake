# Run by the install of a Windows build (cmake --install, cpack): puts
# beside the program every DLL that it and the plugins installed in the
# folders below it import, directly or through another DLL, as the PE files
# name them. Each is taken from the first of the runtime folders
# (cmake/QuilloraWindowsRuntime.cmake) that has it; Windows' own DLLs stay
# out. A DLL found nowhere stops the install: an install that cannot start
# must not pass for one that can.
#
# Set by the install rule:
#   QUILLORA_DEPS_BIN       the installed program's folder
#   QUILLORA_DEPS_PROGRAM   the program's file name
#   QUILLORA_DEPS_DIRS      the runtime folders, in the order to search them
#   QUILLORA_DEPS_OBJDUMP   MinGW's objdump (empty for MSVC: dumpbin reads)
#   QUILLORA_DEPS_COMPILER  MinGW's compiler, which knows Windows' own DLLs

# An install script runs with CMake's oldest policies unless it says.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

if(QUILLORA_DEPS_OBJDUMP)
    # What a cross build has to say; a build on Windows would guess the same.
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${QUILLORA_DEPS_OBJDUMP}")
endif()

# CMake looks a DLL up by its name in lower case, which a case-sensitive
# file system (a cross build's) does not find when the file is Qt6Core.dll:
# such names are looked up here without regard to case, in the folders'
# order, and what they import is read in the next round.
set(found_by_name "")
foreach(dir IN LISTS QUILLORA_DEPS_DIRS)
    file(GLOB dlls "${dir}/*.dll" "${dir}/*.DLL")
    foreach(path IN LISTS dlls)
        get_filename_component(name "${path}" NAME)
        string(TOLOWER "${name}" key)
        if(NOT DEFINED by_name_${key})
            set(by_name_${key} "${path}")
        endif()
    endforeach()
endforeach()

file(GLOB plugins "${QUILLORA_DEPS_BIN}/*/*.dll")
while(TRUE)
    file(GET_RUNTIME_DEPENDENCIES
        EXECUTABLES "${QUILLORA_DEPS_BIN}/${QUILLORA_DEPS_PROGRAM}"
        MODULES ${plugins}
        LIBRARIES ${found_by_name}
        DIRECTORIES ${QUILLORA_DEPS_DIRS}
        # API sets: names Windows maps to its own DLLs, never files to ship.
        PRE_EXCLUDE_REGEXES "^[Aa][Pp][Ii]-[Mm][Ss]-" "^[Ee][Xx][Tt]-[Mm][Ss]-"
        # On Windows itself its own DLLs are found, in the Windows folder.
        POST_EXCLUDE_REGEXES "^[A-Za-z]:[/\\\\][Ww][Ii][Nn][Dd][Oo][Ww][Ss][/\\\\]"
        RESOLVED_DEPENDENCIES_VAR resolved
        UNRESOLVED_DEPENDENCIES_VAR unresolved
        CONFLICTING_DEPENDENCIES_PREFIX conflicting)
    set(more "")
    set(still_unresolved "")
    foreach(name IN LISTS unresolved)
        string(TOLOWER "${name}" key)
        if(DEFINED by_name_${key})
            if(NOT by_name_${key} IN_LIST found_by_name)
                list(APPEND more "${by_name_${key}}")
            endif()
        else()
            list(APPEND still_unresolved "${name}")
        endif()
    endforeach()
    if(NOT more)
        break()
    endif()
    list(APPEND found_by_name ${more})
endwhile()
set(unresolved ${still_unresolved})
list(APPEND resolved ${found_by_name})
list(REMOVE_DUPLICATES resolved)

# Found in more than one folder (the toolkit's folder may carry the
# compiler's runtime too): the first folder's copy.
foreach(name IN LISTS conflicting_FILENAMES)
    set(chosen "")
    foreach(dir IN LISTS QUILLORA_DEPS_DIRS)
        foreach(path IN LISTS conflicting_${name})
            get_filename_component(path_dir "${path}" DIRECTORY)
            file(REAL_PATH "${path_dir}" path_dir)
            file(REAL_PATH "${dir}" dir_real)
            if(chosen STREQUAL "" AND path_dir STREQUAL dir_real)
                set(chosen "${path}")
            endif()
        endforeach()
    endforeach()
    if(chosen STREQUAL "")
        list(GET conflicting_${name} 0 chosen)
    endif()
    list(APPEND resolved "${chosen}")
endforeach()

# Not found in the runtime folders: fine for Windows' own DLLs, the ones
# the compiler has an import library of (libkernel32.a for KERNEL32.dll).
set(missing "")
foreach(name IN LISTS unresolved)
    set(known OFF)
    if(QUILLORA_DEPS_COMPILER)
        string(TOLOWER "${name}" stem)
        string(REGEX REPLACE "\\.dll$" "" stem "${stem}")
        execute_process(COMMAND "${QUILLORA_DEPS_COMPILER}" -print-file-name=lib${stem}.a
            OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${library}" AND EXISTS "${library}")
            set(known ON)
        endif()
    endif()
    if(NOT known)
        list(APPEND missing "${name}")
    endif()
endforeach()
if(missing)
    list(JOIN QUILLORA_DEPS_DIRS "\n  " dirs)
    message(FATAL_ERROR "The program loads DLLs that are neither Windows' own nor in\n  ${dirs}\n"
        "Missing: ${missing}")
endif()

# Under the name the PE files import it by, whatever link it is reached
# through. One found in the program's folder itself is there already (an
# install over an earlier one).
file(REAL_PATH "${QUILLORA_DEPS_BIN}" bin_real)
foreach(path IN LISTS resolved)
    get_filename_component(name "${path}" NAME)
    get_filename_component(path_dir "${path}" DIRECTORY)
    file(REAL_PATH "${path_dir}" path_dir)
    file(REAL_PATH "${path}" real)
    if(NOT path_dir STREQUAL bin_real)
        file(INSTALL DESTINATION "${QUILLORA_DEPS_BIN}" TYPE FILE FILES "${real}"
            RENAME "${name}")
    endif()
endforeach()

cmake_policy(POP)
