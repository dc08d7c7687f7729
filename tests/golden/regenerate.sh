#!/usr/bin/env bash
# Rewrites NAME.html from the program's output for NAME.env, for every page
# of the folder or the pages named. Read the diff (git diff tests/golden)
# before committing: these pages are the contract. A page is only replaced
# when the program ran and exited with status 0; otherwise every fixture is
# left as it was and the script fails.
#
# usage: regenerate.sh PROGRAM [GOLDEN_DIR] [NAME...]
set -eu
# shellcheck source=tests/golden/envfile.sh
source "$(dirname "$0")/envfile.sh"
usage() { echo "usage: regenerate.sh PROGRAM [GOLDEN_DIR] [NAME...]"; }
case "${1:-}" in
--help | -h)
    usage
    exit 0
    ;;
"" | -*)
    [ $# -eq 0 ] || echo "regenerate.sh: unknown option '$1'" >&2
    usage >&2
    exit 2
    ;;
esac
program=$1
dir=${2:-$(dirname "$0")}
shift $(($# < 2 ? $# : 2))
if [ ! -x "$program" ] || [ -d "$program" ]; then
    echo "regenerate.sh: $program is not a program: build it first (cmake --preset release && cmake --build --preset release)" >&2
    exit 1
fi
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for envfile in "$dir"/*.env; do
        names+=("$(basename "$envfile" .env)")
    done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every page first, into a folder of its own: a failure leaves the fixtures
# untouched.
for name in "${names[@]}"; do
    envfile=$dir/$name.env
    if [ ! -f "$envfile" ]; then
        echo "regenerate.sh: no $envfile" >&2
        exit 1
    fi
    read_env_file "$envfile"
    body=/dev/null
    [ -f "$dir/$name.body" ] && body=$dir/$name.body
    if ! env -i "${variables[@]}" "$program" <"$body" >"$work/$name.html"; then
        echo "regenerate.sh: $program failed for $name.env: nothing was rewritten" >&2
        exit 1
    fi
done
for name in "${names[@]}"; do
    mv "$work/$name.html" "$dir/$name.html"
done
echo "rewrote ${#names[@]} page(s) in $dir"
