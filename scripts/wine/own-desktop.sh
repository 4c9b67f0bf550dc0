#!/usr/bin/env bash
# Runs a Windows program of the build as run.sh does, but in a copy of the
# Wine prefix and on an X display of its own, for a test that changes the
# desktop's settings (its scale) and shows real windows:
#
#   own-desktop.sh --prefix DIR [--path DIR:DIR...] program.exe [arguments...]
#
# The copy (about as quick as booting is slow) is made beside DIR and removed
# afterwards; no other test's program sees what changes in it. The X server
# is an Xvfb on a display it picks itself. The exit status is the program's.
set -euo pipefail

prefix="" rest=()
while [ $# -gt 0 ]; do
    case "$1" in
        --prefix) prefix="$2"; shift 2 ;;
        *) rest+=("$1"); shift ;;
    esac
done
if [ -z "$prefix" ] || [ ${#rest[@]} -eq 0 ]; then
    echo "usage: $0 --prefix DIR [--path DIR:DIR...] program.exe [arguments...]" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wineserver=${QUILLORA_WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
prefix=$(realpath -m "$prefix")
# Booted once, alone (prefix.sh holds a lock while it boots).
"$here/prefix.sh" "$prefix"

copy=$(mktemp -d "$prefix-copy.XXXXXX")
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
    WINEPREFIX="$copy" "$wineserver" -k 2>/dev/null || true
    rm -rf "$copy" "$copy.lock"
}
trap cleanup EXIT
cp -a "$prefix/." "$copy/"

# Xvfb names the display it took on the descriptor given; the read waits
# for it (or for Xvfb to fail, which closes the pipe).
exec {displayfd}< <(
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>&1 >/dev/null 2>&1 &
    echo "pid $!"
)
read -r _ xvfb <&"$displayfd"
if ! read -r -t 30 display <&"$displayfd" || [ -z "$display" ]; then
    echo "$0: Xvfb did not start" >&2
    exit 1
fi
exec {displayfd}<&-

status=0
DISPLAY=":$display" WAYLAND_DISPLAY="" "$here/run.sh" --prefix "$copy" "${rest[@]}" || status=$?
exit "$status"
