#!/usr/bin/env bash
# Runs the package's own tests (debian/tests/) on the installed package, as
# Debian's CI does, with autopkgtest: on a throwaway copy of a minimal
# Debian 12 made under build/autopkgtest/ (mmdebstrap, once, from the
# package mirror, with the tests' dependencies), in private mount, process
# and network namespaces (loopback only), so that nothing on this machine
# changes and Apache's port 80 is the namespace's own. The namespaces are
# the isolation the apache test asks for (isolation-container), which
# autopkgtest's null backend cannot tell it has. Fails on any test failed or
# skipped.
#
# usage: tests/package/autopkgtest.sh DEB   (as root: chroot and the namespaces need it)
#        tests/package/autopkgtest.sh --testbed-only   makes the testbed alone
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
usage() { echo "usage: tests/package/autopkgtest.sh DEB | --testbed-only"; }
if [ $# -ne 1 ] || { [ "$1" != --testbed-only ] && [ ! -f "$1" ]; }; then
    usage >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: not root: the testbed's chroot and namespaces need it"
    exit 77
fi

# The testbed, made once: what debian/tests/control's tests depend on, and
# autopkgtest itself, so that nothing needs the network inside.
testbed=$project/build/autopkgtest/root
includes=apache2,curl,autopkgtest,dpkg-dev
if [ "$(cat "$testbed.made" 2>/dev/null)" != "$includes" ]; then
    rm -rf "$testbed" "$testbed.made"
    mkdir -p "$(dirname "$testbed")"
    echo "== a minimal Debian 12 testbed with $includes (once, from the package mirror)"
    if ! mmdebstrap --variant=apt --quiet --include="$includes" bookworm "$testbed" \
        http://deb.debian.org/debian >"$testbed.log" 2>&1; then
        tail -20 "$testbed.log"
        echo "FAIL: the testbed could not be made"
        exit 1
    fi
    echo "$includes" >"$testbed.made"
fi
[ "$1" != --testbed-only ] || exit 0
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/upper" "$work/overlay-work" "$work/merged" "$work/source"
# The source the tests are read from: debian/ alone is what autopkgtest reads.
cp -a "$project/debian" "$work/source/"
cp "$deb" "$work/"

# Inside: the copy (an overlay on the testbed) mounted with what a system has,
# loopback up, then autopkgtest in it. The first process of the process
# namespace reaps every orphan (Apache's daemon among them), as init would.
inside=$(
    cat <<'INSIDE'
set -eu
root=$WORK/merged
mount -t overlay overlay -o "lowerdir=$TESTBED,upperdir=$WORK/upper,workdir=$WORK/overlay-work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root/run/lock" "$root/srv/quillorand"
mount -t tmpfs tmpfs "$root/tmp"
mount --bind "$WORK" "$root/srv/quillorand"
ip link set lo up
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
    autopkgtest --no-built-binaries --ignore-restrictions=isolation-container \
    --output-dir /srv/quillorand/out "/srv/quillorand/$DEB_NAME" /srv/quillorand/source -- null
INSIDE
)
# Private mounts need a root that is a mount point: inside a chroot (as
# scripts/fresh_machine.sh runs the test command) it is not, and the
# testbed's mounts could not be kept from the machine's.
if ! unshare --mount --propagation private true 2>"$work/probe"; then
    echo "SKIP: no private mount namespace here: $(head -1 "$work/probe") (a chroot's root is no mount point)"
    exit 77
fi
status=0
WORK=$work TESTBED=$testbed DEB_NAME=$(basename "$deb") unshare --mount --pid --net --fork --propagation private \
    python3 -c '
import os, sys
child = os.fork()
if child == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
while True:
    pid, status = os.wait()
    if pid == child:
        sys.exit(os.waitstatus_to_exitcode(status))
' bash -c "$inside" >"$work/log" 2>&1 || status=$?
grep -E '^(page|apache) +(PASS|FAIL|SKIP)|^autopkgtest .*(ERROR|error)' "$work/log" || true
# 0: every test passed; 2: one skipped; 4: one failed; 8: none ran; 16 and
# more: the testbed failed.
if [ "$status" -ne 0 ]; then
    tail -40 "$work/log"
    echo "FAIL: autopkgtest ended with status $status"
    exit 1
fi
echo "ok: debian/tests/ passed on the installed package under autopkgtest"
