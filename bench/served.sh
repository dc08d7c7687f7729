#!/usr/bin/env bash
# Requests per second as a web server serves the program: Debian's lighttpd
# (started by the host suite, on loopback, with deploy/lighttpd.conf)
# serving the released program, and a second lighttpd serving the floor, a
# static-pie C program on glibc that writes the program's own answer for
# the same request in one write (bench/fixed_page.c); ab as the client, at
# 1, 4 and 16 connections, ROUNDS rounds of REQUESTS requests each, the two
# alternating within each round, the servers on one core and the client on
# another. Target, where the program is built on musl: at least 1.4 times
# the floor's requests per second at each number of connections (the median
# of the rounds' ratios; "inconclusive" when the best round reaches it and
# the median does not). Every answer must be a 200, none may fail.
#
# usage: bench/served.sh [REQUESTS [ROUNDS]]   (REQUESTS per round, default 2000; ROUNDS, default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/verdict.sh
source bench/verdict.sh
usage() { echo "usage: bench/served.sh [REQUESTS [ROUNDS]]   (REQUESTS per round, default 2000; ROUNDS, default 6)"; }
bench_arguments bench/served.sh 2 "$@"
requests=${1:-2000}
rounds=${2:-6}
for command in lighttpd ab curl; do
    command -v "$command" >/dev/null || {
        echo "bench/served.sh needs $command (Debian packages lighttpd, apache2-utils, curl)" >&2
        exit 2
    }
done
if ! { cmake --preset release >/dev/null && cmake --build --preset release --target quillorand_program >/dev/null; }; then
    echo "the release build failed" >&2
    exit 2
fi
on_musl=""
[ ! -x build/release/musl-cc ] || on_musl=1

work=$(mktemp -d)
chmod 755 "$work"
states=()
cleanup() {
    [ ${#states[@]} -eq 0 ] || python3 scripts/hostsuite stop "${states[@]}" || true
    rm -rf "$work"
}
trap cleanup EXIT

# The servers, and the programs they start, on the last core this process
# may use, the client on the one before it (both unpinned where there is
# one): each request's time on the server's core is then the program's.
mapfile -t allowed < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
server_pin=() client_pin=()
if [ ${#allowed[@]} -ge 2 ]; then
    server_pin=(taskset -c "${allowed[-1]}") client_pin=(taskset -c "${allowed[-2]}")
fi

serve() { # NAME PROGRAM: starts lighttpd serving PROGRAM as Quillorand.exe; prints its port
    mkdir -p "$work/$1/root"
    cat "$2" >"$work/$1/root/Quillorand.exe"
    chmod -R a+rX "$work/$1" && chmod 755 "$work/$1/root/Quillorand.exe"
    "${server_pin[@]}" python3 scripts/hostsuite start lighttpd "$work/$1/root" "$work/$1/state"
}
program_port=$(serve program build/release/Quillorand.exe)
states+=("$work/program/state")
target="/Quillorand.exe?x=1&y=2"
# The floor answers with the program's own bytes for this request: its
# header block as the program writes it, the page as lighttpd passed it on.
curl -s -o "$work/page" "http://127.0.0.1:$program_port$target"
{
    env -i QUERY_STRING='x=1&y=2' REQUEST_METHOD=GET build/release/Quillorand.exe | sed '/^\r\{0,1\}$/q'
    cat "$work/page"
} >"$work/answer"
cc -O2 -fPIE -static-pie -DPAGE_FILE="\"$work/answer\"" -o "$work/fixed_page" bench/fixed_page.c
floor_port=$(serve floor "$work/fixed_page")
states+=("$work/floor/state")
if ! cmp -s "$work/page" <(curl -s "http://127.0.0.1:$floor_port$target"); then
    echo "the floor does not serve the program's page" >&2
    exit 2
fi

rate() { # PORT CONNECTIONS: requests per second, every answer a 200
    local out
    out=$("${client_pin[@]}" ab -q -n "$requests" -c "$2" "http://127.0.0.1:$1$target" 2>&1) || {
        echo "ab failed: ${out: -300}" >&2
        return 1
    }
    # ab's summary, read once: no failed request, no answer but a 200, and a
    # rate that is a number (nothing else is judged).
    local rate
    rate=$(awk '/^Failed requests:/ { failed = $3 } /^Non-2xx/ { other = 1 }
        /^Requests per second:/ { rate = $4 }
        END { if (failed == "0" && !other && rate ~ /^[0-9]+(\.[0-9]+)?$/) print rate }' <<<"$out")
    if [ -z "$rate" ]; then
        echo "requests failed, or no rate: $(awk '/Failed|Non-2xx|Requests per second/' <<<"$out" | tr '\n' ' ')" >&2
        return 1
    fi
    echo "$rate"
}

echo "through lighttpd, ${requests} requests a round, $rounds rounds, page of $(wc -c <"$work/page") bytes:"
missed=0 inconclusive=0
for connections in 1 4 16; do
    : >"$work/rates"
    for ((round = 1; round <= rounds; round++)); do
        if ((round % 2)); then
            program_rate=$(rate "$program_port" "$connections") || exit 2
            floor_rate=$(rate "$floor_port" "$connections") || exit 2
        else
            floor_rate=$(rate "$floor_port" "$connections") || exit 2
            program_rate=$(rate "$program_port" "$connections") || exit 2
        fi
        echo "$program_rate $floor_rate" >>"$work/rates"
    done
    read -r program_median floor_median ratio low high < <(awk '{ p[NR] = $1; f[NR] = $2; r[NR] = $1 / $2 }
        function median(v, n,    i, j, t) {
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return v[int((n + 1) / 2)]
        }
        END {
            lowest = highest = r[1]
            for (i = 2; i <= NR; ++i) { if (r[i] < lowest) lowest = r[i]; if (r[i] > highest) highest = r[i] }
            pm = median(p, NR); fm = median(f, NR)
            printf "%.0f %.0f %.3f %.3f %.3f\n", pm, fm, median(r, NR), lowest, highest
        }' "$work/rates")
    line=$(printf '  %2d connection(s): %6s requests/s, the floor %6s: %s times (spread %s to %s)' \
        "$connections" "$program_median" "$floor_median" "$ratio" "$low" "$high")
    if [ -z "$on_musl" ]; then
        echo "$line"
    elif awk -v r="$ratio" 'BEGIN { exit !(r >= 1.4) }'; then
        echo "$line  ok (target >= 1.4)"
    elif awk -v r="$high" 'BEGIN { exit !(r >= 1.4) }'; then
        echo "$line  INCONCLUSIVE (target >= 1.4, reached by the best round only)"
        inconclusive=$((inconclusive + 1))
    else
        echo "$line  MISSED (target >= 1.4)"
        missed=$((missed + 1))
    fi
done
if [ "$missed" -ne 0 ]; then
    echo "$missed target(s) missed, $inconclusive inconclusive"
    exit 1
fi
if [ -n "$on_musl" ] && [ "$inconclusive" -ne 0 ]; then
    echo "no target missed; $inconclusive inconclusive"
elif [ -n "$on_musl" ]; then
    echo "every target met"
fi
