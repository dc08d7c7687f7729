#!/usr/bin/env bash
# regenerate.sh never writes a fixture unless the program ran and succeeded:
# with a missing program and with one that fails, a copy of the golden pages
# stays byte for byte as it was; with the real program, one named page is
# rewritten alone.
#
# usage: regenerate_check.sh PROGRAM GOLDEN_DIR
set -u
program=$1 golden=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$golden"/*.env "$golden"/*.html "$golden"/*.body "$work/" 2>/dev/null
mkdir "$work/before" && cp "$work"/*.html "$work/before/"
status=0
for stand_in in "$work/missing/Quillorand.exe" /bin/false; do
    if bash "$here/regenerate.sh" "$stand_in" "$work" >/dev/null 2>&1; then
        echo "FAIL: regenerate.sh succeeded with $stand_in"
        status=1
    fi
    if ! cmp -s <(cat "$work/before"/*.html) <(cat "$work"/*.html); then
        echo "FAIL: regenerate.sh with $stand_in changed the pages"
        status=1
    fi
done
printf 'changed' >"$work/tie.html"
printf 'changed' >"$work/typical.html"
bash "$here/regenerate.sh" "$program" "$work" tie >/dev/null || status=1
if ! cmp -s "$work/tie.html" "$golden/tie.html" || [ "$(cat "$work/typical.html")" != changed ]; then
    echo "FAIL: regenerate.sh PROGRAM DIR tie did not rewrite tie.html alone"
    status=1
fi
[ "$status" -eq 0 ] && echo "ok: regenerate.sh writes a page only from a program that ran"
exit "$status"
