# Shared settings for the build and test scripts (sourced, not run).
TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# TW_COMPILER=clang builds with the second compiler (cmake/clang-mingw-w64-x86_64.cmake)
# into build-clang/ instead; TW_ARCH=x86 builds the 32-bit module and programs with GCC
# (cmake/mingw-w64-i686.cmake) into build-x86/. Each build tree has its own Wine prefix.
TW_COMPILER="${TW_COMPILER:-gcc}"
TW_ARCH="${TW_ARCH:-x64}"
case "$TW_COMPILER/$TW_ARCH" in
    gcc/x64) TW_TOOLCHAIN="$TOP/cmake/mingw-w64-x86_64.cmake"; BUILD_DIR="${BUILD_DIR:-$TOP/build}" ;;
    gcc/x86) TW_TOOLCHAIN="$TOP/cmake/mingw-w64-i686.cmake"; BUILD_DIR="${BUILD_DIR:-$TOP/build-x86}" ;;
    clang/x64) TW_TOOLCHAIN="$TOP/cmake/clang-mingw-w64-x86_64.cmake"; BUILD_DIR="${BUILD_DIR:-$TOP/build-clang}" ;;
    *) echo "TW_COMPILER/TW_ARCH is gcc/x64, gcc/x86 or clang/x64, not $TW_COMPILER/$TW_ARCH" >&2; return 1 ;;
esac
# wine64 starts programs of both widths; each width registers with its own regsvr32.
WINE=/usr/lib/wine/wine64
if [ "$TW_ARCH" = x86 ]; then REGSVR32='C:\windows\syswow64\regsvr32.exe'; else REGSVR32=regsvr32; fi
export WINEPREFIX="$BUILD_DIR/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine_server() { /usr/lib/wine/wineserver "$@"; }

# Creates the private prefix once, then keeps a wineserver alive for the run.
wine_up() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        "$WINE" wineboot -i >/dev/null 2>&1 || true
        wine_server -w
    fi
    wine_server -p || true
    # The first program starts Wine's system processes; they must not hold our pipes.
    "$WINE" "$BUILD_DIR/bin/keepalive.exe" </dev/null >/dev/null 2>&1 &
    sleep 1
}

wine_down() { wine_server -k 2>/dev/null || true; }
