#!/usr/bin/env bash
# The request body is read and dropped before the page, never past
# CONTENT_LENGTH, and nothing of it reaches the page or the exit status.
# Standard input is a file the program shares with a reader that runs after
# it, so what that reader still finds is exactly what the program left.
# One case a run (tests/lib/cases.sh).
#
# usage: request_body.sh CASE PROGRAM [WRAPPER...]   (WRAPPER: e.g. Wine)
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
case_name=$1 program=$2
shift 2
wrapper=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The body holds CR LF pairs and a 0x1A byte: text-mode input would count
# them differently and stop at the 0x1A.
printf 'ab\r\ncd\x1aef\r\nREST' >"$work/body" # 11 bytes before REST
run() { # CONTENT_LENGTH|unset [WRAPPER...]: runs the program, then keeps what is left of the body
    local length=(CONTENT_LENGTH="$1")
    [ "$1" = unset ] && length=()
    shift
    {
        env -i QUERY_STRING=x=1 REQUEST_METHOD=POST "${length[@]}" "$@" "$program" \
            >"$work/page" 2>"$work/err"
        status=$?
        cat >"$work/left"
    } <"$work/body"
}
# The page every case must give: the same variables, no body at all.
expected_page() { # CONTENT_LENGTH|unset [WRAPPER...]
    local length=(CONTENT_LENGTH="$1")
    [ "$1" = unset ] && length=()
    shift
    env -i QUERY_STRING=x=1 REQUEST_METHOD=POST "${length[@]}" "$@" "$program" </dev/null
}

# Runs the program for each line "CONTENT_LENGTH LEFT" on standard input:
# LEFT is what must be left unread (nothing, for lengths past the body's end).
expect_left() {
    local length left
    while read -r length left; do
        run "$length" "${wrapper[@]}"
        if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
            fail "CONTENT_LENGTH=$length: exit status $status, or wrote to standard error"
        elif [ "$(cat "$work/left")" != "$(printf '%b' "$left")" ]; then
            fail "CONTENT_LENGTH=$length: left $(od -An -c "$work/left" | tr -s ' '), not $left"
        elif ! cmp -s "$work/page" <(expected_page "$length" "${wrapper[@]}"); then
            fail "CONTENT_LENGTH=$length: the page depends on the body"
        else
            echo "ok CONTENT_LENGTH=$length"
        fi
    done
    [ "$failures" -eq 0 ]
}

case_length_within_body() {
    expect_left <<'CASES'
11 REST
2 \r\ncd\x1aef\r\nREST
6 \x1aef\r\nREST
CASES
}
case_length_past_body() {
    expect_left <<'CASES'
1000 
99999999999999999999999 
CASES
}
case_no_body() {
    expect_left <<'CASES'
0 ab\r\ncd\x1aef\r\nREST
unset ab\r\ncd\x1aef\r\nREST
CASES
}
case_malformed_length() {
    expect_left <<'CASES'
- ab\r\ncd\x1aef\r\nREST
-2 ab\r\ncd\x1aef\r\nREST
-01 ab\r\ncd\x1aef\r\nREST
+5 ab\r\ncd\x1aef\r\nREST
5x ab\r\ncd\x1aef\r\nREST
0x5 ab\r\ncd\x1aef\r\nREST
CASES
}

# A length of exactly -1, as Go's CGI and FastCGI transports pass a body of
# a length not known (Caddy's FastCGI, through fcgiwrap): read to the end.
case_unknown_length() {
    expect_left <<'CASES'
-1
CASES
}

