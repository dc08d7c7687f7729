#!/usr/bin/env bash
# The program confines itself before it reads anything, as a web server runs
# it. One case per run; exit status 77 when the case cannot run here.
#
# usage: confined.sh CASE PROGRAM [UNIT_TESTS]
#   (LAUNCH_COMPILER: the C compiler, with its options, that builds the
#   launcher for the program's architecture; default cc)
#   mode          while it is blocked writing a large page into a pipe nobody
#                 reads, the kernel shows it in strict mode (Seccomp: 1)
#   unprivileged  the same for the program started as an unprivileged user,
#                 as every web server starts it
#   calls         after the switch, strace sees only read(0), write(1) and exit
#   kills         the confinement's unit tests (a forbidden call kills the
#                 process; handed descriptors closed; refusals met) as an
#                 unprivileged user, but for those that need root
#   under_filter  started under a seccomp filter, as a container starts it,
#                 the program stacks a filter of its own on it (Seccomp: 2,
#                 Seccomp_filters: 2), and its page is the same
#   under_filter_unprivileged   the same as an unprivileged user
#   refused_ways  under filters that refuse one way of confining or of
#                 closing descriptors after another (close_range and /proc,
#                 prctl), with descriptors 7 to 255 handed over, the program
#                 is still seen confined, only its standard input and output
#                 open, and its page is the same; as root and as an
#                 unprivileged user
#   lowered_limit the same with the descriptors above a lowered limit,
#                 where close_range is refused and /proc cannot be listed
#   fails_closed  where confinement is refused, a descriptor will not close
#                 or the relocated data cannot be made read-only, it ends 2
#                 having written nothing
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
case_name=$1 program=$2 unit_tests=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

as_nobody=()
unprivileged() { # copies PROGRAM where any user may run it; sets as_nobody
    if [ "$(id -u)" -ne 0 ]; then
        skip_case "not root, so every other case already runs unprivileged"
    fi
    { command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; } || skip_case "no setpriv or no user nobody"
    chmod 755 "$work"
    as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --no-new-privs)
}

