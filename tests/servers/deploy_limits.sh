#!/usr/bin/env bash
# Writes the server table of docs/deploy.md on standard output: how each
# server is covered here and the query limits the server tests hold it to,
# taken from deploy/hosts.toml, the one place that states them.
# tests/servers/deploy_guide.sh checks that the guide shows this table.
#
# usage: tests/servers/deploy_limits.sh [--update]
#   --update  rewrites the table in docs/deploy.md instead (read the diff)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
usage() { echo "usage: tests/servers/deploy_limits.sh [--update]"; }
case "$#:${1:-}" in
0: | 1:--update) ;;
1:--help | 1:-h)
    usage
    exit 0
    ;;
*)
    echo "tests/servers/deploy_limits.sh: unknown argument '$*'" >&2
    usage >&2
    exit 2
    ;;
esac
if [ "${1:-}" = --update ]; then
    guide=$here/../../docs/deploy.md
    new=$(mktemp)
    trap 'rm -f "$new"' EXIT
    awk -v table="$(bash "$0")" '
        /^<!-- The table below is written by/ { print; print table; skipping = 1; next }
        /^<!-- end of the generated table -->/ { skipping = 0 }
        !skipping' "$guide" >"$new"
    cp "$new" "$guide"
    echo "rewrote the server table of $guide"
    exit 0
fi

echo '| server | how it is covered here | longest query passed whole (tested) | answer beyond | raise it with |'
echo '|---|---|---|---|---|'
for host in "${hosts[@]}"; do
    longest="${host_longest[$host]} bytes"
    [ -n "${host_limit_why[$host]:-}" ] && longest+=" (${host_limit_why[$host]})"
    beyond=${host_beyond[$host]}
    [ "$beyond" = none ] && beyond="no answer"
    echo "| ${host_server[$host]} | ${host_covered[$host]} | $longest | $beyond | ${host_raise_with[$host]:-} |"
done
echo '| lighttpd with Wine | tested with the Windows build: `deploy/lighttpd-wine.conf` | as lighttpd | | |'
# IIS's, from the install note the Windows zip ships, their one home.
iis=$(tr '\n' ' ' <"$here/../../packaging/windows/INSTALL-IIS.txt" | sed -E -n \
    's/.*limits a query string to ([0-9]+) bytes and a URL to ([0-9]+) .* get IIS.s ([0-9.]+) \(query\) or ([0-9.]+) \(URL\).*/\1 \2 \3 \4/p')
read -r query url query_answer url_answer <<<"$iis"
echo "| IIS | from the documentation, not tested here | $query bytes of query, $url of URL | $query_answer / $url_answer | \`maxQueryString\`, \`maxUrl\` |"
