#!/usr/bin/env bash
# Finds, for each host (or the named ones), the longest query string it
# passes the program whole and its answer to one byte more, by bisection,
# with the server tests' client. For updating host_longest and host_beyond in
# deploy/hosts.toml when a host changes; the host suite asserts them.
#
# usage: tests/servers/probe_limits.sh PROGRAM [HOST...]
#        tests/servers/probe_limits.sh --windows WINDOWS_PROGRAM [HOST...]
#   --windows  the Windows hosts, under Wine (the hosts' builds from
#              scripts/windows_hosts.sh, the prefix from scripts/wine_prefix.sh)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
windows=""
if [ "${1:-}" = --windows ]; then
    windows=1
    shift
fi
program=$(realpath "$1")
shift
if [ -n "$windows" ]; then
    [ $# -gt 0 ] || set -- "${windows_hosts[@]}"
    wine_start >/dev/null
else
    [ $# -gt 0 ] || set -- "${hosts[@]}"
fi

work=$(mktemp -d)
chmod 755 "$work"
trap 'host_stop; wine_stop; rm -rf "$work"' EXIT

status_for() { # LENGTH: the status of a GET whose query has that many bytes, 200 only if whole
    local query status
    query=x=$(head -c $(($1 - 2)) /dev/zero | tr '\0' a)
    status=$(host_raw_get "$port" "$path?$query" "$work/response")
    if [ "$status" = 200 ] && ! grep -a -q -F -f <(printf "Quillorand.exe?%s</small>\n" "$query") "$work/response"; then
        status="cut"
    fi
    echo "${status:-none}"
}

for host in "$@"; do
    root=$work/$host/root
    mkdir -p "$root${host_prefix[$host]}"
    cp "$program" "$root${host_prefix[$host]}Quillorand.exe"
    chmod -R a+rX "$work/$host"
    path=${host_prefix[$host]}Quillorand.exe
    host_start_anywhere "$host" "$root" "$work/$host/state" || continue
    port=$host_port
    low=16 high=2000000 # passed whole, and not
    while [ $((high - low)) -gt 1 ]; do
        middle=$(((low + high) / 2))
        if [ "$(status_for "$middle")" = 200 ]; then low=$middle; else high=$middle; fi
    done
    echo "$host: longest whole query $low bytes; $high bytes: $(status_for "$high")"
    host_stop
done
