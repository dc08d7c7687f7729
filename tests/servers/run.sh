#!/usr/bin/env bash
# Serves the built program under every tested web server on loopback (the
# hosts of scripts/lib/hosts.sh, each from its config in deploy/, on a port
# free at the time) and runs the same checks against each: the page for the
# environment the host really passed, for a GET, for a form POST and for a
# body larger than a pipe holds; the variables every host sets; PATH_INFO;
# a HEAD answer without a body; the host's query limit, within a few bytes,
# and its answer past it; the header block; a bounded burst of
# concurrent requests, then a short soak of mixed ones (SOAK_SECONDS,
# SOAK_CONNECTIONS and SOAK_REQUESTS make it longer: see soak_check). Then
# the host table: docs/hosts.md must show what the hosts passed.
#
# usage: tests/servers/run.sh [--windows] PROGRAM [--host NAME] [--captures DIR] [--update-table]
#        tests/servers/run.sh [--windows] --table CAPTURES_DIR [--update-table]
#   --windows       the Windows build under its hosts instead (windows_hosts
#                   in scripts/lib/hosts.sh), with what the page shows for
#                   non-ASCII requests too; needs the prefix booted and its
#                   wineserver running (scripts/wine_prefix.sh start) and
#                   the Windows web servers built (scripts/windows_hosts.sh)
#   --host NAME     that host alone (the host table is then not checked);
#                   NAME may be a host under trial, not yet in the table
#   --captures DIR  keeps what each host passed there, as HOST.get,
#                   HOST.post (and HOST.non-ascii), for a later --table, and
#                   each check's result as results/HOST/CHECK (its outcome,
#                   passed, failed or skipped, then what it found), which
#                   the tests servers/HOST/CHECK report (result.sh). The
#                   exit status then says only whether every host ran.
#   --table DIR     only the host table, from the captures in DIR
#   --update-table  rewrites the table's part of docs/hosts.md from this run
#                   (read the diff)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"

windows="" update_table="" only_host="" kept_captures="" table_only="" not_started=""
if [ "${1:-}" = --windows ]; then
    windows=1
    shift
fi
if [ "${1:-}" = --table ]; then
    table_only=$(realpath "$2")
    program=""
    shift 2
else
    if [ ! -f "${1:-}" ] || [ ! -x "${1:-}" ]; then
        echo "run.sh: ${1:-PROGRAM} is not a built program (usage: see the head of $0)" >&2
        exit 2
    fi
    program=$(realpath "$1")
    shift
fi
while [ $# -gt 0 ]; do
    case $1 in
    --host) only_host=$2; shift 2 ;;
    --captures) kept_captures=$(realpath -m "$2"); shift 2 ;;
    --update-table) update_table=1; shift ;;
    *) echo "usage: see the head of $0" >&2; exit 2 ;;
    esac
done

