#!/usr/bin/env bash
# Builds the packages (scripts/package.sh): a .deb for each architecture of
# tests/cross/architectures.txt and the Windows zip, and writes their paths,
# one a line, into LIST for the checks of tests/package/run.sh; with no
# LIST, runs every check at once. The amd64 package is built without its
# tests, which the test command runs itself (--nocheck).
#
# The test command builds the .debs (--no-zip LIST) beside the Windows
# suite, and the zip (--zip-only ZIP_LIST, a list of its own) once the
# Windows build is tested, each part's checks following it.
#
# usage: tests/package/all.sh [--no-zip | --zip-only] [LIST]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
part=""
case ${1:-} in --no-zip | --zip-only) part=$1; shift ;; esac
# The .debs' autopkgtest testbed is made meanwhile, as root: it waits on the
# package mirror while the builds take the processors.
testbed=""
if [ "$part" != --zip-only ] && [ "$(id -u)" -eq 0 ]; then
    bash "$here/autopkgtest.sh" --testbed-only >/dev/null 2>&1 &
    testbed=$!
fi
packages=$(bash "$here/../../scripts/package.sh" --nocheck ${part:+"$part"}) || exit 1
# A testbed that could not be made fails its own check, which makes it again.
[ -z "$testbed" ] || wait "$testbed" || true
# shellcheck source=scripts/lib/architectures.sh
source "$here/../../scripts/lib/architectures.sh"
expected=$((${#architectures[@]} + 1))
case $part in
--no-zip) expected=$((expected - 1)) ;;
--zip-only) expected=1 ;;
esac
if [ "$(wc -l <<<"$packages")" -ne "$expected" ]; then
    echo "FAIL: scripts/package.sh built these packages, not $expected:"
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
