#!/usr/bin/env bash
# scripts/serve.sh as the README runs it: for the default host, for one that
# needs a helper process and for the Windows build through Wine, it serves
# the page, and Ctrl-C (SIGINT to its process group) stops it and every
# process it started, the wineserver included.
#
# usage: tests/servers/serve_script.sh   (after scripts/windows.sh has built
#                                         and booted the Windows side)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
port=18095
failed=0

live_wineservers() { # their pids, zombies left to whoever reaps them aside
    ps -eo stat=,pid=,args= | awk '$1 !~ /^Z/ && /[w]ineserver/ { print $2 }'
}

# serve_and_stop LABEL URL_PATH [SERVE_OPTIONS...]
serve_and_stop() {
    local label=$1 url_path=$2 log
    shift 2
    log=$(mktemp)
    local wineservers
    wineservers=$(live_wineservers)
    set -m # its own process group, as a terminal would give it
    bash "$root/scripts/serve.sh" --port "$port" "$@" >"$log" 2>&1 &
    local pid=$!
    set +m
    local tries status=000
    for tries in $(seq 1 600); do
        status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 \
            "http://127.0.0.1:$port$url_path?x=1&y=2")
        [ "$status" = 200 ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    if [ "$status" = 200 ] && curl -s --max-time 5 "http://127.0.0.1:$port$url_path?x=1&y=2" |
        grep -q -F "name='num3'"; then
        echo "ok: $label serves the page"
    else
        echo "FAIL: $label did not serve the page (status $status):"
        cat "$log"
        failed=1
    fi
    kill -INT -- "-$pid" 2>/dev/null
    for tries in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null || pgrep -g "$pid" >/dev/null; then
        echo "FAIL: $label left processes running after Ctrl-C"
        pgrep -a -g "$pid"
        kill -KILL -- "-$pid" 2>/dev/null
        failed=1
    elif [ "$(live_wineservers)" != "$wineservers" ]; then
        echo "FAIL: $label left a wineserver running after Ctrl-C"
        failed=1
    elif curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
        echo "FAIL: $label still answers on port $port after Ctrl-C"
        failed=1
    else
        echo "ok: $label stops on Ctrl-C"
    fi
    wait "$pid" 2>/dev/null
    rm -f "$log"
}

serve_and_stop "scripts/serve.sh" /Quillorand.exe
serve_and_stop "scripts/serve.sh --server nginx" /Quillorand.exe --server nginx
serve_and_stop "scripts/serve.sh --windows" /Quillorand.exe --windows
exit "$failed"
