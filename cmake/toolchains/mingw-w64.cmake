# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# The program runs with the compiler's runtime DLLs beside it, the same ones
# the toolkit's DLLs load, so there is one C++ runtime in the process.
# cmake/QuilloraWine.cmake runs the results under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages (the toolkit's CMake files) are left to CMAKE_PREFIX_PATH: the
# toolkit for Windows lives outside the MinGW root.
