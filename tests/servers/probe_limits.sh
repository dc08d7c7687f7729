#!/usr/bin/env bash
# Finds, for each host (or the named ones), the longest query string it
# passes the program whole and its answer to one byte more, by bisection,
# with the server tests' client. For updating host_longest and host_beyond in
# scripts/lib/hosts.sh when a host changes; the server tests assert them.
#
# usage: tests/servers/probe_limits.sh PROGRAM [HOST...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
program=$(realpath "$1")
shift
[ $# -gt 0 ] || set -- "${hosts[@]}"

work=$(mktemp -d)
chmod 755 "$work"
trap 'host_stop; rm -rf "$work"' EXIT

status_for() { # LENGTH: the status of a GET whose query has that many bytes, 200 only if whole
    local query status
    query=x=$(head -c $(($1 - 2)) /dev/zero | tr '\0' a)
    status=$(host_raw_get "$port" "$path?$query" "$work/response")
    if [ "$status" = 200 ] && ! grep -a -q -F -f <(printf "Quillorand.exe?%s</small>\n" "$query") "$work/response"; then
        status="cut"
    fi
    echo "${status:-none}"
}

port=18180
for host in "$@"; do
    port=$((port + 1))
    root=$work/$host/root
    mkdir -p "$root${host_prefix[$host]}"
    cp "$program" "$root${host_prefix[$host]}Quillorand.exe"
    chmod -R a+rX "$work/$host"
    path=${host_prefix[$host]}Quillorand.exe
    host_start "$host" "$root" "$port" "$work/$host/state" || continue
    low=16 high=200000 # passed whole, and not
    while [ $((high - low)) -gt 1 ]; do
        middle=$(((low + high) / 2))
        if [ "$(status_for "$middle")" = 200 ]; then low=$middle; else high=$middle; fi
    done
    echo "$host: longest whole query $low bytes; $high bytes: $(status_for "$high")"
    host_stop
done
