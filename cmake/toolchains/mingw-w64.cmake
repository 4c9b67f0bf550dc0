# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads),
# and runs the results under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The compiler's runtime goes into the executables, so Wine (or a bare
# Windows) needs no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# zlib too (Debian's libz-mingw-w64-dev), rather than its import library and
# a zlib1.dll to carry along.
set(ZLIB_USE_STATIC_LIBS ON)
# Debian keeps wine64 out of PATH unless the "wine" package is installed too.
find_program(QUILLORA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CACHE)
if(QUILLORA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLORA_WINE})
endif()
