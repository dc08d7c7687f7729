#!/usr/bin/env bash
# Runs the program once for every NAME.env in a folder, in an environment that
# holds nothing but that file's variables, with NAME.body as standard input if
# there is one (a request body) and an empty input if not, and compares what it writes, byte
# for byte, with NAME.html. Standard error must stay empty and the status 0.
#
# usage: check.sh [--page NAME] PROGRAM GOLDEN_DIR [WRAPPER...]
#   --page NAME  that page alone (CTest runs one test a page, golden/NAME)
#   WRAPPER      e.g. valgrind and its options
#
# For a platform whose output differs in known ways (Windows, run under Wine):
#   GOLDEN_CRLF=1        every LF of the expected page becomes CR LF (text mode)
#   GOLDEN_ENV_UTF8=1    the .env files (Windows-1252) are passed as UTF-8, the
#                        form in which Wine hands them on in the ANSI code page
#   GOLDEN_AVERAGES=FILE lines "NAME LINUX_TEXT PLATFORM_TEXT": the page NAME.html
#                        must show the average as LINUX_TEXT, and that platform
#                        writes PLATFORM_TEXT instead (its C library's texts)
set -u
# shellcheck source=tests/golden/envfile.sh
source "$(dirname "$0")/envfile.sh"
only=""
if [ "${1:-}" = --page ]; then
    only=$2
    shift 2
fi
program=$1 dir=$2
shift 2
envfiles=("$dir"/*.env)
if [ -n "$only" ]; then
    envfiles=("$dir/$only.env")
    [ -f "${envfiles[0]}" ] || { echo "FAIL: no page $only in $dir"; exit 1; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0 cases=0
for envfile in "${envfiles[@]}"; do
    name=$(basename "$envfile" .env)
    cases=$((cases + 1))
    if ! read_env_file "$envfile" ${GOLDEN_ENV_UTF8:+--utf8}; then
        echo "FAIL $name: $name.env is not a list of variables"
        failures=$((failures + 1))
        continue
    fi
    cp "$dir/$name.html" "$work/expected"
    read -r linux_average platform_average < <(awk -v n="$name" '$1 == n { print $2, $3 }' \
        "${GOLDEN_AVERAGES:-/dev/null}") || true
    if [ -n "${linux_average:-}" ]; then
        if ! LC_ALL=C grep -a -q -F "(Average = $linux_average)" "$work/expected"; then
            echo "FAIL $name: $name.html does not show the average as $linux_average"
            failures=$((failures + 1))
            continue
        fi
        FROM=$linux_average TO=$platform_average \
            perl -pi -e 's/\(Average = \Q$ENV{FROM}\E\)/(Average = $ENV{TO})/' "$work/expected"
    fi
    [ -n "${GOLDEN_CRLF:-}" ] && perl -pi -e 's/\n/\r\n/g' "$work/expected"
    body=/dev/null
    [ -f "$dir/$name.body" ] && body=$dir/$name.body
    env -i "${variables[@]}" "$@" "$program" <"$body" >"$work/out" 2>"$work/err"
    status=$?
    problem=""
    if [ "$status" -ne 0 ]; then
        problem="exit status $status"
    elif [ -s "$work/err" ]; then
        problem="wrote to standard error"
    elif ! cmp -s "$work/out" "$work/expected"; then
        problem="page differs from $name.html"
    fi
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        echo "FAIL $name: $problem"
        head -c 2000 "$work/err"
        diff <(tr '>' '\n' <"$work/expected") <(tr '>' '\n' <"$work/out") | head -20
    fi
done
echo "$((cases - failures)) passed, $failures failed"
[ "$cases" -gt 0 ] && [ "$failures" -eq 0 ]
