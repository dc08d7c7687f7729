#!/usr/bin/env bash
# Cross-builds Quillorand.exe for Windows with mingw-w64 and runs the whole
# test suite on it under Wine: the unit tests, the golden pages in text mode
# (CR LF), the Windows-only cases and the failed-write status.
#
# usage: scripts/windows.sh [--build-only]
# The executable is build/windows/Quillorand.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

require_packages "${windows_packages[@]}"

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake --preset windows -DQUILLORAND_WERROR="$werror" >/dev/null
cmake --build --preset windows
[ "${1:-}" = --build-only ] && exit 0

export WINEPREFIX=$PWD/build/windows/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
# One wineserver for all the tests (without it, every start waits about
# 2.6 s for the previous server to exit), and the prefix created before the
# first test, so that no test sees Wine's set-up messages.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix in $WINEPREFIX"
    timeout 300 wine wineboot -i >/dev/null 2>&1
fi
ctest --preset windows
