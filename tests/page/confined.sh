#!/usr/bin/env bash
# The program confines itself before it reads anything: while it is blocked
# writing a large page into a pipe nobody reads, the kernel shows it under a
# seccomp filter (Seccomp: 2 in /proc/PID/status).
#
# usage: confined.sh PROGRAM
set -u
program=$1
query=$(printf 'a=1&%.0s' $(seq 1 8000))
exec 3> >(sleep 30) # a reader that never reads
env -i QUERY_STRING="$query" "$program" >&3 &
pid=$!
exec 3>&-
mode=""
for _ in $(seq 1 100); do
    mode=$(awk '$1 == "Seccomp:" { print $2 }' "/proc/$pid/status" 2>/dev/null)
    [ "$mode" = 2 ] && break
    sleep 0.05
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pkill -P $$ -x sleep 2>/dev/null
if [ "$mode" = 2 ]; then
    echo "1 passed: the program runs under a seccomp filter"
else
    echo "FAIL: the program's seccomp mode is '${mode:-unknown}', not 2"
    exit 1
fi
