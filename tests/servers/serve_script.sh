#!/usr/bin/env bash
# scripts/serve.sh as the README runs it: for the default host, for one that
# needs a helper process and for the Windows build through Wine, it serves
# the page, and Ctrl-C (SIGINT to its process group) stops it and every
# process it started, the wineserver included. On a port another program
# holds, it refuses with a message naming the port and a non-zero status; a
# port outside 1-65535 is refused at once; a build that fails shows the
# compiler's error; a server that ends on its own fails serve.sh, with its
# log.
#
# usage: tests/servers/serve_script.sh [linux | windows]
#   linux    the Linux build's cases, which need nothing built before
#   windows  the Windows build's, after scripts/windows.sh has built and
#            booted the Windows side
#   (both, one after the other, without an argument)
set -uo pipefail
part=${1:-both}
case $part in linux | windows | both) ;; *) echo "usage: tests/servers/serve_script.sh [linux | windows]" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$root/scripts/lib/hosts.sh"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

free_port() {
    host_free_port
    port=$host_port
}

# The wineserver of this checkout's prefix only: other Wine users on the
# machine have their own. Zombies, left to whoever reaps them, do not count.
prefix=$root/build/windows/wineprefix
own_wineserver() {
    local pid
    for pid in $(pgrep wineserver); do
        [ "$(ps -o stat= -p "$pid" | cut -c1)" = Z ] && continue
        # A file, not a pipe into grep -q, which would stop reading early.
        tr '\0' '\n' <"/proc/$pid/environ" >"$work/environ" 2>/dev/null || continue
        grep -a -q -x -F "WINEPREFIX=$prefix" "$work/environ" && echo "$pid"
    done
}

# The processes of group PGID that still run, one a line. A zombie has
# ended: its parent, or init for an orphan, has yet to reap it, and pgrep
# lists it all the same.
live_in_group() {
    local pid
    for pid in $(pgrep -g "$1"); do
        [ "$(ps -o stat= -p "$pid" | cut -c1)" = Z ] || echo "$pid"
    done
}

