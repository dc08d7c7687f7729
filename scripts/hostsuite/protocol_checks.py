"""The checks a host goes through once for each protocol it serves besides
plain HTTP/1.x (its protocols: https, h2, h2c, h3), each named PROTOCOL/CHECK:
the page and its variables, a form POST, a POST past what a pipe holds, a
body of undeclared length, HEAD, and a burst (many connections over
HTTP/1.1, many streams on one connection over HTTP/2 and HTTP/3). They judge the
program's answers as the plain checks do, against the page it writes for
the environment the host passed, so a program that fails under one
protocol fails that protocol's checks."""

import functools

import checks
import client
import data
import load
import tls



class Via:
    """How a check reaches the host over PROTOCOL: its port, the TLS
    settings (the certificate the host was started with the one trusted)
    and the client."""

    def __init__(self, ctx, protocol):
        self.protocol, self.http2 = protocol, protocol in ("h2", "h2c")
        # Framed protocols: no byte after a HEAD answer can be seen.
        self.framed = protocol != "https"
        self.h3 = None
        running = ctx.running
        if protocol == "h2c":
            self.port, self.tls = running.port, None
        else:
            if not running.tls_port:
                raise RuntimeError(f"{running.name} was started without a port for TLS")
            self.port = running.tls_port
            self.tls = tls.client_context(running.state, ["h2"] if self.http2 else ["http/1.1"])
        if self.http2:
            try:
                import h2client  # python3-h2: needed only here
            except ImportError as error:
                ctx.skip(f"HTTP/2 needs Debian's python3-h2: {error}")
            self.h2 = h2client
        if protocol == "h3":
            import h3client
            lacking = h3client.missing()
            if lacking:
                ctx.skip(f"HTTP/3 is spoken here by Chromium only: {lacking}")
            self.h3 = h3client.Client(self.port, tls.spki(running.state), running.state)

    def request(self, method, target, headers=client.CLIENT_HEADERS, body=None, undeclared=False,
                timeout=client.TIMEOUT):
        """One request on a new connection (over HTTP/3, a new page of the
        shared browser); a body of undeclared length goes chunked over
        HTTP/1.1, and over HTTP/2 and HTTP/3 in four pieces without a
        content-length. None when no whole answer came."""
        if self.h3:
            return self.h3.request(method, target, headers, body, undeclared, timeout)
        if self.http2:
            pieces = {"declared": not undeclared, "pieces": 4, "gap": 0.05} if undeclared else {}
            return self.h2.request(self.port, method, target, tls=self.tls, timeout=timeout, headers=headers,
                                   body=body, **pieces)
        return client.request(self.port, method, target, headers=headers, body=body, chunked=undeclared,
                              timeout=timeout, tls=self.tls)

    def burst(self, target, expected, requests, at_once, seconds):
        if self.h3:
            return self.h3.burst(target, expected, requests, at_once, seconds)
        if self.http2:
            return self.h2.burst(self.port, target, expected, requests, at_once, seconds, tls=self.tls)
        return load.burst(self.port, target, expected, requests, at_once, seconds, tls=self.tls)


PROTOCOL_CHECKS = {}


def protocol_check(function):
    PROTOCOL_CHECKS[function.__name__.removeprefix("check_")] = function
    return function


@protocol_check
def check_page(ctx, via):
    """The page and what every host sets; what it passes for the protocol
    (HTTPS, SERVER_PROTOCOL, ...) is kept for the host table."""
    response = checks.fetch(ctx, f"{ctx.host.url_path}?x=1&y=2", via)
    if checks.page_matches(ctx, response, f"GET ?x=1&y=2 over {via.protocol}"):
        types = response.header_values("Content-Type")
        if types != ["text/html"]:
            ctx.fail(f"over {via.protocol}: Content-Type {types}, not text/html")
    body = response.body if response else b""
    for name, value in checks.set_by_every_host(ctx):
        if not checks.shows(body, name, value):
            ctx.fail(f"over {via.protocol}: {name} is not {value}")
    if response is not None and response.status == 200:
        checks.keep_capture(ctx, f"{via.protocol}.get", port=via.port)


@protocol_check
def check_form_post(ctx, via):
    response = checks.fetch(ctx, ctx.host.url_path, via, method="POST", body=b"x=1&y=2",
                            headers=client.CLIENT_HEADERS + checks.FORM)
    checks.page_matches(ctx, response, f"a form POST over {via.protocol}")
    body = response.body if response else b""
    if response and not (checks.shows(body, "REQUEST_METHOD", "POST") and checks.shows(body, "CONTENT_LENGTH", "7")):
        ctx.fail(f"the POST's method or length over {via.protocol} (status {response.status})")


@protocol_check
def check_large_post(ctx, via):
    size = ctx.suite.large_post_bytes
    response = checks.fetch(ctx, f"{ctx.host.url_path}?x=1", via, method="POST", body=b"b" * size,
                            headers=client.CLIENT_HEADERS + checks.FORM)
    checks.page_matches(ctx, response, f"a POST with a {size}-byte body over {via.protocol}")


