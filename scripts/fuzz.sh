#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan: the page, the shared
# string, the request body rule) and runs each one from the committed corpus
# and dictionary. Fails on any finding; the input that failed
# is kept under build/fuzz/findings/.
#
# usage: scripts/fuzz.sh [--smoke] [SECONDS_PER_TARGET] [PAGE_MAX_LEN]
#   Every target at once, each for a bounded time on one core (default
#   FUZZ_SECONDS, else 5 seconds: a smoke test, the corpus replay being the
#   regression test and the campaign the search; page inputs up to 8192
#   bytes, about the longest query most servers pass). Then, unless
#   --smoke (the test command's short run),
#   replays the seeds and what the fuzzers kept in a build instrumented for
#   gcov and prints the line coverage reached in src/.
#
# usage: scripts/fuzz.sh --campaign EXECUTIONS [PAGE_MAX_LEN] [JOBS]
#   A long run by hand, not part of the tests: EXECUTIONS per target, spread
#   over JOBS processes (default: all cores) that share one working corpus.
#   Prints per target the executions, wall time, processes, coverage and
#   findings, and keeps under build/fuzz/campaign/TARGET-new/ the inputs that
#   add coverage to the committed corpus (a merge), for review.
#   For example: scripts/fuzz.sh --campaign 10000000 8192
#                scripts/fuzz.sh --campaign 1000000 131072
#
# The committed seeds reach up to the longest query Linux passes, 128 KiB; the
# ordinary test build replays them whole.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/packages.sh
source scripts/lib/packages.sh

usage() { # [STATUS]: the usage, on standard output for --help (0), else on standard error
    local status=${1:-2}
    {
        echo "usage: scripts/fuzz.sh [--smoke] [SECONDS_PER_TARGET] [PAGE_MAX_LEN]"
        echo "       scripts/fuzz.sh --campaign EXECUTIONS [PAGE_MAX_LEN] [JOBS]"
    } >&$((status == 0 ? 1 : 2))
    exit "$status"
}
case ${1:-} in --help | -h) usage 0 ;; esac
counted() { # NAME VALUE: VALUE must be a whole number of at least 1
    if ! [[ $2 =~ ^[1-9][0-9]{0,8}$ ]]; then
        echo "scripts/fuzz.sh: $1 must be a whole number from 1, not '$2'" >&2
        usage
    fi
}
campaign="" smoke=""
if [ "${1:-}" = "--smoke" ]; then
    smoke=1
    shift
