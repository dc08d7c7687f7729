#!/usr/bin/env bash
# Builds the packages (scripts/package.sh), the amd64 .deb, the Windows zip
# and the arm64 .deb, and writes their paths, one a line, into LIST for the
# checks of tests/package/run.sh; with no LIST, runs every check at once.
#
# usage: tests/package/all.sh [LIST]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=$(bash "$here/../../scripts/package.sh") || exit 1
if [ "$(wc -l <<<"$packages")" -ne 3 ]; then
    echo "FAIL: scripts/package.sh built these packages, not three:"
    echo "$packages"
    exit 1
fi
if [ -n "${1:-}" ]; then
    printf '%s\n' "$packages" >"$1"
    echo "built:"
    cat "$1"
    exit 0
fi
list=$(mktemp)
trap 'rm -f "$list"' EXIT
printf '%s\n' "$packages" >"$list"
bash "$here/run.sh" all "$list"
