# One id ties the running window to its launcher, its icon and its software
# centre entry: the desktop file's name, the Icon= key, the AppStream id and
# launchable, the icon files, and the name the program gives itself with
# setDesktopFileName(). A mismatch anywhere shows up only on a real desktop,
# as a generic icon or a second launcher entry, so it is checked here.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(share "${STAGE}/usr/share")
file(GLOB entries RELATIVE "${share}/applications" "${share}/applications/*.desktop")
list(LENGTH entries count)
if(NOT count EQUAL 1)
    packaging_fail("Expected one desktop entry, found ${count}: ${entries}")
endif()
string(REGEX REPLACE "\\.desktop$" "" app_id "${entries}")
message("desktop file id: ${app_id}")

set(problems "")
macro(expect what actual)
    if(NOT "${actual}" STREQUAL "${app_id}")
        string(APPEND problems "${what} is '${actual}', expected '${app_id}'\n")
    endif()
endmacro()

file(STRINGS "${share}/applications/${app_id}.desktop" icon_key REGEX "^Icon=")
string(REGEX REPLACE "^Icon=" "" icon_key "${icon_key}")
expect("Icon= in the desktop entry" "${icon_key}")

set(metainfo "${share}/metainfo/${app_id}.metainfo.xml")
if(NOT EXISTS "${metainfo}")
    string(APPEND problems "No ${app_id}.metainfo.xml installed\n")
else()
    file(READ "${metainfo}" xml)
    string(REGEX MATCH "<id>([^<]*)</id>" _ "${xml}")
    expect("The AppStream component id" "${CMAKE_MATCH_1}")
    string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)\\.desktop</launchable>" _ "${xml}")
    expect("The AppStream launchable" "${CMAKE_MATCH_1}")
endif()

foreach(icon 16x16/apps/${app_id}.png 32x32/apps/${app_id}.png 48x48/apps/${app_id}.png
             64x64/apps/${app_id}.png 128x128/apps/${app_id}.png
             256x256/apps/${app_id}.png scalable/apps/${app_id}.svg)
    if(NOT EXISTS "${share}/icons/hicolor/${icon}")
        string(APPEND problems "Icon hicolor/${icon} is not installed\n")
    endif()
endforeach()

# The program's own name for itself, as written in its start-up code.
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(program_ids "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" calls REGEX "setDesktopFileName\\(")
    foreach(call IN LISTS calls)
        if(call MATCHES "setDesktopFileName\\([^\"]*\"([^\"]*)\"")
            list(APPEND program_ids "${CMAKE_MATCH_1}")
        else()
            string(APPEND problems "Cannot read the id in ${source}: ${call}\n")
        endif()
    endforeach()
endforeach()
if(NOT program_ids)
    string(APPEND problems "No setDesktopFileName() call found under ${SOURCE_DIR}/src\n")
endif()
foreach(id IN LISTS program_ids)
    expect("The program's setDesktopFileName()" "${id}")
endforeach()

if(problems)
    packaging_fail("${problems}")
endif()
