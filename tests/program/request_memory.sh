#!/usr/bin/env bash
# The program's memory is reserved at its start from the environment's size.
# One case per run:
#   shapes     the longest queries Linux passes (128 KiB a variable), in the
#              shapes that need the most memory, alone in the environment
#              (the least reserved for them): each gives its whole page
#   exhausted  when the address space is too small for the reservation, a
#              long query runs out of memory: exit status 2, nothing on
#              standard error, never a kill
#
# usage: request_memory.sh CASE PROGRAM
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
case_name=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A variable's text may be 131072 bytes with its name, "=" and the final zero.
QUERY_STRING_NAME=QUERY_STRING
longest=$((131072 - ${#QUERY_STRING_NAME} - 2))

repeat() { # TEXT BYTES: TEXT repeated up to BYTES bytes
    local bytes=$2 out=$1
    while [ ${#out} -lt "$bytes" ]; do out=$out$out; done
    printf '%s' "${out:0:bytes}"
}

growing() { # parameters of 1, 2, 4, ... bytes: one of each block size
    local out="" n=1
    while [ $((${#out} + n + 1)) -le "$longest" ]; do
        out+=$(repeat x "$n")'&'
        n=$((n * 2))
    done
    printf '%s' "$out"
}

failures=0
run() { # QUERY [prlimit options...]: sets status
    local query=$1
    shift
    env -i QUERY_STRING="$query" ${1:+prlimit "$@"} "$program" >"$work/page" 2>"$work/err"
    status=$?
}

case_shapes() {
    while read -r name query; do
        run "$query"
        if [ "$status" -ne 0 ] || [ "$(tail -c 7 "$work/page")" != "</html>" ] || [ -s "$work/err" ]; then
            echo "FAIL $name (${#query} bytes): status $status, $(wc -c <"$work/page") bytes"
            failures=$((failures + 1))
        else
            echo "ok $name (${#query} bytes)"
        fi
    done < <(
        echo "one-parameter a=$(repeat x $((longest - 2)))"
        echo "no-equals $(repeat x "$longest")"
        echo "separators $(repeat '&' "$longest")"
        echo "equals-signs $(repeat '=' "$longest")"
        echo "plus-signs $(repeat '+' "$longest")"
        echo "short-parameters $(repeat 'a=1&' "$longest")"
        echo "growing-parameters $(growing)"
    )
    [ "$failures" -eq 0 ]
}

case_exhausted() {
    command -v prlimit >/dev/null || skip_case "no prlimit"
    # 2 MiB of address space: the program loads, its reservation does not fit.
    run "a=$(repeat x $((longest - 2)))" --as=$((2 * 1024 * 1024))
    if [ "$status" -ne 2 ] || [ -s "$work/err" ]; then
        echo "FAIL: out of memory gave status $status, standard error: $(head -c 200 "$work/err")"
        exit 1
    fi
    echo "ok: out of memory gives status 2 and nothing on standard error"
}

run_case "$case_name"
