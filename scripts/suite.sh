#!/usr/bin/env bash
# Builds one width (TW_ARCH, see env.sh) and runs its test programs under Wine in the build
# tree's own prefix; scripts/test.sh runs it for each width. Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$TOP/scripts/build.sh"
trap wine_down EXIT
wine_up
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 600 "$@"
