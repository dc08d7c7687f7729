#!/usr/bin/env bash
# Writes the server table of docs/deploy.md on standard output: how each
# server is covered here and the query limits the server tests hold it to,
# taken from scripts/lib/hosts.sh, the one place that states them.
# tests/servers/deploy_guide.sh checks that the guide shows this table.
#
# usage: tests/servers/deploy_limits.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"

echo '| server | how it is covered here | longest query passed whole (tested) | answer beyond | raise it with |'
echo '|---|---|---|---|---|'
for host in "${hosts[@]}"; do
    longest="${host_longest[$host]} bytes"
    [ -n "${host_limit_why[$host]:-}" ] && longest+=" (${host_limit_why[$host]})"
    echo "| ${host_server[$host]} | ${host_covered[$host]} | $longest | ${host_beyond[$host]} | ${host_raise_with[$host]:-} |"
done
echo '| lighttpd with Wine | tested with the Windows build: `deploy/lighttpd-wine.conf` | as lighttpd | | |'
echo '| IIS | from the documentation, not tested here | 2048 bytes of query, 4096 of URL | 404.15 / 404.14 | `maxQueryString`, `maxUrl` |'
