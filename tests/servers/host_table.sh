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

limits_rows() {
    local row="| longest whole query, bytes |" beyond="| answer beyond |" host
    for host in "${table_hosts[@]}"; do
        row+=" ${host_longest[$host]} |"
        beyond+=" ${host_beyond[$host]} |"
    done
    echo "$row"
    echo "$beyond"
}

if [ -n "$windows" ]; then
    # shellcheck source=tests/servers/windows_table.sh
    source "$here/windows_table.sh"
    exit 0
fi

cat <<'EOF'
# What each web server hands a CGI program

The server variables of the page as each tested host passed them to
`Quillorand.exe`, captured by the server tests (`tests/servers/run.sh`),
which fail when this table no longer matches what the hosts pass. Each cell
is the value, *empty* (set to nothing) or *unset*. The hosts are Debian's
packages, started with the configs in `deploy/`; each listens on a port of
127.0.0.1 chosen at run time, shown as `PORT`, and `ROOT` stands for the
folder it serves. Apache is Debian's default pairing: the event MPM with
`mod_cgid`.

## A plain GET

`GET /Quillorand.exe?x=1&y=2` (under `/cgi-bin/` for busybox and Python),
sent with only `User-Agent: quillorand-host-table/1` and `Accept: text/html`
besides `Host`.

EOF
table get
cat <<'EOF'

## A form POST

The same client posting `x=1&y=2` as `application/x-www-form-urlencoded` to
the program's URL, without a query string. The program reads the body and
drops it (never more than `CONTENT_LENGTH`); the page shows the variables.
A body of 100,000 bytes, more than a pipe holds, gives the same page under
every host. Debian's mini_httpd answers a POST with a body, whatever the CGI
program, by closing the connection (nearly always): *no reply*.

EOF
table post
cat <<'EOF'

## Query length

The longest query string the host passes whole (a GET from the same client),
and its answer to one byte more, which never reaches the program, as
`tests/servers/probe_limits.sh` finds them. The suite holds each host to
its limit within 64 bytes either way, so that a point release that moves
it a little fails nothing.

EOF
header
limits_rows
cat <<'EOF'

## HEAD and bursts

Every host answers a HEAD request with the program's header block alone:
the program writes no page for HEAD, and the suite checks on a raw socket
that no byte follows the headers.

Each host takes a burst of 1000 GETs, 32 connections at a time, with no
failure and every page the same; lighttpd, nginx and h2o also take one at
128. What the hosts themselves do under load:

- busybox httpd listens with a queue of 9 connections and Python's
  `http.server` with 5: past those, new connections wait for the client's
  retries (a second or more), but none is lost.
- Apache with Debian's event MPM and its default settings resets some
  connections at 128 clients, new ones as well as kept-alive ones (a few
  dozen of 1000 here); with the prefork MPM it resets none. At 32 clients it
  loses none.
- h2o's `fastcgi-cgi` wrapper leaves its `perl` children as zombies until
  h2o stops.
- busybox httpd, mini_httpd and Python pass the program's header block on
  with its LF line ends, which browsers and lenient clients accept.
EOF

# The Windows part follows (tests/servers/windows_table.sh).
echo
