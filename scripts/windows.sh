#!/usr/bin/env bash
# Cross-builds Quillorand.exe for Windows with mingw-w64 and runs its test
# suite under Wine: the unit tests, the golden pages in text mode (CR LF),
# the Windows-only cases and the failed-write status. With --hosts, it then
# serves it under the Windows hosts too (lighttpd through Wine, civetweb and
# Go's CGI host; tests/servers/run.sh --windows), as CTest's windows_* tests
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

# One file to copy onto the server: nothing but system DLLs may be imported.
# ADVAPI32.dll comes with the stack protector (libssp seeds its canary from
# the system's random numbers) and is on every Windows, as KERNEL32 and
# msvcrt are.
imports=$(x86_64-w64-mingw32-objdump -p build/windows/Quillorand.exe | awk '/DLL Name:/ { print $3 }' | sort | tr '\n' ' ')
if [ "$imports" != "ADVAPI32.dll KERNEL32.dll msvcrt.dll " ]; then
    echo "FAIL: Quillorand.exe imports $imports(expected ADVAPI32.dll, KERNEL32.dll and msvcrt.dll only)"
    exit 1
fi
echo "Quillorand.exe imports only: $imports"
# The protections, named at link time: HIGH_ENTROPY_VA (0x20), DYNAMIC_BASE
# (0x40) and NX_COMPAT (0x100); and the stack protector linked in.
characteristics=$(x86_64-w64-mingw32-objdump -p build/windows/Quillorand.exe | awk '/^DllCharacteristics/ { print $2 }')
if [ $((0x${characteristics:-0} & 0x160)) -ne $((0x160)) ]; then
    echo "FAIL: Quillorand.exe's DllCharacteristics are ${characteristics:-missing}, without all of 0x0160"
    exit 1
fi
# Stripped, the stack protector shows by what its start-up imports.
x86_64-w64-mingw32-objdump -p build/windows/Quillorand.exe >build/windows/Quillorand.headers
if ! grep -q -w CryptGenRandom build/windows/Quillorand.headers; then
    echo "FAIL: Quillorand.exe has no stack protector (libssp's CryptGenRandom is not imported)"
    exit 1
fi
echo "Quillorand.exe: DllCharacteristics $characteristics, stack protector linked"
[ "${1:-}" = --build-only ] && exit 0

# shellcheck source=scripts/lib/wine.sh
source scripts/lib/wine.sh
trap wine_stop EXIT
wine_start || { echo "FAIL: Wine could not start" >&2; exit 1; }
status=0
ctest --preset windows || status=1
if [ "${1:-}" = --hosts ]; then
    echo "== the Windows executable under its web servers"
    bash scripts/windows_hosts.sh && bash tests/servers/run.sh --windows build/windows/Quillorand.exe ||
        status=1
fi
exit $status
