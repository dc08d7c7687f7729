#!/usr/bin/env bash
# Times a warm request to the Windows build under each of its hosts under
# Wine (the Windows hosts of deploy/hosts.toml): the program served as it
# is, one booted prefix with its wineserver kept running, a first request
# to warm up, then REQUESTS (21) one after another; prints the median and
# the slowest.
#
# usage: bench/windows_hosts.sh [REQUESTS]   (after scripts/windows.sh
#        --build-only and scripts/windows_hosts.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/hosts.sh
source scripts/lib/hosts.sh
requests=${1:-21}
work=$(mktemp -d)
chmod 755 "$work"
trap 'host_stop; wine_stop; rm -rf "$work"' EXIT
wine_start >/dev/null

for host in "${windows_hosts[@]}"; do
    root=$work/$host/root
    mkdir -p "$root"
    cp build/windows/Quillorand.exe "$root/"
    chmod -R a+rX "$work/$host"
    host_start_anywhere "$host" "$root" "$work/$host/state"
    url="$(host_url "$host" "$host_port")?x=1&y=2"
    curl -s -o /dev/null "$url"
    for _ in $(seq 1 "$requests"); do
        curl -s -o /dev/null -w '%{time_total}\n' "$url"
    done | sort -n | awk -v host="$host" '{ t[NR] = $1 } END {
        printf "%-14s median %5.1f ms, slowest %5.1f ms, of %d requests\n",
            host, t[int((NR + 1) / 2)] * 1000, t[NR] * 1000, NR }'
    host_stop
done