# A body the client streamed (Transfer-Encoding: chunked) and the host
# passes without CONTENT_LENGTH, as Debian's Apache and civetweb do: read to
# the end of the input, however long, and the page is the one without it.
# With a length, the length still rules.
case_transfer_encoding_without_length() {
    local size=$((2 * 1024 * 1024)) writer
    head -c "$size" /dev/zero | {
        env -i QUERY_STRING=x=1 REQUEST_METHOD=POST HTTP_TRANSFER_ENCODING=chunked "${wrapper[@]}" \
            "$program" >"$work/page" 2>"$work/err"
        echo $? >"$work/status"
    }
    writer=${PIPESTATUS[0]}
    if [ "$writer" -ne 0 ] || [ "$(cat "$work/status")" -ne 0 ] || [ -s "$work/err" ]; then
        fail "a $size-byte chunked body: writer status $writer, program status $(cat "$work/status")"
    elif ! cmp -s "$work/page" <(env -i QUERY_STRING=x=1 REQUEST_METHOD=POST \
        HTTP_TRANSFER_ENCODING=chunked "${wrapper[@]}" "$program" </dev/null); then
        fail "a chunked body: the page depends on the body"
    fi
    run 2 HTTP_TRANSFER_ENCODING=chunked "${wrapper[@]}"
    if [ "$(cat "$work/left")" != "$(printf '\r\ncd\x1aef\r\nREST')" ]; then
        fail "CONTENT_LENGTH=2 with a Transfer-Encoding: left $(od -An -c "$work/left" | tr -s ' ')"
    fi
    [ "$failures" -eq 0 ]
}

# Any other Transfer-Encoding, with no length or a malformed one, on any
# method: no body. An input that never ends (yes) must not hold the page.
case_other_transfer_coding_no_body() {
    local coding length method
    for coding in identity ' ' gzip 'chunked, gzip'; do
        for length in unset abc -2; do
            for method in GET HEAD POST; do
                local variables=(QUERY_STRING=x=1 REQUEST_METHOD="$method" HTTP_TRANSFER_ENCODING="$coding")
                [ "$length" = unset ] || variables+=(CONTENT_LENGTH="$length")
                yes | timeout 10 env -i "${variables[@]}" "${wrapper[@]}" "$program" >"$work/page" 2>"$work/err"
                status=${PIPESTATUS[1]}
                if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
                    fail "Transfer-Encoding '$coding', CONTENT_LENGTH $length, $method: status $status" \
                        "(124: still reading its input after 10 s)"
                fi
            done
        done
    done
    [ "$failures" -eq 0 ]
}

# A host that hands over a non-blocking input and writes the body in two
# parts: the program waits for the second, so the host can write it (99
# from the launcher: the program had gone and the write failed).
case_nonblocking_input() {
    [ ${#wrapper[@]} -eq 0 ] || skip_case "needs the program run directly, not under ${wrapper[0]}"
    command -v cc >/dev/null || skip_case "no C compiler for the launcher"
    cc -O1 -o "$work/launch" "$(dirname "$0")/launch.c" || exit 1
    env -i QUERY_STRING=x=1 REQUEST_METHOD=POST CONTENT_LENGTH=2000 \
        "$work/launch" slow-body 2000 "$program" >"$work/page" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/err" ] || [ "$(tail -c 7 "$work/page")" != "</html>" ]; then
        fail "a body in two parts on a non-blocking input: status $status, $(wc -c <"$work/page") bytes"
    fi
    [ "$failures" -eq 0 ]
}

# A body much larger than a pipe holds, from a writer that fails if the
# program stops reading early.
case_large_body_through_pipe() {
    local size=$((4 * 1024 * 1024)) writer
    head -c "$size" /dev/zero | {
        env -i QUERY_STRING=x=1 CONTENT_LENGTH=$size "${wrapper[@]}" "$program" >"$work/page" 2>"$work/err"
        echo $? >"$work/status"
    }
    writer=${PIPESTATUS[0]}
    if [ "$writer" -ne 0 ] || [ "$(cat "$work/status")" -ne 0 ]; then
        fail "a $size-byte body through a pipe: writer status $writer, program status $(cat "$work/status")"
    fi
    [ "$failures" -eq 0 ]
}

# No standard input at all: the page still goes out whole.
case_closed_input() {
    env -i QUERY_STRING=x=1 CONTENT_LENGTH=7 "${wrapper[@]}" "$program" <&- >"$work/page" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/err" ] ||
        ! cmp -s "$work/page" <(env -i QUERY_STRING=x=1 CONTENT_LENGTH=7 "${wrapper[@]}" "$program" </dev/null); then
        fail "closed standard input: status $status, or another page"
    fi
    [ "$failures" -eq 0 ]
}

run_case "$case_name"
