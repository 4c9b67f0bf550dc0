# Build settings every target of the project shares, and the helpers that
# create its libraries, tests and programs with them.

# One place for the language level, the warnings and the toolkit's string
# discipline; every target links it privately. The program's own libraries
# and executable get the strict set on top (quillora_strict_options).
add_library(quillora_options INTERFACE)
add_library(quillora_strict_options INTERFACE)
target_link_libraries(quillora_strict_options INTERFACE quillora_options)
target_compile_features(quillora_options INTERFACE cxx_std_20)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(quillora_options INTERFACE -Wall -Wextra -Wshadow)
    target_compile_options(quillora_strict_options INTERFACE
        -Wconversion -Wsign-conversion -Wold-style-cast)
    if(QUILLORA_WERROR)
        target_compile_options(quillora_options INTERFACE -Werror)
    endif()
elseif(MSVC)
    target_compile_options(quillora_options INTERFACE /W4 /permissive- /utf-8)
    if(QUILLORA_WERROR)
        target_compile_options(quillora_options INTERFACE /WX)
    endif()
endif()
# Windows' headers without the min and max macros, which break std::min and
# std::max, and without their rarely used parts (winsock.h among them, which
# clashes with winsock2.h).
if(WIN32)
    target_compile_definitions(quillora_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
# This program lives by encoding discipline: no byte string may turn into a
# QString (or back) without saying which encoding it is in.
target_compile_definitions(quillora_options INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY)

# quillora_add_library(<name> LOGIC|UI [PLAIN] SOURCES <files...>
#                      [PUBLIC <libs...>] [PRIVATE <libs...>])
#
# One static library per folder. Its public header lives in
# <folder>/include/quillora/, the only directory it exports, so a source can
# include another library's header only when it links that library.
# LOGIC libraries hold values-in, values-out code and must never reach the
# widget toolkit (checked by quillora_check_layering); UI libraries hold the
# window, the shell and the handlers. PLAIN marks a logic library that is
# standard C++ only and builds without Qt.
function(quillora_add_library name)
    cmake_parse_arguments(ARG "LOGIC;UI;PLAIN" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    if(ARG_LOGIC EQUAL ARG_UI)
        message(FATAL_ERROR "${name}: say LOGIC or UI")
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE quillora_strict_options ${ARG_PRIVATE})
    if(ARG_LOGIC)
        set_property(GLOBAL APPEND PROPERTY QUILLORA_LOGIC_LIBRARIES ${name})
        set_target_properties(${name} PROPERTIES QUILLORA_SIDE logic)
    else()
        set_target_properties(${name} PROPERTIES QUILLORA_SIDE ui)
    endif()
    if(ARG_PLAIN)
        set_property(GLOBAL APPEND PROPERTY QUILLORA_PLAIN_LIBRARIES ${name})
    endif()
endfunction()

# Walks what a target links, directly and through other targets.
function(_quillora_link_closure target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
        if(iface)
            list(APPEND links ${iface})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            list(APPEND queue ${link})
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configure step when a logic library reaches the widget or GUI
# modules, or a plain one reaches Qt at all.
function(quillora_check_layering)
    get_property(logic GLOBAL PROPERTY QUILLORA_LOGIC_LIBRARIES)
    get_property(plain GLOBAL PROPERTY QUILLORA_PLAIN_LIBRARIES)
    foreach(library IN LISTS logic)
        _quillora_link_closure(${library} closure)
        foreach(forbidden Qt6::Widgets Qt6::Gui)
            if(forbidden IN_LIST closure)
                message(FATAL_ERROR "logic library ${library} links ${forbidden}")
            endif()
        endforeach()
        foreach(dependency IN LISTS closure)
            if(TARGET ${dependency})
                get_target_property(side ${dependency} QUILLORA_SIDE)
                if(side STREQUAL "ui")
                    message(FATAL_ERROR "logic library ${library} links UI library ${dependency}")
                endif()
            endif()
        endforeach()
        if(library IN_LIST plain)
            foreach(dependency IN LISTS closure)
                if(dependency MATCHES "^Qt6::")
                    message(FATAL_ERROR "plain library ${library} links ${dependency}")
                endif()
            endforeach()
        endif()
    endforeach()
endfunction()

# quillora_add_executable(<name> [STRICT] SOURCES <files...> [LIBS <targets...>])
function(quillora_add_executable name)
    cmake_parse_arguments(ARG "STRICT" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_STRICT)
        target_link_libraries(${name} PRIVATE quillora_strict_options ${ARG_LIBS})
    else()
        target_link_libraries(${name} PRIVATE quillora_options ${ARG_LIBS})
    endif()
endfunction()

# quillora_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [TIMEOUT <s>]
#                   [LABELS <labels...>])
#
# A Qt Test executable registered with CTest. GUI tests run on the offscreen
# platform; the rest get no display at all, so a test that needs one cannot
# pass by accident. Tests that need a real desktop start their own.
function(quillora_add_test name)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    quillora_add_executable(${name} SOURCES ${ARG_SOURCES} LIBS Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(env "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "QT_QPA_PLATFORM=offscreen")
    set(labels ${ARG_LABELS})
    if(ARG_GUI)
        list(APPEND labels gui)
    endif()
    if(QUILLORA_SANITIZE)
        list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
                        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}")
endfunction()
