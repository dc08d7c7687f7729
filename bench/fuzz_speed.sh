#!/usr/bin/env bash
# Speed of page_fuzzer on one core, measured two ways:
#   - fixed: 200 fixed inputs of 2 to 8 KiB (the same bytes on every run, made
#     here from a fixed seed), each run once; executions per second over the
#     best of five passes;
#   - fuzzing: libFuzzer for SECONDS from the committed corpus with 8 KiB
#     inputs and a fixed seed, as scripts/fuzz.sh runs it; its own average
#     executions per second.
#
# usage: bench/fuzz_speed.sh [SECONDS]    (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: bench/fuzz_speed.sh [SECONDS]    (default 30)"; }
case "${1:-}" in
-h | --help)
    usage
    exit 0
    ;;
esac
seconds=${1:-30}
# libFuzzer reads a -max_total_time it cannot parse as no limit at all.
if [ $# -gt 1 ] || ! [[ $seconds =~ ^[1-9][0-9]{0,5}$ ]]; then
    [ $# -gt 1 ] || echo "bench/fuzz_speed.sh: SECONDS must be a whole number from 1, not '$seconds'" >&2
    usage >&2
    exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target page_fuzzer >/dev/null
fuzzer=build/fuzz/tests/fuzz/page_fuzzer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A query of parameters, separators, escapes and digits in the fuzzer's input
# format: flags, then the query and five variable values, zero-separated.
python3 - "$work/fixed" <<'PY'
import os, random, sys
random.seed(7)
folder = sys.argv[1]
os.mkdir(folder)
alphabet = "abcxyz0123456789=&+%-<>'\" ;num"
for i in range(200):
    size = random.randint(2048, 8192)
    query = "".join(random.choice(alphabet) if random.random() < 0.5 else random.choice("=&1234567890")
                    for _ in range(size - 40))
    values = [query, "Mozilla/5.0", "http://x/<y>", "/a/b", "", "/u"]
    data = bytes([random.randint(0, 63) | 1]) + b"\0".join(v.encode() for v in values)
    with open(os.path.join(folder, "in%03d" % i), "wb") as f:
        f.write(data)
PY

best=""
for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$fuzzer" -runs=0 "$work/fixed" >/dev/null 2>&1
    took=$(($(date +%s%N) - start))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
done
echo "fixed:   $((200 * 1000000000 / best)) executions/s (200 inputs of 2-8 KiB, best of 5)"

mkdir "$work/corpus"
"$fuzzer" -seed=1 -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 \
    -dict=tests/fuzz/page.dict "$work/corpus" tests/fuzz/corpus/page 2>&1 |
    awk '/stat::average_exec_per_sec/ { rate = $2 } /DONE/ { line = $0 }
         END { print "fuzzing: " rate " executions/s over '"$seconds"' s; " line }'
