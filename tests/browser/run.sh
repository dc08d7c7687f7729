#!/usr/bin/env bash
# Serves the built program under lighttpd on loopback and drives it in
# headless Chromium (playwright-core, pinned in package-lock.json).
#
# usage: tests/browser/run.sh PROGRAM [SCREENSHOT.png]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/servers.sh"
program=$(realpath "$1")
screenshot=${2:+$(realpath -m "$2")}

(cd "$here" && npm ci --no-audit --no-fund --silent) || exit 1

work=$(mktemp -d)
trap 'server_stop; rm -rf "$work"' EXIT
mkdir "$work/cgi"
cp "$program" "$work/cgi/"
port=18090
server_start lighttpd "$work/cgi" "$port" "$work" || exit 1

cd "$here" && BASE_URL="http://127.0.0.1:$port/Quillorand.exe" SCREENSHOT="$screenshot" \
    node --test --test-reporter=spec --test-timeout=120000
