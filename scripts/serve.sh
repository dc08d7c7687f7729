#!/usr/bin/env bash
# Builds the program and serves it under one of the tested web servers at
# http://127.0.0.1:PORT/.../Quillorand.exe until Ctrl-C (or SIGTERM, or the
# terminal closing), from a config written to a temporary folder (nothing
# under /etc is touched), then stops the server and cleans up.
#
# usage: scripts/serve.sh [--port PORT] [--tls-port PORT] [--windows] [--server NAME]
#   (scripts/serve.sh --help describes the options, with the servers and
#   which of them speak TLS, from deploy/hosts.toml)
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
        if [ "$status" -eq 0 ]; then
            echo "  --port PORT      plain HTTP on 127.0.0.1:PORT (default 8080)"
            echo "  --tls-port PORT  HTTPS, and HTTP/2 or HTTP/3 where the server speaks them, on"
            echo "                   127.0.0.1:PORT (default 8443), with a certificate made for the run"
            echo "                   whose path it prints; only for a server that speaks TLS"
            echo "  --server NAME    the server (default lighttpd)"
            echo "  --windows        the Windows build under Wine, by lighttpd through Wine's loader,"
            echo "                   or by a Windows web server that starts it as a Windows process"
            echo "  servers: $(hostsuite list hosts)"
            echo "  of these, speaking TLS: $(hostsuite list tls-hosts)"
            echo "  with --windows (plain HTTP only): $(hostsuite list windows-servers)"
        fi
    } >&$((status == 0 ? 1 : 2))
    [ "$status" -eq 0 ] || echo "(scripts/serve.sh --help describes the options)" >&2
    exit "$status"
}
port=8080 tls_port=8443 server=lighttpd windows="" tls_port_given=""
while [ $# -gt 0 ]; do
    case $1 in
    --help | -h) usage 0 ;;
    --port | --tls-port | --server)
        [ $# -ge 2 ] || { echo "scripts/serve.sh: $1 needs a value" >&2; usage; }
        case $1 in --port) port=$2 ;; --tls-port) tls_port=$2 tls_port_given=1 ;; *) server=$2 ;; esac
        shift 2
        ;;
    --port=*) port=${1#--port=}; shift ;;
    --tls-port=*) tls_port=${1#--tls-port=} tls_port_given=1; shift ;;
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
speaks_tls=$(hostsuite field "$server" protocols)
if [ -n "$tls_port_given" ] && [ -z "$speaks_tls" ]; then
    echo "$server speaks no TLS here: it serves plain HTTP on port $port alone, and --tls-port $tls_port is not used" >&2
fi
for number in "$port" ${speaks_tls:+"$tls_port"}; do
    option=--port
    [ "$number" = "$port" ] || option=--tls-port
    if ! hostsuite port-allowed "$number"; then
        echo "port $number: this user may not listen on ports below" \
            "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024): choose another with $option, or run as root" >&2
        exit 1
    fi
    if host_port_taken "$number"; then
        echo "port $number is in use by another program: choose another with $option" >&2
        exit 1
    fi
done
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
# Ctrl-C reaches the server's supervisor too. A signal to this script
# alone (kill PID) or the terminal closing is passed on to it; the
# supervisor stops the server and ends, and then the clean-up.
supervisor="" stopping=""
trap 'stopping=1; [ -z "$supervisor" ] || kill -TERM "$supervisor" 2>/dev/null' INT TERM HUP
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
# In the background, so that a signal's trap runs at once: a foreground
# child holds the shell's traps until it ends.
[ -z "$stopping" ] || exit 0
python3 scripts/hostsuite serve "$server" "$root" "$state/host" "$port" "$tls_port" &
supervisor=$!
status=0
until wait "$supervisor"; do
    status=$?
    # Above 128: a trapped signal cut the wait short; wait again for the
    # supervisor, which is stopping the server. Else its own status.
    kill -0 "$supervisor" 2>/dev/null || break
done
[ -z "$stopping" ] || exit 0
if [ "$status" -ne 0 ]; then
    echo "could not serve the program under $server on port $port, or it stopped on its own" >&2
    exit 1
fi
