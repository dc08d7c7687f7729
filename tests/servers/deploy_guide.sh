#!/usr/bin/env bash
# Every config the deploy guide shows must parse: each fenced block tagged
# apache, nginx or lighttpd in docs/deploy.md is put into a minimal config
# of that server, in a temporary folder, and checked by the server itself
# (apache2 -t, nginx -t, lighttpd -tt). Nothing is served and nothing under
# /etc changes. And its server table must be the one the host suite writes
# (hostsuite deploy-table) from the limits it holds the hosts to. One case a
# run (tests/lib/cases.sh): each server's blocks, and the table.
#
# usage: tests/servers/deploy_guide.sh CASE [GUIDE]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/cases.sh
source "$here/../lib/cases.sh"
case_name=$1
guide=${2:-$here/../../docs/deploy.md}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
modules=/usr/lib/apache2/modules

# Writes each block as $work/N.TAG.
awk -v dir="$work" '
    /^```(apache|nginx|lighttpd)$/ { tag = substr($0, 4); n++; file = dir "/" n "." tag; next }
    /^```/ { file = ""; next }
    file != "" { print > file }
' "$guide"

check() { # BLOCK_FILE
    local block=$1 tag=${1##*.} conf=$1.conf
    case $tag in
    apache)
        cat >"$conf" <<CONF
ServerRoot "$work"
ServerName 127.0.0.1
Listen 127.0.0.1:1
PidFile "$work/httpd.pid"
DefaultRuntimeDir "$work"
ErrorLog "$work/error.log"
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule alias_module $modules/mod_alias.so
LoadModule mime_module $modules/mod_mime.so
LoadModule cgid_module $modules/mod_cgid.so
Include "$block"
CONF
        apache2 -t -f "$conf"
        ;;
    nginx)
        {
            echo "pid $work/nginx.pid; error_log $work/error.log;"
            echo "events {} http { access_log off; server { listen 127.0.0.1:1;"
            cat "$block"
            echo "} }"
        } >"$conf"
        nginx -t -q -e "$work/error.log" -p "$work" -c "$conf"
        ;;
    lighttpd)
        {
            echo "server.modules = (\"mod_cgi\")"
            echo "server.document-root = \"$work\""
            echo "server.bind = \"127.0.0.1\""
            echo "server.port = 1"
            cat "$block"
        } >"$conf"
        lighttpd -tt -f "$conf"
        ;;
    esac
}

blocks_parse() { # TAG: every block of the guide tagged TAG parses
    local tag=$1 block found=0 failures=0
    command -v "$2" >/dev/null || skip_case "no $2 to check the $tag blocks with"
    for block in "$work"/*."$tag"; do
        [ -e "$block" ] || continue
        found=$((found + 1))
        if ! check "$block" >"$work/log" 2>&1; then
            echo "FAIL: this $tag block of the guide does not parse:"
            cat "$block" "$work/log"
            failures=$((failures + 1))
        fi
    done
    if [ "$found" -eq 0 ]; then
        echo "FAIL: the guide shows no $tag config"
        return 1
    fi
    echo "$found $tag block(s), $failures that do not parse"
    [ "$failures" -eq 0 ]
}
case_apache_blocks() { blocks_parse apache apache2; }
case_nginx_blocks() { blocks_parse nginx nginx; }
case_lighttpd_blocks() { blocks_parse lighttpd lighttpd; }

case_server_table() {
    python3 "$here/../../scripts/hostsuite" deploy-table
}

run_case "$case_name"
