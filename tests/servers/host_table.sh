#!/usr/bin/env bash
# Writes the host table (docs/hosts.md) on standard output from the
# environments the server tests captured: HOST.get and HOST.post in a folder,
# one NAME=value a line, with the served folder's path written ROOT. With
# --windows, the part for the Windows build's hosts instead
# (tests/servers/windows_table.sh), which docs/hosts.md ends with.
#
# usage: tests/servers/host_table.sh [--windows] CAPTURES_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/hosts.sh
source "$here/../../scripts/lib/hosts.sh"
windows=""
if [ "$1" = --windows ]; then
    windows=1
    shift
fi
captures=$1
if [ -n "$windows" ]; then
    table_hosts=("${windows_hosts[@]}")
else
    table_hosts=("${hosts[@]}")
fi

# The server variables of the page, in its order: the golden page that sets
# every one of them lists them so (tests/lint_docs.sh checks it against the
# program's table).
mapfile -t variables < <(grep -a -v '^#' "$(dirname "$0")/../golden/all-variables.env" | cut -d= -f1)

cell() { # FILE NAME: the value as a table cell, "empty" or "unset"
    if [ ! -s "$1" ]; then
        echo "no reply"
        return
    fi
    awk -v name="$2" '
        index($0, name "=") == 1 { value = substr($0, length(name) + 2); found = 1; exit }
        END {
            if (!found) print "unset"
            else if (value == "") print "empty"
            else { gsub(/[|]/, "\\|", value); print "`" value "`" }
        }' "$1"
}

# FILE: the names of its variables that are not the page's, or "none".
other_names() {
    [ -s "$1" ] || { echo "no reply"; return; }
    local names
    names=$(cut -d= -f1 "$1" | grep -v -x -F -f <(printf '%s\n' "${variables[@]}") | sort -u |
        sed 's/.*/`&`/' | paste -s -d, - | sed 's/,/, /g') || true
    echo "${names:-none}"
}

header() { # [LABEL]: the first column's, "variable" unless given
    local row="| ${1-variable} |" rule="|---|" host
    for host in "${table_hosts[@]}"; do
        row+=" $host |"
        rule+="---|"
    done
    echo "$row"
    echo "$rule"
}

table() { # KIND
    local name host row
    header
    for name in "${variables[@]}"; do
        row="| \`$name\` |"
        for host in "${table_hosts[@]}"; do
            row+=" $(cell "$captures/$host.$1" "$name") |"
        done
        echo "$row"
    done
    # Under Wine, what else reached the program says what Wine adds.
    [ -n "$windows" ] || return 0
    row="| other variables |"
    for host in "${table_hosts[@]}"; do
        row+=" $(other_names "$captures/$host.$1") |"
    done
    echo "$row"
}

# LABEL FIELD: a row of each host's host_FIELD from deploy/hosts.toml.
data_row() {
    local row="| $1 |" host
    local -n field_values="host_$2"
    for host in "${table_hosts[@]}"; do
        row+=" ${field_values[$host]:-} |"
    done
    echo "$row"
}

