"""docs/hosts.md's part on HTTPS, HTTP/2 and HTTP/3, from a run's captures: for each
host that serves them, what it passed the program for the plain GET under
each protocol (HOST.PROTOCOL.get), beside plain HTTP's (HOST.get), and what
it did with a body of undeclared length (HOST.PROTOCOL.undeclared)."""

import re

from doc_cells import capture_lines, cell, listed, row, thousands

# What changes with the protocol, of the page's variables.
VARIABLES = ["SERVER_PROTOCOL", "HTTPS", "SERVER_PORT_SECURE"]


def only_there(lines, plain):
    """The names of the variables the host passed under the protocol and
    not over plain HTTP, but the request's headers (HTTP_*), which are the
    client's: Chromium's, over HTTP/3."""
    if lines is None:
        return "no reply"
    names = sorted(name for name in _names(lines) - _names(plain or []) if not name.startswith("HTTP_"))
    return ", ".join(f"`{name}`" for name in names) or "none"


def _names(lines):
    """The variables' names. A value may hold line ends: WEBrick passes the
    certificates as PEM, whose lines (base64, which may end in =) are no
    names, up to the block's end."""
    names, in_block = set(), False
    for line in lines:
        if in_block:
            in_block = b"-----END " not in line
            continue
        match = re.match(rb"([A-Za-z_][A-Za-z0-9_]*)=", line)
        if match:
            names.add(match[1].decode())
            in_block = b"-----BEGIN " in line and b"-----END " not in line
    return names


def undeclared(captures, host, protocol):
    path = captures / f"{host.name}.{protocol}.undeclared"
    if not path.is_file():
        return "not checked"
    told, _, kind = path.read_text().strip().partition("; ")
    if not kind:
        return told
    return ", ".join(f"`{part}`" if "=" in part else part for part in told.split(", ")) + f"; input a {kind}"


def unset_note(captures, hosts):
    """That SERVER_PORT_SECURE, which the page shows, is set by no host
    under any protocol, when so."""
    for host in hosts:
        for kind in ["get"] + [f"{protocol}.get" for protocol in host.protocols]:
            if "SERVER_PORT_SECURE" in _names(capture_lines(captures, host.name, kind) or []):
                return ""
    return "; `SERVER_PORT_SECURE`, which the page shows, no host sets"


def whole_pages(hosts):
    lost = [f"{host.name} over {protocol}" for host in hosts for protocol in host.protocols
            if f"{protocol}/undeclared_body" in host.known]
    if not lost:
        return "Every host that started the program gave the page whole."
    return (f"Every host that started the program gave the page whole but {listed(lost)} "
            f"({'its known failure' if len(lost) == 1 else 'their known failures'}, below).")


def write(suite, captures, hosts):
    served = [host for host in hosts if host.protocols]
    cleartext = [host.name for host in served if "h2c" in host.protocols]
    quic = [host.name for host in served if "h3" in host.protocols]
    out = [f"""
## Over HTTPS, HTTP/2 and HTTP/3

{listed([host.name for host in served])} also serve the program over HTTPS
(HTTP/1.1 over TLS) and, where they speak it, HTTP/2 over TLS (`h2`, by
ALPN), each on a second port of 127.0.0.1 with a certificate the suite makes
as the host starts; {listed(cleartext) or "none"} HTTP/2 in the clear (`h2c`, by prior
knowledge) on the plain port, and {listed(quic) or "none"} HTTP/3 (`h3`, over QUIC on the
same port number), whose client is Debian's Chromium (`tests/browser/h3_fetch.mjs`). The suite makes the same checks under each protocol
(`servers/HOST/PROTOCOL/CHECK`): the page and its variables, a form POST, a
POST of {thousands(suite.large_post_bytes)} bytes, a body of undeclared length, HEAD, and a burst
of {suite.protocol_burst_requests} GETs, {suite.protocol_burst_at_once} at a time (connections over HTTPS, streams of one
connection over HTTP/2 and HTTP/3). Each row below is the plain GET's under that
protocol{unset_note(captures, served)}.
"""]
    out.append(row("host", ["protocol"] + [f"`{name}`" for name in VARIABLES] + ["variables only over it (not `HTTP_*`)",
                                                                               "a body of undeclared length"]))
    out.append("|---|" + "---|" * (len(VARIABLES) + 3))
    for host in served:
        plain = capture_lines(captures, host.name, "get")
        out.append(row(host.name, ["http"] + [cell(plain, name) for name in VARIABLES] + ["", ""]))
        for protocol in host.protocols:
            lines = capture_lines(captures, host.name, f"{protocol}.get")
            out.append(row(host.name, [protocol] + [cell(lines, name) for name in VARIABLES]
                           + [only_there(lines, plain), undeclared(captures, host, protocol)]))
    out.append(f"""
A body of undeclared length is {thousands(suite.undeclared_body_bytes)} bytes, chunked over HTTPS and, over HTTP/2
and HTTP/3, four pieces without a `content-length`: what the program was told of
it, and how its standard input reached it (*refused* where the host answered
instead, without starting the program). {whole_pages(served)}
""")
    plain = [f"{host.name} ({host.no_tls})" for host in hosts if not host.protocols]
    if plain:
        out.append(f"Plain HTTP only: {'; '.join(plain)}.")
    return out
