#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test program under Wine: the 64-bit
# build's, then the 32-bit build's under Wine's WoW64. Extra arguments go to ctest (for
# example: -R trace).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$TOP/scripts/setup.sh"
# Wine's desktop takes the display of the session's first program, so the whole run, the
# keep-alive program included, happens on one virtual 24-bit screen.
if [ -z "${TW_IN_XVFB:-}" ]; then
    TW_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}" "$@"
fi
# The sound server of the play test, reached by the Wine programs through these variables;
# TW_SOUND_SERVER tells that test that a server was started, so it fails rather than skips.
export PULSE_RUNTIME_PATH="$BUILD_DIR/pulse/run" PULSE_SERVER="unix:$BUILD_DIR/pulse/run/native"
export TW_PULSE_SCRIPT="$TOP/scripts/pulse.sh"
if bash "$TOP/scripts/pulse.sh" start; then
    export TW_SOUND_SERVER=1
elif [ -n "${CI:-}" ]; then
    echo "test: the sound server does not start (see $BUILD_DIR/pulse/server.log)" >&2
    exit 1
else
    echo "test: the sound server does not start; the play test will skip" >&2
fi
trap 'bash "$TOP/scripts/pulse.sh" stop' EXIT

# Where the kernel runs no 32-bit x86 programs (no IA32 emulation), the i386 loader that
# Wine's 32-bit half brings answers "Exec format error": the 32-bit suite is skipped, and so
# are the 64-bit suite's tests of the installer's 32-bit half (TW_NO_X86), each saying so.
if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    export TW_NO_X86=1
    echo "test: this machine runs no 32-bit x86 programs (no IA32 emulation in the kernel): the 32-bit tests are skipped"
fi

failed=0
TW_ARCH=x64 bash "$TOP/scripts/suite.sh" "$@" || failed=1
# The 32-bit programs are built with GCC only (TW_COMPILER=clang runs the 64-bit suite).
if [ "$TW_COMPILER" != gcc ]; then
    echo "test: the 32-bit tests are built with GCC only: skipped for TW_COMPILER=$TW_COMPILER"
elif [ -z "${TW_NO_X86:-}" ]; then
    # The 32-bit tests compare with the 64-bit module and tool, found here.
    export TW_X64_BIN="$BUILD_DIR/bin"
    TW_ARCH=x86 bash "$TOP/scripts/suite.sh" "$@" || failed=1
fi
exit $failed
