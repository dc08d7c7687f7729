#!/usr/bin/env bash
# Builds the program and prints the page it writes for a query, in the
# environment a web server would give it, or for an environment of your own
# (one captured from your server, or written by hand).
#
# usage: scripts/run.sh [QUERY_STRING]     (default: x=1&y=2)
#        scripts/run.sh --env FILE
set -euo pipefail
# A file named on the command line is where the caller is, not here.
caller=$PWD
cd "$(dirname "$0")/.."
usage() {
    echo "usage: scripts/run.sh [QUERY_STRING]     (default: x=1&y=2)"
    echo "       scripts/run.sh --env FILE         the environment of FILE, one NAME=value a line"
    echo "                                         (# comments; CR LF line ends, a UTF-8 mark and"
    echo "                                         'export NAME=value' are read as meant), as"
    echo "                                         tests/golden/*.env are"
}
environment=()
case "${1:-}" in
--help | -h)
    usage
    exit 0
    ;;
--env)
    if [ $# -lt 2 ]; then
        echo "scripts/run.sh: --env needs a file of NAME=value lines" >&2
        usage >&2
        exit 2
    elif [ $# -gt 2 ]; then
        echo "scripts/run.sh: --env takes one file, not $(($# - 1)) arguments: ${*:2}" >&2
        usage >&2
        exit 2
    fi
    file=$2
    [[ $file == /* ]] || file=$caller/$file
    # shellcheck source=scripts/lib/env_file.sh
    source scripts/lib/env_file.sh
    read_environment_file "$file" "$2" || { usage >&2; exit 2; }
    environment=("${variables[@]}")
    ;;
-*)
    echo "scripts/run.sh: unknown option '$1' (a query starting with - needs a variable: use --env)" >&2
    usage >&2
    exit 2
    ;;
*)
    if [ $# -gt 1 ]; then
        echo "scripts/run.sh: one query, not $#: quote it ('x=1&y=2')" >&2
        usage >&2
        exit 2
    fi
    environment=(QUERY_STRING="${1-x=1&y=2}" REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1
        SERVER_PROTOCOL=HTTP/1.1 SERVER_NAME=127.0.0.1 SERVER_PORT=8080 REMOTE_ADDR=127.0.0.1
        SCRIPT_NAME=/Quillorand.exe SERVER_SOFTWARE=scripts/run.sh)
    ;;
esac
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh
# shellcheck source=scripts/lib/build.sh
source scripts/lib/build.sh

require_packages cmake ninja-build g++ lld musl-dev
build_preset program

env -i "${environment[@]}" build/program/Quillorand.exe
echo
