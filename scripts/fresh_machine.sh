#!/usr/bin/env bash
# Runs the test command as a newcomer's fresh Debian machine would: in a
# minimal Debian 12 made by debootstrap under build/fresh/ (with git and the
# CA certificates alone), from a clone of the checked-out commit, so that
# only what the scripts install is there. Proves that no test quietly needs a
# package the scripts do not list. Takes the packages from the package mirror
# (some gigabytes), so a first run is long; by hand, not part of the tests.
#
# usage: scripts/fresh_machine.sh [--keep]
#   --keep  leave the folder for a look afterwards (it is removed otherwise)
# As root: debootstrap and chroot need it. Nothing under /etc changes; the
# machine's /proc, /sys and /dev are bound into the folder while it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh

usage() { echo "usage: scripts/fresh_machine.sh [--keep]"; }
keep=""
case "$#:${1:-}" in
0:) ;;
1:--keep) keep=1 ;;
1:--help | 1:-h)
    usage
    exit 0
    ;;
*)
    echo "scripts/fresh_machine.sh: unknown argument '$*' (the test command takes none)" >&2
    usage >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "scripts/fresh_machine.sh needs root (debootstrap, mount and chroot)" >&2
    exit 2
fi
require_packages debootstrap

fresh=$PWD/build/fresh
root=$fresh/root
mounted=()
cleanup() {
    local point index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        point=${mounted[index]}
        umount -l "$point" 2>/dev/null || true
    done
    [ -n "$keep" ] || rm -rf "$fresh"
}
trap cleanup EXIT
bind() { # FOLDER: the machine's FOLDER, bound at the same place in the root
    mkdir -p "$root$1"
    mount --rbind "$1" "$root$1"
    mount --make-rslave "$root$1"
    mounted+=("$root$1")
}

rm -rf "$fresh"
mkdir -p "$fresh"
echo "== a minimal Debian 12 in $root"
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" \
    http://deb.debian.org/debian >"$fresh/debootstrap.log" 2>&1 || {
    tail -20 "$fresh/debootstrap.log"
    exit 1
}
cat >"$root/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A network that reaches the registries through a proxy of its own names its
# certificate authority in NODE_EXTRA_CA_CERTS: the new machine gets it too.
extra_ca=()
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
    cp "$NODE_EXTRA_CA_CERTS" "$root/etc/ssl/machine-ca.crt"
    extra_ca=(NODE_EXTRA_CA_CERTS=/etc/ssl/machine-ca.crt)
fi
for folder in /proc /sys /dev; do
    bind "$folder"
done
mkdir -p "$root/tmp" && chmod 1777 "$root/tmp"

commit=$(git rev-parse HEAD)
echo "== the test command on a clone of $commit"
git clone -q "$PWD" "$root/root/quillorand"
git -C "$root/root/quillorand" checkout -q "$commit"
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI="${CI:-}" "${extra_ca[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /root/quillorand && apt-get update -q >/dev/null && scripts/test.sh' 
