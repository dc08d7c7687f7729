#!/usr/bin/env bash
# Reports one check of one host, from what tests/servers/run.sh recorded in
# CAPTURES/results/HOST/CHECK: status 0 when it passed, 1 when it failed or
# was not recorded (the host's run did not get to it), 77 when it was
# skipped, with the reason.
#
# usage: tests/servers/result.sh CAPTURES HOST CHECK
set -u
file=$1/results/$2/$3
if [ ! -d "$1/results/$2" ]; then
    # Asked for alone with its fixture left out (ctest -FA, -FS), or never run.
    echo "FAIL: no result for $3: $2 has not been run in this build folder; run its host's" \
        "test first (ctest -R '^(servers|windows)/$2\$'), or this one without -FA"
    exit 1
fi
if [ ! -f "$file" ]; then
    echo "FAIL: no result for $3: the run of $2 did not record it"
    exit 1
fi
outcome=$(head -1 "$file")
found=$(tail -n +2 "$file")
case $outcome in
passed)
    echo "ok: $2 $3"
    [ -n "$found" ] && echo "$found"
    exit 0
    ;;
skipped)
    echo "SKIP: $found"
    exit 77
    ;;
*)
    echo "FAIL: $2 $3"
    echo "$found"
    exit 1
    ;;
esac
