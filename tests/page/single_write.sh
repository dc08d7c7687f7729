#!/usr/bin/env bash
# A typical page must leave the program in one write to standard output: the
# page stream's own buffer is the only one, and it goes out whole at the end.
# Counted with strace, standard output being a pipe as under a web server.
#
# usage: single_write.sh PROGRAM ENV_FILE
set -u
program=$1 envfile=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
mapfile -t variables < <(LC_ALL=C grep -a -v -e '^#' -e '^$' "$envfile")
env -i "${variables[@]}" strace -qq -e trace=write -o "$log" "$program" | cat >/dev/null
writes=$(grep -c '^write(1,' "$log")
if [ "$writes" -ne 1 ]; then
    echo "FAIL: the page left in $writes writes, not 1:"
    cut -c1-100 "$log"
    exit 1
fi
echo "1 passed: the page left in a single write"
