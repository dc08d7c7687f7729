#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and checks all three of them
# (tests/package/run.sh): the amd64 .deb, the Windows zip and the arm64 .deb.
#
# usage: tests/package/all.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=$(bash "$here/../../scripts/package.sh") || exit 1
if [ "$(wc -l <<<"$packages")" -ne 3 ]; then
    echo "FAIL: scripts/package.sh built these packages, not three:"
    echo "$packages"
    exit 1
fi
mapfile -t paths <<<"$packages"
bash "$here/run.sh" "${paths[@]}"
