# Shared by the scripts: install what is missing, then configure, build and
# test through the CMake presets (CMakePresets.json).
set -euo pipefail

QUILLORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What building the program and opening its window take: the compiler and
# build tools, Qt's development files and its platform plugins, the zlib,
# xcb, GSSAPI (Kerberos) and libproxy headers the program is built against,
# and a font with Chinese glyphs.
# scripts/run.sh installs only these.
QUILLORA_RUN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev zlib1g-dev libxcb1-dev libkrb5-dev libproxy-dev
    fonts-wqy-microhei
)

# What the test suite needs on top: the X server, window manager and input
# tools of the end-to-end tests, the accessibility bus and the D-Bus tools a
# screen reader's calls go through, weston and the Wayland plugin, a
# platform theme, image tools, and the packaging checkers (cpack's .deb
# generator runs file on what it packs), and the login servers the proxy
# tests start on loopback: Squid with its helpers, Samba's NTLM helper
# (winbind), an MIT Kerberos KDC with its admin tools and kinit, and
# htpasswd. The login servers' system services are neither started nor
# enabled (scripts/install-packages.sh). The proxy library's PAC runner and
# GNOME settings plugins, with gsettings and GNOME's proxy schema, for the
# proxy settings a Linux desktop gives; openssl for the hash under which the
# tunnel test's CA is trusted.
QUILLORA_TEST_ONLY_PACKAGES=(
    xvfb xauth openbox xdotool xclip wmctrl imagemagick x11-utils
    at-spi2-core dbus-daemon dbus-bin
    qt6ct weston qt6-wayland
    lintian devscripts desktop-file-utils appstream file
    squid winbind krb5-kdc krb5-admin-server krb5-user apache2-utils openssl
    libproxy1-plugin-webkit libproxy1-plugin-gsettings libglib2.0-bin gsettings-desktop-schemas
)

# The packages above whose installation starts a system service on Debian.
QUILLORA_SERVICE_PACKAGES=(squid winbind krb5-kdc krb5-admin-server)

# Everything the tests need, the program's own build included.
QUILLORA_PACKAGES=("${QUILLORA_RUN_PACKAGES[@]}" "${QUILLORA_TEST_ONLY_PACKAGES[@]}")

quillora_install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            # A minimal Debian has no sudo: say what to do instead of
            # failing on "sudo: command not found". Where a package would
            # start a system service, the command is our installer, which
            # starts none.
            local install="apt-get update && apt-get install --no-install-recommends"
            for pkg in "${missing[@]}"; do
                case " ${QUILLORA_SERVICE_PACKAGES[*]} " in
                *" $pkg "*) install="bash $QUILLORA_ROOT/scripts/install-packages.sh" ;;
                esac
            done
            cat >&2 <<EOF
$(basename "$0"): these Debian packages are missing, and installing them
needs root, but sudo is not installed:
  ${missing[*]}
Either install them as root, then run this again:
  su -c '$install ${missing[*]}'
or install sudo as root (su -c 'apt-get install sudo'), add yourself to the
sudo group (su -c 'adduser $(id -un) sudo'), log in again and run this again.
EOF
            return 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" bash "$QUILLORA_ROOT/scripts/install-packages.sh" "${missing[@]}"
}

# Where ccache is installed, compiles go through it, with paths taken
# relative to the checkout so that another clone or work tree of the same
# sources reuses what was compiled. Nothing changes without it.
quillora_use_ccache() {
    command -v ccache >/dev/null 2>&1 || return 0
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$QUILLORA_ROOT}
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
}

# quillora_build <preset>: configures (quick when nothing changed), then
# builds what changed.
quillora_build() {
    local preset="$1"
    cd "$QUILLORA_ROOT"
    quillora_use_ccache
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "$(nproc)"
}
