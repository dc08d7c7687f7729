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
# A client that leaves early: the reader goes away mid-page. The write fails
# (status 1) instead of SIGPIPE ending the program (status 141), whatever
# the host left SIGPIPE set to.
(
    trap - PIPE
    env -i QUERY_STRING="$long" "$@" "$program" 2>"$err" | head -c 100 >/dev/null
    exit "${PIPESTATUS[0]}"
)
check "reader that leaves early" 1 $?
if [ $# -eq 0 ] && command -v python3 >/dev/null; then
    # A host that hands over a non-blocking pipe, read slowly: the page
    # still arrives whole.
    python3 - "$program" "$long" 2>"$err" <<'PY'
import os, subprocess, sys, time
program, query = sys.argv[1], sys.argv[2]
expected = len(subprocess.run([program], env={"QUERY_STRING": query}, capture_output=True).stdout)
r, w = os.pipe()
os.set_blocking(w, False)
child = subprocess.Popen([program], env={"QUERY_STRING": query}, stdout=w)
os.close(w)
time.sleep(0.2)
got = 0
while chunk := os.read(r, 65536):
    got += len(chunk)
status = child.wait()
if got != expected:
    print(f"got {got} of {expected} bytes", file=sys.stdout)
    sys.exit(3)
sys.exit(status)
PY
    check "non-blocking output read slowly" 0 $?
fi
env -i QUERY_STRING=x=1 "$@" "$program" >/dev/null 2>"$err"
check "written page" 0 $?
echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
