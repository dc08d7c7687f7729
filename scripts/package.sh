#!/usr/bin/env bash
# Builds the packages with CPack and prints their paths, one a line:
#   - the Debian package for amd64 (the optimised static program as
#     /usr/lib/cgi-bin/Quillorand.exe), from the `program` preset;
#   - the Windows zip (Quillorand.exe and an install note for IIS), from the
#     `windows` preset;
#   - the Debian package for arm64, cross-built, from the `arm64-program`
#     preset.
#
# usage: scripts/package.sh [--deb-only]   (--deb-only: the amd64 package alone)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh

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

deb_only=""
case $# in
0) ;;
1) [ "$1" = --deb-only ] && deb_only=1 ;;
esac
if [ $# -gt 1 ] || { [ $# -eq 1 ] && [ -z "$deb_only" ]; }; then
    echo "scripts/package.sh: unknown argument '${1}'${2+ (and more)}" >&2
    echo "usage: scripts/package.sh [--deb-only]   (--deb-only: the amd64 package alone)" >&2
    exit 2
fi
require_packages cmake ninja-build g++ >&2
[ -n "$deb_only" ] || require_packages "${windows_packages[@]}" "${arm64_packages[@]}" >&2

# Only what the package holds is built: the Windows preset has its unit
# tests too, which CPack would otherwise build first.
build() { # PRESET: configure, build and package; prints the package's path
    cmake --preset "$1" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    cmake --build --preset "$1" --target quillorand_program >&2
    (cd "build/$1" && cpack >&2)
    # The package CPack has just written.
    { ls -t "$PWD/build/$1"/*.deb "$PWD/build/$1"/*.zip 2>/dev/null || true; } | head -1
}
build program
[ -n "$deb_only" ] || build windows
[ -n "$deb_only" ] || build arm64-program
