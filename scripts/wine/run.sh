#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, as CTest's emulator:
#
#   run.sh --prefix DIR [--path DIR:DIR...] program.exe [arguments...]
#
# - The program runs in the Wine prefix DIR (booted and set up by prefix.sh
#   on first use) and finds its DLLs through WINEPATH, built from the --path
#   folders.
# - Wine keeps Unix variables that start with QT_ from the program (they
#   would reach every Windows Qt program of the prefix); a variable WINEQT_X
#   reaches it as QT_X. Every QT_ variable of the caller is passed that way,
#   so a test's QT_QPA_PLATFORM=offscreen arrives.
# - A Qt Test program writes nothing to a pipe under Wine: it is told to
#   write its results to a file, which is printed once it has ended. The exit
#   status is the program's own.
set -euo pipefail

prefix="" path=""
while [ $# -gt 0 ]; do
    case "$1" in
        --prefix) prefix="$2"; shift 2 ;;
        --path) path="$2"; shift 2 ;;
        *) break ;;
    esac
done
if [ -z "$prefix" ] || [ $# -eq 0 ]; then
    echo "usage: $0 --prefix DIR [--path DIR:DIR...] program.exe [arguments...]" >&2
    exit 2
fi
wine=${QUILLORA_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
# Boots the prefix on first use, with its Internet settings set.
"$(dirname "${BASH_SOURCE[0]}")/prefix.sh" "$prefix"

# A Unix path as Wine's Z: drive sees it.
windows_path() {
    local unix
    unix=$(realpath -m "$1")
    printf 'Z:%s' "${unix//\//\\}"
}

winepath=""
IFS=: read -r -a dirs <<< "$path"
for dir in "${dirs[@]}"; do
    [ -n "$dir" ] && winepath+="${winepath:+;}$(windows_path "$dir")"
done

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEPATH="$winepath"
# No menu entries or file associations in the user's desktop, and no offer
# to download the .NET and HTML engines.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
while IFS='=' read -r name _; do
    case "$name" in
        QT_*) export "WINE$name=${!name}" ;;
    esac
done < <(env)

program="$1"
shift
if grep -qa 'Qt6Test.dll' "$program" && [[ " $* " != *" -o "* ]]; then
    results=$(mktemp -d)
    trap 'rm -rf "$results"' EXIT
    status=0
    "$wine" "$program" "$@" -o "$(windows_path "$results/results.txt"),txt" || status=$?
    if [ -f "$results/results.txt" ]; then
        tr -d '\r' < "$results/results.txt"
    else
        echo "$0: $program wrote no results" >&2
        [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
fi
exec "$wine" "$program" "$@"
