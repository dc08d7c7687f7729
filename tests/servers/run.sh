#!/usr/bin/env bash
# Serves the built program under real web servers on loopback (lighttpd and
# Apache httpd, each from its config in deploy/) and checks what reaches an
# HTTP client: the page for the environment the server really passed, PATH_INFO,
# the query-length limits, the header block; then a bounded burst of
# concurrent requests against lighttpd.
#
# usage: tests/servers/run.sh PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/servers.sh"
program=$(realpath "$1")

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL $server: $*"; }

work=$(mktemp -d)
chmod 755 "$work" # Apache's CGI user must reach the program
cleanup() { server_stop; rm -rf "$work"; }
trap cleanup EXIT

# The page the program writes for the environment the server passed last,
# without its header block (the server turns that into HTTP headers).
page_for_captured_environment() {
    mapfile -t variables <"$capture"
    env -i "${variables[@]}" "$program" | tail -c +26
}

# fetch PATH_AND_QUERY: sets status, fills $work/headers and $work/body
fetch() {
    status=$(curl -s -o "$work/body" -D "$work/headers" -w '%{http_code}' \
        --max-time 10 "http://127.0.0.1:$port$1")
}

shows() { # NAME VALUE: the server-variable row NAME shows VALUE
    grep -a -q -F "<small>$1</td>" "$work/body" &&
        grep -a -F "<small>$1</td>" "$work/body" | grep -a -q -F "<td><small><b>$2</b></"
}

check_server() {
    fetch '/Quillorand.exe?x=1&y=2'
    if [ "$status" = 200 ] && cmp -s "$work/body" <(page_for_captured_environment); then
        pass
    else
        fail "page for ?x=1&y=2 (status $status) differs from the program's own for that environment"
        diff <(page_for_captured_environment | tr '>' '\n') <(tr '>' '\n' <"$work/body") | head -10
    fi
    local name value
    for name_value in "REQUEST_METHOD=GET" "GATEWAY_INTERFACE=CGI/1.1" "SCRIPT_NAME=/Quillorand.exe" \
        "SERVER_PORT=$port" "REMOTE_ADDR=127.0.0.1" "QUERY_STRING=x=1&amp;y=2" \
        "SERVER_SOFTWARE=$software"; do
        name=${name_value%%=*} value=${name_value#*=}
        if [ "$name" = SERVER_SOFTWARE ]; then
            grep -a -F "<small>SERVER_SOFTWARE</td>" "$work/body" | grep -a -q "<b>$value" && pass ||
                fail "SERVER_SOFTWARE is not $value..."
        else
            shows "$name" "$value" && pass || fail "$name is not $value"
        fi
    done
    shows LOGON_USER '<i><font color=red>&lt;Not Known&gt;</font></i>' && pass ||
        fail "LOGON_USER, which no server sets, shows no marker"
    grep -a -q -F 'Total = 3</b></font> (Average = 1.5)' "$work/body" && pass || fail "totals line"

    # The header block the program wrote arrives as the response's headers.
    tr -d '\r' <"$work/headers" >"$work/headers.lf"
    if head -1 "$work/headers.lf" | grep -q '^HTTP/1.1 200' &&
        [ "$(grep -c -i '^content-type:' "$work/headers.lf")" = 1 ] &&
        grep -q '^Content-Type: text/html$' "$work/headers.lf"; then
        pass
    else
        fail "headers:"; cat "$work/headers.lf"
    fi

    fetch '/Quillorand.exe/a/b?x=1'
    if [ "$status" = 200 ] && shows PATH_INFO '/a/b' &&
        cmp -s "$work/body" <(page_for_captured_environment); then
        pass
    else
        fail "PATH_INFO from /Quillorand.exe/a/b (status $status)"
    fi

    # Near the default limit of 8 KB for the request line, the page is whole.
    local long
    long=$(printf 'a=1&%.0s' $(seq 1 2000))
    long=${long:0:8000}
    fetch "/Quillorand.exe?$long"
    if [ "$status" = 200 ] && grep -a -q -F "Quillorand.exe?${long//&/&amp;}</small>" "$work/body" &&
        grep -a -q -F "name='num2001'" "$work/body" &&
        cmp -s "$work/body" <(page_for_captured_environment); then
        pass
    else
        fail "an 8000-byte query was not served whole (status $status)"
    fi

    # Past it, the server answers with its own error, not a broken page.
    local longer
    longer=$(printf 'a=1&%.0s' $(seq 1 5000))
    : >"$capture"
    fetch "/Quillorand.exe?$longer"
    if [ "${status:0:1}" = 4 ] && [ ! -s "$capture" ] &&
        ! grep -a -q 'Basic example of CGI' "$work/body"; then
        pass
    else
        fail "a 20000-byte query got status $status, or reached the program"
    fi
    echo "  a 20000-byte query: status $status"
}

port=18080
for server in lighttpd apache; do
    state="$work/$server"
    root="$state/cgi"
    capture="$state/capture/environment"
    mkdir -p "$root" "$state/capture" "$state/real"
    cp "$program" "$state/real/Quillorand.exe"
    cc -O2 -DCAPTURE_FILE="\"$capture\"" -DREAL_PROGRAM="\"$state/real/Quillorand.exe\"" \
        -o "$root/Quillorand.exe" "$here/env_capture.c"
    # Apache's CGI runs as www-data when the tests run as root.
    chmod 777 "$state/capture"
    chmod 755 "$state/real" "$state/real/Quillorand.exe" "$root/Quillorand.exe"
    case $server in
    lighttpd) software=lighttpd/ ;;
    apache) software=Apache/ ;;
    esac
    port=$((port + 1))
    echo "== $server on port $port"
    if server_start "$server" "$root" "$port" "$state"; then
        check_server
        if [ "$server" = lighttpd ]; then
            # Without the headers curl adds, the request is the load client's.
            curl -s -H 'User-Agent:' -H 'Accept:' -o "$work/expected" \
                "http://127.0.0.1:$port/Quillorand.exe?x=1&y=2"
            cmp -s "$work/expected" <(page_for_captured_environment) ||
                fail "page for the load check differs from the program's own"
            if node "$here/load.mjs" "http://127.0.0.1:$port/Quillorand.exe?x=1&y=2" "$work/expected"; then
                pass
            else
                fail "load check"
            fi
        fi
        server_stop
    else
        fail "did not start"
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
