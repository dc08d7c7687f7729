#!/usr/bin/env bash
# Start-up and scaling benchmark of the built program, run as whole processes.
# Prints, as ratios measured in this one run:
#   - a typical request against two floors, minimal C programs writing a page
#     of the same size in one write: one linked static-pie as the released
#     program is (target: at most 1.05), and one plain static, which shows
#     what the random load address costs;
#   - the cost per query byte of 8, 64 and 120 KiB queries of short
#     parameters, that is their time beyond the typical request's divided by
#     their length (target: flat, the largest within 1.5 of the smallest);
#   - the same per byte in instructions, counted by callgrind, which other
#     work on the machine does not disturb.
#
# usage: bench/run.sh [RUNS]     (RUNS per batch for the typical request; default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-2000}

cmake --preset release >/dev/null
cmake --build --preset release --target quillorand_program >/dev/null
out=build/bench
mkdir -p "$out"
cc -O2 -o "$out/spawn_timer" bench/spawn_timer.c
cc -O2 -static -o "$out/minimal_page" bench/minimal_page.c
cc -O2 -fPIE -static-pie -o "$out/minimal_page_pie" bench/minimal_page.c
program=$PWD/build/release/Quillorand.exe

typical=(QUERY_STRING='x=1&y=2' REMOTE_ADDR=127.0.0.1 REMOTE_HOST=localhost
    SCRIPT_NAME=/Quillorand.exe SERVER_SOFTWARE=lighttpd/1.4.69 SERVER_NAME=127.0.0.1
    SERVER_PROTOCOL=HTTP/1.1 SERVER_PORT=8080 REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1
    'HTTP_ACCEPT=text/html,*/*;q=0.8' 'HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux x86_64)'
    URL=/Quillorand.exe)
page_bytes=$(env -i "${typical[@]}" "$program" | wc -c)

time_program() { # runs, then environment assignments
    local n=$1
    shift
    env -i "$@" "$out/spawn_timer" "$n" "$program"
}

query_of() { # KiB: a=1&a=1&... of that many bytes
    local bytes=$(($1 * 1024))
    local unit='a=1&'
    local text
    text=$(printf "$unit%.0s" $(seq 1 $((bytes / ${#unit} + 1))))
    printf '%s' "${text:0:bytes}"
}

program_us=$(time_program "$runs" "${typical[@]}")
minimal_us=$(env -i PAGE_BYTES="$page_bytes" "$out/spawn_timer" "$runs" "$out/minimal_page")
minimal_pie_us=$(env -i PAGE_BYTES="$page_bytes" "$out/spawn_timer" "$runs" "$out/minimal_page_pie")
echo "typical request: page of $page_bytes bytes"
echo "  Quillorand.exe                  $program_us us per run"
echo "  minimal C program, static-pie   $minimal_pie_us us per run"
echo "  minimal C program, static       $minimal_us us per run"
awk -v a="$program_us" -v b="$minimal_pie_us" -v c="$minimal_us" 'BEGIN {
    printf "  against the static-pie floor    %.3f (target <= 1.05)\n", a / b
    printf "  against the static floor        %.3f (the random load address: %.3f)\n", a / c, b / c }'

echo "cost per query byte (time beyond the typical request / query length):"
results=()
for kib in 8 64 120; do
    query=$(query_of "$kib")
    us=$(time_program $((runs / 10 + 1)) QUERY_STRING="$query" "${typical[@]:1}")
    base=$(time_program "$runs" "${typical[@]}")
    per_byte=$(awk -v t="$us" -v b="$base" -v n="${#query}" 'BEGIN { printf "%.3f", (t - b) * 1000 / n }')
    printf '  %3d KiB query       %s us per run, %s ns per byte\n' "$kib" "$us" "$per_byte"
    results+=("$per_byte")
done
printf '%s\n' "${results[@]}" | sort -g | awk '
    NR == 1 { low = $1 } { high = $1 }
    END { printf "  largest / smallest  %.3f (target <= 1.5)\n", high / low }'

# Times on a shared machine wander by tens of percent; instruction counts do
# not. callgrind counts what the program itself executes per query byte.
if command -v valgrind >/dev/null; then
    echo "instructions per query byte (callgrind: beyond the typical request / query length):"
    count_instructions() {
        env -i "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" 2>&1 >/dev/null |
            awk '/refs:/ { gsub(",", "", $4); print $4 }'
    }
    typical_instructions=$(count_instructions "${typical[@]}")
    for kib in 8 64 120; do
        query=$(query_of "$kib")
        instructions=$(count_instructions QUERY_STRING="$query" "${typical[@]:1}")
        awk -v i="$instructions" -v b="$typical_instructions" -v n="${#query}" -v k="$kib" \
            'BEGIN { printf "  %3d KiB query       %.1f instructions per byte\n", k, (i - b) / n }'
    done
    echo "  typical request     $typical_instructions instructions"
fi
