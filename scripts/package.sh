#!/usr/bin/env bash
# Builds the packages from the checked-out tree and prints their paths, one a
# line:
#   - a Debian package for each architecture of tests/cross/architectures.txt
#     (amd64 first), the way Debian builds one: dpkg-buildpackage from
#     debian/, natively for amd64 with its tests (dh_auto_test), and
#     cross-built (--host-arch, the cross and nocheck profiles) for the
#     others, each beside its -dbgsym package, under build/deb/ARCH/;
#   - last, the Windows zip (Quillorand.exe and an install note for IIS),
#     from the `windows` preset with CPack: Debian's tools make no zip, and
#     CPack makes this one reproducibly from the same install rules.
#
# usage: scripts/package.sh [--deb-only | --no-zip | --zip-only] [--nocheck] [--arch ARCH[,ARCH...]]
#   --deb-only  the amd64 package alone
#   --no-zip    every .deb, without the zip
#   --zip-only  the zip alone
#   --nocheck   no tests in the amd64 build either (the test command, which
#               runs them itself)
#   --arch      only these architectures' .debs (and the zip, unless --no-zip)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh
# shellcheck source=scripts/lib/source_tree.sh
source scripts/lib/source_tree.sh

usage() { # [STATUS]: the usage, on standard output for --help (0), else on standard error
    local status=${1:-2}
    echo "usage: scripts/package.sh [--deb-only | --no-zip | --zip-only] [--nocheck] [--arch ARCH[,ARCH...]]" \
        >&$((status == 0 ? 1 : 2))
    exit "$status"
}
deb_only="" no_zip="" zip_only="" nocheck="" only="" arch_given="" modes=()
while [ $# -gt 0 ]; do
    case $1 in
    --help | -h) usage 0 ;;
    --deb-only) deb_only=1 modes+=("$1"); shift ;;
    --no-zip) no_zip=1 modes+=("$1"); shift ;;
    --zip-only) zip_only=1 modes+=("$1"); shift ;;
    --nocheck) nocheck=1; shift ;;
    --arch)
        [ $# -ge 2 ] && [ -n "$2" ] || { echo "scripts/package.sh: --arch needs a value" >&2; usage; }
        only=$2 arch_given=1
        shift 2
        ;;
    *) echo "scripts/package.sh: unknown argument '$1'" >&2; usage ;;
    esac
done
if [ ${#modes[@]} -gt 1 ]; then
    echo "scripts/package.sh: one of --deb-only, --no-zip and --zip-only, not ${modes[*]}" >&2
    usage
fi
if [ -n "$arch_given" ] && [ -n "$deb_only$zip_only" ]; then
    echo "scripts/package.sh: --arch chooses the .debs, which ${modes[0]} already does" >&2
    usage
fi

# The architectures, Debian's names with their toolchains' triplets.
# shellcheck source=scripts/lib/architectures.sh
source scripts/lib/architectures.sh
all_architectures=("${architectures[@]}")
if [ -n "$deb_only" ]; then
    architectures=(amd64)
elif [ -n "$only" ]; then
    IFS=, read -r -a architectures <<<"$only,"
    for arch in "${architectures[@]}"; do
        if [ -z "$arch" ] || [ -z "${arch_triplet[$arch]:-}" ]; then
            echo "scripts/package.sh: no architecture '$arch' (the architectures: ${all_architectures[*]})" >&2
            usage
        fi
    done
fi

# The same sources give the same packages, byte for byte, whoever builds them
# where and when: the time stamps in them are the last commit's, and neither
# the builder's umask nor time zone reaches them (a umask of 077 would make
# the .deb's folders, /usr/lib/cgi-bin among them, unreadable to the web
# server; the zip's DOS times are local times).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH TZ=UTC
umask 022

needed=(cmake ninja-build g++ debhelper dpkg-dev)
[[ " ${architectures[*]} " != *" amd64 "* ]] || needed+=(lld musl-dev)
[ -n "$nocheck" ] || needed+=(libgtest-dev python3 strace)
for arch in "${architectures[@]}"; do
    [ "$arch" = amd64 ] || needed+=("g++-${arch_triplet[$arch]}")
    # The program on musl, where the data says so: that architecture's musl.
    [ "${arch_musl[$arch]}" = - ] || [ "$arch" = amd64 ] || needed+=("musl-dev:$arch")
done
[ -n "$deb_only" ] || needed+=("${windows_packages[@]}")
require_packages "${needed[@]}" >&2

commit=$(tree_commit)
version=$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')

# ARCH: builds that architecture's package in build/deb/ARCH/ (its log
# there too); prints the .deb's path.
deb() {
    local arch=$1 folder=$PWD/build/deb/$1 options=(-us -uc -b)
    copy_tree "$folder/quillorand-$version" "$commit"
    rm -f "$folder"/*.deb "$folder"/*.ddeb "$folder"/*.changes "$folder"/*.buildinfo
    if [ "$arch" != amd64 ]; then
        # Cross: dpkg names the cross compiler, and the tests, which would
        # run the program under an emulator, are left to the test command.
        options+=(--host-arch "$arch" "-Pcross,nocheck")
    elif [ -n "$nocheck" ]; then
        options+=(-Pnocheck)
    fi
    if ! (cd "$folder/quillorand-$version" &&
        DEB_BUILD_OPTIONS="parallel=$(nproc)${nocheck:+ nocheck}" dpkg-buildpackage "${options[@]}") \
        >"$folder/build.log" 2>&1; then
        echo "the $arch package did not build: $folder/build.log" >&2
        tail -30 "$folder/build.log" >&2
        return 1
    fi
    ls "$folder"/quillorand_*_"$arch".deb
}

zip() { # the Windows zip, from the windows preset, with CPack
    echo "building the Windows zip" >&2
    cmake --preset windows -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    cmake --build --preset windows --target quillorand_program >&2
    (cd build/windows && cpack >&2)
    ls -t "$PWD"/build/windows/*.zip | head -1
}
if [ -n "$zip_only" ]; then
    zip
    exit 0
fi

# The architectures side by side, each a process of its own; their paths in
# the table's order. What is being built goes to standard error, which
# carries no paths.
echo "building the .debs for ${architectures[*]} (each one's log in build/deb/ARCH/build.log)" >&2
pids=()
started=$SECONDS
for arch in "${architectures[@]}"; do
    mkdir -p "build/deb/$arch"
    (deb "$arch" >"build/deb/$arch/path" && echo "  built $arch in $((SECONDS - started)) s" >&2) &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
[ "$status" -eq 0 ] || exit 1
for arch in "${architectures[@]}"; do
    cat "build/deb/$arch/path"
done
[ -z "$deb_only$no_zip" ] || exit 0
zip
