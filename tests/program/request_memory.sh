#!/usr/bin/env bash
# The program's memory is reserved at its start from the environment's size.
# One case per run:
#   shapes     the longest queries Linux passes (128 KiB a variable), in the
#              shapes that need the most memory, alone in the environment
#              (the least reserved for them): each gives its whole page
#   exhausted  when the address space is too small for the reservation, a
#              long query runs out of memory: exit status 2, nothing on
#              standard error, never a kill
#   stepped_limits  the address-space and data limits stepped from where
#              the program first reaches main up to where its page fits,
#              with and without malloc serving every block by mmap: every
#              run ends 0 or 2, never in a signal
#   halved     a limit where only half the reservation fits: the page whole
#   whole_environment  a longest query and another long variable: the
#              reservation counts every variable, and the page comes whole
#   resident   while a long page is written, the program's resident memory
#              stays far below its reservation (reserved, not committed)
#   data_limit_floor  under the smallest data limit at which a C program
#              writing a page starts (bench/minimal_page.c, built with
#              FLOOR_COMPILER, linked as the program is), and a page at a
#              time above it, the program reaches main and ends 0 or 2
#   stack_limit_floor  under every stack limit from the smallest at which
#              that C program starts (on the program's C library:
#              STACK_FLOOR_COMPILER), a page at a time, a GET and a POST,
#              with a short and a long query: every run ends 0 with its
#              whole page or 2 with nothing written, never in a signal, and
#              with 64 KiB of stack the page comes
#   address_space_floor  the same for the address-space limit: from the C
#              floor's (with the pages by which the program's image is
#              larger), 2 with nothing written until the page stream's room
#              can be mapped, never a signal, then the page
#
# usage: request_memory.sh CASE PROGRAM
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
case_name=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A variable's text may be 131072 bytes with its name, "=" and the final zero.
QUERY_STRING_NAME=QUERY_STRING
longest=$((131072 - ${#QUERY_STRING_NAME} - 2))

repeat() { # TEXT BYTES: TEXT repeated up to BYTES bytes
    local bytes=$2 out=$1
    while [ ${#out} -lt "$bytes" ]; do out=$out$out; done
    printf '%s' "${out:0:bytes}"
}

growing() { # parameters of 1, 2, 4, ... bytes: one of each block size
    local out="" n=1
    while [ $((${#out} + n + 1)) -le "$longest" ]; do
        out+=$(repeat x "$n")'&'
        n=$((n * 2))
    done
    printf '%s' "$out"
}

failures=0
run() { # QUERY [prlimit options...]: sets status
    local query=$1
    shift
    env -i QUERY_STRING="$query" ${1:+prlimit "$@"} "$program" >"$work/page" 2>"$work/err"
    status=$?
}

case_shapes() {
    while read -r name query; do
        run "$query"
        if [ "$status" -ne 0 ] || [ "$(tail -c 7 "$work/page")" != "</html>" ] || [ -s "$work/err" ]; then
            echo "FAIL $name (${#query} bytes): status $status, $(wc -c <"$work/page") bytes"
            failures=$((failures + 1))
        else
            echo "ok $name (${#query} bytes)"
        fi
    done < <(
        echo "one-parameter a=$(repeat x $((longest - 2)))"
        echo "no-equals $(repeat x "$longest")"
        echo "separators $(repeat '&' "$longest")"
        echo "equals-signs $(repeat '=' "$longest")"
        echo "plus-signs $(repeat '+' "$longest")"
        echo "short-parameters $(repeat 'a=1&' "$longest")"
        echo "growing-parameters $(growing)"
    )
    [ "$failures" -eq 0 ]
}

case_exhausted() {
    command -v prlimit >/dev/null || skip_case "no prlimit"
    # The least address space the program starts in, found with a HEAD
    # request (which needs none of the request's memory): there it loads,
    # and the reservation for the page does not fit, however small the
    # program itself.
    local query limit
    query="a=$(repeat x $((longest - 2)))"
    limit=$(first_reaching_main --as "$query") || { echo "FAIL: HEAD never ended 0 up to 64 MiB"; exit 1; }
    run "$query" --as="$limit"
    if [ "$status" -ne 2 ] || [ -s "$work/err" ]; then
        echo "FAIL: out of memory (at $limit bytes of address space) gave status $status," \
            "standard error: $(head -c 200 "$work/err")"
        exit 1
    fi
    echo "ok: out of memory ($limit bytes of address space) gives status 2 and nothing on standard error"
}

# The same environment's size for two methods: HEAD writes the header block
# alone and needs no memory of the request's, so it ends 0 wherever the
# program reaches main at all.
status_under() { # LIMIT_OPTION METHOD QUERY [VARIABLE=VALUE...]: the exit status, or 128+signal
    local limit=$1 method=$2 query=$3
    shift 3
    env -i REQUEST_METHOD="$method" QUERY_STRING="$query" "$@" prlimit "$limit" "$program" \
        >"$work/page" 2>"$work/err"
}
# The smallest limit, in steps of 64 KiB, at which a HEAD request with QUERY
# ends 0: where the program reaches main.
first_reaching_main() { # OPTION QUERY [VARIABLE=VALUE...]
    local option=$1 query=$2 limit
    shift 2
    for ((limit = 64 * 1024; limit <= 64 * 1024 * 1024; limit += 64 * 1024)); do
        if status_under "$option=$limit" HEAD "$query" "$@"; then
            echo "$limit"
            return 0
        fi
    done
    return 1
}

case_stepped_limits() {
    command -v prlimit >/dev/null || skip_case "no prlimit"
    # Equals signs: the shape whose page needs the most memory for its length.
    local query option tunables base limit top runs
    query=$(repeat '=' 65522)
    local reservation=$((32 * (65536 + 64) + 4096))
    for option in --as --data; do
        for tunables in '' glibc.malloc.mmap_threshold=0; do
            local with=()
            [ -z "$tunables" ] || with=(GLIBC_TUNABLES="$tunables")
            if ! base=$(first_reaching_main "$option" "$query" "${with[@]}"); then
                echo "FAIL $option ${tunables:-(no tunables)}: the program never reached main"
                failures=$((failures + 1))
                continue
            fi
            runs=0 top=""
            for ((limit = base; limit <= base + 2 * reservation; limit += 32 * 1024)); do
                status_under "$option=$limit" POST "$query" "${with[@]}"
                status=$?
                runs=$((runs + 1))
                if [ "$status" -ne 0 ] && [ "$status" -ne 2 ] || [ -s "$work/err" ]; then
                    echo "FAIL $option=$limit ${tunables:-(no tunables)}: status $status" \
                        "(main is reached from $base)"
                    failures=$((failures + 1))
                    top=failed
                    break
                fi
                if [ "$status" -eq 0 ]; then
                    top=$limit
                    break
                fi
            done
            if [ "$top" = failed ]; then
                :
            elif [ -z "$top" ]; then
                echo "FAIL $option ${tunables:-(no tunables)}: no page up to $((base + 2 * reservation))"
                failures=$((failures + 1))
            else
                echo "ok $option ${tunables:-(no tunables)}: from $base (main) to $top (the page)," \
                    "$runs runs, each 0 or 2"
            fi
        done
    done
    [ "$failures" -eq 0 ]
}

case_halved() {
    command -v prlimit >/dev/null || skip_case "no prlimit"
    local query base reservation
    query="a=$(repeat x $((longest - 2)))"
    reservation=$((32 * 131072 + 4096))
    base=$(first_reaching_main --as "$query") || { echo "FAIL: never reached main"; exit 1; }
    # Room for three quarters of the reservation: the whole one fails, half
    # of it is taken.
    status_under --as=$((base + reservation * 3 / 4)) GET "$query"
    status=$?
    if [ "$status" -ne 0 ] || [ "$(tail -c 7 "$work/page")" != "</html>" ]; then
        echo "FAIL: with room for half the reservation: status $status, $(wc -c <"$work/page") bytes"
        exit 1
    fi
    echo "ok: with room for half the reservation the page comes whole"
}

case_whole_environment() {
    local query agent
    query="a=$(repeat x $((longest - 2)))"
    agent=$(repeat "'" $((131072 - 17)))
    env -i QUERY_STRING="$query" HTTP_USER_AGENT="$agent" "$program" >"$work/page" 2>"$work/err"
    status=$?
    # The agent's apostrophes are written as &#39;, five bytes each.
    if [ "$status" -ne 0 ] || [ "$(tail -c 7 "$work/page")" != "</html>" ] ||
        [ "$(grep -o '&#39;' "$work/page" | wc -l)" -ne "${#agent}" ]; then
        echo "FAIL: a longest query and a longest agent: status $status, $(wc -c <"$work/page") bytes"
        exit 1
    fi
    echo "ok: a longest query and a longest agent give their page"
}

case_resident() {
    local query pid resident="" reservation
    query=$(repeat 'a=1&' "$longest")
    reservation=$((32 * 131072 + 4096))
    exec 3> >(sleep 30) # a reader that never reads: the program waits mid-page
    env -i QUERY_STRING="$query" "$program" >&3 &
    pid=$!
    exec 3>&-
    for _ in $(seq 1 100); do
        sleep 0.05
        # Blocked in its write once its state says so.
        if awk '$1 == "State:" && $2 == "S" { found = 1 } END { exit !found }' \
            "/proc/$pid/status" 2>/dev/null; then
            resident=$(awk '$1 == "VmRSS:" { print $2 * 1024 }' "/proc/$pid/status")
            break
        fi
    done
    # Its reader goes, and the program's write fails: it ends by itself.
    # Never a kill by its number, which is free again once it has ended
    # and may be any other process's or thread's by now (a busy host's
    # JVM starts threads all the time).
    pkill -P $$ -x sleep 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ -z "$resident" ] || [ "$resident" -gt $((reservation / 4)) ]; then
        echo "FAIL: resident ${resident:-unknown} bytes while writing, reservation $reservation"
        exit 1
    fi
    echo "ok: resident $resident bytes while writing, a quarter of the reservation at most ($reservation)"
}

case_data_limit_floor() {
    command -v prlimit >/dev/null || skip_case "no prlimit"
    local compiler pages floor_pages="" top=""
    read -ra compiler <<<"${FLOOR_COMPILER:-cc -O2 -fPIE -static-pie}"
    command -v "${compiler[0]}" >/dev/null || skip_case "no ${compiler[0]} for the C floor"
    "${compiler[@]}" -o "$work/floor" "$(dirname "$0")/../../bench/minimal_page.c" || exit 1
    for ((pages = 8; pages <= 512; pages++)); do
        if env -i PAGE_BYTES=12000 prlimit --data=$((pages * 4096)) "$work/floor" >/dev/null 2>&1; then
            floor_pages=$pages
            break
        fi
    done
    [ -n "$floor_pages" ] || { echo "FAIL: the C floor never started under a data limit"; exit 1; }
    for ((pages = floor_pages; pages <= floor_pages + 64; pages++)); do
        status_under --data=$((pages * 4096)) GET 'a=1&b=2'
        status=$?
        if { [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; } || [ -s "$work/err" ]; then
            echo "FAIL: under a data limit of $pages pages (the C floor starts at $floor_pages):" \
                "status $status"
            exit 1
        fi
        if [ "$status" -eq 0 ]; then
            top=$pages
            break
        fi
    done
    if [ -z "$top" ]; then
        echo "FAIL: no page up to $((floor_pages + 64)) pages of data (the C floor starts at $floor_pages)"
        exit 1
    fi
    echo "ok: from $floor_pages pages of data, where the C floor starts, each run ends 0 or 2;" \
        "the page from $top"
}

# Whether the last run ended as a limit must end it: 0 with its whole page,
# or 2 having written nothing, and nothing on standard error.
ended_whole_or_silent() {
    [ ! -s "$work/err" ] || return 1
    case $status in
    0) [ "$(tail -c 7 "$work/page")" = "</html>" ] ;;
    2) [ ! -s "$work/page" ] ;;
    *) false ;;
    esac
}

# The kernel places the stack's top at random within 8 KiB, and a C
# program's start under a limit just below its need fails now and then,
# before any code of its own runs. So the floor is found, and every limit
# tried, at the one fixed place (setarch -R); at random places only from
# 12 KiB above the floor, where no place can bring it down.
fixed_place=(setarch "$(uname -m)" -R)

# The smallest stack limit, a page at a time, at which the C floor starts
# with QUERY in its environment, at the fixed place.
stack_floor() { # QUERY
    local limit
    for ((limit = 4096; limit <= 256 * 1024; limit += 4096)); do
        if env -i PAGE_BYTES=12000 QUERY_STRING="$1" "${fixed_place[@]}" prlimit --stack=$limit \
            "$work/floor" >/dev/null 2>&1; then
            echo "$limit"
            return 0
        fi
    done
    return 1
}

case_stack_limit_floor() {
    command -v prlimit >/dev/null || skip_case "no prlimit"
    "${fixed_place[@]}" true 2>/dev/null || skip_case "setarch -R cannot run here"
    local compiler limit floor query method place seen="" placement
    read -ra compiler <<<"${STACK_FLOOR_COMPILER:-cc -O2 -fPIE -static-pie}"
    command -v "${compiler[0]}" >/dev/null || skip_case "no ${compiler[0]} for the C floor"
    "${compiler[@]}" -o "$work/floor" "$(dirname "$0")/../../bench/minimal_page.c" || exit 1
    for query in 'a=1&b=2' "$(repeat 'a=1&' 20000)"; do
        floor=$(stack_floor "$query") || { echo "FAIL: the C floor never started under a stack limit"; exit 1; }
        for ((limit = floor; limit <= floor + 48 * 1024; limit += 4096)); do
            for method in GET POST; do
                for place in fixed random random; do
                    placement=()
                    if [ "$place" = fixed ]; then
                        placement=("${fixed_place[@]}")
                    elif [ "$limit" -lt $((floor + 12 * 1024)) ]; then
                        continue
                    fi
                    printf 'x=1' | env -i REQUEST_METHOD=$method QUERY_STRING="$query" CONTENT_LENGTH=3 \
                        "${placement[@]}" prlimit --stack=$limit "$program" >"$work/page" 2>"$work/err"
                    status=$?
                    if ! ended_whole_or_silent; then
                        echo "FAIL: a $method of ${#query} bytes under a stack limit of $limit bytes, at a" \
                            "$place place (the C floor starts at $floor): status $status," \
                            "$(wc -c <"$work/page") bytes written"
                        exit 1
                    fi
                    if [ "$limit" -eq $((floor + 48 * 1024)) ] && [ "$status" -ne 0 ]; then
                        echo "FAIL: no page with 48 KiB of stack above the C floor's $floor bytes" \
                            "(a $method of ${#query} bytes): status $status"
                        exit 1
                    fi
                done
            done
        done
        seen+=" ${#query} bytes from $floor,"
    done
    echo "ok: under every stack limit from the C floor's (a query of${seen%,}), each run ends 0 with" \
        "its page or 2 with nothing written, and 48 KiB above the floor gives the page"
}

# The pages a program's loadable segments span: what exec maps of it.
load_pages() { # FILE
    local address size pages=0
    while read -r address size; do
        pages=$((pages + (address + size + 4095) / 4096 - address / 4096))
    done < <(readelf -lW "$1" | awk '$1 == "LOAD" { print $3, $6 }')
    echo "$pages"
}

# Under an address-space limit from the smallest at which the program can
# start at all (where a C program on its C library starts, plus the pages
# by which the program's own image is larger), a page at a time: until the
# page stream's room can be mapped the program ends 2 having written
# nothing, never by a signal; then it writes the page.
case_address_space_floor() {
    command -v prlimit >/dev/null || skip_case "no prlimit"
    command -v readelf >/dev/null || skip_case "no readelf"
    local compiler limit floor="" start top=""
    read -ra compiler <<<"${STACK_FLOOR_COMPILER:-cc -O2 -fPIE -static-pie}"
    command -v "${compiler[0]}" >/dev/null || skip_case "no ${compiler[0]} for the C floor"
    "${compiler[@]}" -o "$work/floor" "$(dirname "$0")/../../bench/minimal_page.c" || exit 1
    # Below its floor a C program dies before main: exec mapped it, but not
    # the stack it then grows into.
    for ((limit = 64 * 1024; limit <= 64 * 1024 * 1024; limit += 4096)); do
        env -i PAGE_BYTES=100 QUERY_STRING='a=1&b=2' prlimit --as=$limit "$work/floor" >/dev/null 2>&1
        if [ $? -lt 128 ]; then
            floor=$limit
            break
        fi
    done
    [ -n "$floor" ] || { echo "FAIL: the C floor never started under an address-space limit"; exit 1; }
    start=$((floor + 4096 * ($(load_pages "$program") - $(load_pages "$work/floor"))))
    for ((limit = start; limit <= start + 64 * 1024 * 1024; limit += 4096)); do
        status_under --as=$limit GET 'a=1&b=2'
        status=$?
        if ! ended_whole_or_silent; then
            echo "FAIL: under an address-space limit of $limit bytes (it can start from $start, the C" \
                "floor's $floor and its larger image): status $status, $(wc -c <"$work/page") bytes written"
            exit 1
        fi
        if [ "$status" -eq 0 ]; then
            top=$limit
            break
        fi
    done
    [ -n "$top" ] || { echo "FAIL: no page up to $((start + 64 * 1024 * 1024)) bytes of address space"; exit 1; }
    echo "ok: from $start bytes of address space (the C floor's $floor and the program's larger image)" \
        "each run ends 2 with nothing written, and from $top the page comes"
}

run_case "$case_name"
