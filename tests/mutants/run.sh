#!/usr/bin/env bash
# Makes each plausible fault of faults.txt alone, in a copy of the working
# tree, and runs the release and sanitize suites (CTest) on it: a fault is
# caught when a build or a test fails. Prints each fault with CAUGHT or
# MISSED, and a count per file. A run by hand, not part of the test command:
# about 20 seconds a fault.
#
# usage: tests/mutants/run.sh [FAULTS_FILE]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage() { echo "usage: tests/mutants/run.sh [FAULTS_FILE]   (default: tests/mutants/faults.txt)"; }
case ${1:-} in
--help | -h) usage; exit 0 ;;
-*) echo "tests/mutants/run.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "tests/mutants/run.sh: one faults file, not $#" >&2; usage >&2; exit 2; }
faults=${1:-$here/faults.txt}
if [ ! -f "$faults" ] || [ ! -r "$faults" ]; then
    echo "tests/mutants/run.sh: no faults file $faults" >&2
    usage >&2
    exit 2
fi
faults=$(cd "$(dirname "$faults")" && pwd)/$(basename "$faults")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The working tree as it is, without its builds.
tar -C "$root" --exclude=./build --exclude=node_modules -cf - . | tar -C "$work" -xf -
cd "$work" || exit 1
for preset in release sanitize; do
    cmake --preset "$preset" -DQUILLORAND_WERROR=OFF >/dev/null &&
        cmake --build --preset "$preset" >/dev/null || { echo "the unchanged tree does not build"; exit 1; }
    ctest --preset "$preset" --timeout 60 >"$work/$preset.log" 2>&1 ||
        { echo "the unchanged tree fails its $preset tests"; cat "$work/$preset.log"; exit 1; }
done

# FILE TEXT REPLACEMENT: the first TEXT in src/FILE replaced; false when absent.
apply() {
    python3 - "$@" <<'PY'
import sys
path, text, replacement = sys.argv[1:]
text, replacement = (s.replace("\\n", "\n") for s in (text, replacement))
source = open(path, encoding="latin-1").read()
if text not in source:
    sys.exit(1)
open(path, "w", encoding="latin-1").write(source.replace(text, replacement, 1))
PY
}

declare -A caught_in missed_in
caught=0 missed=0 stale=0
while IFS= read -r line; do
    case $line in '#'* | '') continue ;; esac
    why=${line##* # }
    [ "$why" = "$line" ] && why=""
    fault=${line% # *}
    file=${fault%% | *} rest=${fault#* | }
    text=${rest%% | *} replacement=${rest#* | }
    cp "src/$file" "$work/original"
    if ! apply "src/$file" "$text" "$replacement"; then
        echo "STALE   $file: not found: $text"
        stale=$((stale + 1))
        continue
    fi
    result=MISSED
    # A fault may make the program write without end: its tests' files are
    # bounded (200 MB) and kept in a folder that is emptied after each fault,
    # since a test killed at its time-out leaves its temporary files behind.
    mkdir -p "$work/tmp"
    for preset in release sanitize; do
        if ! cmake --build --preset "$preset" >/dev/null 2>&1 ||
            ! (ulimit -f 200000 && TMPDIR=$work/tmp ctest --preset "$preset" --timeout 60 \
                >/dev/null 2>&1); then
            result=CAUGHT
            break
        fi
    done
    rm -rf "$work/tmp"
    cp "$work/original" "src/$file"
    if [ "$result" = CAUGHT ]; then
        caught=$((caught + 1)) caught_in[$file]=$((${caught_in[$file]:-0} + 1))
    else
        missed=$((missed + 1)) missed_in[$file]=$((${missed_in[$file]:-0} + 1))
    fi
    printf '%-7s %s: %s\n' "$result" "$file" "$why"
done <"$faults"

echo
echo "per file, caught / made:"
for file in $(printf '%s\n' "${!caught_in[@]}" "${!missed_in[@]}" | sort -u); do
    printf '  %-28s %d / %d\n' "$file" "${caught_in[$file]:-0}" \
        $((${caught_in[$file]:-0} + ${missed_in[$file]:-0}))
done
echo "$caught caught, $missed missed, $stale stale (no longer in the source: rewrite them)"
[ "$missed" -eq 0 ] && [ "$stale" -eq 0 ]
