#!/usr/bin/env bash
# What can be proven about Windows on this Linux machine: the plain C++ parts
# (text layer, figure extraction, result line, reply reader with zlib)
# cross-built with MinGW-w64 and their checks run under Wine. The Qt parts are
# not built here: Debian has no Qt for MinGW.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quillora_install_packages cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
quillora_build windows-plain
# Wine wants a writable prefix of its own; keep it inside the build folder.
export WINEPREFIX="$QUILLORA_ROOT/build-windows/wineprefix" WINEDEBUG=-all
exec ctest --preset windows-plain "$@"
