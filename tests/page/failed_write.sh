#!/usr/bin/env bash
# A page that cannot be written must not end as a success, and nothing may
# reach standard error on the way.
#
# usage: failed_write.sh PROGRAM [WRAPPER...]   (WRAPPER: e.g. Wine)
set -u
program=$1
shift
err=$(mktemp)
trap 'rm -f "$err"' EXIT
failures=0

check() { # description, status, stderr file
    if [ "$2" -eq 0 ]; then
        echo "FAIL $1: exit status 0"; failures=$((failures + 1))
    elif [ -s "$err" ]; then
        echo "FAIL $1: wrote to standard error"; failures=$((failures + 1))
    fi
}

long=$(printf 'a=1&%.0s' $(seq 1 20000))
env -i QUERY_STRING=x=1 "$@" "$program" >/dev/full 2>"$err"
check "short page to a full device" $?
env -i QUERY_STRING="$long" "$@" "$program" >/dev/full 2>"$err"
check "long page to a full device" $?
env -i QUERY_STRING=x=1 "$@" "$program" >&- 2>"$err"
check "closed standard output" $?
env -i QUERY_STRING=x=1 "$@" "$program" >/dev/null 2>"$err"
status=$?
[ "$status" -eq 0 ] || { echo "FAIL written page: exit status $status"; failures=$((failures + 1)); }
echo "$((4 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
