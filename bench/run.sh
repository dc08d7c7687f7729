#!/usr/bin/env bash
# Start-up and scaling benchmark of the built program, run as whole processes,
# with a verdict: each figure against its target, and exit status 1 when one
# is missed (2 when the benchmark could not run).
#
#   - a typical request, the programs alternating round by round in one run
#     (and again under an outer seccomp filter, as a container starts it,
#     where the program stacks a filter of its own: reported, no target):
#     the released (confined) program against a minimal C program writing a
#     page of the same size in one write, linked static-pie on glibc, and
#     against the same C program in strict mode, the floor of a confined C
#     program. Where the program is built on musl (amd64), it is held to at
#     most 0.45 of both glibc floors, whose start probes the processor's
#     features (each CPUID trapping to the hypervisor on a virtual machine),
#     and to at most 1.15 of the confined floor on musl; the musl floor and
#     the limit of no C library at all (_start: write, exit; x86-64) are
#     reported. On glibc, the targets are 1.07 and 1.04 of the glibc floors;
#     against that floor making first the calls the program makes for its
#     own protections (two signals ignored, two streams' flags read, the
#     other descriptors closed: reported, no target);
#     the program built without its confinement, and a plain static floor
#     (what the random load address costs), are reported. Medians of the
#     per-round ratios, with their spread (lowest and highest);
#   - the cost per query byte of 8, 64 and 120 KiB queries of short
#     parameters, their time beyond the typical request's divided by their
#     length (target: flat, the largest within 1.5 of the smallest);
#   - the same per byte in instructions, counted by callgrind, which other
#     work on the machine does not disturb. valgrind cannot run a confined
#     program: it counts the unconfined build, whose allocator is the same.
#
# Each time is judged with the run's own noise (bench/verdict.sh): the
# released program is timed against a second copy of itself in the same
# rounds, and a figure past its target by no more than that noise is
# "inconclusive", not "missed"; the per-byte costs are measured twice and
# their difference is theirs. Only a miss gives status 1.
#
# Every program timed is first copied, the same way, into one fresh folder:
# measured here, two copies of the same bytes, one written by the linker and
# one by cat, started 10-14% apart, by the state of their pages in the page
# cache. Short batches of many rounds follow the machine's drift closely.
#
# usage: bench/run.sh [RUNS [ROUNDS]]   (RUNS per batch, default 20; ROUNDS, default 201)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/verdict.sh
source bench/verdict.sh
usage() { echo "usage: bench/run.sh [RUNS [ROUNDS]]   (RUNS per batch, default 20; ROUNDS, default 201)"; }
bench_arguments bench/run.sh 2 "$@"
runs=${1:-20}
rounds=${2:-201}

for preset in release unconfined; do
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target quillorand_program >/dev/null; }; then
        echo "the $preset build failed" >&2
        exit 2
    fi
done
out=build/bench
mkdir -p "$out"
cc -O2 -o "$out/spawn_timer" bench/spawn_timer.c
cc -O2 -static -o "$out/minimal_page" bench/minimal_page.c
cc -O2 -fPIE -static-pie -o "$out/minimal_page_pie" bench/minimal_page.c
cc -O2 -fPIE -static-pie -DCONFINED -o "$out/minimal_page_pie_confined" bench/minimal_page.c
cc -O2 -fPIE -static-pie -DCONFINED -DPROTECTED -o "$out/minimal_page_pie_protected" bench/minimal_page.c
cc -O2 -o "$out/launch" tests/program/launch.c
# The floors on musl, built as the program on musl is linked (cmake/Musl.cmake
# writes the compiler), where it is.
on_musl=""
if [ -x build/release/musl-cc ]; then
    on_musl=1
    build/release/musl-cc -O2 -o "$out/minimal_page_musl" bench/minimal_page.c
    build/release/musl-cc -O2 -DCONFINED -o "$out/minimal_page_musl_confined" bench/minimal_page.c
