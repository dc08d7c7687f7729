"""docs/hosts.md's Linux part, from a run's captures (HOST.get, HOST.post,
HOST.header, HOST.load, and by protocol) and deploy/hosts.toml: the table
of what each host passes, its limits, its header block, its burst, what
changes over HTTPS and HTTP/2, and its notes."""

import doc_protocols
from doc_cells import cores, data_row, header, joined, listed, row, thousands, variable_table


def file_row(label, captures, hosts, kind, word=0):
    """A row of each host's HOST.KIND capture: its first line, or that
    line's WORDth word; "none" where there is none."""
    values = []
    for host in hosts:
        path = captures / f"{host.name}.{kind}"
        text = path.read_text() if path.is_file() else ""
        first = text.split("\n", 1)[0] if text else ""
        if word:
            words = first.split()
            first = words[word - 1] if len(words) >= word else ""
        values.append(first or "none")
    return row(label, values)


def fewer_requests(hosts):
    """", 300 under WEBrick": the hosts whose burst is smaller."""
    return "".join(f", {host.burst_requests} under {host.server.removeprefix('Ruby ')}"
                   for host in hosts if host.burst_requests)


def notes_of(suite, host):
    """What to know about a host: its notes, what the long soak showed, and
    each known failure its notes do not already tell."""
    notes = host.notes or ""
    if host.under_load:
        notes += (" " if notes else "") + f"Under the long soak: {host.under_load}"
    # One failure that several checks meet is told once, with their names.
    failures = {}
    for check in suite.checks_of(host):
        known = host.known[check].what if check in host.known else ""
        if known and known not in notes:
            failures.setdefault(known, []).append(check)
    for known, checks_meeting in failures.items():
        notes += (" " if notes else "") + f"Its own failure ({', '.join(f'`{c}`' for c in checks_meeting)}): {known}."
    return notes


