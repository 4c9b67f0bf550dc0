#!/usr/bin/env bash
# The Windows program, built and tested on this Debian machine: Qt for
# MinGW-w64, the whole program and its tests cross-built for 64-bit Windows
# (the `windows` preset, in build-windows/), every test that applies to
# Windows run under Wine, the end-to-end test on a real X desktop, and the
# installer made, installed, started and uninstalled under Wine. Extra
# arguments go to ctest.
#
# Qt for MinGW comes from the first of:
#   1. $QUILLORA_QT_MINGW: an unpacked install, or its .tar.xz;
#   2. ../shared/qt-mingw/qt-6.4.2-mingw64.tar.xz beside this repository,
#      checked against its .sha256;
#   3. ~/.cache/quillora/qt-6.4.2-mingw64, from an earlier build of it;
#   4. a build from Debian's qt6-base source package (scripts/build-qt-mingw.sh,
#      35-50 minutes on 2 cores), into that cache folder.
# An archive is unpacked into build-windows/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

QT_NAME=qt-6.4.2-mingw64
BUILD="$QUILLORA_ROOT/build-windows"
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/quillora
SHARED="$QUILLORA_ROOT/../shared/qt-mingw/$QT_NAME.tar.xz"

timings=()
step() {
    local name="$1" started elapsed
    shift
    started=$(date +%s%N)
    "$@"
    elapsed=$((($(date +%s%N) - started) / 100000000))
    timings+=("$(printf '%-10s %4d.%d s' "$name" $((elapsed / 10)) $((elapsed % 10)))")
}
report() {
    echo "Windows steps:"
    printf '  %s\n' "${timings[@]}"
}
trap report EXIT

# The MinGW toolchain, zlib for it, Wine, NSIS; the X desktop, the tools a
# person's input goes through and the Linux toolkit for the test that drives
# the Windows program from outside.
quillora_install_packages "${QUILLORA_PACKAGES[@]}" xz-utils \
    mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
    wine64 nsis qt6-base-dev-tools

is_qt() { [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ]; }

# Unpacks an archive of Qt into build-windows/ once per archive (a stamp
# holds the archive's checksum); prints where it went.
unpack() {
    local archive="$1" sum target="$BUILD/$QT_NAME"
    sum=$(sha256sum "$archive" | cut -d' ' -f1)
    if [ "$(cat "$target/.quillora-archive" 2>/dev/null)" != "$sum" ]; then
        rm -rf "$target" "$BUILD/qt-unpack"
        mkdir -p "$BUILD/qt-unpack"
        tar -C "$BUILD/qt-unpack" -xJf "$archive"
        local top
        top=$(find "$BUILD/qt-unpack" -mindepth 1 -maxdepth 1 -type d | head -n 1)
        is_qt "$top" || { echo "$archive holds no Qt install" >&2; exit 1; }
        mv "$top" "$target"
        rm -rf "$BUILD/qt-unpack"
        echo "$sum" > "$target/.quillora-archive"
    fi
    QT="$target"
}

checked() {
    local archive="$1"
    if [ -f "$archive.sha256" ]; then
        (cd "$(dirname "$archive")" && sha256sum --quiet -c "$(basename "$archive").sha256") || {
            echo "$archive does not match its checksum" >&2
            exit 1
        }
    fi
}

find_qt() {
    mkdir -p "$BUILD"
    if [ -n "${QUILLORA_QT_MINGW:-}" ]; then
        if is_qt "$QUILLORA_QT_MINGW"; then
            QT=$(realpath "$QUILLORA_QT_MINGW")
        elif [ -f "$QUILLORA_QT_MINGW" ]; then
            checked "$QUILLORA_QT_MINGW"
            unpack "$QUILLORA_QT_MINGW"
        else
            echo "QUILLORA_QT_MINGW=$QUILLORA_QT_MINGW is neither a Qt install nor its archive" >&2
            exit 1
        fi
    elif [ -f "$SHARED" ]; then
        checked "$SHARED"
        [ -f "$SHARED.sha256" ] || { echo "$SHARED.sha256 is missing" >&2; exit 1; }
        unpack "$SHARED"
    elif is_qt "$CACHE/$QT_NAME"; then
        QT="$CACHE/$QT_NAME"
    else
        echo "No Qt for MinGW at hand: building it from Debian's source (35-50 minutes)"
        PREFIX="$CACHE/$QT_NAME" bash "$QUILLORA_ROOT/scripts/build-qt-mingw.sh"
        QT="$CACHE/$QT_NAME"
    fi
    echo "Qt for MinGW: $QT"
}

cd "$QUILLORA_ROOT"
step qt find_qt
quillora_use_ccache
step configure cmake --preset windows -DCMAKE_PREFIX_PATH="$QT" >/dev/null
step build cmake --build --preset windows --parallel "$(nproc)"
# Booted alone, before anything runs in it.
step wineboot bash scripts/wine/prefix.sh "$BUILD/wineprefix"
step tests ctest --preset windows "$@"
