#!/usr/bin/env bash
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (the "asan" preset, into build-asan) and runs the whole test
# suite. Leaks inside system libraries are suppressed by cmake/lsan.supp; a
# leak or an error in our own code fails its test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quillora_install_packages "${QUILLORA_PACKAGES[@]}"
quillora_build asan
exec ctest --preset asan "$@"
