#!/usr/bin/env bash
# The packages can be verified by rebuilding them: two clones of this commit,
# in different folders, checked out at different times and built under
# different umasks and time zones, give byte-identical .deb and .zip files.
# The second has built the Windows program before, as serve.sh --windows
# does, at another time and without SOURCE_DATE_EPOCH.
#
# With --against LIST, the second is this tree's own packages, listed in
# LIST (tests/package/all.sh writes it; the Windows program was built
# before them, by the Windows suite): one clone build fewer. A tree with
# uncommitted changes names a commit of its own, so it is not compared:
# two clones are built then. The options after it go to scripts/package.sh:
# with --arch, the clone builds only those architectures' .debs (and the
# zip), and only those of LIST are compared.
#
# usage: tests/package/reproducible.sh [--against LIST] [--deb-only | --no-zip | --zip-only] [--arch ARCH,...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# FOLDER UMASK TZ FILE_AGE PREBUILD [PACKAGE_OPTIONS...]: clone, date the
# files, build the Windows program first when PREBUILD is "prebuilt", build the
# packages; prints each one's sha256 and name.
build_in() {
    local folder=$1 mask=$2 zone=$3 age=$4 prebuild=$5
    shift 5
    mkdir -p "$(dirname "$folder")"
    git clone -q "$source_root" "$folder" || return 1
    find "$folder" -path "$folder/.git" -prune -o -exec touch -d "$age" {} +
    (
        cd "$folder" || exit 1
        umask "$mask"
        if [ "$prebuild" = prebuilt ] && [[ " $* " != *" --deb-only "* && " $* " != *" --no-zip "* ]]; then
            { env -u SOURCE_DATE_EPOCH cmake --preset windows &&
                env -u SOURCE_DATE_EPOCH cmake --build --preset windows --target quillorand_program; } \
                >"$folder.prebuild.log" 2>&1 || { tail -20 "$folder.prebuild.log" >&2; exit 1; }
            sleep 1 # a link time of its own
        fi
        if ! TZ=$zone bash scripts/package.sh --nocheck "$@" >"$folder.paths" 2>"$folder.log"; then
            tail -20 "$folder.log" >&2
            exit 1
        fi
        while read -r package; do
            sha256sum "$package" | awk -v name="$(basename "$package")" '{ print $1, name }'
        done <"$folder.paths"
    )
}

against=""
if [ "${1:-}" = --against ]; then
    against=$2
    shift 2
    if [ -n "$(git -C "$source_root" status --porcelain --untracked-files=no)" ]; then
        echo "(uncommitted changes: the tree's packages name another commit; two clones instead)"
        against=""
    fi
fi
first=$(build_in "$work/a" 077 America/New_York now clean "$@") || exit 1
if [ -n "$against" ]; then
    # The tree's packages of the names the clone built, in its order.
    second=$(while read -r package; do
        sha256sum "$package" | awk -v name="$(basename "$package")" '{ print $1, name }'
    done <"$against" | awk 'NR == FNR { hash[$2] = $1; next } $2 in hash { print hash[$2], $2 }' \
        - <(echo "$first"))
else
    second=$(build_in "$work/some/other/folder/b" 022 Asia/Tokyo '2 hours ago' prebuilt "$@") || exit 1
fi
echo "$first"
if [ -n "$first" ] && [ "$first" = "$second" ]; then
    echo "ok: both builds gave the same packages"
else
    echo "FAIL: the packages differ between the two builds:"
    echo "$second"
    exit 1
fi
