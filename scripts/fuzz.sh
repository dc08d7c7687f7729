#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each one for a
# bounded time, starting from the committed corpus and dictionary. Fails on
# any finding; the input that failed is kept under build/fuzz/findings/.
#
# Then it replays the seeds and all the fuzzers kept in a build instrumented
# for gcov and prints the line coverage reached in src/.
#
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [PAGE_MAX_LEN]
#   defaults: 60 seconds, 8192-byte inputs for the page (the committed seeds,
#   up to the longest query Linux passes, 128 KiB, are replayed whole by the
#   ordinary test build). For a long run: scripts/fuzz.sh 3600 131072
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

seconds=${1:-60}
page_max_len=${2:-8192}
require_packages "${fuzz_packages[@]}"

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake --preset fuzz -DQUILLORAND_WERROR="$werror" >/dev/null
cmake --build --preset fuzz

build=build/fuzz/tests/fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
status=0
corpora=$(mktemp -d)
trap 'rm -rf "$corpora"' EXIT
for target in page_fuzzer shared_string_fuzzer; do
    case $target in
    page_fuzzer) seeds=tests/fuzz/corpus/page options=(-max_len="$page_max_len" -dict=tests/fuzz/page.dict) ;;
    *) seeds=tests/fuzz/corpus/shared_string options=() ;;
    esac
    work=$corpora/$target
    mkdir "$work"
    log=$(mktemp)
    echo "== $target for ${seconds}s"
    if "$build/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "${options[@]}" "$work" "$seeds" >"$log" 2>&1; then
        grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
        grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    else
        status=1
        echo "FAILED: $target found a fault; input kept in $findings/"
        grep -v -E '^#[0-9]+[[:space:]]' "$log" | tail -40 || true
    fi
    rm -f "$log"
done

echo "== line coverage of src/ by the seeds and what the fuzzers kept"
cmake --preset coverage >/dev/null
cmake --build --preset coverage >/dev/null
find build/coverage -name '*.gcda' -delete
build/coverage/tests/fuzz/page_fuzzer tests/fuzz/corpus/page "$corpora/page_fuzzer" >/dev/null
build/coverage/tests/fuzz/shared_string_fuzzer tests/fuzz/corpus/shared_string \
    "$corpora/shared_string_fuzzer" >/dev/null
(cd build/coverage && find CMakeFiles/quillorand.dir -name '*.gcda' -exec gcov -n {} + 2>/dev/null) |
    awk -v src="$PWD/src/" '
        /^File / { file = substr($2, 2, length($2) - 2); keep = index(file, src) == 1 && file ~ /\.cpp$/ }
        keep && /^Lines executed:/ {
            split($2, p, ":"); percent = p[2] + 0; lines = $4 + 0
            printf "  %-36s %6.2f%% of %d lines\n", substr(file, length(src) + 1), percent, lines
            covered += percent * lines / 100; total += lines; keep = 0
        }
        END { if (total) printf "  %-36s %6.2f%% of %d lines\n", "all", 100 * covered / total, total }'
exit $status
