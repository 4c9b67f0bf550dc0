#!/usr/bin/env bash
# Builds the toolkit for the Windows build when no ready one is at hand:
# Qt 6.4.2's qtbase cross-built for 64-bit Windows (x86_64-w64-mingw32, posix
# threads) from Debian 12's own qt6-base source package, with Debian's
# patches, and installed to $PREFIX. Lean: Core, Gui, Widgets, Network, Test;
# the "windows" and "offscreen" platforms; Schannel TLS; no OpenGL, SQL,
# D-Bus, print support, ICU, examples or tests.
#
#   scripts/build-qt-mingw.sh            (scripts/windows.sh runs it itself)
#
# About 35-50 minutes on 2 cores (1119 build steps, at nice 10), 102 MB
# installed. Needs a Debian 12 (bookworm) amd64 machine that reaches its
# Debian archive: the source package comes from there.
#
# Output: $PREFIX (default ~/.cache/quillora/qt-6.4.2-mingw64); with PACK=1
# also $WORK/qt-6.4.2-mingw64.tar.xz. Logs and timings go to $WORK/logs.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/quillora
WORK=${WORK:-$CACHE/qt-mingw-build}
PREFIX=${PREFIX:-$CACHE/qt-6.4.2-mingw64}
JOBS=${JOBS:-$(nproc)}
NICE=${NICE:-10}
PACK=${PACK:-0}
QT_DEB_VERSION=6.4.2+dfsg-10

# The host toolkit of the same version brings moc, rcc, uic, syncqt.pl and
# the CMake packages the cross build looks for (QT_HOST_PATH).
quillora_install_packages cmake ninja-build perl dpkg-dev xz-utils \
    mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
    qt6-base-dev qt6-base-dev-tools
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
case "$host_qt" in
    6.4.2*) ;;
    *) echo "host Qt is $host_qt, the cross build needs the same 6.4.2" >&2; exit 1 ;;
esac

mkdir -p "$WORK/logs"
cd "$WORK"
stamp() { date +%s > "$WORK/logs/$1"; }
since() { echo $(($(date +%s) - $(cat "$WORK/logs/$1"))); }

# --- Source: Debian's qt6-base, Debian's patches applied ---------------------
# Fetched from the machine's own Debian archive (the first address of its apt
# sources) through a source list of this build's own, so the machine's apt
# configuration is left alone.
if [ ! -f "qt6-base_${QT_DEB_VERSION}.dsc" ]; then
    # Either file may be missing, which grep reports as an error.
    archive=$({ grep -hoE '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list.d/*.sources \
                    /etc/apt/sources.list 2>/dev/null || true; } |
              grep -v security | head -n 1 | awk '{print $2}')
    if [ -z "$archive" ]; then
        echo "no Debian archive found in the apt sources" >&2
        exit 1
    fi
    mkdir -p apt-src/lists/partial
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive bookworm main" \
        > apt-src/src.list
    apt_opts=(-o Dir::Etc::SourceList="$WORK/apt-src/src.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$WORK/apt-src/lists")
    apt-get "${apt_opts[@]}" update -q
    apt-get "${apt_opts[@]}" source --download-only "qt6-base=${QT_DEB_VERSION}"
fi
if [ ! -d src ]; then
    stamp unpack.start
    # Checks the checksums the .dsc lists and applies debian/patches. The
    # signature cannot be checked without the uploader's key; the checksums
    # are.
    dpkg-source -x "qt6-base_${QT_DEB_VERSION}.dsc" src
    echo "unpack_s=$(since unpack.start)" | tee "$WORK/logs/unpack.time"
fi
# The +dfsg tarball leaves out src/3rdparty/wintab (pen tablets), so the
# "tabletevent" feature must be off below.
test ! -e src/src/3rdparty/wintab

# Qt 6.4.2 fails to link its windows platform plugin with direct2d off:
# QtGui builds the DirectWrite font database only with direct2d, but the
# plugin uses it whenever directwrite3 is on. Guard the plugin's two uses
# the way QtGui guards the source (idempotent).
integration=src/src/plugins/platforms/windows/qwindowsintegration.cpp
sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "$integration"
test "$(grep -c 'QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)' "$integration")" = 2

# --- Configure ------------------------------------------------------------------
# The project's own toolchain file; CMake packages of the build stay
# findable under the MinGW root as the toolkit's build expects.
cat > "$WORK/toolchain.cmake" <<TOOLCHAIN
include($QUILLORA_ROOT/cmake/toolchains/mingw-w64.cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
stamp configure.start
rm -rf build-qt
nice -n "$NICE" cmake -G Ninja -S "$WORK/src" -B "$WORK/build-qt" \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    > "$WORK/logs/configure.log" 2>&1
echo "configure_s=$(since configure.start)" | tee "$WORK/logs/configure.time"

# --- Build and install ---------------------------------------------------------
stamp build.start
nice -n "$NICE" ninja -C "$WORK/build-qt" -j "$JOBS" > "$WORK/logs/build.log" 2>&1
echo "build_s=$(since build.start)" | tee "$WORK/logs/build.time"

stamp install.start
rm -rf "$PREFIX"
cmake --install "$WORK/build-qt" > "$WORK/logs/install.log" 2>&1
# The MinGW runtime the toolkit's DLLs import, so the install is whole by
# itself, as the packed one is.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")" "$PREFIX/bin/"
done
echo "install_s=$(since install.start)" | tee "$WORK/logs/install.time"
du -sb "$PREFIX" | tee "$WORK/logs/install.size"

if [ "$PACK" = 1 ]; then
    stamp pack.start
    tar -C "$(dirname "$PREFIX")" -cJf "$WORK/qt-6.4.2-mingw64.tar.xz" "$(basename "$PREFIX")"
    (cd "$WORK" && sha256sum qt-6.4.2-mingw64.tar.xz > qt-6.4.2-mingw64.tar.xz.sha256)
    echo "pack_s=$(since pack.start)" | tee "$WORK/logs/pack.time"
fi
