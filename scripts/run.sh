#!/usr/bin/env bash
# Installs what building and running the program needs, builds the program
# alone (the "app" preset, into build-app; no tests or benchmarks), and opens
# the Quillora window. scripts/test.sh installs and builds the rest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quillora_install_packages "${QUILLORA_RUN_PACKAGES[@]}"
quillora_build app
exec "$QUILLORA_ROOT/build-app/src/app/quillora"