# NUMBER: written with thousands separators, 100,000.
thousands() {
    local number=$1 out=""
    while [ ${#number} -gt 3 ]; do
        out=",${number: -3}$out"
        number=${number:0:${#number}-3}
    done
    echo "$number$out"
}

if [ -n "$windows" ]; then
    # shellcheck source=tests/servers/windows_table.sh
    source "$here/windows_table.sh"
    exit 0
fi

# NAMES...: "a, b and c".
listed() {
    local out="" i
    for ((i = 1; i <= $#; i++)); do
        out+=${!i}
        if [ "$i" -eq $(($# - 1)) ]; then out+=" and "; elif [ "$i" -lt $# ]; then out+=", "; fi
    done
    echo "$out"
}

# LABEL SUFFIX [KEY [WORD]]: a row of each host's HOST.SUFFIX capture: its
# first line (or that line's WORDth word), or the second word of the line
# whose first word is KEY.
file_row() {
    local row="| $1 |" host value
    for host in "${table_hosts[@]}"; do
        value=""
        [ -s "$captures/$host.$2" ] && value=$(awk -v key="${3:-}" -v word="${4:-0}" '
            key == "" { print $word; exit } $1 == key { print $2; exit }' "$captures/$host.$2")
        row+=" ${value:-none} |"
    done
    echo "$row"
}

# ", 300 under WEBrick": the hosts whose burst is smaller.
fewer_requests() {
    local host
    for host in "${table_hosts[@]}"; do
        [ -z "${host_burst_requests[$host]:-}" ] || printf ', %s under %s' "${host_burst_requests[$host]}" "${host_server[$host]#Ruby }"
    done
}

under_cgi_bin=() wide=() narrow=() no_head=()
for host in "${table_hosts[@]}"; do
    [ "${host_prefix[$host]}" = /cgi-bin/ ] && under_cgi_bin+=("$host")
    if [ -n "${host_wide_burst[$host]:-}" ]; then wide+=("$host"); else narrow+=("$host"); fi
    [ -n "${host_known[$host:head]:-}" ] && no_head+=("$host")
done

cat <<EOF
# What each web server hands a CGI program

The server variables of the page as each tested host passed them to
\`Quillorand.exe\`, captured by the host suite (\`scripts/hostsuite\`),
which fail when this table no longer matches what the hosts pass. Each cell
is the value, *empty* (set to nothing) or *unset*. The hosts are Debian's
packages, started with the configs in \`deploy/\` (each host is one entry of
\`deploy/hosts.toml\`); each listens on a port of 127.0.0.1 chosen at
run time, shown as \`PORT\`, and \`ROOT\` stands for the folder it serves.
Apache is Debian's default pairing: the event MPM with \`mod_cgid\`.

## A plain GET

\`GET /Quillorand.exe?x=1&y=2\` (under \`/cgi-bin/\` for $(listed "${under_cgi_bin[@]}")),
sent with only \`User-Agent: quillorand-host-table/1\` and \`Accept: text/html\`
besides \`Host\`.

EOF
table get
cat <<EOF

## A form POST

The same client posting \`x=1&y=2\` as \`application/x-www-form-urlencoded\` to
the program's URL, without a query string. The program reads the body and
drops it (never more than \`CONTENT_LENGTH\`); the page shows the variables.
A body of $(thousands "$host_suite_large_post_bytes") bytes, more than a pipe holds, gives the same page under
every host that answers POSTs.
EOF
for host in "${table_hosts[@]}"; do
    if [ -n "${host_known[$host:form_post]:-}" ]; then
        echo "Under $host, *no reply*: ${host_known[$host:form_post]}."
    fi
done
echo
table post
cat <<EOF

## Query length

The longest query string the host passes whole (a GET from the same client),
and its answer to one byte more, which never reaches the program, as
\`tests/servers/probe_limits.sh\` finds them (*none*: the host closes the
connection without an answer). The suite holds each host to its limit
within $host_suite_limit_slack bytes either way, so that a point release that moves it a little
fails nothing.

EOF
header
data_row "longest whole query, bytes" longest
data_row "answer beyond" beyond
cat <<EOF

## The header block, HEAD and bursts

How the program's header block reaches the client, read on a raw socket:
*CR LF* when the host rewrites it with HTTP's line ends, *LF* when it
passes the program's own on, which browsers and lenient clients accept.
Then the suite's burst ($host_suite_burst_requests GETs$(fewer_requests)): the connections at
once, $host_suite_wide_burst_connections for the hosts that take that many with no failure and $host_suite_burst_connections for the
others, and the requests per second as the test command last measured them
on $(nproc) cores, with the hosts running side by side and beside the other
suites: what the suite saw, not a benchmark of the hosts (the suite compares
every row of this file but that one).

EOF
header measure
file_row "header block line ends" header
file_row "burst, connections" load "" 1
file_row "burst, requests/s" load "" 2
cat <<EOF

Every host answers a HEAD request with the program's header block alone
(the program writes no page for HEAD, and the suite checks on a raw socket
that no byte follows the headers)$([ ${#no_head[@]} -eq 0 ] || echo ", except $(listed "${no_head[@]}")").
Each takes its burst with no failure and every page the same: at $host_suite_wide_burst_connections
connections $(listed "${wide[@]}"); at $host_suite_burst_connections $(listed "${narrow[@]}").

## Under heavier load

Each host's checks end with a soak (\`scripts/hostsuite/load.py\`): $host_suite_soak_connections
connections for $host_suite_soak_seconds seconds, or $host_suite_soak_requests_per_connection requests each, of short and long GETs
(pages of some 250 KB), HEADs, POSTs of 0 B to 1 MiB, long pages the
client drops halfway or reads slowly, bodies and header lines sent slowly,
and clients that announce a $(thousands "$host_suite_soak_short_body_bytes")-byte body, send 10 bytes and leave
after $host_suite_soak_leave_seconds s. Every answer must be the bytes of its kind's unhurried answer;
within $host_suite_leftover_seconds s of the end no program may still run, and the host's
descriptors must be back near where they were (what the host keeps of its
own pool is allowed, what grows with the requests is not).

The same soak for 60 s at 64 and then at 256 connections with no bound on
the requests, as [testing.md](testing.md) gives it, ran by hand on
2026-12-22 with four hosts at a time on 3 cores each. Every page that
arrived whole was the program's own, and no program was left running but
under Jetty (below); what was lost was the hosts', in the notes below.

What each host does with a POST whose body stops short of its
\`Content-Length\` while the client stays connected and silent
(\`tests/servers/probe_timeouts.sh\`): its answer and when, *closed* for a
connection closed unanswered, *none* for nothing within 70 s (no request
timeout), and whether the program meanwhile waits for the rest of the
body, until the client leaves or past that.

EOF
header request
data_row "a body cut short" short_body
cat <<'EOF'

## What to know about each host

EOF
for host in "${table_hosts[@]}"; do
    notes=${host_notes[$host]:-}
    [ -z "${host_under_load[$host]:-}" ] || notes+="${notes:+ }Under the long soak: ${host_under_load[$host]}"
    for check in "${host_checks[@]}"; do
        known=${host_known[$host:$check]:-}
        [ -z "$known" ] || [[ $notes == *"$known"* ]] || notes+="${notes:+ }Its own failure: $known."
    done
    [ -z "$notes" ] || echo "- **$host**: $notes"
done
cat <<'EOF'

Three servers Debian ships cannot run this program as a CGI program:
micro-httpd has no CGI, moosefs-cgiserv runs only `.cgi` files, and
ocsigenserver has no CGI module.
EOF

# The Windows part follows (tests/servers/windows_table.sh).
echo
