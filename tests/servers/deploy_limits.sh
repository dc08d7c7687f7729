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

# HOST|SERVER|HOW IT IS COVERED|WHY THE LIMIT|RAISE IT WITH
rows='lighttpd|lighttpd|tested: `deploy/lighttpd.conf`|8 KiB for the request line and headers together|`server.max-request-field-size`
apache|Apache httpd|tested: `deploy/apache.conf`; the Debian package with the stock configuration|8190 of request line|`LimitRequestLine`
nginx|nginx + fcgiwrap|tested: `deploy/nginx.conf`, fcgiwrap started by spawn-fcgi|an 8 KiB header buffer|`large_client_header_buffers`
busybox|busybox httpd|tested: `deploy/busybox.command`, CGI under `/cgi-bin/`||(built in)
mini_httpd|mini_httpd|tested: `deploy/mini_httpd.command` (`-c '"'"'**.exe'"'"'`)|Linux'"'"'s 128 KiB for one variable|(Linux'"'"'s limit)
h2o|h2o|tested: `deploy/h2o.conf`, through its `fastcgi-cgi` wrapper|Linux'"'"'s limit|(Linux'"'"'s limit)
python|Python `http.server --cgi`|tested: `deploy/python.command`, CGI under `/cgi-bin/`|a 65536-byte request line|(built in)'

echo '| server | how it is covered here | longest query passed whole (tested) | answer beyond | raise it with |'
echo '|---|---|---|---|---|'
while IFS='|' read -r host server how why raise; do
    longest="${host_longest[$host]} bytes"
    [ -n "$why" ] && longest+=" ($why)"
    echo "| $server | $how | $longest | ${host_beyond[$host]} | $raise |"
done <<<"$rows"
echo '| lighttpd with Wine | tested with the Windows build: `deploy/lighttpd-wine.conf` | as lighttpd | | |'
echo '| IIS | from the documentation, not tested here | 2048 bytes of query, 4096 of URL | 404.15 / 404.14 | `maxQueryString`, `maxUrl` |'
