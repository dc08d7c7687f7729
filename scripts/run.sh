#!/usr/bin/env bash
# Builds the program and prints the page it writes for a query, in the
# environment a web server would give it.
#
# usage: scripts/run.sh [QUERY_STRING]     (default: x=1&y=2)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh
# shellcheck source=scripts/lib/build.sh
source scripts/lib/build.sh

require_packages cmake ninja-build g++ lld
build_preset program

env -i QUERY_STRING="${1-x=1&y=2}" REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 \
    SERVER_PROTOCOL=HTTP/1.1 SERVER_NAME=127.0.0.1 SERVER_PORT=8080 REMOTE_ADDR=127.0.0.1 \
    SCRIPT_NAME=/Quillorand.exe SERVER_SOFTWARE=scripts/run.sh \
    build/program/Quillorand.exe
echo
