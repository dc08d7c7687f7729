#!/usr/bin/env bash
# Runs the program once for every NAME.env in a folder, in an environment that
# holds nothing but that file's variables, and compares what it writes, byte
# for byte, with NAME.html. Standard error must stay empty and the status 0.
#
# usage: check.sh PROGRAM GOLDEN_DIR [WRAPPER...]   (WRAPPER: e.g. valgrind and its options)
set -u
program=$1 dir=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0 cases=0
for envfile in "$dir"/*.env; do
    name=$(basename "$envfile" .env)
    cases=$((cases + 1))
    # One NAME=value a line; lines starting with # are comments.
    mapfile -t variables < <(LC_ALL=C grep -a -v -e '^#' -e '^$' "$envfile")
    env -i "${variables[@]}" "$@" "$program" >"$work/out" 2>"$work/err"
    status=$?
    problem=""
    if [ "$status" -ne 0 ]; then
        problem="exit status $status"
    elif [ -s "$work/err" ]; then
        problem="wrote to standard error"
    elif ! cmp -s "$work/out" "$dir/$name.html"; then
        problem="page differs from $name.html"
    fi
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        echo "FAIL $name: $problem"
        head -c 2000 "$work/err"
        diff <(tr '>' '\n' <"$dir/$name.html") <(tr '>' '\n' <"$work/out") | head -20
    fi
done
echo "$((cases - failures)) passed, $failures failed"
[ "$cases" -gt 0 ] && [ "$failures" -eq 0 ]
