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
# Sets port and tls_port, two free ports that differ.
free_ports() {
    free_port
    tls_port=$port
    until free_port && [ "$port" != "$tls_port" ]; do :; done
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

# The folders h2o makes in the temporary directory for its sockets (its
# FastCGI spawner's and its key process's) whose socket no process has open
# any more: what a stopped h2o left there, one a line. Those of an h2o that
# still runs (another test's) do not count.
dead_socket_folders() {
    local folder socket
    for folder in /tmp/h2o.fcgisock.*/ /tmp/openssl-privsep.*/; do
        for socket in "$folder"*; do
            [ -S "$socket" ] || continue
            awk -v path="$socket" '$8 == path { found = 1 } END { exit !found }' /proc/net/unix ||
                echo "${folder%/}"
        done
    done 2>/dev/null | sort -u
}

# serve_and_stop LABEL URL_PATH [SERVE_OPTIONS...]: with expect_said set,
# what serve.sh printed must hold that text, and with refused_said, not.
expect_said="" refused_said=""
serve_and_stop() {
    local label=$1 url_path=$2 log dead_before
    shift 2
    log=$(mktemp)
    dead_before=$(dead_socket_folders)
    # Only the Windows build's cases start Wine: the Linux ones run beside
    # the Windows suite, whose wineservers are its own.
    local wineservers="" windows=""
    [[ " $* " != *" --windows "* ]] || windows=1
    [ -z "$windows" ] || wineservers=$(own_wineserver)
    # Free ports for both: another test may hold serve.sh's default 8443.
    local tls_port
    free_ports
    set -m # its own process group, as a terminal would give it
    bash "$root/scripts/serve.sh" --port "$port" --tls-port "$tls_port" "$@" >"$log" 2>&1 &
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
    # Run as root, the certificate whose path it printed is one any user may
    # read (the host's own folder is its server user's, closed to others).
    local cert
    cert=$(sed -n 's/.*certificate made for this run: //p' "$log")
    if [ -n "$cert" ] && [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
        if setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups cat "$cert" >/dev/null 2>&1; then
            echo "ok: $label names a certificate any user may read"
        else
            echo "FAIL: $label names a certificate user nobody cannot read: $cert"
            failed=1
        fi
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
    local left
    left=$(comm -13 <(echo "$dead_before") <(dead_socket_folders))
    if [ -n "$left" ]; then
        echo "FAIL: $label left sockets' folders in /tmp: $left"
        failed=1
    fi
    if [ -n "$expect_said" ] && ! grep -q -F -- "$expect_said" "$log"; then
        echo "FAIL: $label did not say '$expect_said':"
        cat "$log"
        failed=1
    elif [ -n "$refused_said" ] && grep -q -F -- "$refused_said" "$log"; then
        echo "FAIL: $label said '$refused_said':"
        cat "$log"
        failed=1
    elif [ -n "$expect_said$refused_said" ]; then
        echo "ok: $label says what it serves where"
    fi
    expect_said="" refused_said=""
    rm -f "$log"
}

# Starts scripts/serve.sh in a process group of its own, as a terminal
# would, and waits until it serves (or ends); sets pid.
start_serving() { # OUT ERR [SERVE_OPTIONS...]
    local out=$1 err=$2 tls_port
    shift 2
    free_ports
    set -m
    bash "$root/scripts/serve.sh" --port "$port" --tls-port "$tls_port" "$@" >"$out" 2>"$err" &
    pid=$!
    set +m
    for _ in $(seq 1 600); do
        grep -q Serving "$out" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
}

# SIGTERM to serve.sh's own process (kill PID; SIGINT takes the same trap),
# and SIGHUP to its group (the terminal closing), stop it as Ctrl-C does:
# the server ends, the port is free, nothing it started still runs.
stops_on_its_signals() {
    local how pid
    for how in "SIGTERM to its process" "SIGHUP to its group"; do
        start_serving "$work/out" "$work/out"
        case $how in
        *group) kill -HUP -- "-$pid" 2>/dev/null ;;
        *) kill -TERM "$pid" 2>/dev/null ;;
        esac
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null || [ -n "$(live_in_group "$pid")" ] ||
            curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
            echo "FAIL: scripts/serve.sh after $how: still serving, or processes left"
            cat "$work/out"
            kill -KILL -- "-$pid" 2>/dev/null
            failed=1
        else
            echo "ok: scripts/serve.sh stops on $how"
        fi
        wait "$pid" 2>/dev/null
    done
}

# A port this user may not listen on is called that, not taken: serve.sh
# run by user nobody, from a copy of its scripts any user may read, stops
# at its check of the ports, before anything is built.
refuses_a_privileged_port() {
    [ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to run serve.sh as another user"; return; }
    command -v setpriv >/dev/null || { echo "skipped: no setpriv"; return; }
    local start
    start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
    [ "$start" -gt 80 ] || { echo "skipped: any user may listen on port 80 here"; return; }
    mkdir -p "$work/copy"
    mkdir -p "$work/copy/tests"
    cp -r "$root/scripts" "$root/deploy" "$work/copy/"
    cp -r "$root/tests/cross" "$work/copy/tests/"
    chmod -R a+rX "$work"
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env HOME=/tmp bash "$work/copy/scripts/serve.sh" --port 80 >"$work/priv.out" 2>&1
    if grep -q "may not listen on ports below $start" "$work/priv.out" && ! grep -q "in use" "$work/priv.out"; then
        echo "ok: a port below $start is refused as one this user may not listen on"
    else
        echo "FAIL: scripts/serve.sh --port 80 as nobody:"
        cat "$work/priv.out"
        failed=1
    fi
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
    start_serving "$work/out" "$work/err"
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
    stops_on_its_signals
    refuses_a_privileged_port
    serve_and_stop "scripts/serve.sh" /Quillorand.exe
    serve_and_stop "scripts/serve.sh --server nginx" /Quillorand.exe --server nginx
    serve_and_stop "scripts/serve.sh --server h2o" /Quillorand.exe --server h2o
    # h2c is on the plain port, not the TLS one.
    expect_said="?x=1&y=2 (HTTP/1.1 and h2c) under apache" refused_said="h2, h2c)"
    serve_and_stop "scripts/serve.sh --server apache" /Quillorand.exe --server apache
    expect_said="busybox speaks no TLS here"
    serve_and_stop "scripts/serve.sh --server busybox --tls-port" /cgi-bin/Quillorand.exe --server busybox --tls-port 8999
fi
if [ "$part" != linux ]; then
    serve_and_stop "scripts/serve.sh --windows" /Quillorand.exe --windows
    serve_and_stop "scripts/serve.sh --windows --server civetweb" /Quillorand.exe --windows --server civetweb
    serve_and_stop "scripts/serve.sh --windows --server go" /Quillorand.exe --windows --server go
fi
exit "$failed"
