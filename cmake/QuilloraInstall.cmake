# Installation and packaging. Only the program and its desktop integration
# files are installed: the static libraries, tests and benchmarks are build
# products and have no install rules.

include(GNUInstallDirs)

# The desktop file, the AppStream component and the icons all carry this id,
# and it must equal what the program passes to setDesktopFileName(): on
# Wayland it is the window's app id, and the desktop ties window, launcher and
# icon together through it.
set(QUILLORA_APP_ID com.ostrevin.quillora)
set(QUILLORA_PACKAGE_NAME quillora)
set(QUILLORA_MAINTAINER "Ostrevin <packaging@ostrevin.com>")
set(QUILLORA_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(QUILLORA_GENERATED_DATA_DIR ${PROJECT_BINARY_DIR}/data)

# Published addresses. The in-window home-page button keeps the maker's plain
# http address; package metadata is shown by software centres that flag
# insecure links, so it uses https throughout.
set(QUILLORA_HOMEPAGE_URL "https://www.ostrevin.com/")
set(QUILLORA_PRODUCT_URL "https://www.ostrevin.com/quillora/")
set(QUILLORA_BUGTRACKER_URL "${QUILLORA_PRODUCT_URL}issues/")
set(QUILLORA_HELP_URL "${QUILLORA_PRODUCT_URL}help/")
set(QUILLORA_VCS_BROWSER_URL "${QUILLORA_PRODUCT_URL}source/")
set(QUILLORA_RELEASE_URL "${QUILLORA_PRODUCT_URL}releases/${PROJECT_VERSION}/")
# docs/quillora-window.png, published with each release. Its size goes into
# the metainfo so software centres can lay the page out before it loads; it
# is read from the PNG header (width and height, big-endian, at byte 16).
set(QUILLORA_SCREENSHOT_URL "${QUILLORA_PRODUCT_URL}screenshots/quillora-window.png")
set(screenshot ${PROJECT_SOURCE_DIR}/docs/quillora-window.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${screenshot})
file(READ ${screenshot} screenshot_header LIMIT 24 HEX)
if(NOT screenshot_header MATCHES "^89504e470d0a1a0a........49484452(........)(........)$")
    message(FATAL_ERROR "docs/quillora-window.png is not a PNG file")
endif()
math(EXPR QUILLORA_SCREENSHOT_WIDTH "0x${CMAKE_MATCH_1}")
math(EXPR QUILLORA_SCREENSHOT_HEIGHT "0x${CMAKE_MATCH_2}")

# Release notes for PROJECT_VERSION. Bump the date and rewrite the notes
# together with the version: the AppStream release entry and the Debian
# changelog are generated from these, and the man page takes the date.
set(QUILLORA_RELEASE_DATE 2026-12-11)
set(QUILLORA_RELEASE_SUMMARY "First release.")
set(QUILLORA_RELEASE_NOTES
    "Converts an amount between 41 currencies at the current rate."
    "Swaps the source and the target currency with one click."
    "Gives up on an unanswered query after 30 seconds and says so."
)

# Days since 1970-01-01 of a YYYY-MM-DD date in the proleptic Gregorian
# calendar; also hands back the date's parts.
function(quillora_days_since_epoch iso_date out_var)
    if(NOT iso_date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "Release date '${iso_date}' is not YYYY-MM-DD")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(day_text ${CMAKE_MATCH_3})
    # Leading zeros would make math(EXPR) read the numbers as octal.
    string(REGEX REPLACE "^0" "" month "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^0" "" day "${day_text}")
    # Years are counted from March so that the leap day falls at the end.
    if(month LESS_EQUAL 2)
        math(EXPR y "${year} - 1")
        math(EXPR shifted_month "${month} + 9")
    else()
        set(y ${year})
        math(EXPR shifted_month "${month} - 3")
    endif()
    math(EXPR era "${y} / 400")
    math(EXPR year_of_era "${y} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
        "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    set(${out_var} ${days} PARENT_SCOPE)
    set(${out_var}_YEAR ${year} PARENT_SCOPE)
    set(${out_var}_MONTH ${month} PARENT_SCOPE)
    set(${out_var}_DAY_TEXT ${day_text} PARENT_SCOPE)
endfunction()

# Debian wants the changelog date in RFC 2822 form, weekday included, and
# rejects a wrong weekday; derive it from the ISO date instead of typing it.
# The entry is dated noon UTC; so are the package's files when the sources
# carry no date of their own (cmake/QuilloraCPackOptions.cmake).
function(quillora_rfc2822_date iso_date out_var)
    quillora_days_since_epoch(${iso_date} days)
    # 1970-01-01 was a Thursday.
    math(EXPR weekday "(${days} + 4) % 7")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekday_name)
    math(EXPR month_index "${days_MONTH} - 1")
    list(GET months ${month_index} month_name)
    set(${out_var} "${weekday_name}, ${days_DAY_TEXT} ${month_name} ${days_YEAR} 12:00:00 +0000"
        PARENT_SCOPE)
    math(EXPR epoch "${days} * 86400 + 12 * 3600")
    set(${out_var}_EPOCH ${epoch} PARENT_SCOPE)
endfunction()

function(quillora_xml_escape text out_var)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

quillora_rfc2822_date(${QUILLORA_RELEASE_DATE} QUILLORA_RELEASE_DATE_RFC2822)
quillora_xml_escape("${QUILLORA_RELEASE_SUMMARY}" QUILLORA_RELEASE_SUMMARY_XML)
set(QUILLORA_RELEASE_NOTES_XML "")
set(QUILLORA_RELEASE_NOTES_CHANGELOG "  * ${QUILLORA_RELEASE_SUMMARY}")
foreach(note IN LISTS QUILLORA_RELEASE_NOTES)
    # Debian's changelog is read on 80-column terminals and is not rewrapped.
    string(LENGTH "  * ${note}" length)
    if(length GREATER 80)
        message(FATAL_ERROR "Release note longer than 76 characters: ${note}")
    endif()
    quillora_xml_escape("${note}" note_xml)
    string(APPEND QUILLORA_RELEASE_NOTES_XML "          <li>${note_xml}</li>\n")
    string(APPEND QUILLORA_RELEASE_NOTES_CHANGELOG "\n  * ${note}")
endforeach()
string(STRIP "${QUILLORA_RELEASE_NOTES_XML}" QUILLORA_RELEASE_NOTES_XML)
string(PREPEND QUILLORA_RELEASE_NOTES_XML "          ")

install(TARGETS quillora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
    # Stripping keeps the compiler's version string in .comment, which the C
    # runtime's start files bring in whatever the program's own flags say.
    # Debian's own packages drop it when they strip; so does this install.
    if(CMAKE_OBJCOPY)
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quillora>\"
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()")
    endif()

    # The file id must match QApplication::setDesktopFileName(), or the
    # desktop cannot tie the running window to its launcher and icon.
    install(FILES ${QUILLORA_DATA_DIR}/${QUILLORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${QUILLORA_DATA_DIR}/${QUILLORA_APP_ID}.metainfo.xml.in
        ${QUILLORA_GENERATED_DATA_DIR}/${QUILLORA_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${QUILLORA_GENERATED_DATA_DIR}/${QUILLORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # The sizes are committed pre-scaled so the build needs no image tools.
    foreach(size 16 32 48 64 128 256)
        install(FILES ${QUILLORA_DATA_DIR}/icons/hicolor/${size}x${size}/apps/${QUILLORA_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${QUILLORA_DATA_DIR}/icons/hicolor/scalable/apps/${QUILLORA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

    # Man page and changelog go out gzipped the way Debian wants them: -9,
    # and -n so that the archive holds no time stamp and the package stays
    # reproducible.
    configure_file(${QUILLORA_DATA_DIR}/quillora.1.in ${QUILLORA_GENERATED_DATA_DIR}/quillora.1
        @ONLY)
    configure_file(${QUILLORA_DATA_DIR}/changelog.in ${QUILLORA_GENERATED_DATA_DIR}/changelog
        @ONLY)
    find_program(QUILLORA_GZIP gzip REQUIRED)
    set(compressed "")
    foreach(file quillora.1 changelog)
        set(source ${QUILLORA_GENERATED_DATA_DIR}/${file})
        add_custom_command(OUTPUT ${source}.gz
            COMMAND ${QUILLORA_GZIP} -9 -n -k -f ${source}
            # gzip gives the archive its source's time; a fresh one keeps
            # the build from seeing it out of date on every run.
            COMMAND ${CMAKE_COMMAND} -E touch ${source}.gz
            DEPENDS ${source}
            VERBATIM)
        list(APPEND compressed ${source}.gz)
    endforeach()
    add_custom_target(quillora_compressed_docs ALL DEPENDS ${compressed})
    install(FILES ${QUILLORA_GENERATED_DATA_DIR}/quillora.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(QUILLORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QUILLORA_PACKAGE_NAME})
    install(FILES ${QUILLORA_GENERATED_DATA_DIR}/changelog.gz ${QUILLORA_DATA_DIR}/copyright
        DESTINATION ${QUILLORA_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME ${QUILLORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Ostrevin)
set(CPACK_PACKAGE_CONTACT "${QUILLORA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Convert an amount between currencies at the current rate")
# Kept to short lines: Debian shows the long description as written.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Quillora is a small desktop currency converter. Type an amount, pick the"
    "source and the target currency and ask for the result: Quillora looks up"
    "the current exchange rate on the web and shows the converted amount.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUILLORA_HOMEPAGE_URL})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quillora)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")
# CPack installs the default component only, which is everything, but under
# its own name: its install then records itself in
# install_manifest_Unspecified.txt and leaves install_manifest.txt, the list
# a `cmake --install` of this tree wrote and the one it is uninstalled by,
# alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
# Time stamps: SOURCE_DATE_EPOCH when given, else the last commit's time,
# else the release date, worked out by cpack when it runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/QuilloraCPackOptions.cmake)
set(CPACK_QUILLORA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_QUILLORA_RELEASE_EPOCH ${QUILLORA_RELEASE_DATE_RFC2822_EPOCH})

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/QuilloraWindowsPackage.cmake)
else()
    set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLORA_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the window cannot
# open without the toolkit's X11 platform plugin, and its texts are Chinese,
# which the toolkit draws as empty boxes when no CJK font is installed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
# The Wayland platform plugin, the URL opener the home-page button hands its
# address to, and the proxy library's plugins that a desktop's proxy setting
# needs: without them GNOME's and KDE's settings are not read, and a PAC file
# (an "automatic" setting) is not run, so the program went direct where the
# desktop names a proxy.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, xdg-utils, libproxy1-plugin-gsettings, libproxy1-plugin-webkit, libproxy1-plugin-kconfig")

include(CPack)
