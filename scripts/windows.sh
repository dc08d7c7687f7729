#!/usr/bin/env bash
# Cross-builds Quillorand.exe for Windows with mingw-w64 and runs its test
# suite under Wine: the unit tests, the golden pages in text mode (CR LF),
# the Windows-only cases and the failed-write status. With --hosts, it then
# serves it under the Windows hosts too (lighttpd through Wine, civetweb and
# Go's CGI host; python3 scripts/hostsuite run --windows), as CTest's windows_* tests
# do.
#
# usage: scripts/windows.sh [--build-only | --hosts]
# The executable is build/windows/Quillorand.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh

require_packages "${windows_packages[@]}"

cmake --preset windows >/dev/null
cmake --build --preset windows

# Its protections and its imports (system DLLs only) are checked by the
# tests below: ctest --preset windows -R hardened/.
[ "${1:-}" = --build-only ] && exit 0

# shellcheck source=scripts/lib/wine.sh
source scripts/lib/wine.sh
trap wine_stop EXIT
wine_start || { echo "FAIL: Wine could not start" >&2; exit 1; }
status=0
ctest --preset windows || status=1
if [ "${1:-}" = --hosts ]; then
    echo "== the Windows executable under its web servers"
    bash scripts/windows_hosts.sh && python3 scripts/hostsuite run --windows build/windows/Quillorand.exe ||
        status=1
fi
exit $status
