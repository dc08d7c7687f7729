#!/usr/bin/env bash
# A page that cannot be written must end with exit status 1, the program's
# status for a failed write, and nothing may reach standard error on the way.
#
# usage: failed_write.sh PROGRAM [WRAPPER...]   (WRAPPER: e.g. Wine)
set -u
program=$1
shift
err=$(mktemp)
out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
failures=0 cases=0

check() { # description, expected status, status
    cases=$((cases + 1))
    if [ "$3" -ne "$2" ]; then
        echo "FAIL $1: exit status $3, not $2"; failures=$((failures + 1))
    elif [ -s "$err" ]; then
        echo "FAIL $1: wrote to standard error"; failures=$((failures + 1))
    fi
}

long=$(printf 'a=1&%.0s' $(seq 1 20000))
env -i QUERY_STRING=x=1 "$@" "$program" >/dev/full 2>"$err"
check "short page to a full device" 1 $?
env -i QUERY_STRING="$long" "$@" "$program" >/dev/full 2>"$err"
check "long page to a full device" 1 $?
env -i QUERY_STRING=x=1 "$@" "$program" >&- 2>"$err"
check "closed standard output" 1 $?
if [ $# -eq 0 ]; then
    # A short write: under a file-size limit of one block the C stream takes
    # the first part of the page and then fails. SIGXFSZ is ignored, so the
    # write fails instead of ending the process. (Not under a wrapper such as
    # Wine, whose own files the limit would hit.)
    (
        ulimit -f 1
        trap '' XFSZ
        exec env -i QUERY_STRING=x=1 "$program" >"$out" 2>"$err"
    )
    check "page cut short by a file-size limit" 1 $?
fi
env -i QUERY_STRING=x=1 "$@" "$program" >/dev/null 2>"$err"
check "written page" 0 $?
echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
