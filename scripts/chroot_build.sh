#!/usr/bin/env bash
# Builds the amd64 package as Debian's build machines would: from a source
# package (an orig tarball of the checked-out tree and debian/), in a clean
# Debian 12 chroot that has nothing but build-essential and the declared
# Build-Depends, with its tests. Proves that debian/control names everything
# the build needs. Then compares the chroot's program with the one
# scripts/package.sh builds here: the same bytes.
#
# pbuilder keeps all of it under build/pbuilder/ (its configuration, the
# chroot's tarball, made once from the package mirror, about a minute, and
# the results); nothing under /etc or /var changes.
#
# usage: scripts/chroot_build.sh   (as root: pbuilder's chroot needs it)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh
# shellcheck source=scripts/lib/source_tree.sh
source scripts/lib/source_tree.sh
if [ "$(id -u)" -ne 0 ]; then
    echo "scripts/chroot_build.sh needs root (pbuilder's chroot)" >&2
    exit 2
fi
[ $# -eq 0 ] || { echo "usage: scripts/chroot_build.sh" >&2; exit 2; }
require_packages pbuilder debootstrap dpkg-dev

here=$PWD/build/pbuilder
mkdir -p "$here/result" "$here/build" "$here/aptcache" "$here/source"
# Its settings, read after the system's defaults.
cat >"$here/pbuilderrc" <<EOF
MIRRORSITE=http://deb.debian.org/debian
DISTRIBUTION=bookworm
BASETGZ=$here/base.tgz
BUILDPLACE=$here/build
BUILDRESULT=$here/result
APTCACHE=$here/aptcache
APTCACHEHARDLINK=no
HOOKDIR=""
USENETWORK=no
EOF
options=(--configfile "$here/pbuilderrc")

if [ ! -f "$here/base.tgz" ]; then
    echo "== a clean Debian 12 chroot (once, from the package mirror)"
    pbuilder create "${options[@]}" >"$here/create.log" 2>&1 || { tail -20 "$here/create.log"; exit 1; }
fi

# The source package: the tree (tracked files, as scripts/package.sh takes
# it) as the orig tarball, and debian/ from it.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH TZ=UTC
umask 022
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
rm -rf "$here/source"
copy_tree "$here/source/quillorand-$upstream" "$(tree_commit)"
tar -C "$here/source" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --exclude="quillorand-$upstream/debian" -c "quillorand-$upstream" | gzip -n -9 \
    >"$here/source/quillorand_$upstream.orig.tar.gz"
(cd "$here/source" && dpkg-source -b "quillorand-$upstream") >"$here/source.log" 2>&1 ||
    { tail -20 "$here/source.log"; exit 1; }

echo "== the package, built in the chroot"
rm -f "$here/result"/*
if ! pbuilder build "${options[@]}" "$here/source/quillorand_$version.dsc" >"$here/build.log" 2>&1; then
    tail -30 "$here/build.log"
    exit 1
fi
chroot_deb=$here/result/quillorand_${version}_amd64.deb
[ -f "$chroot_deb" ] || { echo "FAIL: no $chroot_deb"; exit 1; }
echo "$chroot_deb"

echo "== the same package, built here"
local_deb=$(scripts/package.sh --deb-only)
cmp_program() { dpkg-deb --fsys-tarfile "$1" | tar -xO ./usr/lib/cgi-bin/Quillorand.exe | sha256sum; }
if [ "$(cmp_program "$chroot_deb")" = "$(cmp_program "$local_deb")" ]; then
    echo "ok: the chroot's program is byte for byte the one built here"
else
    echo "FAIL: the chroot's program differs from $local_deb's"
    exit 1
fi
