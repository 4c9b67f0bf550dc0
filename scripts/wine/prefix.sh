#!/usr/bin/env bash
# Makes a Wine prefix for the build's programs and sets its Internet settings:
#
#   prefix.sh DIR                     boot DIR if it is new, set it direct
#   prefix.sh DIR direct              (re)set DIR's settings to direct
#   prefix.sh DIR proxy LIST [BYPASS] send DIR's HTTP through the proxies of
#                                     LIST ("HOST:PORT", "http=[::1]:8080;..."),
#                                     except to the addresses of BYPASS
#   prefix.sh DIR script URL          let the proxy script at URL decide
#
# A new prefix has the system's proxy auto-detection on, and a program that
# asks for its proxy would then look for one on the network; no program runs
# in a prefix of ours before its settings say "direct" or name a proxy. A
# prefix is booted once (about half a minute), and alone: callers wait on a
# lock while another one boots it.
set -euo pipefail

prefix=$(realpath -m "$1")
mode="${2:-}"
wine=${QUILLORA_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
wineserver=${QUILLORA_WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}

export WINEPREFIX="$prefix" WINEDEBUG=-all
# No menu entries or file associations in the user's desktop, and no offer
# to download the .NET and HTML engines.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="

# DefaultConnectionSettings: a version of 0x46, a change counter, the flags
# (1 direct, 2 through the proxy named next, 4 a configuration script, 8
# auto-detection), then the proxy, the bypass list and the script's address,
# each as a length and its bytes, then room Windows keeps for more.
le32() {
    printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}
hex() {
    printf '%s' "$1" | od -An -tx1 | tr -d ' \n'
}
set_internet_settings() {
    local flags="$1" server="$2" bypass="${3:-}" script="${4:-}" blob
    blob="$(le32 0x46)$(le32 1)$(le32 "$flags")"
    blob+="$(le32 ${#server})$(hex "$server")$(le32 ${#bypass})$(hex "$bypass")"
    blob+="$(le32 ${#script})$(hex "$script")"
    blob+=$(printf '0%.0s' $(seq 1 64))
    local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
    "$wine" reg add "$key" /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f >/dev/null
    "$wine" reg add "$key" /v SavedLegacySettings /t REG_BINARY /d "$blob" /f >/dev/null
}

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.quillora-ready" ]; then
    rm -rf "$prefix"
    started=$(date +%s)
    # The boot's progress window needs no display.
    DISPLAY="" WAYLAND_DISPLAY="" "$wine" wineboot --init
    set_internet_settings 1 ""
    "$wineserver" --wait
    touch "$prefix/.quillora-ready"
    echo "Wine prefix booted in $(($(date +%s) - started)) s: $prefix"
fi
case "$mode" in
    "") exit 0 ;;
    direct) set_internet_settings 1 "" ;;
    proxy) set_internet_settings 3 "${3:?proxy LIST}" "${4:-}" ;;
    script) set_internet_settings 5 "" "" "${3:?script URL}" ;;
    *) echo "usage: $0 DIR [direct | proxy LIST [BYPASS] | script URL]" >&2; exit 2 ;;
esac
"$wineserver" --wait