fi
rm -rf "$out/copies" && mkdir "$out/copies"
copy() { # SOURCE NAME: the copy's path
    cat "$1" >"$out/copies/$2" && chmod +x "$out/copies/$2" && echo "$PWD/$out/copies/$2"
}
program=$(copy build/release/Quillorand.exe confined)
program_again=$(copy build/release/Quillorand.exe confined-again)
unconfined=$(copy build/unconfined/Quillorand.exe unconfined)
floor_pie=$(copy "$out/minimal_page_pie" floor-static-pie)
floor_static=$(copy "$out/minimal_page" floor-static)
floor_confined=$(copy "$out/minimal_page_pie_confined" floor-static-pie-confined)
floor_protected=$(copy "$out/minimal_page_pie_protected" floor-static-pie-protected)
musl_floors=()
if [ -n "$on_musl" ]; then
    musl_floors=("$(copy "$out/minimal_page_musl" floor-musl)" "$(copy "$out/minimal_page_musl_confined" floor-musl-confined)")
fi
# Every run on one core, as a busy server's worker would be: moving between
# cores (and the cores' caches) spreads a run's time by tens of percent.
# The last of the cores this process may use (taskset or a container may
# give it a few, not numbered from 0).
pin=()
if command -v taskset >/dev/null; then
    core=$(taskset -cp $$ | sed 's/.*: //; s/.*,//; s/.*-//')
    pin=(taskset -c "$core")
fi

typical=(QUERY_STRING='x=1&y=2' REMOTE_ADDR=127.0.0.1 REMOTE_HOST=localhost
    SCRIPT_NAME=/Quillorand.exe SERVER_SOFTWARE=lighttpd/1.4.69 SERVER_NAME=127.0.0.1
    SERVER_PROTOCOL=HTTP/1.1 SERVER_PORT=8080 REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1
    'HTTP_ACCEPT=text/html,*/*;q=0.8' 'HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux x86_64)'
    URL=/Quillorand.exe)
# Only programs that write the right page are timed: the golden pages of
# both builds, and the same page from each for the request timed here.
for build in "$program" "$unconfined"; do
    if ! bash tests/golden/check.sh "$build" tests/golden >"$out/golden.log" 2>&1; then
        echo "$build does not write the golden pages:" >&2
        tail -20 "$out/golden.log" >&2
        exit 2
    fi
done
if ! cmp -s <(env -i "${typical[@]}" "$program") <(env -i "${typical[@]}" "$unconfined"); then
    echo "the confined and unconfined programs write different pages" >&2
    exit 2
fi
page_bytes=$(env -i "${typical[@]}" "$program" | wc -c)
missed=0 inconclusive=0 unmeasured=0
# No C library at all: an x86-64 _start, for the page's size.
if [ -n "$on_musl" ] && [ "$(uname -m)" = x86_64 ]; then
    cc -O2 -static -nostdlib -fno-stack-protector -fno-pie -no-pie -DPAGE_BYTES="$page_bytes" \
        -o "$out/no_libc_page" bench/no_libc_page.c
    musl_floors+=("$(copy "$out/no_libc_page" no-libc)")
fi

verdict() { # FIGURE TARGET NOISE TEXT: prints TEXT with the verdict; counts a miss
    case $(verdict_of "$1" "$2" "$3") in
    ok) echo "  $4  ok (target <= $2)" ;;
    inconclusive)
        echo "  $4  INCONCLUSIVE (target <= $2, within this run's noise of $3)"
        inconclusive=$((inconclusive + 1))
        ;;
    unmeasured)
        echo "  $4  NOT MEASURED (not a number: the run timed nothing)"
        unmeasured=$((unmeasured + 1))
        ;;
    *)
        echo "  $4  MISSED (target <= $2, past this run's noise of $3)"
        missed=$((missed + 1))
        ;;
    esac
}