fi
if [ "${1:-}" = "--campaign" ]; then
    campaign=1
    [ $# -ge 2 ] && [ $# -le 4 ] || usage
    executions=$2
    page_max_len=${3:-8192}
    jobs=${4:-$(nproc)}
    counted EXECUTIONS "$executions"
    counted JOBS "$jobs"
else
    [ $# -le 2 ] || usage
    seconds=${1:-${FUZZ_SECONDS:-5}}
    page_max_len=${2:-8192}
    counted SECONDS_PER_TARGET "$seconds"
fi
counted PAGE_MAX_LEN "$page_max_len"
require_packages "${fuzz_packages[@]}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz/tests/fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
status=0
corpora=$(mktemp -d)
trap 'rm -rf "$corpora"' EXIT

targets=(page_fuzzer shared_string_fuzzer request_body_fuzzer)
seeds_of() { echo "tests/fuzz/corpus/${1%_fuzzer}"; }
options_of() {
    if [ "$1" = page_fuzzer ]; then
        echo "-max_len=$page_max_len -dict=tests/fuzz/page.dict"
    fi
}

# One target on one core for $seconds; what it prints goes to its report,
# shown once every target is done.
run_bounded() {
    local target=$1 work=$corpora/$1 log status=0
    mkdir "$work"
    log=$(mktemp)
    echo "== $target for ${seconds}s"
    # shellcheck disable=SC2046
    if "$build/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" $(options_of "$target") "$work" "$(seeds_of "$target")" \
        >"$log" 2>&1; then
        grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
        grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    else
        status=1
        echo "FAILED: $target found a fault; input kept in $findings/"
        grep -v -E '^#[0-9]+[[:space:]]' "$log" | tail -40 || true
    fi
    rm -f "$log"
    return "$status"
}

# One target for $executions in all, over $jobs processes sharing one corpus.
run_campaign() {
    local target=$1 work=$corpora/$1 logs=$corpora/$1-logs kept=build/fuzz/campaign/$1-new
    local per_job=$(((executions + jobs - 1) / jobs)) start took
    mkdir -p "$work" "$logs"
    cp "$(seeds_of "$target")"/* "$work"/
    echo "== $target: $executions executions over $jobs processes, inputs up to" \
        "$([ "$target" = page_fuzzer ] && echo "$page_max_len" || echo 4096) bytes"
    start=$(date +%s.%N)
    # shellcheck disable=SC2046
    (cd "$logs" && "$OLDPWD/$build/$target" -jobs="$jobs" -workers="$jobs" -runs="$per_job" \
        -print_final_stats=1 -artifact_prefix="$OLDPWD/$findings/$target-" \
        $(options_of "$target" | sed "s|-dict=|-dict=$OLDPWD/|") "$work") >/dev/null 2>&1 || true
    # In fractions of a second: a short campaign may take less than one.
    took=$(awk -v start="$start" -v end="$(date +%s.%N)" 'BEGIN { printf "%.3f", end - start }')
    awk -v took="$took" -v jobs="$jobs" -f scripts/lib/campaign_summary.awk "$logs"/fuzz-*.log
    if grep -q -E 'ERROR: |page check failed' "$logs"/fuzz-*.log; then
        status=1
        echo "FAILED: $target found a fault; inputs kept in $findings/"
    fi
    # What the run found beyond the committed corpus, without the inputs that
    # add no coverage: candidates for the corpus, once reviewed. A merge into
    # a copy of the corpus keeps all of it and adds only inputs that reach
    # edges it does not (edges, not hit counts: -use_counters=0).
    rm -rf "$kept"
    mkdir -p "$kept"
    cp "$(seeds_of "$target")"/* "$kept/"
    # shellcheck disable=SC2046
    "$build/$target" -merge=1 -use_counters=0 $(options_of "$target") "$kept" "$work" \
        >/dev/null 2>&1 || true
    for seed in "$(seeds_of "$target")"/*; do
        rm -f "$kept/$(basename "$seed")"
    done
    echo "  inputs adding coverage to the committed corpus: $(find "$kept" -type f | wc -l)" \
        "(in $kept)"
}

if [ -n "$campaign" ]; then
    for target in "${targets[@]}"; do
        run_campaign "$target"
    done
else
    pids=()
    for target in "${targets[@]}"; do
        run_bounded "$target" >"$corpora/$target.report" 2>&1 &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    cat "$corpora"/*.report
fi

# The smoke test of the test command stops here: the coverage is for a
# person reading it.
[ -z "$smoke" ] || exit $status
echo "== line coverage of src/ by the seeds and what the fuzzers kept"
cmake --preset coverage >/dev/null
# The very targets just fuzzed, whatever the preset lists.
cmake --build --preset coverage --target "${targets[@]}" >/dev/null
find build/coverage -name '*.gcda' -delete
for target in "${targets[@]}"; do
    "build/coverage/tests/fuzz/$target" "$(seeds_of "$target")" "$corpora/$target" >/dev/null
done
(cd build/coverage && find CMakeFiles/quillorand.dir -name '*.gcda' -exec gcov -n {} + 2>/dev/null) |
    awk -v root="$PWD/" -v src="src/" '
        # gcov names the sources as the compiler saw them: relative to the
        # tree (-ffile-prefix-map), or absolute in an older build.
        /^File / {
            file = substr($2, 2, length($2) - 2)
            if (index(file, root) == 1) file = substr(file, length(root) + 1)
            keep = index(file, src) == 1 && file ~ /\.cpp$/
        }
        keep && /^Lines executed:/ {
            split($2, p, ":"); percent = p[2] + 0; lines = $4 + 0
            printf "  %-36s %6.2f%% of %d lines\n", substr(file, length(src) + 1), percent, lines
            covered += percent * lines / 100; total += lines; keep = 0
        }
        END { if (total) printf "  %-36s %6.2f%% of %d lines\n", "all", 100 * covered / total, total }'
exit $status
