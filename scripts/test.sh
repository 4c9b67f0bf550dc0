#!/usr/bin/env bash
# Installs what is missing (the program's build and every tool the tests
# drive), builds everything, and runs the whole test suite headless.
# Window tests use the offscreen platform; the end-to-end test starts its own
# X server and window manager. Extra arguments go to ctest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quillora_install_packages "${QUILLORA_PACKAGES[@]}"
quillora_build dev
exec ctest --preset dev "$@"