median_of_column() { # COLUMN < lines of figures
    awk -v c="$1" '{ print $c }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

query_of() { # KiB: a=1&a=1&... of that many bytes
    local bytes=$(($1 * 1024))
    local unit='a=1&'
    local text
    text=$(printf "$unit%.0s" $(seq 1 $((bytes / ${#unit} + 1))))
    printf '%s' "${text:0:bytes}"
}

echo "typical request: page of $page_bytes bytes, $rounds rounds of $runs runs, alternating"
env -i PAGE_BYTES="$page_bytes" "${typical[@]}" "${pin[@]}" "$out/spawn_timer" "$runs" "$rounds" \
    "$program" "$unconfined" "$floor_pie" "$floor_static" "$program_again" "$floor_confined" \
    "$floor_protected" "${musl_floors[@]}" >"$out/typical.txt"
for column in 1 2 3 4 6 7 8 9 10; do
    medians[column]=$(median_of_column "$column" <"$out/typical.txt")
done
printf '  %-36s %s us per run (median)\n' "Quillorand.exe, confined" "${medians[1]}" \
    "Quillorand.exe, unconfined" "${medians[2]}" "minimal C program, static-pie" "${medians[3]}" \
    "minimal C program, static" "${medians[4]}" \
    "minimal C program, static-pie, confined" "${medians[6]}" \
    "the same with the program's protections" "${medians[7]}"
if [ -n "$on_musl" ]; then
    printf '  %-36s %s us per run (median)\n' "minimal C program on musl" "${medians[8]}" \
        "the same on musl, confined" "${medians[9]}"
    [ ${#musl_floors[@]} -lt 3 ] || printf '  %-36s %s us per run (median)\n' "no C library (_start: write, exit)" "${medians[10]}"
fi
ratio() { # A B: the per-round ratios of column A to column B: median, lowest, highest
    ratio_summary "$out/typical.txt" "$1" "$2"
}
noise=$(noise_of "$out/typical.txt" 1 5)
read -r self_ratio self_low self_high < <(ratio 1 5)
printf '  %-36s %s (spread %s to %s): noise %s\n' "the program against itself" \
    "$self_ratio" "$self_low" "$self_high" "$noise"
read -r floor_ratio floor_low floor_high < <(ratio 1 3)
read -r confined_ratio confined_low confined_high < <(ratio 1 6)
read -r protected_ratio protected_low protected_high < <(ratio 1 7)
read -r protections_cost _ _ < <(ratio 7 6)
read -r cost_ratio cost_low cost_high < <(ratio 1 2)
read -r floor_cost _ _ < <(ratio 6 3)
read -r pie_ratio _ _ < <(ratio 3 4)
floor_target=1.07 confined_target=1.04
[ -z "$on_musl" ] || floor_target=0.45 confined_target=0.45
verdict "$floor_ratio" "$floor_target" "$noise" "$(printf '%-36s %s (spread %s to %s)' \
    "against the static-pie floor" "$floor_ratio" "$floor_low" "$floor_high")"
verdict "$confined_ratio" "$confined_target" "$noise" "$(printf '%-36s %s (spread %s to %s)' \
    "against the confined floor" "$confined_ratio" "$confined_low" "$confined_high")"
if [ -n "$on_musl" ]; then
    read -r musl_ratio musl_low musl_high < <(ratio 1 9)
    verdict "$musl_ratio" 1.15 "$noise" "$(printf '%-36s %s (spread %s to %s)' \
        "against the confined floor on musl" "$musl_ratio" "$musl_low" "$musl_high")"
    read -r musl_plain _ _ < <(ratio 1 8)
    printf '  %-36s %s\n' "against the floor on musl" "$musl_plain"
    if [ ${#musl_floors[@]} -ge 3 ]; then
        read -r limit_ratio _ _ < <(ratio 1 10)
        printf '  %-36s %s\n' "against no C library" "$limit_ratio"
    fi
fi
printf '  %-36s %s (spread %s to %s)\n' "against itself unconfined" "$cost_ratio" "$cost_low" \
    "$cost_high"
printf '  %-36s %s (spread %s to %s)\n' "against that floor with its protections" "$protected_ratio" \
    "$protected_low" "$protected_high"
printf '  %-36s %s\n' "strict mode's cost to the C floor" "$floor_cost"
printf '  %-36s %s\n' "the protections' cost to the confined C floor" "$protections_cost"
printf '  %-36s %s\n' "the random load address's cost" "$pie_ratio"

# As a container starts it: the timer itself under an allow-all filter, which
# every program it starts inherits; the program then stacks its own filter.
echo "under an outer seccomp filter, as in a container (reported, no target):"
env -i PAGE_BYTES="$page_bytes" "${typical[@]}" "${pin[@]}" "$out/launch" filter "$out/spawn_timer" \
    "$runs" $(((rounds + 1) / 2)) "$program" "$unconfined" "$floor_pie" >"$out/filtered.txt"
read -r filtered_floor filtered_floor_low filtered_floor_high < <(ratio_summary "$out/filtered.txt" 1 3)
read -r filtered_cost filtered_cost_low filtered_cost_high < <(ratio_summary "$out/filtered.txt" 1 2)
printf '  %-36s %s (spread %s to %s)\n' "against the static-pie floor" "$filtered_floor" \
    "$filtered_floor_low" "$filtered_floor_high" "its own filter's cost" "$filtered_cost" \
    "$filtered_cost_low" "$filtered_cost_high"

echo "cost per query byte (time beyond the typical request / query length), measured twice:"
flatness=""
flatness_pass() { # PASS: prints each size's cost; sets flatness, the largest over the smallest
    local results=() kib query us base per_byte
    for kib in 8 64 120; do
        query=$(query_of "$kib")
        us=$(env -i QUERY_STRING="$query" "${typical[@]:1}" "${pin[@]}" "$out/spawn_timer" $((400 / 10 + 1)) 5 \
            "$program" | median_of_column 1)
        base=$(env -i "${typical[@]}" "${pin[@]}" "$out/spawn_timer" 400 5 "$program" | median_of_column 1)
        per_byte=$(awk -v t="$us" -v b="$base" -v n="${#query}" 'BEGIN { printf "%.3f", (t - b) * 1000 / n }')
        printf '  pass %s, %3d KiB query   %s us per run, %s ns per byte\n' "$1" "$kib" "$us" "$per_byte"
        results+=("$per_byte")
    done
    flatness=$(printf '%s\n' "${results[@]}" | sort -g | awk '
        NR == 1 { low = $1 } { high = $1 } END { printf "%.3f", high / low }')
}
flatness_pass 1
flatness_one=$flatness
flatness_pass 2
flatness_two=$flatness
# Judged by the worse pass, with the two passes' difference as the noise: a
# miss is a miss in both.
read -r flatness_low flatness_high < <(printf '%s\n' "$flatness_one" "$flatness_two" | sort -g | paste -s -d ' ')
flatness_noise=$(awk -v h="$flatness_high" -v l="$flatness_low" 'BEGIN { printf "%.3f", h - l }')
verdict "$flatness_high" 1.5 "$flatness_noise" "largest / smallest  $flatness_one, $flatness_two"

# Times on a shared machine wander by tens of percent; instruction counts do
# not. callgrind counts what the program itself executes per query byte.
if command -v valgrind >/dev/null; then
    echo "instructions per query byte (callgrind, unconfined build: beyond the typical request / query length):"
    count_instructions() {
        env -i "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$unconfined" 2>&1 >/dev/null |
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
else
    echo "instructions per query byte: skipped (no valgrind)"
fi

if [ "$unmeasured" -ne 0 ]; then
    echo "$unmeasured figure(s) not measured: no verdict"
    exit 2
fi
if [ "$missed" -ne 0 ]; then
    echo "$missed target(s) missed, $inconclusive inconclusive"
    exit 1
fi
if [ "$inconclusive" -ne 0 ]; then
    echo "no target missed; $inconclusive inconclusive: this run's noise was larger than the margin"
    exit 0
fi
echo "every target met"
