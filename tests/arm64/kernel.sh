#!/usr/bin/env bash
# The arm64 program under a real arm64 kernel: qemu-user, which runs the other
# arm64 tests, offers no seccomp, so the confinement is seen here. Boots
# Debian's arm64 cloud kernel under qemu-system-aarch64 with an initramfs
# whose only process (kernel_init.c) runs the program on the golden pages and
# shows it in strict mode, as root and as an unprivileged user, and runs the
# confinement's unit tests. The kernel package is fetched into KERNEL_DIR
# through an apt configuration of that folder's own, checked by apt against
# Debian's signed index; nothing under /etc or /var changes.
#
# usage: kernel.sh PROGRAM UNIT_TESTS GOLDEN_DIR KERNEL_DIR
# Exit status 77 (skipped) when qemu-system-aarch64 or the cross compiler is
# missing, or the kernel cannot be fetched.
set -euo pipefail
program=$1 unit_tests=$2 golden=$3 kernel_dir=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$kernel_dir"
kernel_dir=$(cd "$kernel_dir" && pwd)
skip=77
for tool in qemu-system-aarch64 aarch64-linux-gnu-gcc cpio; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: no $tool (Debian packages qemu-system-arm, gcc-aarch64-linux-gnu, cpio)"
        exit "$skip"
    fi
done

fetch_kernel() { # sets kernel to the Image of Debian's current arm64 cloud kernel
    local apt=$kernel_dir/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$kernel_dir/deb"
    echo "deb [arch=arm64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
        >"$apt/sources.list"
    local options=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o "Dir::State::Lists=$apt/lists" -o Dir::State::status=/dev/null -o "Dir::Cache=$apt/cache"
        -o Debug::NoLocking=1 -o APT::Architecture=arm64 -o APT::Architectures::=arm64
        -o APT::Sandbox::User="$(id -un)")
    kernel=$(find "$kernel_dir" -maxdepth 1 -name 'vmlinuz-*' | head -1)
    [ -n "$kernel" ] && return 0
    echo "Fetching Debian's arm64 cloud kernel (about 21 MB, from the package mirror)"
    apt-get -q "${options[@]}" update >"$apt/update.log" 2>&1 || return 1
    local image
    image=$(apt-cache "${options[@]}" depends linux-image-cloud-arm64 |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
    [ -n "$image" ] || return 1
    (cd "$kernel_dir/deb" && apt-get -q "${options[@]}" download "$image" >"$apt/download.log" 2>&1) ||
        return 1
    dpkg-deb --fsys-tarfile "$kernel_dir"/deb/"$image"_*.deb |
        tar -x -C "$kernel_dir" --strip-components=2 --wildcards './boot/vmlinuz-*'
    kernel=$(find "$kernel_dir" -maxdepth 1 -name 'vmlinuz-*' | head -1)
    [ -n "$kernel" ]
}

if ! fetch_kernel; then
    echo "SKIP: Debian's arm64 kernel could not be fetched (the package mirror is needed once)"
    exit "$skip"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/pages" "$root/lib"
aarch64-linux-gnu-gcc -static -O2 -o "$root/init" "$here/kernel_init.c"
cp "$program" "$root/Quillorand.exe"
cp "$unit_tests" "$root/unit_tests"
# The unit tests are linked dynamically: their libraries, from the cross toolchain.
for library in ld-linux-aarch64.so.1 libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1; do
    cp -L "/usr/aarch64-linux-gnu/lib/$library" "$root/lib/"
done
# The golden pages whose every byte is the same on arm64 (see
# tests/cross/positive-nan.txt).
for envfile in "$golden"/*.env; do
    name=$(basename "$envfile" .env)
    awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' "$here/../cross/positive-nan.txt" && continue
    cp "$envfile" "$golden/$name.html" "$root/pages/"
    [ -f "$golden/$name.body" ] && cp "$golden/$name.body" "$root/pages/"
done
(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$work/initrd"

# A boot takes seconds under emulation; the bound is for a machine that stalls.
# No network card: the machine needs none, and qemu's default one loads a
# boot ROM from ipxe-qemu, a package qemu-system-arm only recommends.
set +e
timeout 300 qemu-system-aarch64 -M virt -cpu max -m 512 -smp 1 -nographic -no-reboot -nic none \
    -kernel "$kernel" -initrd "$work/initrd" \
    -append "console=ttyAMA0 quiet loglevel=1 panic=-1" </dev/null >"$work/console" 2>&1
status=$?
set -e
tr -d '\r' <"$work/console" | sed -n '/^quillorand-kernel-start$/,/^quillorand-kernel-end$/p' \
    >"$work/results"
grep -v '^quillorand-kernel-' "$work/results" || true
if [ "$status" -ne 0 ] || ! grep -q '^quillorand-kernel-end$' "$work/results"; then
    echo "FAIL: the arm64 machine did not run to its end (qemu status $status):"
    tr -d '\r' <"$work/console" | tail -20
    exit 1
fi
grep -q '^[0-9]* passed, 0 failed$' "$work/results"
