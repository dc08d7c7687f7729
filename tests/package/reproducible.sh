#!/usr/bin/env bash
# The packages can be verified by rebuilding them: two clones of this commit,
# in different folders, checked out at different times and built under
# different umasks and time zones, give byte-identical .deb and .zip files.
#
# usage: tests/package/reproducible.sh [--deb-only]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# FOLDER UMASK TZ FILE_AGE [PACKAGE_OPTIONS...]: clone, date the files, build
# the packages; prints each one's sha256 and name.
build_in() {
    local folder=$1 mask=$2 zone=$3 age=$4
    shift 4
    mkdir -p "$(dirname "$folder")"
    git clone -q "$source_root" "$folder" || return 1
    find "$folder" -path "$folder/.git" -prune -o -exec touch -d "$age" {} +
    (
        cd "$folder" || exit 1
        umask "$mask"
        if ! TZ=$zone bash scripts/package.sh "$@" >"$folder.paths" 2>"$folder.log"; then
            tail -20 "$folder.log" >&2
            exit 1
        fi
        while read -r package; do
            sha256sum "$package" | awk -v name="$(basename "$package")" '{ print $1, name }'
        done <"$folder.paths"
    )
}

first=$(build_in "$work/a" 077 America/New_York now "$@") || exit 1
second=$(build_in "$work/some/other/folder/b" 022 Asia/Tokyo '2 hours ago' "$@") || exit 1
echo "$first"
if [ -n "$first" ] && [ "$first" = "$second" ]; then
    echo "1 passed: both builds gave the same packages"
else
    echo "FAIL: the packages differ between the two builds:"
    echo "$second"
    exit 1
fi
