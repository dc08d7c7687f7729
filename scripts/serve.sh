#!/usr/bin/env bash
# Builds the program and serves it under one of the tested web servers at
# http://127.0.0.1:PORT/.../Quillorand.exe until Ctrl-C, from a config
# written to a temporary folder (nothing under /etc is touched), then stops
# the server and cleans up.
#
# usage: scripts/serve.sh [--port PORT] [--tls-port PORT] [--windows] [--server NAME]
#   --port PORT    default 8080
#   --tls-port PORT
#                  where a server that speaks TLS (all but busybox, civetweb,
#                  mighttpd2, merecat and python) also serves HTTPS, and
#                  HTTP/2 where it speaks it: default 8443, with a
#                  certificate for 127.0.0.1 made for the run, whose path
#                  it prints
#   --server NAME  lighttpd (the default) or any host of deploy/hosts.toml
#                  (scripts/serve.sh --help lists them); with --windows,
#                  lighttpd (through Wine's loader), civetweb or go (Windows
#                  web servers under Wine, which start the program as a
#                  Windows process)
#   --windows      the Windows build, under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh
# shellcheck source=scripts/lib/hosts.sh
source scripts/lib/hosts.sh
# shellcheck source=scripts/lib/build.sh
source scripts/lib/build.sh

usage() { # [STATUS]: the usage, on standard output for --help (0), else on standard error
    local status=${1:-2}
    {
        echo "usage: scripts/serve.sh [--port PORT] [--tls-port PORT] [--windows] [--server NAME]"
        echo "  servers: $(hostsuite list hosts)"
        echo "  with --windows: $(hostsuite list windows-servers)"
    } >&$((status == 0 ? 1 : 2))
    exit "$status"
}
port=8080 tls_port=8443 server=lighttpd windows=""
while [ $# -gt 0 ]; do
    case $1 in
    --help | -h) usage 0 ;;
    --port | --tls-port | --server)
        [ $# -ge 2 ] || { echo "scripts/serve.sh: $1 needs a value" >&2; usage; }
        case $1 in --port) port=$2 ;; --tls-port) tls_port=$2 ;; *) server=$2 ;; esac
        shift 2
        ;;
    --port=*) port=${1#--port=}; shift ;;
    --tls-port=*) tls_port=${1#--tls-port=}; shift ;;
    --server=*) server=${1#--server=}; shift ;;
    --windows) windows=1; shift ;;
    *) echo "scripts/serve.sh: unknown option '$1'" >&2; usage ;;
    esac
done
for number in "$port" "$tls_port"; do
    case $number in '' | *[!0-9]* | 0*) echo "not a port number (1 to 65535): $number" >&2; usage ;; esac
    if [ "${#number}" -gt 5 ] || [ "$number" -gt 65535 ]; then
        echo "not a port number (1 to 65535): $number" >&2
        usage
    fi
done
if [ "$port" = "$tls_port" ]; then
    echo "--port and --tls-port must differ: $port" >&2
    usage
fi
# The host the server's name means, and what of it this script needs.
if ! name=$(hostsuite name ${windows:+--windows} "$server" 2>/dev/null); then
    if [ -n "$windows" ]; then echo "not a Windows server: $server" >&2; else echo "not a tested server: $server" >&2; fi
    usage
fi
server=$name
if host_port_taken "$port"; then
    echo "port $port is in use by another program: choose another with --port" >&2
    exit 1
fi
if [ -n "$(hostsuite field "$server" protocols)" ] && host_port_taken "$tls_port"; then
    echo "port $tls_port is in use by another program: choose another with --tls-port" >&2
    exit 1
fi
prefix=$(hostsuite field "$server" prefix)
starts_windows_process=$(hostsuite field "$server" starts_windows_process)
read -r -a server_packages <<<"$(hostsuite field "$server" packages)"

if ! require_packages cmake ninja-build g++ lld musl-dev "${server_packages[@]}" \
    ${starts_windows_process:+"${windows_host_packages[@]}"}; then
    echo "serve.sh needs these packages to serve the program under $server." >&2
    exit 1
fi

state=$(mktemp -d)
chmod 755 "$state"
# shellcheck source=scripts/lib/wine.sh
source scripts/lib/wine.sh
cleanup() {
    # A second Ctrl-C must not cut the clean-up short.
    trap '' INT TERM
    wine_stop
    rm -rf "$state"
}
trap cleanup EXIT
# Ctrl-C reaches the server's supervisor too, which stops the server and
# ends first; then the clean-up.
trap 'exit 0' INT TERM
root=$state/root
mkdir -p "$root$prefix"

quietly() { # COMMAND...: its output only when it fails
    if ! "$@" >"$state/step.log" 2>&1; then
        cat "$state/step.log" >&2
        return 1
    fi
}
if [ -n "$windows" ]; then
    echo "Building the Windows program"
    quietly bash scripts/windows.sh --build-only || exit 1
    if [ -n "$starts_windows_process" ]; then
        [ -d build/windows-hosts ] ||
            echo "Building the Windows web servers (the first time, civetweb's source comes from Debian's package mirror)"
        quietly bash scripts/windows_hosts.sh || exit 1
    fi
    cp build/windows/Quillorand.exe "$root/"
    # One booted prefix and one wineserver kept running for all requests.
    if ! wine_start; then
        echo "Wine could not boot its prefix in $WINEPREFIX" >&2
        exit 1
    fi
else
    build_preset program || exit 1
    cp build/program/Quillorand.exe "$root$prefix"
fi
chmod -R a+rX "$root"

# The supervisor starts the server, says where it serves, and stays until
# Ctrl-C, when it stops the server; a server that ends on its own is a
# failure, with its last log lines.
if ! python3 scripts/hostsuite serve "$server" "$root" "$state/host" "$port" "$tls_port"; then
    echo "could not serve the program under $server on port $port, or it stopped on its own" >&2
    exit 1
fi