def write(suite, captures, hosts):
    s = suite
    names = [host.name for host in hosts]
    under_cgi_bin = [host.name for host in hosts if (host.prefix or "/") == "/cgi-bin/"]
    wide = [host.name for host in hosts if host.wide_burst]
    narrow = [host.name for host in hosts if not host.wide_burst]
    no_head = [host.name for host in hosts if host.known.get("head") and host.known["head"].what]
    out = [f"""# What each web server hands a CGI program

The server variables of the page as each tested host passed them to
`Quillorand.exe`, captured by the host suite (`scripts/hostsuite`),
which fail when this table no longer matches what the hosts pass. Each cell
is the value, *empty* (set to nothing) or *unset*. The hosts are Debian's
packages, started with the configs in `deploy/` (each host is one entry of
`deploy/hosts.toml`); each listens on a port of 127.0.0.1 chosen at
run time, shown as `PORT`, and `ROOT` stands for the folder it serves.
Apache is Debian's default pairing: the event MPM with `mod_cgid`.
One row is named `HTTP_*`, asterisk and all: the page looks up a
variable of that very name, which no server sets, and shows it as this
table does. Elsewhere in this file `HTTP_*` means any variable of a
request header.

## A plain GET

`GET /Quillorand.exe?x=1&y=2` (under `/cgi-bin/` for {listed(under_cgi_bin)}),
sent with only `User-Agent: quillorand-host-table/1` and `Accept: text/html`
besides `Host`.
"""]
    out += variable_table(captures, hosts, "get")
    out.append(f"""
## A form POST

The same client posting `x=1&y=2` as `application/x-www-form-urlencoded` to
the program's URL, without a query string. The program reads the body and
drops it (never more than `CONTENT_LENGTH`); the page shows the variables.
A body of {thousands(s.large_post_bytes)} bytes, more than a pipe holds, gives the same page under
every host that answers POSTs.""")
    out += [f"Under {host.name}, *no reply*: {host.known['form_post'].what}."
            for host in hosts if "form_post" in host.known and host.known["form_post"].what]
    out.append("")
    out += variable_table(captures, hosts, "post")
    out.append(f"""
## Query length

The longest query string the host passes whole (a GET from the same client),
and its answer to one byte more, which never reaches the program, as
`scripts/hostsuite probe-limits` finds them (*none*: the host closes the
connection without an answer). The suite holds each host to its limit
within {s.limit_slack} bytes either way, so that a point release that moves it a little
fails nothing.
""")
    out += header(names, "limit")
    out.append(data_row("longest whole query, bytes", hosts, "longest"))
    out.append(data_row("answer beyond", hosts, "beyond"))
    out.append(f"""
## The header block, HEAD and bursts

How the program's header block reaches the client, read on a raw socket:
*CR LF* when the host rewrites it with HTTP's line ends, *LF* when it
passes the program's own on, which browsers and lenient clients accept.
Then the suite's burst ({s.burst_requests} GETs{fewer_requests(hosts)}): the connections at
once, {s.wide_burst_connections} for the hosts that take that many with no failure and {s.burst_connections} for the
others, and the requests per second as the test command last measured them
on {cores()} cores, with the hosts running side by side and beside the other
suites: what the suite saw, not a benchmark of the hosts (the suite compares
every row of this file but that one).
""")
    out += header(names, "measure")
    out.append(file_row("header block line ends", captures, hosts, "header"))
    out.append(file_row("burst, connections", captures, hosts, "load", 1))
    out.append(file_row("burst, requests/s", captures, hosts, "load", 2))
    except_head = f", except {listed(no_head)}" if no_head else ""
    out.append(f"""
Every host answers a HEAD request with the program's header block alone
(the program writes no page for HEAD, and the suite checks on a raw socket
that no byte follows the headers){except_head}.
Each takes its burst with no failure and every page the same: at {s.wide_burst_connections}
connections {listed(wide)}; at {s.burst_connections} {listed(narrow)}.

## Under heavier load

Each host's checks end with a soak (`scripts/hostsuite/load.py`): {joined(s.soak_connections)}
connections for {s.soak_seconds} seconds, or {s.soak_requests_per_connection} requests each, of short and long GETs
(pages of some 250 KB), HEADs, POSTs of 0 B to 1 MiB, long pages the
client drops halfway or reads slowly, bodies and header lines sent slowly,
and clients that announce a {thousands(s.soak_short_body_bytes)}-byte body, send 10 bytes and leave
after {s.soak_leave_seconds} s. Every answer must be the bytes of its kind's unhurried answer;
within {s.leftover_seconds} s of the end no program may still run, and the host's
descriptors must be back near where they were (what the host keeps of its
own pool is allowed, what grows with the requests is not).

The same soak for 60 s at 64 and then at 256 connections with no bound on
the requests, as [testing.md](testing.md) gives it, ran by hand on
2026-12-22 with four hosts at a time on 3 cores each. Every page that
arrived whole was the program's own, and no program was left running but
under Jetty (below); what was lost was the hosts', in the notes below.

What each host does with a POST whose body stops short of its
`Content-Length` while the client stays connected and silent
(`scripts/hostsuite probe-timeouts`): its answer and when, *closed* for a
connection closed unanswered, *none* for nothing within 70 s (no request
timeout), and whether the program meanwhile waits for the rest of the
body, until the client leaves or past that.
""")
    out += header(names, "request")
    out.append(data_row("a body cut short", hosts, "short_body"))
    out += doc_protocols.write(suite, captures, hosts)
    out.append("""
## What to know about each host
""")
    for host in hosts:
        notes = notes_of(suite, host)
        if notes:
            out.append(f"- **{host.name}**: {notes}")
    out.append("""
Three servers Debian ships cannot run this program as a CGI program:
micro-httpd has no CGI, moosefs-cgiserv runs only `.cgi` files, and
ocsigenserver has no CGI module.
""")
    return "\n".join(out) + "\n"
