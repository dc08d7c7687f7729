#!/usr/bin/env bash
# A page that cannot be written must end with exit status 1, the program's
# status for a failed write, and nothing may reach standard error on the way.
# One case a run (tests/lib/cases.sh).
#
# usage: failed_write.sh CASE PROGRAM [WRAPPER...]   (WRAPPER: e.g. Wine)
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
case_name=$1 program=$2
shift 2
wrapper=("$@")
err=$(mktemp)
out=$(mktemp)
trap 'rm -f "$err" "$out" "$out.whole"' EXIT

expect() { # EXPECTED_STATUS STATUS
    if [ "$2" -ne "$1" ]; then
        echo "FAIL: exit status $2, not $1"
        exit 1
    elif [ -s "$err" ]; then
        echo "FAIL: wrote to standard error:"
        head -c 500 "$err"
        exit 1
    fi
    echo "ok: exit status $1, nothing on standard error"
}
no_wrapper() { # the case runs the program itself, not under a wrapper
    [ ${#wrapper[@]} -eq 0 ] || skip_case "needs the program run directly, not under ${wrapper[0]}"
}

long=$(printf 'a=1&%.0s' $(seq 1 20000))
case_short_page_to_full_device() {
    env -i QUERY_STRING=x=1 "${wrapper[@]}" "$program" >/dev/full 2>"$err"
    expect 1 $?
}
case_long_page_to_full_device() {
    env -i QUERY_STRING="$long" "${wrapper[@]}" "$program" >/dev/full 2>"$err"
    expect 1 $?
}
case_closed_output() {
    env -i QUERY_STRING=x=1 "${wrapper[@]}" "$program" >&- 2>"$err"
    expect 1 $?
}
# A short write: under a file-size limit of one block the C stream takes the
# first part of the page and then fails. The program ignores SIGXFSZ, so the
# write fails instead of ending the process, whether the host left the
# signal to kill (as most do) or ignored it. (Not under a wrapper such as
# Wine, whose own files the limit would hit.)
case_file_size_limit() {
    no_wrapper
    local disposition
    for disposition in - ''; do
        (
            ulimit -f 1
            # shellcheck disable=SC2064 # the disposition is meant to be set now
            trap "$disposition" XFSZ
            exec env -i QUERY_STRING="$long" "$program" >"$out" 2>"$err"
        )
        expect 1 $?
    done
}
# The page's last write cut short by a file-size limit that falls inside it,
# on a page of one write and on one of several (the buffer holds 64 KiB):
# status 1, and what the limit let through is the page's own beginning.
case_short_last_write() {
    no_wrapper
    local query size limit
    for query in x=1 "$(printf 'a=1&%.0s' $(seq 1 9000))"; do
        env -i QUERY_STRING="$query" "$program" >"$out.whole" 2>"$err"
        size=$(wc -c <"$out.whole")
        # The last KiB boundary before the page's end, past its last write's start.
        limit=$(((size - 1) / 1024))
        if [ $((limit * 1024)) -le $(((size - 1) / 65536 * 65536)) ]; then
            echo "FAIL: a page of $size bytes has no KiB boundary inside its last write"
            exit 1
        fi
        (
            ulimit -f "$limit"
            exec env -i QUERY_STRING="$query" "$program" >"$out" 2>"$err"
        )
        expect 1 $?
        if [ "$(wc -c <"$out")" -ne $((limit * 1024)) ] || ! cmp -s -n $((limit * 1024)) "$out" "$out.whole"; then
            echo "FAIL: a page of $size bytes under a limit of $limit KiB left $(wc -c <"$out") bytes," \
                "not its first $((limit * 1024))"
            exit 1
        fi
        rm -f "$out.whole"
    done
}
# A client that leaves early: the reader goes away mid-page. The write fails
# (status 1) instead of SIGPIPE ending the program (status 141), whatever
# the host left SIGPIPE set to.
case_reader_leaves_early() {
    (
        trap - PIPE
        env -i QUERY_STRING="$long" "${wrapper[@]}" "$program" 2>"$err" | head -c 100 >/dev/null
        exit "${PIPESTATUS[0]}"
    )
    expect 1 $?
}
# A host that hands over a non-blocking pipe, read slowly: the page still
# arrives whole.
case_nonblocking_output() {
    no_wrapper
    command -v python3 >/dev/null || skip_case "no python3"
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
    expect 0 $?
}
# A socket with a send timeout, read in bursts (slow_socket_reader.py): each
# of the program's writes gives up having sent part of what it asked, and
# the next goes on. The page still arrives whole, and once.
case_short_writes() {
    no_wrapper
    command -v python3 >/dev/null || skip_case "no python3"
    local query
    query=$(printf 'a=1&%.0s' $(seq 1 1500))
    env -i QUERY_STRING="$query" "$program" >"$out.whole"
    env -i QUERY_STRING="$query" python3 "$(dirname "$0")/slow_socket_reader.py" "$program" >"$out" 2>"$err"
    expect 0 $?
    if ! cmp -s "$out" "$out.whole"; then
        echo "FAIL: $(wc -c <"$out") bytes arrived through short writes, not the page's $(wc -c <"$out.whole")"
        exit 1
    fi
    echo "ok: through short writes the page arrived whole and once"
}
case_written_page() {
    env -i QUERY_STRING=x=1 "${wrapper[@]}" "$program" >/dev/null 2>"$err"
    expect 0 $?
}

run_case "$case_name"
