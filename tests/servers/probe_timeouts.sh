#!/usr/bin/env bash
# Finds, for each host (or the named ones), what it does with a client that
# announces a body and sends only part of it: a POST with
# `Content-Length: 100000` and 10 bytes of body, the client then silent but
# connected for HOLD seconds (70). Prints, as host_short_body in
# deploy/hosts.toml takes it, the host's answer and when it came ("closed"
# for none before the host closed the connection, "none" for neither within
# HOLD seconds: no request timeout), and whether the program was left waiting
# for the rest until the client left, or past that. For docs/hosts.md; it
# takes HOLD seconds and more, so it runs by hand, the hosts side by side.
#
# usage: tests/servers/probe_timeouts.sh PROGRAM [HOST...]   (HOLD=SECONDS)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
program=$(realpath "$1")
shift
[ $# -gt 0 ] || set -- "${hosts[@]}"
hold=${HOLD:-70}

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

probe() { # HOST: one line about it
    local host=$1 root=$work/$1/root
    trap 'host_stop' EXIT
    mkdir -p "$root${host_prefix[$host]}"
    cp "$program" "$root${host_prefix[$host]}Quillorand.exe"
    chmod -R a+rX "$work/$host"
    host_start_anywhere "$host" "$root" "$work/$host/state" >/dev/null 2>&1 ||
        { echo "$host: did not start"; return; }
    # Writes "SECONDS STATUS" when the host answers or closes, or "none"
    # after HOLD seconds, and then leaves; the programs are counted just
    # before it does.
    node - "$host_port" "${host_prefix[$host]}Quillorand.exe" "$hold" "$work/$host/leaving" \
        >"$work/$host/answer" <<'EOF' &
import net from 'node:net';
import { writeFileSync } from 'node:fs';
const [port, path, hold, leaving] = process.argv.slice(2);
const begin = Date.now();
let answer = '';
const socket = net.connect(Number(port), '127.0.0.1', () =>
  socket.write(`POST ${path}?x=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\nonly these`));
socket.on('data', (chunk) => { answer += chunk.toString('latin1'); });
const report = (what) => { console.log(what); process.exit(0); };
socket.on('close', () => report(`${Math.floor((Date.now() - begin) / 1000)} ${answer.split(' ')[1] ?? 'none'}`));
socket.on('error', () => {});
setTimeout(() => { writeFileSync(leaving, ''); setTimeout(() => report('none'), 1000); }, Number(hold) * 1000);
EOF
    local client=$! at_end answered
    while kill -0 "$client" 2>/dev/null && [ ! -e "$work/$host/leaving" ]; do
        sleep 0.5
    done
    at_end=$(host_programs)
    wait "$client"
    answered=$(cat "$work/$host/answer")
    sleep 10
    # As short_body in deploy/hosts.toml takes it.
    local value
    if [ "$answered" = none ]; then
        value=none
    elif [ "${answered#* }" = none ]; then
        value="closed at ${answered%% *} s"
    else
        value="${answered#* } at ${answered%% *} s"
    fi
    if [ "$(host_programs)" -gt 0 ]; then
        value+="; the program waits past the client"
    elif [ "$at_end" -gt 0 ]; then
        value+="; the program waits for the client"
    fi
    echo "$host: $value"
}

for host in "$@"; do
    probe "$host" >"$work/$host.line" &
done
wait
for host in "$@"; do
    cat "$work/$host.line"
done
