#!/usr/bin/env bash
# Builds the release for Windows users into build/release (or $BUILD_DIR/release): the
# installer Tonewell-<version>-setup.exe and the archive Tonewell-<version>.zip. The version
# is the module's own, from server/Version.rc. Both hold the 64-bit and the 32-bit module and
# tool; the 32-bit ones are built on the way, in build-x86/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
if [ "$TW_ARCH" != x64 ]; then
    echo "package: the release of both widths is made by the 64-bit build (run it without TW_ARCH)" >&2
    exit 1
fi
bash "$TOP/scripts/build.sh" release
shopt -s nullglob
artefacts=("$BUILD_DIR"/release/Tonewell-*)
[ ${#artefacts[@]} -gt 0 ] || { echo "package: nothing in $BUILD_DIR/release" >&2; exit 1; }
printf '%s\n' "${artefacts[@]}"
