#!/usr/bin/env bash
# Builds the program and serves it under lighttpd at
# http://127.0.0.1:PORT/Quillorand.exe until Ctrl-C, from a config written to
# a temporary folder (nothing under /etc is touched), then cleans up.
#
# usage: scripts/serve.sh [--port PORT]     (default 8080)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/servers.sh

port=8080
while [ $# -gt 0 ]; do
    case $1 in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    *) echo "usage: scripts/serve.sh [--port PORT]" >&2; exit 2 ;;
    esac
done
case $port in '' | *[!0-9]*) echo "not a port number: $port" >&2; exit 2 ;; esac

if ! require_packages cmake ninja-build g++ lighttpd; then
    echo "serve.sh needs lighttpd to serve the program." >&2
    exit 1
fi
cmake --preset program >/dev/null
cmake --build --preset program >/dev/null

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir "$state/cgi"
cp build/program/Quillorand.exe "$state/cgi/"
server_config lighttpd "$state/cgi" "$port" "$state"

echo "Serving http://127.0.0.1:$port/Quillorand.exe?x=1&y=2 (Ctrl-C to stop)"
# In the foreground, so that Ctrl-C reaches lighttpd; the trap then cleans up.
lighttpd -D -f "$state/lighttpd.conf" || true
