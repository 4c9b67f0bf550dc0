#!/usr/bin/env bash
# Installs what is missing, builds, and opens the Quillora window.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quillora_install_packages "${QUILLORA_PACKAGES[@]}"
quillora_build dev
exec "$QUILLORA_ROOT/build/src/app/quillora"
