# Running the Windows build's programs under Wine: the tests through CTest's
# emulator (scripts/wine/run.sh), in a Wine prefix of this build tree, with
# the DLLs they load found where the toolkit and the compiler keep them.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/QuilloraWindowsRuntime.cmake)

# Debian keeps wine64 out of PATH unless the "wine" package is installed too.
find_program(QUILLORA_WINE NAMES wine64 wine PATHS /usr/lib/wine)

list(JOIN QUILLORA_RUNTIME_DIRS ":" QUILLORA_WINE_DLL_PATH)

set(QUILLORA_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(QUILLORA_WINE_SCRIPTS ${PROJECT_SOURCE_DIR}/scripts/wine)
if(QUILLORA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${QUILLORA_WINE_SCRIPTS}/run.sh --prefix ${QUILLORA_WINE_PREFIX}
        --path ${QUILLORA_WINE_DLL_PATH})
else()
    message(WARNING "Wine (wine64) not found: the tests are built but cannot run")
endif()
