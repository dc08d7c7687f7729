# shellcheck shell=bash
# Its variables are for the scripts that source it.
# shellcheck disable=SC2034
# Sourced by the project's scripts: makes sure Debian packages are present.
#
# require_packages PACKAGE...
#   Installs the missing ones with apt-get when run as root; otherwise names
#   them with the command that installs them, and returns 1. A package of
#   another architecture (NAME:ARCH) brings that architecture into dpkg's
#   list first (dpkg --add-architecture), as multiarch installs it.

# PACKAGE, or PACKAGE:ARCH: installed, for this machine's architecture (or
# for all) unless one is named. A package installed for several
# architectures (multiarch: musl-dev) has a line for each.
# The listing is read whole before it is looked at: a loop that returned at
# its first match from a process substitution would leave dpkg-query to end
# after this shell, an orphan that only init reaps, and some do not.
package_installed() {
    local arch=${1#*:} line listing
    [ "$arch" != "$1" ] || arch=$(dpkg --print-architecture)
    listing=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null) || true
    while read -r line; do
        [ "$line" = "$arch install ok installed" ] || [ "$line" = "all install ok installed" ] && return 0
    done <<<"$listing"
    return 1
}

apt_updated=""

require_packages() {
    local missing=() package
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local foreign=() arch
    for package in "${missing[@]}"; do
        arch=${package#*:}
        [ "$arch" = "$package" ] || [ "$arch" = "$(dpkg --print-architecture)" ] ||
            [[ " $(dpkg --print-foreign-architectures | tr '\n' ' ') " == *" $arch "* ]] || foreign+=("$arch")
    done
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        [ ${#foreign[@]} -eq 0 ] ||
            echo "Add their architectures first, as root, with: dpkg --add-architecture ${foreign[*]}; apt-get update" >&2
        echo "Install them, as root, with: apt-get install --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
    for arch in "${foreign[@]}"; do
        dpkg --add-architecture "$arch" || return 1
        apt_updated=""
    done
    echo "Installing Debian packages: ${missing[*]}"
    if [ -z "$apt_updated" ]; then
        apt-get update -q >/dev/null || return 1
        apt_updated=1
    fi
    # Without apt-utils, debconf says on every install that it delays the
    # packages' configuration: noise, left out; any other message is shown.
    local log status=0
    log=$(mktemp)
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
        >/dev/null 2>"$log" || status=$?
    grep -v -e 'apt-utils is not installed' "$log" >&2 || true
    rm -f "$log"
    return "$status"
}

# What building the program and its unit and page tests needs.
build_packages=(cmake ninja-build g++ lld musl-dev libgtest-dev valgrind clang-format clang-tidy strace shellcheck python3 pyflakes3)

# What the libFuzzer targets need: clang and its sanitizer and fuzzer runtimes.
fuzz_packages=(clang libclang-rt-14-dev)

# What the Windows build and its tests under Wine need.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest)

# What the arm64 build and its tests under qemu-user and under an arm64
# kernel in qemu-system-aarch64 need (its toolchain and C library as the
# architectures' data has them).
# shellcheck source=scripts/lib/architectures.sh
source "$(dirname "${BASH_SOURCE[0]}")/architectures.sh"
arm64_packages=("g++-${arch_triplet[arm64]}" qemu-user googletest qemu-system-arm cpio)
[ "${arch_musl[arm64]}" = - ] || arm64_packages+=(musl-dev:arm64)

# What serving the program and the tests under real servers need: each
# host's own packages (deploy/hosts.toml, read by the host suite, which is
# Python: it comes first), and the clients. Sets server_packages.
require_server_packages_list() {
    require_packages python3 || return 1
    local listed
    listed=$(python3 "$(dirname "${BASH_SOURCE[0]}")/../hostsuite" list packages) || return 1
    read -r -a server_packages <<<"$listed curl procps openssl python3-h2"
}

# What the browser tests need besides Node.js.
browser_packages=(chromium firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 xvfb)

# What building and checking the packages needs: Debian's packaging tools,
# and a cross compiler for each architecture of tests/cross/architectures.txt
# but amd64 (each brings its binutils, whose objdump reads its programs).
# mmdebstrap makes the testbed that debian/tests/ run on, autopkgtest in it
# (tests/package/autopkgtest.sh), in namespaces whose loopback ip brings up.
package_packages=(lintian unzip build-essential debhelper dpkg-dev mmdebstrap iproute2)
for _arch in "${architectures[@]}"; do
    [ "$_arch" = amd64 ] || package_packages+=("g++-${arch_triplet[$_arch]}")
    [ "${arch_musl[$_arch]}" = - ] || [ "$_arch" = amd64 ] || package_packages+=("musl-dev:$_arch")
done
unset _arch

# Node.js and npm, from Debian unless the machine has them already (another
# packaging of Node.js may bring its own npm, which Debian's would conflict with).
require_node() {
    command -v node >/dev/null || require_packages nodejs || return 1
    command -v npm >/dev/null || require_packages npm
}

# What building the Windows web servers of the Windows host tests needs
# (scripts/windows_hosts.sh), besides the Windows build's own packages.
windows_host_packages=(g++-mingw-w64-x86-64-posix golang-go dpkg-dev xz-utils)