# serve_and_stop LABEL URL_PATH [SERVE_OPTIONS...]
serve_and_stop() {
    local label=$1 url_path=$2 log
    shift 2
    log=$(mktemp)
    # Only the Windows build's cases start Wine: the Linux ones run beside
    # the Windows suite, whose wineservers are its own.
    local wineservers="" windows=""
    [[ " $* " != *" --windows "* ]] || windows=1
    [ -z "$windows" ] || wineservers=$(own_wineserver)
    free_port
    set -m # its own process group, as a terminal would give it
    bash "$root/scripts/serve.sh" --port "$port" "$@" >"$log" 2>&1 &
    local pid=$!
    set +m
    local status=000
    for _ in $(seq 1 600); do
        status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 \
            "http://127.0.0.1:$port$url_path?x=1&y=2")
        [ "$status" = 200 ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    # Into a file, not a pipe: grep -q would stop reading at its match.
    if [ "$status" = 200 ] &&
        curl -s -o "$work/page" --max-time 5 "http://127.0.0.1:$port$url_path?x=1&y=2" &&
        grep -q -F "name='num3'" "$work/page"; then
        echo "ok: $label serves the page"
    else
        echo "FAIL: $label did not serve the page (status $status):"
        cat "$log"
        failed=1
    fi
    kill -INT -- "-$pid" 2>/dev/null
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null || [ -n "$(live_in_group "$pid")" ]; then
        echo "FAIL: $label left processes running after Ctrl-C"
        live=$(live_in_group "$pid" | paste -s -d,)
        [ -z "$live" ] || ps -o pid=,stat=,args= -p "$live"
        kill -KILL -- "-$pid" 2>/dev/null
        failed=1
    elif [ -n "$windows" ] && [ "$(own_wineserver)" != "$wineservers" ]; then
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

refuses_taken_port() {
    # A listener of our own on a free port stands for the other program.
    free_port
    local holder status
    python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(60)' "$port" &
    holder=$!
    for _ in $(seq 1 50); do
        host_port_taken "$port" && break
        sleep 0.1
    done
    timeout 120 bash "$root/scripts/serve.sh" --port "$port" >"$work/out" 2>"$work/err"
    status=$?
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    if [ "$status" -ne 0 ] && grep -q -F "port $port" "$work/err" && ! grep -q Serving "$work/out"; then
        echo "ok: scripts/serve.sh refuses a port in use"
    else
        echo "FAIL: scripts/serve.sh on a port in use: status $status"
        cat "$work/out" "$work/err"
        failed=1
    fi
}

refuses_bad_ports() {
    local port status
    for port in 0 99999 080 x; do
        timeout 20 bash "$root/scripts/serve.sh" --port "$port" >"$work/out" 2>"$work/err"
        status=$?
        if [ "$status" -eq 2 ] && grep -q "1 to 65535" "$work/err"; then
            echo "ok: scripts/serve.sh --port $port is refused at once"
        else
            echo "FAIL: scripts/serve.sh --port $port: status $status"
            cat "$work/out" "$work/err"
            failed=1
        fi
    done
}

# In a copy of the tree whose program does not compile: serve.sh shows the
# compiler's error and fails.
shows_build_errors() {
    local copy=$work/broken status
    mkdir -p "$copy"
    tar -C "$root" --exclude=./build --exclude=node_modules --exclude=.git -cf - . | tar -C "$copy" -xf -
    printf '\nint broken(;\n' >>"$copy/src/page/main.cpp"
    free_port
    timeout 300 bash "$copy/scripts/serve.sh" --port "$port" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] && grep -q "main.cpp.*error" "$work/err" && ! grep -q Serving "$work/out"; then
        echo "ok: scripts/serve.sh shows the compiler's error when the build fails"
    else
        echo "FAIL: scripts/serve.sh with a broken build: status $status, and no compiler error shown:"
        cat "$work/out" "$work/err"
        failed=1
    fi
    rm -rf "$copy"
}

# A server that ends under serve.sh is a failure, with its last log lines.
fails_when_the_server_ends() {
    local pid status server
    free_port
    set -m
    bash "$root/scripts/serve.sh" --port "$port" >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    for _ in $(seq 1 300); do
        grep -q Serving "$work/out" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    # lighttpd, which the supervisor serve.sh runs started (its child).
    local supervisor
    for supervisor in $(pgrep -P "$pid"); do
        server=$(pgrep -x -P "$supervisor" lighttpd | head -1)
        [ -z "$server" ] || break
    done
    [ -n "$server" ] && kill -TERM "$server"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        # Still serving: stopped here, and counted as the failure it is.
        kill -INT -- "-$pid" 2>/dev/null
        wait "$pid"
        status=124
    else
        wait "$pid"
        status=$?
    fi
    if [ -n "$server" ] && [ "$status" -ne 0 ] && grep -q "stopped on its own" "$work/err"; then
        echo "ok: scripts/serve.sh fails when its server ends on its own"
    else
        echo "FAIL: scripts/serve.sh after its server ended: status $status (server pid '${server}')"
        cat "$work/out" "$work/err"
        kill -KILL -- "-$pid" 2>/dev/null
        failed=1
    fi
}

if [ "$part" != windows ]; then
    refuses_taken_port
    refuses_bad_ports
    shows_build_errors
    fails_when_the_server_ends
    serve_and_stop "scripts/serve.sh" /Quillorand.exe
    serve_and_stop "scripts/serve.sh --server nginx" /Quillorand.exe --server nginx
fi
if [ "$part" != linux ]; then
    serve_and_stop "scripts/serve.sh --windows" /Quillorand.exe --windows
    serve_and_stop "scripts/serve.sh --windows --server civetweb" /Quillorand.exe --windows --server civetweb
    serve_and_stop "scripts/serve.sh --windows --server go" /Quillorand.exe --windows --server go
fi
exit "$failed"