# Each check's outcome on the host being tested: passed unless a step of it
# failed or it could not run (skipped, with the reason).
declare -A outcome=() found=() known_seen=()
failed=0
check="" # the check the steps below belong to
pass() { [ -n "${outcome[$check]:-}" ] || outcome[$check]=passed; }
fail() {
    local known=${host_known[$host:$check]:-} symptom=${host_symptom[$host:$check]:-}
    if [ -n "$known" ] && [[ $* =~ $symptom ]]; then
        # The host's own failure, as scripts/lib/hosts.sh records it: the
        # check passes with it noted. Anything else fails below.
        known_seen[$check]=1
        pass
        note "known: $known ($*)"
        return
    fi
    [ -z "$known" ] || set -- "$* (not the known failure's symptom: $symptom)"
    failed=$((failed + 1))
    outcome[$check]=failed
    found[$check]+="$*"$'\n'
    echo "FAIL $host $check: $*"
}
skip() {
    [ "${outcome[$check]:-}" = failed ] || outcome[$check]=skipped
    found[$check]+="$*"$'\n'
    echo "SKIP $host $check: $*"
}
note() { # TEXT: shown, and kept with the check's result
    found[$check]+="$*"$'\n'
    echo "  $*"
}
# A known failure every run should show, not seen in a check that passed:
# the host now does the right thing, and its data must say so.
check_known_failures() {
    local key message
    for key in "${!host_known[@]}"; do
        [[ $key == "$host:"* ]] || continue
        check=${key#*:}
        [ "${outcome[$check]:-}" = passed ] && [ -z "${known_seen[$check]:-}" ] &&
            [ -z "${host_sometimes[$key]:-}" ] || continue
        message="fixed: the known failure was not seen (${host_known[$key]}); take known_$check out of scripts/lib/hosts.sh"
        outcome[$check]=failed
        found[$check]+="$message"$'\n'
        failed=$((failed + 1))
        echo "FAIL $host $check: $message"
    done
}

save_results() { # the host's outcomes, one file a check, for result.sh
    local dir=$captures/results/$host name
    rm -rf "$dir"
    mkdir -p "$dir"
    for name in "${!outcome[@]}"; do
        printf '%s\n%s' "${outcome[$name]}" "${found[$name]:-}" >"$dir/$name"
    done
    echo "$host: $(printf '%s\n' "${outcome[@]}" | sort | uniq -c | awk '{ printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2 } END { print "" }')"
    outcome=() found=()
}

work=$(mktemp -d)
chmod 755 "$work" # a host's unprivileged user must reach the program
cleanup() { host_stop; rm -rf "$work"; }
trap cleanup EXIT
captures=${table_only:-${kept_captures:-$work/captures}}
mkdir -p "$captures"

# A fixed client, so that the host table does not depend on curl's version.
client=(-H 'User-Agent: quillorand-host-table/1' -H 'Accept: text/html')

# fetch PATH_AND_QUERY [CURL_OPTIONS...]: sets status, fills $work/headers and $work/body
fetch() {
    local path=$1
    shift
    # The URL goes in a config on a pipe: a 128 KiB one is too long for an argument.
    status=$(curl -s -o "$work/body" -D "$work/headers" -w '%{http_code}' --max-time 20 \
        "${client[@]}" "$@" -K <(printf 'url = "http://127.0.0.1:%s%s"\n' "$port" "$path"))
}

# Standard input without the header block the program writes first, which
# ends at its first empty line (LF LF, or CR LF CR LF in text mode).
without_header_block() {
    perl -0777 -pe 's/\A.*?\r?\n\r?\n//s'
}

# The page the program writes for the environment the host passed last,
# without its header block (the host turns that into HTTP headers).
page_for_captured_environment() {
    if [ -n "${host_starts_windows_process[$host]:-}" ]; then
        # The very block the server handed the program, given to it again by
        # a Windows process of ours.
        "$wine_loader" "$work/env_replay.exe" "Z:$capture.block" "Z:$state/real/Quillorand.exe" \
            </dev/null | without_header_block
        return
    fi
    local variables
    mapfile -t variables <"$capture"
    if [ -n "$windows" ]; then
        env -i "${variables[@]}" "$wine_loader" "$program" </dev/null | without_header_block
    else
        env -i "${variables[@]}" "$program" </dev/null | without_header_block
    fi
}

page_matches() { # DESCRIPTION: the body is the program's page for the captured environment
    if [ "$status" = 200 ] && cmp -s "$work/body" <(page_for_captured_environment); then
        pass
    else
        fail "$1: status $status, or the page differs from the program's own for that environment"
        diff <(page_for_captured_environment | tr '>' '\n') <(tr '>' '\n' <"$work/body") | head -10
    fi
}

shows() { # NAME VALUE: the server-variable row NAME shows VALUE
    page_row_has "$work/body" "$1" "<td><small><b>$2</b></"
}

keep_capture() { # KIND: the captured environment, for the host table
    # The port is chosen at run time, so the table shows PORT; the served
    # folder is ROOT, in its Windows form (Z:\tmp\...) too.
    local windows_root=${root//\//\\\\}
    sed -E -e "s|$root|ROOT|g" -e "s|$windows_root|ROOT|g" \
        -e "s/(^|[^0-9])$port([^0-9]|\$)/\1PORT\2/g" "$capture" >"$captures/$host.$1"
}

# The host's answer in $work/response without its header block, which ends
# at the first empty line (CR LF or, from hosts that pass the program's own
# header block on, LF); "(no header block)" when there is none.
response_body() {
    perl -0777 -ne 'print(s/\A.*?\r?\n\r?\n//s ? $_ : "(no header block)")' "$work/response"
}

check_host() {
    local url_path=${host_prefix[$host]}Quillorand.exe
    check=get_page
    fetch "$url_path?x=1&y=2"
    page_matches "GET ?x=1&y=2"
    keep_capture get
    # Started as root, a host must not run the program as root.
    check=program_user
    if [ "$(id -u)" -ne 0 ]; then
        skip "not run as root: the host runs the program as this user"
    elif [ -n "${host_keeps_root[$host]:-}" ]; then
        skip "${host_keeps_root[$host]}"
    elif [ -f "$capture.uid" ]; then
        [ "$(cat "$capture.uid")" != 0 ] && pass || fail "the program ran as root"
    else
        fail "the program's user was not captured"
    fi
    local name value
    # What every host sets; the host table shows the rest.
    check=variables
    for name_value in "REQUEST_METHOD=GET" "SCRIPT_NAME=$url_path" "REMOTE_ADDR=127.0.0.1" \
        "QUERY_STRING=x=1&amp;y=2"; do
        name=${name_value%%=*} value=${name_value#*=}
        shows "$name" "$value" && pass || fail "$name is not $value"
    done
    check=server_software
    page_row_has "$work/body" SERVER_SOFTWARE "<b>${host_software[$host]}" && pass ||
        fail "SERVER_SOFTWARE does not start with ${host_software[$host]}"
    check=unset_marker
    shows LOGON_USER '<i><font color=red>&lt;Not Known&gt;</font></i>' && pass ||
        fail "LOGON_USER, which no host sets, shows no marker"

    # The header block the program wrote arrives as the response's headers.
    check=header_block
    tr -d '\r' <"$work/headers" >"$work/headers.lf"
    local status_line
    status_line=$(head -1 "$work/headers.lf")
    if [[ $status_line =~ ^HTTP/1\.[01]\ 200 ]] &&
        [ "$(grep -c -i '^content-type:' "$work/headers.lf")" = 1 ] &&
        grep -q -i '^Content-Type: text/html$' "$work/headers.lf"; then
        pass
    else
        fail "headers: $(cat "$work/headers.lf")"
    fi

    check=path_info
    fetch "$url_path/a/b?x=1"
    page_matches "PATH_INFO from $url_path/a/b"
    shows PATH_INFO /a/b && pass || fail "PATH_INFO is not /a/b"

    # The form as a browser posts it: the program reads the query string only.
    check=form_post
    : >"$capture"
    fetch "$url_path" --data 'x=1&y=2'
    page_matches "a form POST"
    shows REQUEST_METHOD POST && shows CONTENT_LENGTH 7 && pass ||
        fail "the POST's method or length (status $status)"
    # What the program was given, for the table, once the host answered; a
    # host that loses POST answers of its own shows none, answered or not,
    # so that its column does not change from run to run.
    if [ "$status" != 200 ] || [ -n "${host_known[$host:form_post]:-}" ]; then
        : >"$capture"
    fi
    keep_capture post
    # More than a pipe holds: a host that writes the body into the
    # program's input loses the page if the program leaves it unread.
    check=large_post
    fetch "$url_path?x=1" --data-binary "@$work/large-body" \
        -H 'Content-Type: application/x-www-form-urlencoded'
    page_matches "a POST with a $(wc -c <"$work/large-body")-byte body"

    # A body streamed with Transfer-Encoding: chunked, as curl and HTTP
    # libraries send one (browsers send forms with a length): the whole page,
    # or the host's own refusal of such a body, never a lost page or a hang.
    check=chunked_post
    local size kind
    for size in 0 65536 1048576; do
        : >"$capture"
        head -c "$size" /dev/zero | tr '\0' c >"$work/chunked-body"
        fetch "$url_path?x=1" --max-time 10 -H 'Transfer-Encoding: chunked' --data-binary "@$work/chunked-body" \
            -H 'Content-Type: application/octet-stream'
        kind=$(cat "$capture.stdin" 2>/dev/null)
        case $status in
        400 | 411 | 413 | 501)
            pass
            note "a chunked POST of $size bytes: refused by the host ($status)"
            ;;
        *)
            page_matches "a chunked POST of $size bytes"
            note "a chunked POST of $size bytes: status $status; CONTENT_LENGTH $(grep -a '^CONTENT_LENGTH=' "$capture" || echo unset), $(grep -a '^HTTP_TRANSFER_ENCODING=' "$capture" || echo 'no HTTP_TRANSFER_ENCODING'), standard input ${kind:-unknown}"
            ;;
        esac
    done

    # A HEAD answer carries the headers alone: a body after it would be
    # read by a keep-alive client as the start of the next response.
    check="head"
    : >"$capture"
    status=$(host_raw_request HEAD "$port" "$url_path?x=1&y=2" "$work/response")
    if [ "$status" = 200 ] && grep -a -q -x REQUEST_METHOD=HEAD "$capture" &&
        [ -z "$(response_body)" ]; then
        pass
    else
        fail "HEAD: status $status, the program not run, or a body after the headers: $(response_body | head -c 300)"
    fi

    # The host's limit, as the docs give it, must hold within
    # host_limit_slack bytes either way: a query that much shorter passes
    # whole, and one that much longer never reaches the program whole.
    local longest=${host_longest[$host]:-0} query
    if [ "$longest" -le "$host_limit_slack" ]; then
        check=within_limit
        fail "no query limit known for $host: tests/servers/probe_limits.sh finds it"
        check=past_limit
        fail "no query limit known for $host"
        return
    fi
    local within=$((longest - host_limit_slack)) past=$((longest + host_limit_slack + 1))
    check=within_limit
    query=x=$(head -c $((within - 2)) /dev/zero | tr '\0' a)
    status=$(host_raw_get "$port" "$url_path?$query" "$work/response")
    if [ "$status" = 200 ] &&
        grep -a -q -F -f <(printf 'Quillorand.exe?%s</small>\n' "$query") "$work/response" &&
        grep -a -q -F "name='num2'" "$work/response"; then
        pass
    else
        fail "a $within-byte query was not served whole (status $status)"
    fi
    # How the header block reaches the client, for the table: with the CR LF
    # line ends HTTP asks for, or with the program's own LF ones, passed on.
    perl -0777 -ne 'my ($lf, $crlf) = (index($_, "\n\n"), index($_, "\r\n\r\n"));
        print $lf >= 0 && ($crlf < 0 || $lf < $crlf) ? "LF\n" : "CR LF\n"' "$work/response" \
        >"$captures/$host.header"
    note "a $within-byte query: status $status"
    check=past_limit
    : >"$capture"
    : >"$work/response"
    query=x=$(head -c $((past - 2)) /dev/zero | tr '\0' a)
    status=$(host_raw_get "$port" "$url_path?$query" "$work/response")
    # No answer at all may be the host's way past its limit, or a host that
    # is gone: only a host that still answers an ordinary request after it
    # has passed this check.
    local after=""
    [ -n "$status" ] || after=$(host_raw_get "$port" "$url_path?x=1" "$work/after-limit")
    # What must hold past the limit: the whole query never reaches the
    # program, and no page shows it. The host's usual answer is the
    # table's; on a busy machine a host may also close the connection
    # unanswered (busybox, mini_httpd), or, seen once with mini_httpd, run
    # the program with something else than the whole query. Those are
    # noted, not failed.
    # (Patterns from a file: an argument that long is past Linux's limit too.)
    if grep -a -q -x -F -f <(printf 'QUERY_STRING=%s\n' "$query") "$capture" ||
        grep -a -q -F -f <(printf 'Quillorand.exe?%s</small>\n' "$query") "$work/response"; then
        fail "a $past-byte query reached the program whole (status $status)"
    elif [ -z "$status" ] && [ "$after" != 200 ]; then
        fail "no answer past the limit, and ${after:-none} to an ordinary request after it: the host is gone"
    else
        pass
        [ "${status:-none}" = "${host_beyond[$host]}" ] ||
            note "a query past the limit got ${status:-no answer}, not the usual ${host_beyond[$host]}"
    fi
    note "a $past-byte query: status ${status:-none}"
}

# What the page shows of a value: the server-variable row NAME in the page
# FILE, with the page's entities decoded and each byte past ASCII written
# <XX>; "unset" for the page's marker.
shown_value() {
    NAME=$2 perl -0777 -ne '
        /<small>\Q$ENV{NAME}\E<\/td>(?:<\/td>)?<td><small>.*?<\/td><td><small>(.*?)<\/tr>/s or exit 1;
        my $value = $1;
        $value =~ s/<\/?b>|<\/td>//g;
        if ($value =~ /Not Known/) { print "unset"; exit }
        $value =~ s/&lt;/</g; $value =~ s/&gt;/>/g; $value =~ s/&quot;/"/g; $value =~ s/&amp;/&/g;
        $value =~ s/([\x80-\xff])/sprintf("<%02X>", ord $1)/ge;
        print $value' "$1"
}

# Requests with bytes past ASCII, and the row that shows them: what the
# page shows for each is the host's doing (how it decodes the URL and how
# the environment reaches the program in the ANSI code page), kept in
# HOST.non-ascii for the table. The last one ends PATH_INFO in a byte that
# starts a 3-byte UTF-8 sequence, which Wine's loader mishandles (see
# docs/hosts.md): the table shows what it does.
non_ascii_requests=(
    $'QUERY_STRING\tx=\xE9&y=2'
    $'PATH_INFO\t/%C3%A9?x=1'
    $'PATH_INFO\t/%E2%80%99?x=1'
    $'PATH_INFO\t/%E9?x=1'
)

non_ascii_check() {
    check=non_ascii
    local url_path=${host_prefix[$host]}Quillorand.exe request name rest path shown
    : >"$captures/$host.non-ascii"
    for request in "${non_ascii_requests[@]}"; do
        name=${request%%$'\t'*} rest=${request#*$'\t'}
        case $rest in x=*) path="$url_path?$rest" ;; *) path="$url_path$rest" ;; esac
        : >"$capture"
        status=$(host_raw_get "$port" "$path" "$work/response")
        if [ "$status" = 200 ]; then
            response_body >"$work/body"
            page_matches "the non-ASCII request $rest"
            shown=$(shown_value "$work/body" "$name") || shown="no $name row"
            shown=${shown//$root/ROOT}
        else
            shown="status ${status:-none}"
        fi
        printf '%s\t%s\t%s\n' "$name" "$rest" "$shown" >>"$captures/$host.non-ascii"
    done
}

load_check() {
    check=burst
    local url
    url="$(host_url "$host" "$port")?x=1&y=2"
    # Without the headers curl adds, the request is the load client's.
    curl -s -H 'User-Agent:' -H 'Accept:' -o "$work/expected" "$url"
    cmp -s "$work/expected" <(page_for_captured_environment) ||
        fail "page for the load check differs from the program's own"
    # One burst: at 128 connections on the hosts that take that many, at
    # 32 elsewhere. Each request under Wine starts a Windows process, which
    # takes tens of milliseconds: a smaller burst.
    local requests=${host_burst_requests[$host]:-1000} connections=32
    [ -z "${host_wide_burst[$host]:-}" ] || connections=128
    if [ -n "$windows" ]; then
        requests=100 connections=8
    else
        # The page is checked: from here on the host runs the program itself,
        # not the wrapper that records what it was passed.
        install -m 755 "$state/real/Quillorand.exe" "$root${host_prefix[$host]}Quillorand.exe.new"
        mv "$root${host_prefix[$host]}Quillorand.exe.new" "$root${host_prefix[$host]}Quillorand.exe"
    fi
    local descriptors_before
    descriptors_before=$(host_descriptors)
    if node "$here/load.mjs" "$url" "$work/expected" "$requests" "$connections" >"$work/load" 2>&1; then
        pass
        note "$(tail -1 "$work/load")"
        # Connections and requests per second, for the table.
        sed -n "s/.* \([0-9]*\) requests\/s.*/$connections \1/p" "$work/load" >"$captures/$host.load"
    else
        echo "$connections failed" >"$captures/$host.load"
        fail "a burst of $requests requests, $connections at a time: $(tail -3 "$work/load")"
    fi
    leftovers_check "$descriptors_before"
}

# The host's descriptors: those of the processes it started (its groups).
host_descriptors() {
    local group pid count=0
    for group in "${host_pids[@]}"; do
        for pid in $(pgrep -g "$group"); do
            count=$((count + $(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)))
        done
    done
    echo "$count"
}

# The host's memory, kB: the resident size of the processes it started.
host_memory() {
    local group pid kb total=0
    for group in "${host_pids[@]}"; do
        for pid in $(pgrep -g "$group"); do
            kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
            total=$((total + ${kb:-0}))
        done
    done
    echo "$total"
}

# How many of the program's processes the host still runs, once they had
# 10 s to end.
programs_left_running() {
    local running
    for _ in $(seq 1 100); do
        running=$(host_programs)
        [ "$running" -eq 0 ] && break
        sleep 0.1
    done
    echo "$running"
}

# What the burst left behind: within 10 s, no program of the host's still
# running.
leftovers_check() { # DESCRIPTORS_BEFORE
    check=leftovers
    if [ -n "$windows" ]; then
        skip "not counted under Wine, whose processes are Wine's"
        return
    fi
    local running
    running=$(programs_left_running)
    if [ "$running" -eq 0 ]; then
        pass
    else
        fail "$running of the program's processes still running 10 s after the burst"
    fi
    note "descriptors of the host's processes: $1 before the burst, $(host_descriptors) after"
}

# Mixed requests (tests/servers/soak.mjs) at each of SOAK_CONNECTIONS (64)
# connections, for SOAK_SECONDS (4) or, before that, SOAK_REQUESTS (4 a
# connection, fewer for a host whose burst is smaller; 0 for no such
# bound): every answer the same as its kind's unhurried one, and then,
# within 10 s, no program still running and the host's descriptors back
# within half as many again and host_soak_descriptors of where they were;
# its memory is noted. What a burst of one kind of request cannot show:
# programs held by clients that left, pages dropped halfway.
host_soak_descriptors=16
soak_check() {
    check=soak
    if [ -n "$windows" ]; then
        skip "not run under Wine, whose processes are Wine's"
        return
    fi
    # A long query (a page of some 250 KB, more than any pipe holds) within
    # the host's limit.
    local long=$((${host_longest[$host]:-0} - host_limit_slack)) connections
    [ "$long" -le 4000 ] || long=4000
    [ "$long" -gt 0 ] || long=1000
    local descriptors_before memory_before running descriptors_after most
    descriptors_before=$(host_descriptors) memory_before=$(host_memory)
    for connections in ${SOAK_CONNECTIONS:-64}; do
        most=${SOAK_REQUESTS:-$((connections * 4 * ${host_burst_requests[$host]:-1000} / 1000))}
        [ "$most" = 0 ] || [ "$most" -ge "$connections" ] || most=$connections
        if node "$here/soak.mjs" "$(host_url "$host" "$port")" "$long" "${SOAK_SECONDS:-4}" \
            "$connections" "$most" >"$work/soak" 2>&1; then
            pass
        else
            fail "answers that differ under the soak, or requests still unanswered past its bound"
        fi
        note "$(tail -3 "$work/soak")"
    done
    running=$(programs_left_running)
    [ "$running" -eq 0 ] || fail "$running of the program's processes still running 10 s after the soak"
    # A pool of threads or processes may have grown; what grows with the
    # requests is a leak.
    local bound=$((descriptors_before * 3 / 2 + host_soak_descriptors))
    for _ in $(seq 1 20); do
        descriptors_after=$(host_descriptors)
        [ "$descriptors_after" -le "$bound" ] && break
        sleep 0.5
    done
    [ "$descriptors_after" -le "$bound" ] ||
        fail "the host holds $descriptors_after descriptors 10 s after the soak, $descriptors_before before"
    note "the host's descriptors: $descriptors_before before the soak, $descriptors_after after;" \
        "its memory: $((memory_before / 1024)) MiB before, $(($(host_memory) / 1024)) MiB after"
}

if [ -n "$windows" ]; then
    table_hosts=("${windows_hosts[@]}")
else
    table_hosts=("${hosts[@]}")
fi
if [ -n "$table_only" ]; then
    tested=()
elif [ -n "$only_host" ]; then
    [[ " ${table_hosts[*]} " == *" $only_host "* ]] ||
        echo "note: $only_host is not in the host table: a host under trial" >&2
    [ -f "$project_root/deploy/$only_host.command" ] ||
        { echo "no host $only_host: deploy/$only_host.command is missing" >&2; exit 2; }
    tested=("$only_host")
else
    tested=("${table_hosts[@]}")
fi
head -c 100000 /dev/zero | tr '\0' b >"$work/large-body"
if [ -n "$windows" ] && [ ${#tested[@]} -gt 0 ]; then
    # What runs the Windows build here, as the hosts run it.
    export WINEPREFIX=${WINEPREFIX:-$wine_prefix} "${wine_settings[@]}"
    x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/env_replay.exe" "$here/env_replay_windows.c"
fi
for host in "${tested[@]}"; do
    state="$work/$host"
    root="$state/root"
    capture="$state/capture/environment"
    mkdir -p "$root${host_prefix[$host]}" "$state/capture" "$state/real"
    # A host that serves as an unprivileged user must write the capture.
    chmod 777 "$state/capture"
    chmod 755 "$state" "$state/real" "$root" "$root${host_prefix[$host]}"
    if [ -n "${host_starts_windows_process[$host]:-}" ]; then
        # A Windows wrapper of the same kind, started by the Windows server.
        cp "$program" "$state/real/Quillorand.exe"
        x86_64-w64-mingw32-gcc-posix -O2 -static -DCAPTURE_FILE="\"Z:$capture\"" \
            -DREAL_PROGRAM="\"Z:$state/real/Quillorand.exe\"" \
            -o "$root/Quillorand.exe" "$here/env_capture_windows.c"
    elif [ -n "$windows" ]; then
        # The Windows program is served as it is; Wine's loader is replaced
        # by the wrapper that records what lighttpd passed it.
        cp "$program" "$root/Quillorand.exe"
        cc -O2 -DCAPTURE_FILE="\"$capture\"" -DREAL_PROGRAM="\"$wine_loader\"" \
            -o "$state/real/wine" "$here/env_capture.c"
        export HOST_WINE=$state/real/wine
    else
        cp "$program" "$state/real/Quillorand.exe"
        cc -O2 -DCAPTURE_FILE="\"$capture\"" -DREAL_PROGRAM="\"$state/real/Quillorand.exe\"" \
            -o "$root${host_prefix[$host]}Quillorand.exe" "$here/env_capture.c"
    fi
    chmod -R a+rX "$state/real" "$root"
    if host_start_anywhere "$host" "$root" "$state/host"; then
        port=$host_port
        echo "== $host on port $port"
        check_host
        [ -n "$windows" ] && non_ascii_check
        load_check
        soak_check
        host_stop
        check_known_failures
        save_results
    else
        echo "== $host"
        echo "FAIL $host: did not start"
        failed=$((failed + 1))
        not_started=1
    fi
done

# The table records the servers' versions, but a point release of one of
# them says nothing about the program: they are compared without them.
# Nor are the burst's requests per second and the machine's cores.
without_versions() {
    sed -E -e '/^\| `SERVER_SOFTWARE` /{ s/[0-9]+(\.[0-9]+)+[^ |`]*/VERSION/g; s/[0-9]{1,2}[A-Z][a-z]{2}[0-9]{4}/DATE/g; }' \
        -e '/^\| burst, requests\/s /d' -e 's/(^| )on [0-9]+ cores,/\1on N cores,/' \
        -e 's/Wine [0-9][^ ]* \(Debian [^)]*\)/Wine VERSION/g'
}

# docs/hosts.md holds the Linux hosts' table, then, from its heading on,
# the Windows hosts'.
doc_part() { # FILE: this run's part of it
    if [ -n "$windows" ]; then
        sed -n "/^$windows_table_heading\$/,\$p" "$1"
    else
        sed "/^$windows_table_heading\$/,\$d" "$1"
    fi
}

if [ -z "$only_host" ]; then
    host="the host table"
    table=$project_root/docs/hosts.md
    echo "== $host, docs/hosts.md${windows:+, the Windows part}"
    bash "$here/host_table.sh" ${windows:+--windows} "$captures" >"$work/hosts.md"
    if [ -n "$update_table" ]; then
        if [ -n "$windows" ]; then
            { sed "/^$windows_table_heading\$/,\$d" "$table"; cat "$work/hosts.md"; } >"$work/new.md"
        else
            { cat "$work/hosts.md"; sed -n "/^$windows_table_heading\$/,\$p" "$table"; } >"$work/new.md"
        fi
        cp "$work/new.md" "$table"
        echo "rewrote its part of $table"
    elif cmp -s <(without_versions <"$work/hosts.md") <(doc_part "$table" | without_versions); then
        echo "ok: docs/hosts.md shows what the hosts passed"
        cmp -s "$work/hosts.md" <(doc_part "$table") ||
            echo "  note: the hosts' versions differ from docs/hosts.md's (--update-table records them)"
    else
        echo "FAIL: docs/hosts.md no longer shows what the hosts passed (rewrite it with --update-table):"
        diff <(doc_part "$table") "$work/hosts.md" | head -40
        failed=$((failed + 1))
    fi
fi

if [ -n "$kept_captures" ] && [ -z "$table_only" ]; then
    # The checks' own tests report their outcomes: this run only had to run them.
    [ -z "${not_started:-}" ]
else
    [ "$failed" -eq 0 ]
fi
