#!/usr/bin/env bash
# Builds the two Windows web servers that start Quillorand.exe as a Windows
# process under Wine, from their mains in deploy/windows/:
#   build/windows-hosts/civetweb-host.exe  civetweb, from Debian's source
#                                          package, with mingw-w64
#   build/windows-hosts/go-host.exe        Go's net/http/cgi, with Debian's Go
# Each is rebuilt only when its main is newer than it. The civetweb source
# comes through apt-get source with a sources list, package lists and cache
# of this folder's own (nothing under /etc or /var changes); apt checks it
# against Debian's signed index, and this script against the sums below.
#
# usage: scripts/windows_hosts.sh
set -euo pipefail
usage() { echo "usage: scripts/windows_hosts.sh    (no arguments: builds both servers where their mains changed)"; }
case ${1:-} in
"") ;;
--help | -h) usage; exit 0 ;;
*) echo "scripts/windows_hosts.sh: takes no arguments, not '$*'" >&2; usage >&2; exit 2 ;;
esac
script=$(realpath "$0")
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh
require_packages "${windows_host_packages[@]}"

out=$PWD/build/windows-hosts
mkdir -p "$out"

civetweb_version=1.15+dfsg-4
declare -A civetweb_sums=(
    [civetweb_1.15+dfsg.orig.tar.xz]=ec372e9737bc820118bbb735f46a07d41f795814ca0f38bc6e67048e7a460f33
    [civetweb_1.15+dfsg-4.debian.tar.xz]=2fe67d05a15be93764398275372f41f6228b17497b23d04f149482ffde7b3fb8
)

fetch_civetweb() { # unpacks Debian's patched civetweb source into $out/civetweb
    local apt=$out/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/source"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
        >"$apt/sources.list"
    local options=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
        -o APT::Sandbox::User="$(id -un)")
    apt-get -q "${options[@]}" update >/dev/null
    (cd "$apt/source" && apt-get -q "${options[@]}" source --download-only "civetweb=$civetweb_version" >/dev/null)
    local file
    for file in "${!civetweb_sums[@]}"; do
        if ! echo "${civetweb_sums[$file]}  $apt/source/$file" | sha256sum -c --quiet -; then
            echo "FAIL: $file is not the civetweb source this script was written for" >&2
            return 1
        fi
    done
    rm -rf "$out/civetweb"
    # The .dsc's own signature needs the uploader's key, which a machine may
    # lack; the sums above and apt's signed index stand for it.
    if ! dpkg-source --no-copy -x "$apt/source/civetweb_$civetweb_version.dsc" "$out/civetweb" \
        >"$apt/unpack.log" 2>&1; then
        cat "$apt/unpack.log" >&2
        return 1
    fi
}

stale() { # EXE SOURCE: true when EXE needs building from SOURCE (or this script changed)
    [ ! -x "$1" ] || [ "$2" -nt "$1" ] || [ "$script" -nt "$1" ]
}

if stale "$out/civetweb-host.exe" deploy/windows/civetweb_host.c; then
    [ -f "$out/civetweb/src/civetweb.c" ] || fetch_civetweb
    echo "Building $out/civetweb-host.exe"
    # civetweb's own poll() on Windows is select() with each socket in two
    # sets; under Wine 8.0 that aborts the wineserver (an assertion in its
    # sock.c) within a few dozen requests, taking every Wine process with
    # it. WSAPoll, which Windows has had since Vista, does not.
    x86_64-w64-mingw32-gcc-posix -O2 -s -static -DNO_SSL -DHAVE_POLL -Dpoll=WSAPoll \
        -D_WIN32_WINNT=0x0600 \
        -I "$out/civetweb/include" -o "$out/civetweb-host.exe" \
        deploy/windows/civetweb_host.c "$out/civetweb/src/civetweb.c" -lws2_32
fi

if stale "$out/go-host.exe" deploy/windows/go_host.go; then
    echo "Building $out/go-host.exe"
    # Only the standard library: nothing may be downloaded.
    # Go's own build cache, which every Go build of the user's shares (as
    # npm's cache is for the browser tests): only the first build on a
    # machine compiles the standard library for Windows. The folder's own
    # when there is none.
    go_cache=$(go env GOCACHE 2>/dev/null) || go_cache=""
    case $go_cache in "" | off) go_cache=$out/go-cache ;; esac
    (cd deploy/windows && GOOS=windows GOARCH=amd64 CGO_ENABLED=0 GOPROXY=off GOFLAGS=-mod=mod \
        GOCACHE="$go_cache" GOPATH="$out/go-path" go build -trimpath -ldflags=-s -o "$out/go-host.exe" .)
fi