mode="" filters="" descriptors="" open_descriptors="0 1 "
seccomp_mode_while_writing() { # COMMAND...: sets mode, filters and descriptors, the program's Seccomp:, Seccomp_filters: and open descriptors while it writes
    local query pid
    mode="" filters="" descriptors=""
    query=$(printf 'a=1&%.0s' $(seq 1 8000))
    exec 3> >(sleep 30) # a reader that never reads
    # Descriptors a host leaks to the program, besides 2 and 3.
    env -i QUERY_STRING="$query" "$@" >&3 7</dev/null 10</dev/null 100</dev/null 251</dev/null 255</dev/null &
    pid=$!
    exec 3>&-
    for _ in $(seq 1 100); do
        # Both from one reading: the process may change between two.
        read -r mode filters < <(awk '$1 == "Seccomp:" { m = $2 } $1 == "Seccomp_filters:" { f = $2 }
            END { print m, f }' "/proc/$pid/status" 2>/dev/null)
        # Under an outer filter the mode reads 2 from the start: wait for
        # the program's own.
        if [ "$mode" = 1 ] || [ "${filters:-0}" -ge 2 ]; then
            descriptors=$(ls "/proc/$pid/fd" 2>/dev/null | sort -n | tr '\n' ' ')
            break
        fi
        sleep 0.05
    done
    # Its reader goes, and the program's write fails: it ends by itself.
    # Never a kill by its number, which is free again once it has ended
    # and may be any other process's or thread's by now (a busy host's
    # JVM starts threads all the time).
    pkill -P $$ -x sleep 2>/dev/null
    wait "$pid" 2>/dev/null
    mode=${mode:-unknown} filters=${filters:-unknown}
}

expect_strict_mode() { # COMMAND...
    seccomp_mode_while_writing "$@"
    if [ "$mode" = 1 ] && [ "$descriptors" = "0 1 " ]; then
        echo "ok: the program runs in seccomp's strict mode, with only descriptors 0 and 1 open"
    elif [ "$mode" = 1 ]; then
        echo "FAIL: in strict mode the program has descriptors $descriptors open, not 0 1"
        exit 1
    else
        echo "FAIL: the program's seccomp mode is '$mode', not 1 (strict)"
        exit 1
    fi
}

case_mode() {
    expect_strict_mode "$program"
}

case_unprivileged() {
    unprivileged
    cp "$program" "$work/Quillorand.exe"
    expect_strict_mode "${as_nobody[@]}" "$work/Quillorand.exe"
}

case_calls() {
    command -v strace >/dev/null || skip_case "no strace"
    # A form POST, so that the body is read too.
    printf 'x=1' | env -i QUERY_STRING=a=1 REQUEST_METHOD=POST CONTENT_LENGTH=3 \
        strace -qq -o "$work/log" "$program" >/dev/null
    after=$(sed -n '/^prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) = 0/,$p' "$work/log" | tail -n +2)
    if [ -z "$after" ]; then
        echo "FAIL: strace saw no switch to strict mode:"
        cat "$work/log"
        exit 1
    fi
    unexpected=$(grep -v -e '^read(0, ' -e '^write(1, ' -e '^exit(0) ' -e '^+++ exited with 0 +++$' \
        <<<"$after")
    if [ -n "$unexpected" ] || ! grep -q '^exit(0) ' <<<"$after" ||
        ! grep -q '^read(0, "x=1", 3) *= 3$' <<<"$after"; then
        echo "FAIL: after the switch the program made other calls than read(0), write(1), exit:"
        cut -c1-100 <<<"$after"
        exit 1
    fi
    echo "ok: after the switch only read(0), write(1) and exit"
}

case_kills() {
    unprivileged
    cp "$unit_tests" "$work/unit_tests"
    # The walks over every descriptor number ask nothing of the user: the
    # unit tests themselves run them.
    if ! output=$(cd "$work" && "${as_nobody[@]}" ./unit_tests \
        --gtest_filter='ConfinedProcess*:-*AsRoot*:*ByTheWalk:*ClosedWithoutTheList'); then
        echo "FAIL: the confinement's unit tests failed as user nobody:"
        echo "$output"
        exit 1
    fi
    if grep -q SKIPPED <<<"$output"; then
        echo "FAIL: the confinement's unit tests skipped: this kernel offers seccomp to root"
        exit 1
    fi
    echo "ok: a forbidden call kills the confined process of an unprivileged user"
}

launcher() { # builds the launcher that starts a program under a filter; sets launch
    # For the program's own architecture (LAUNCH_COMPILER): a filter's
    # numbers are those of the calls its process makes.
    local compiler
    read -ra compiler <<<"${LAUNCH_COMPILER:-cc -O1}"
    command -v "${compiler[0]}" >/dev/null || skip_case "no ${compiler[0]} for the launcher"
    launch=$work/launch
    [ -x "$launch" ] || "${compiler[@]}" -o "$launch" "$(dirname "$0")/launch.c" || exit 1
    chmod 755 "$launch"
}

expect_own_filter() { # COMMAND... (which starts PROGRAM under the launcher)
    launcher
    seccomp_mode_while_writing "$@"
    if [ "$mode" != 2 ] || [ "$filters" != 2 ]; then
        echo "FAIL: under an outer filter the program shows Seccomp: $mode, Seccomp_filters: $filters" \
            "(2 and 2: the outer filter and its own)"
        exit 1
    fi
    if [ -n "$open_descriptors" ] && [ "$descriptors" != "$open_descriptors" ]; then
        echo "FAIL: confined, the program has descriptors $descriptors open, not $open_descriptors"
        exit 1
    fi
    local query='x=1&y=<2>'
    env -i QUERY_STRING="$query" REQUEST_METHOD=GET "$@" >"$work/filtered" 2>"$work/err"
    status=$?
    env -i QUERY_STRING="$query" REQUEST_METHOD=GET "$program" >"$work/plain"
    if [ "$status" -ne 0 ] || [ -s "$work/err" ] || ! cmp -s "$work/filtered" "$work/plain"; then
        echo "FAIL: under an outer filter: status $status, $(wc -c <"$work/filtered") bytes" \
            "against $(wc -c <"$work/plain"), standard error: $(head -c 200 "$work/err")"
        exit 1
    fi
    echo "ok: under an outer filter the program adds its own, and its page is the same"
}

case_under_filter() {
    launcher
    expect_own_filter "$launch" filter "$program"
}

case_under_filter_unprivileged() {
    unprivileged
    launcher
    cp "$program" "$work/Quillorand.exe"
    expect_own_filter "${as_nobody[@]}" "$launch" filter "$work/Quillorand.exe"
}

# Each refusal in turn, which the program meets by another way: it is seen
# confined, with only standard input and output open, and its page is the
# same. The launcher checks that each refusal took (/proc really gone).
refused_ways() { # PROGRAM [COMMAND PREFIX...]: the cases, against PROGRAM as the prefix runs it
    local program_path=$1 refusals
    shift
    launcher
    for refusals in close_range=ENOSYS close_range=ENOSYS,open=ENOENT,openat=ENOENT \
        close_range=EPERM,getdents64=EPERM prctl=EPERM; do
        open_descriptors="0 1 "
        echo "refused: $refusals"
        expect_own_filter "$@" "$launch" refuse "$refusals" "$program_path"
    done
}

case_refused_ways() {
    refused_ways "$program"
}

case_refused_ways_unprivileged() {
    unprivileged
    cp "$program" "$work/Quillorand.exe"
    refused_ways "$work/Quillorand.exe" "${as_nobody[@]}"
}

# Descriptors handed over above a limit lowered after them, where neither
# close_range nor the list in /proc can close them: with a limit of 0 there
# is no room to open the list (the unit tests try 2 too), and then /proc is
# not there at all.
case_lowered_limit() {
    launcher
    command -v prlimit >/dev/null || skip_case "no prlimit"
    open_descriptors="0 1 "
    echo "limit on descriptors: 0"
    expect_own_filter prlimit --nofile=0:0 "$launch" refuse close_range=ENOSYS "$program"
    echo "limit on descriptors: 64, /proc not there"
    expect_own_filter prlimit --nofile=64:64 "$launch" refuse close_range=ENOSYS,open=ENOENT,openat=ENOENT "$program"
}

# Where the program cannot be protected as it is built to be (confinement
# refused, a descriptor that will not close, the relocated data left
# writable), it answers nothing: status 2, not a byte on either stream.
case_fails_closed() {
    launcher
    local refusals
    for refusals in prctl=EPERM,seccomp=EPERM prctl=EINVAL,seccomp=EACCES close_range=ENOSYS,close=EBADF \
        close_range=EPERM,close=EPERM mprotect=EPERM; do
        printf 'x=1' | env -i QUERY_STRING='a=1' REQUEST_METHOD=POST CONTENT_LENGTH=3 \
            "$launch" refuse "$refusals" "$program" >"$work/out" 2>"$work/err"
        status=$?
        if [ "$status" -ne 2 ] || [ -s "$work/out" ] || [ -s "$work/err" ]; then
            echo "FAIL: with $refusals refused: status $status, $(wc -c <"$work/out") bytes written," \
                "standard error: $(head -c 200 "$work/err")"
            exit 1
        fi
        echo "ok: with $refusals refused, status 2 and nothing written"
    done
}

run_case "$case_name"
