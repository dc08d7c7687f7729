#!/usr/bin/env bash
# Starts or stops the Windows build's Wine prefix for the tests that share
# it: `start` boots the prefix and leaves one wineserver running for it
# (what each test would otherwise wait seconds for), `stop` ends that
# wineserver. CTest runs them as the setup and clean-up of the Wine fixture.
#
# usage: scripts/wine_prefix.sh start|stop
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/wine.sh
source scripts/lib/wine.sh
case ${1:-} in
start)
    # Its own output elsewhere: a daemon holding CTest's pipe would keep the
    # test from ending.
    wine_start </dev/null >/dev/null 2>&1
    echo "wineserver running for $WINEPREFIX"
    ;;
stop)
    export WINEPREFIX=$wine_prefix
    wineserver -k 2>/dev/null || true
    echo "wineserver stopped for $WINEPREFIX"
    ;;
*)
    echo "usage: scripts/wine_prefix.sh start|stop" >&2
    exit 2
    ;;
esac
