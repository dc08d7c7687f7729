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

usage() { echo "usage: scripts/windows.sh [--build-only | --hosts]"; }
mode=""
case $# in
0) ;;
1)
    case $1 in
    --help | -h)
        usage
        exit 0
        ;;
    --build-only | --hosts) mode=$1 ;;
    *)
        echo "scripts/windows.sh: unknown argument '$1'" >&2
        usage >&2
        exit 2
        ;;
    esac
    ;;
*)
    echo "scripts/windows.sh: one of --build-only and --hosts, not '$*'" >&2
    usage >&2
    exit 2
    ;;
esac

require_packages "${windows_packages[@]}"

cmake --preset windows >/dev/null
cmake --build --preset windows

# Its protections and its imports (system DLLs only) are checked by the
# tests below: ctest --preset windows -R hardened/.
[ "$mode" != --build-only ] || exit 0

# shellcheck source=scripts/lib/wine.sh
source scripts/lib/wine.sh
trap wine_stop EXIT
wine_start || { echo "FAIL: Wine could not start" >&2; exit 1; }
status=0
ctest --preset windows --output-junit "$PWD/build/windows/results.xml" || status=1
# CTest says only "Skipped": each skip with its reason, and the counts.
python3 scripts/lib/test_summary.py "windows=$PWD/build/windows/results.xml" || status=1
if [ "$mode" = --hosts ]; then
    echo "== the Windows executable under its web servers"
    bash scripts/windows_hosts.sh && python3 scripts/hostsuite run --windows build/windows/Quillorand.exe ||
        status=1
fi
exit $status