@protocol_check
def check_undeclared_body(ctx, via):
    """A body whose length the client does not declare (chunked over
    HTTP/1.1, DATA frames without a content-length over HTTP/2): the whole
    page, or the host's own refusal, never a lost page or a hang. What the
    program was told of it is noted."""
    size = ctx.suite.undeclared_body_bytes
    response = checks.fetch(ctx, f"{ctx.host.url_path}?x=1", via, method="POST", body=b"u" * size,
                            undeclared=True, timeout=10,
                            headers=client.CLIENT_HEADERS + [("Content-Type", "application/octet-stream")])
    status = response.status if response else None
    table = ctx.captures / f"{ctx.host.name}.{via.protocol}.undeclared"
    if status in checks.BODY_REFUSALS:
        ctx.note(f"a body of {size} bytes, its length undeclared, over {via.protocol}: refused by the host ({status})")
        table.write_text(f"refused, {status}\n")
        return
    checks.page_matches(ctx, response, f"a body of {size} bytes, its length undeclared, over {via.protocol}")
    captured = ctx.captured().decode("latin-1").split("\n")
    told = [line for line in captured if line.startswith(("CONTENT_LENGTH=", "HTTP_TRANSFER_ENCODING="))]
    kind = checks.stdin_kind(ctx)
    told = ", ".join(told) or "neither CONTENT_LENGTH nor HTTP_TRANSFER_ENCODING"
    ctx.note(f"a body of {size} bytes, its length undeclared, over {via.protocol}: status {status or '000'}; "
             f"{told}; standard input {kind}")
    # For the table, where the program ran: what it was told, and how. A
    # host whose known failure this is shows that, answered or not, so that
    # its row does not change from run to run.
    if f"{via.protocol}/undeclared_body" in ctx.host.known:
        table.write_text("its known failure\n")
    else:
        table.write_text(f"{told.replace(str(size), 'LENGTH')}; {kind}\n" if status == 200 else "no page\n")


@protocol_check
def check_head(ctx, via):
    """HEAD: the headers alone, after the program ran."""
    if via.framed:
        response = checks.fetch(ctx, f"{ctx.host.url_path}?x=1&y=2", via, method="HEAD")
        status, body = (response.status, response.body) if response else (None, None)
    else:
        # Over HTTP/1.0 and read to the end, so that a body after the
        # headers is seen.
        answer, status = checks.raw(ctx, f"{ctx.host.url_path}?x=1&y=2", "HEAD", via)
        body = client.body_of(answer)
    ran = b"REQUEST_METHOD=HEAD" in ctx.captured().split(b"\n")
    if not (status == 200 and ran and body == b""):
        shown = "(no answer)" if body is None else body[:300].decode("latin-1")
        ctx.fail(f"HEAD over {via.protocol}: status {status or '000'}, the program not run, or a body after the "
                 f"headers: {shown}")


@protocol_check
def check_burst(ctx, via):
    """protocol_burst_requests GETs, protocol_burst_at_once at a time: over
    HTTP/1.1 on as many connections, over HTTP/2 as streams of one."""
    target = f"{ctx.host.url_path}?x=1&y=2"
    ctx.clear_capture()
    since = ctx.ledger.offset()
    expected = checks.fetch(ctx, target, via, headers=[])
    if expected is None or not checks.page_matches(ctx, expected, f"the burst's page over {via.protocol}"):
        return
    reference = [run for run in ctx.ledger.settled(since, ctx.suite.leftover_seconds) if run.did_its_part]
    written = reference[-1].written if reference else 0
    if not ctx.windows:
        ctx.capture_off.touch()
    start = ctx.ledger.offset()
    try:
        burst = via.burst(target, expected.body, ctx.suite.protocol_burst_requests, ctx.suite.protocol_burst_at_once,
                          ctx.suite.burst_seconds)
    finally:
        ctx.capture_off.unlink(missing_ok=True)
    checks.check_runs_wrote(ctx, start, written, f"the burst over {via.protocol}")
    kind = "streams on one connection" if via.framed else "connections"
    if burst.passed:
        ctx.note(f"over {via.protocol}, {kind}: {burst.summary()}")
    else:
        ctx.fail(f"a burst of {burst.requests} requests over {via.protocol}, {burst.connections} {kind} at a time: "
                 f"{burst.summary()}")


def _bound(function, protocol, ctx):
    via = Via(ctx, protocol)
    function(ctx, via)
    if via.h3 is not None:
        for error in via.h3.errors:
            ctx.note(f"no answer over h3: {error}")
        others = {name: count for name, count in via.h3.protocols.items() if name != "h3"}
        if others:
            ctx.fail(f"answers over another protocol than h3: {others}")


def register():
    """Adds the checks, PROTOCOL/CHECK for each protocol a host may serve
    (the suite's own client speaks all but HTTP/3, which is Chromium's), to
    the suite's; what the host passes under each (PROTOCOL/page and
    PROTOCOL/undeclared_body) is in the host table."""
    for protocol in data.PROTOCOLS:
        for name, function in PROTOCOL_CHECKS.items():
            checks.CHECKS[f"{protocol}/{name}"] = functools.partial(_bound, function, protocol)
        for name in ("page", "undeclared_body"):
            if f"{protocol}/{name}" not in checks.TABLE_CHECKS:
                checks.TABLE_CHECKS.append(f"{protocol}/{name}")
