#!/usr/bin/env bash
# Checks that every C++ file is formatted as .clang-format says; with --fix,
# formats them in place.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v clang-format >/dev/null || quillora_install_packages clang-format
cd "$QUILLORA_ROOT"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
else
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files clean"
fi
