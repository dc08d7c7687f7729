#!/usr/bin/env bash
# The page stream's own buffer is the only one, and it goes out when it is
# full and at the end, never per line: a typical page leaves the program in
# one write to standard output, and a page past the 64 KiB buffer in writes
# of exactly 65536 bytes but the last. Counted with strace, standard output
# being a pipe as under a web server. One case a run (tests/lib/cases.sh).
#
# usage: single_write.sh CASE PROGRAM ENV_FILE
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
# shellcheck source=tests/golden/envfile.sh
source "$(dirname "$0")/../golden/envfile.sh"
case_name=$1 program=$2 envfile=$3
log=$(mktemp)
trap 'rm -f "$log"' EXIT
command -v strace >/dev/null || skip_case "no strace"

writes_of() { # VARIABLES...: the sizes of the program's writes to standard output, one a line
    env -i "$@" strace -qq -e trace=write -o "$log" "$program" </dev/null | cat >/dev/null
    sed -n 's/^write(1, .*) = \([0-9]*\)$/\1/p' "$log"
}

case_typical_page_in_one_write() {
    local sizes
    read_env_file "$envfile" || exit 1
    sizes=$(writes_of "${variables[@]}")
    if [ "$(wc -l <<<"$sizes")" -ne 1 ] || [ -z "$sizes" ]; then
        echo "FAIL: the typical page left in $(grep -c . <<<"$sizes") writes, not 1:"
        cut -c1-100 "$log"
        exit 1
    fi
    echo "ok: the typical page left in one write of $sizes bytes"
}

case_long_page_in_whole_buffers() {
    local query sizes total count
    query=$(printf 'a=1&%.0s' $(seq 1 8000))
    sizes=$(writes_of QUERY_STRING="$query")
    total=$(awk '{ n += $1 } END { print n }' <<<"$sizes")
    count=$(wc -l <<<"$sizes")
    if [ "$count" -lt 2 ] || [ "$(head -n -1 <<<"$sizes" | sort -u)" != 65536 ] ||
        [ "$(tail -1 <<<"$sizes")" -gt 65536 ] ||
        [ "$total" -ne "$(env -i QUERY_STRING="$query" "$program" | wc -c)" ]; then
        echo "FAIL: a $total-byte page left in these writes, not whole buffers:"
        sort <<<"$sizes" | uniq -c
        exit 1
    fi
    echo "ok: a $total-byte page left in $count writes, all but the last of 65536 bytes"
}

run_case "$case_name"
