"""The checks every host goes through, each a function of its own that makes
its own requests, so that any one of them can run alone against a started
host. Each records what it finds through the context: fail() for a fault
(the check goes on, to report everything), note() for what it saw, skip()
when it cannot be made here."""

import re
import subprocess
import time

import client
import load
import wine

CHECKS = {}
# The checks that keep what the host passed (HOST.KIND in the captures
# folder) for docs/hosts.md, in their order: the table waits for them.
TABLE_CHECKS = []


def check(function):
    CHECKS[function.__name__.removeprefix("check_")] = function
    return function


def feeds_table(function):
    TABLE_CHECKS.append(function.__name__.removeprefix("check_"))
    return function


# The page ---------------------------------------------------------------

def without_header_block(output):
    """The program's output without the header block it writes first, which
    ends at its first empty line (LF LF, or CR LF CR LF in text mode)."""
    return re.sub(rb"\A.*?\r?\n\r?\n", b"", output, count=1, flags=re.S)


def page_for_captured_environment(ctx):
    """The page the program writes for the environment the host passed
    last, without its header block (the host turns that into headers)."""
    return without_header_block(output_for_captured_environment(ctx))


def output_for_captured_environment(ctx):
    """All the program writes, header block and page, for the environment
    the host passed last."""
    if ctx.host.starts_windows_process:
        # The very block the server handed the program, given to it again by
        # a Windows process of ours.
        command = [wine.loader(), str(ctx.state / "env_replay.exe"), f"Z:{ctx.capture}.block",
                   f"Z:{ctx.state}/real/Quillorand.exe"]
        environment = None
    else:
        environment = {}
        for line in ctx.captured().split(b"\n"):
            name, equals, value = line.partition(b"=")
            if equals:
                environment[name] = value
        command = [wine.loader(), str(ctx.program)] if ctx.windows else [str(ctx.program)]
    for _ in range(3):
        done = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        # Wine's loader now and then ends 1 at once, having started nothing
        # (as the hosts under Wine see it too): that replay is made again.
        # The program itself never ends otherwise than 0 with its output.
        if not (ctx.windows and done.returncode != 0 and not done.stdout):
            break
    return done.stdout


def account(ctx, since, description):
    """The request's run, where the host's answer did not show the page: the
    program, ended 0, must have written all it writes for that environment.
    (How each run ended is judged for the whole check, verdict.judge.)"""
    runs = [run for run in ctx.ledger.settled(since, ctx.suite.leftover_seconds) if run.did_its_part]
    if not runs or not ctx.captured():
        return
    output = output_for_captured_environment(ctx)
    head = b"REQUEST_METHOD=HEAD" in ctx.captured().split(b"\n")
    if not head and not output.rstrip().endswith(b"</html>"):
        ctx.program_fault(f"{description}: the program, ended 0, writes no whole page for the environment the "
                          f"host passed ({len(output)} bytes)")
    elif runs[-1].written < len(output):
        ctx.program_fault(f"{description}: the program ended 0 having written {runs[-1].written} bytes, "
                          f"not the {len(output)} of its page")


def page_matches(ctx, response, description):
    """The answer is the program's page for the captured environment."""
    status = response.status if response else None
    if status == 200 and response.body == page_for_captured_environment(ctx):
        return True
    detail = f" ({len(response.body)} bytes against its {len(page_for_captured_environment(ctx))})" \
        if status == 200 else ""
    ctx.fail(f"{description}: status {status or '000'}, or the page differs from the program's own for that "
             f"environment{detail}")
    return False


def row(page, name):
    """The page's server-variable row NAME, or None."""
    for line in page.split(b"\n"):
        if f"<small>{name}</td>".encode() in line:
            return line.decode("latin-1")
    return None


def shows(page, name, value):
    """The server-variable row NAME shows VALUE."""
    found = row(page, name)
    return found is not None and f"<td><small><b>{value}</b></" in found


def logged_since(log, offset, pattern):
    """PATTERN's first match in what LOG got past OFFSET, or None."""
    try:
        with open(log, "rb") as file:
            file.seek(offset)
            return re.search(pattern, file.read().decode(errors="replace"))
    except FileNotFoundError:
        return None


def fetch(ctx, target, via=None, **options):
    """A request with the checks' client (plain HTTP/1.x, or VIA's
    protocol), the capture emptied first. A host that logs that it could not
    start the program at all (its cannot_start) gets the request again, up
    to twice, noted: the program never ran."""
    method = options.pop("method", "GET")
    log = ctx.state / "host" / "server.log"
    for attempt in range(3):
        ctx.clear_capture()
        offset = log.stat().st_size if log.exists() else 0
        since = ctx.ledger.offset()
        if via is None:
            response = client.request(ctx.port, method, target, **options)
        else:
            response = via.request(method, target, **options)
        if not (response and response.status == 200):
            account(ctx, since, f"{method} {target[:60]}")
        if not ctx.host.cannot_start or (response and response.status == 200) or attempt == 2:
            return response
        found = logged_since(log, offset, ctx.host.cannot_start)
        if not found:
            return response
        ctx.note(f"{ctx.host.name} could not start the program ({found.group(0)}): the request was sent again")


def keep_capture(ctx, kind, port=None):
    """The captured environment, for the host table: the port (the plain
    one, or PORT) is chosen at run time, so the table shows PORT; the served folder is ROOT, in its
    Windows form (Z:\\tmp\\...) too."""
    text = ctx.captured()
    root = str(ctx.root).encode()
    text = text.replace(root, b"ROOT").replace(root.replace(b"/", b"\\"), b"ROOT")
    text = re.sub(rb"(^|[^0-9])" + str(port or ctx.port).encode() + rb"(?=[^0-9]|$)", rb"\1PORT", text, flags=re.M)
    (ctx.captures / f"{ctx.host.name}.{kind}").write_bytes(text)


def get(ctx):
    return fetch(ctx, f"{ctx.host.url_path}?x=1&y=2")


@check
@feeds_table
def check_get_page(ctx):
    page_matches(ctx, get(ctx), "GET ?x=1&y=2")
    keep_capture(ctx, "get")


@check
def check_program_user(ctx):
    """Started as root, a host must not run the program as root."""
    if not ctx.as_root:
        ctx.skip("not run as root: the host runs the program as this user")
    get(ctx)
    uid = ctx.capture.with_name(ctx.capture.name + ".uid")
    if not uid.exists():
        ctx.fail("the program's user was not captured")
    elif uid.read_text().strip() == "0":
        ctx.fail("the program ran as root")


def set_by_every_host(ctx):
    """The variables every host sets for GET ?x=1&y=2, as the page shows
    them: (name, value)."""
    return (("REQUEST_METHOD", "GET"), ("SCRIPT_NAME", ctx.host.url_path), ("REMOTE_ADDR", "127.0.0.1"),
            ("QUERY_STRING", "x=1&amp;y=2"))


@check
def check_variables(ctx):
    """What every host sets; the host table shows the rest."""
    response = get(ctx)
    body = response.body if response else b""
    for name, value in set_by_every_host(ctx):
        if not shows(body, name, value):
            ctx.fail(f"{name} is not {value}")


@check
def check_server_software(ctx):
    response = get(ctx)
    found = row(response.body if response else b"", "SERVER_SOFTWARE")
    if found is None or f"<b>{ctx.host.software}" not in found:
        ctx.fail(f"SERVER_SOFTWARE does not start with {ctx.host.software}")


@check
def check_unset_marker(ctx):
    response = get(ctx)
    if not shows(response.body if response else b"", "LOGON_USER", "<i><font color=red>&lt;Not Known&gt;</font></i>"):
        ctx.fail("LOGON_USER, which no host sets, shows no marker")


@check
def check_header_block(ctx):
    """The header block the program wrote arrives as the answer's headers."""
    response = get(ctx)
    if response is None:
        ctx.fail("headers: no answer")
        return
    types = response.header_values("Content-Type")
    status_line = re.split(rb"\r?\n", response.head)[0]
    if not (re.match(rb"HTTP/1\.[01] 200", status_line) and types == ["text/html"]):
        ctx.fail(f"headers: {response.head.decode('latin-1')}")


@check
def check_path_info(ctx):
    path = f"{ctx.host.url_path}/a/b"
    response = fetch(ctx, f"{path}?x=1")
    page_matches(ctx, response, f"PATH_INFO from {path}")
    if not shows(response.body if response else b"", "PATH_INFO", "/a/b"):
        ctx.fail("PATH_INFO is not /a/b")


FORM = [("Content-Type", "application/x-www-form-urlencoded")]
# What a host may answer a body it will not take (chunked, or of no
# declared length) with, instead of the page.
BODY_REFUSALS = (400, 411, 413, 501)


def stdin_kind(ctx):
    """How the program's standard input came, as the wrapper saw it (pipe,
    file, socket), for the last request."""
    stdin = ctx.capture.with_name(ctx.capture.name + ".stdin")
    return stdin.read_text().strip() if stdin.exists() else "unknown"


@check
@feeds_table
def check_form_post(ctx):
    """The form as a browser posts it: the program reads the query string only."""
    response = fetch(ctx, ctx.host.url_path, method="POST", body=b"x=1&y=2", headers=client.CLIENT_HEADERS + FORM)
    page_matches(ctx, response, "a form POST")
    body = response.body if response else b""
    if not (shows(body, "REQUEST_METHOD", "POST") and shows(body, "CONTENT_LENGTH", "7")):
        ctx.fail(f"the POST's method or length (status {response.status if response else '000'})")
    # What the program was given, for the table, once the host answered; a
    # host that loses POST answers of its own shows none, answered or not,
    # so that its column does not change from run to run.
    # (Written empty, not cleared and kept: a host that closed the connection
    # may still be running the program, which would write it again.)
    if response is None or response.status != 200 or "form_post" in ctx.host.known:
        (ctx.captures / f"{ctx.host.name}.post").write_bytes(b"")
    else:
        keep_capture(ctx, "post")


@check
def check_large_post(ctx):
    """More than a pipe holds: a host that writes the body into the
    program's input loses the page if the program leaves it unread."""
    size = ctx.suite.large_post_bytes
    response = fetch(ctx, f"{ctx.host.url_path}?x=1", method="POST", body=b"b" * size,
                     headers=client.CLIENT_HEADERS + FORM)
    page_matches(ctx, response, f"a POST with a {size}-byte body")


@check
def check_chunked_post(ctx):
    """A body streamed with Transfer-Encoding: chunked, as curl and HTTP
    libraries send one (browsers send forms with a length): the whole page,
    or the host's own refusal of such a body, never a lost page or a hang."""
    for size in ctx.suite.chunked_post_bytes:
        response = fetch(ctx, f"{ctx.host.url_path}?x=1", method="POST", body=b"c" * size, chunked=True,
                         headers=client.CLIENT_HEADERS + [("Content-Type", "application/octet-stream")], timeout=10)
        status = response.status if response else None
        if status in BODY_REFUSALS:
            ctx.note(f"a chunked POST of {size} bytes: refused by the host ({status})")
            continue
        page_matches(ctx, response, f"a chunked POST of {size} bytes")
        captured = ctx.captured().decode("latin-1").split("\n")
        length = next((line for line in captured if line.startswith("CONTENT_LENGTH=")),
                      "CONTENT_LENGTH unset")
        coding = next((line for line in captured if line.startswith("HTTP_TRANSFER_ENCODING=")),
                      "no HTTP_TRANSFER_ENCODING")
        ctx.note(f"a chunked POST of {size} bytes: status {status or '000'}; {length}, {coding}, "
                 f"standard input {stdin_kind(ctx)}")


def raw(ctx, target, method="GET", via=None):
    """A plain HTTP/1.0 request read to the end (over VIA's TLS and port when
    given), the capture emptied first: the answer and its status."""
    ctx.clear_capture()
    since = ctx.ledger.offset()
    answer = client.raw_get(via.port if via else ctx.port, target, method, tls=via.tls if via else None)
    status = client.status_of(answer)
    if status != 200:
        account(ctx, since, f"{method} {target[:60]}")
    return answer, status


@check
def check_head(ctx):
    """A HEAD answer carries the headers alone: a body after it would be
    read by a keep-alive client as the start of the next answer."""
    answer, status = raw(ctx, f"{ctx.host.url_path}?x=1&y=2", "HEAD")
    body = client.body_of(answer)
    ran = b"REQUEST_METHOD=HEAD" in ctx.captured().split(b"\n")
    if not (status == 200 and ran and body == b""):
        shown = "(no header block)" if body is None else body[:300].decode("latin-1")
        ctx.fail(f"HEAD: status {status or '000'}, the program not run, or a body after the headers: {shown}")


def limit_request(ctx, past):
    """A query just within the host's limit, or just past it (PAST): the
    limit must hold within limit_slack bytes either way. Returns its size,
    the query, the answer and its status; None when no limit is known."""
    longest, slack = ctx.host.longest or 0, ctx.suite.limit_slack
    if longest <= slack:
        ctx.fail(f"no query limit known for {ctx.host.name}: hostsuite probe-limits finds it")
        return None
    size = longest + slack + 1 if past else longest - slack
    query = "x=" + "a" * (size - 2)
    answer, status = raw(ctx, f"{ctx.host.url_path}?{query}")
    return size, query, answer, status


def served_whole(answer, query):
    return f"Quillorand.exe?{query}</small>".encode() in answer


@check
@feeds_table
def check_within_limit(ctx):
    made = limit_request(ctx, past=False)
    if made is None:
        return
    within, query, answer, status = made
    if not (status == 200 and served_whole(answer, query) and b"name='num2'" in answer):
        ctx.fail(f"a {within}-byte query was not served whole (status {status or '000'})")
    # How the header block reaches the client, for the table: with the CR LF
    # line ends HTTP asks for, or with the program's own LF ones, passed on.
    lf, crlf = answer.find(b"\n\n"), answer.find(b"\r\n\r\n")
    (ctx.captures / f"{ctx.host.name}.header").write_text(
        "LF\n" if lf >= 0 and (crlf < 0 or lf < crlf) else "CR LF\n")
    ctx.note(f"a {within}-byte query: status {status or '000'}")


@check
def check_past_limit(ctx):
    """Past the limit the whole query never reaches the program, and no page
    shows it. The host's usual answer is the table's; on a busy machine a
    host may also close the connection unanswered (busybox, mini_httpd),
    or, seen once with mini_httpd, run the program with something else than
    the whole query. Those are noted, not failed; but no answer at all
    passes only from a host that still answers an ordinary request."""
    made = limit_request(ctx, past=True)
    if made is None:
        return
    past, query, answer, status = made
    after = None
    if status is None:
        after = client.status_of(client.raw_get(ctx.port, f"{ctx.host.url_path}?x=1"))
    reached = f"QUERY_STRING={query}".encode() in ctx.captured().split(b"\n")
    if reached or served_whole(answer, query):
        ctx.fail(f"a {past}-byte query reached the program whole (status {status or '000'})")
    elif status is None and after != 200:
        ctx.fail(f"no answer past the limit, and {after or 'none'} to an ordinary request after it: the host is gone")
    elif str(status or "none") != str(ctx.host.beyond).split(",")[0]:
        ctx.note(f"a query past the limit got {status or 'no answer'}, not the usual {ctx.host.beyond}")
    ctx.note(f"a {past}-byte query: status {status or 'none'}")


# What the page shows of a value: the row NAME, its entities decoded and
# each byte past ASCII written <XX>; "unset" for the page's marker.
def shown_value(page, name):
    match = re.search(rb"<small>" + re.escape(name.encode()) + rb"</td>(?:</td>)?<td><small>.*?</td><td><small>(.*?)</tr>",
                      page, re.S)
    if not match:
        return None
    value = re.sub(rb"</?b>|</td>", b"", match[1])
    if b"Not Known" in value:
        return "unset"
    for entity, byte in ((b"&lt;", b"<"), (b"&gt;", b">"), (b"&quot;", b'"'), (b"&amp;", b"&")):
        value = value.replace(entity, byte)
    return "".join(chr(byte) if byte < 0x80 else f"<{byte:02X}>" for byte in value)


# Requests with bytes past ASCII, and the row that shows them: what the page
# shows for each is the host's doing (how it decodes the URL and how the
# environment reaches the program in the ANSI code page), kept in
# HOST.non-ascii for the table. The last ends PATH_INFO in a byte that
# starts a 3-byte UTF-8 sequence, which Wine's loader mishandles (see
# docs/hosts.md): the table shows what it does.
NON_ASCII_REQUESTS = [("QUERY_STRING", "x=\xe9&y=2"), ("PATH_INFO", "/%C3%A9?x=1"),
                      ("PATH_INFO", "/%E2%80%99?x=1"), ("PATH_INFO", "/%E9?x=1")]


@check
@feeds_table
def check_non_ascii(ctx):
    lines = []
    for name, rest in NON_ASCII_REQUESTS:
        target = f"{ctx.host.url_path}?{rest}" if rest.startswith("x=") else f"{ctx.host.url_path}{rest}"
        answer, status = raw(ctx, target)
        if status == 200:
            body = client.body_of(answer) or b""
            page_matches(ctx, client.Response(200, b"", body), f"the non-ASCII request {rest}")
            shown = shown_value(body, name)
            shown = "no " + name + " row" if shown is None else shown.replace(str(ctx.root), "ROOT")
        else:
            shown = f"status {status or 'none'}"
        lines.append(f"{name}\t{rest}\t{shown}\n")
    (ctx.captures / f"{ctx.host.name}.non-ascii").write_text("".join(lines), encoding="latin-1")


# Load -------------------------------------------------------------------

def programs_left_running(ctx, since):
    """How many of the program's runs since the ledger's offset SINCE have
    not ended, once they had leftover_seconds to: the wrapper in front of
    the program says when each ends, under Wine as elsewhere."""
    return sum(run.running for run in ctx.ledger.settled(since, ctx.suite.leftover_seconds))


def check_runs_wrote(ctx, since, written, description):
    """Every run since SINCE that ended 0 wrote WRITTEN bytes, as the run
    for the same request alone did."""
    short = [run for run in ctx.ledger.settled(since, ctx.suite.leftover_seconds)
             if run.did_its_part and run.written < written]
    if short:
        ctx.program_fault(f"{description}: {len(short)} runs of the program ended 0 having written less than "
                          f"the {written} bytes of its page: {short[0]}")


def run_burst(ctx):
    """The burst: at wide_burst_connections on the hosts that take that
    many, at burst_connections elsewhere, the host's descriptors before it
    kept for the leftovers check."""
    target = f"{ctx.host.url_path}?x=1&y=2"
    ctx.clear_capture()
    since = ctx.ledger.offset()
    try:
        expected = client.request(ctx.port, "GET", target, headers=[], tries=1)
    except client.Lost:
        expected = None
    if expected is None or expected.body != page_for_captured_environment(ctx):
        ctx.fail("page for the load check differs from the program's own")
    reference = [run for run in ctx.ledger.settled(since, ctx.suite.leftover_seconds) if run.did_its_part]
    (ctx.state / "burst-written").write_text(f"{reference[-1].written if reference else 0}\n")
    requests, connections = ctx.suite.burst_of(ctx.host)
    if not ctx.windows:
        # The page is checked: from here on the wrapper that records what
        # the host passed runs the program at once.
        ctx.capture_off.touch()
    before = ctx.running.descriptors()
    (ctx.state / "burst-descriptors").write_text(f"{before}\n")
    (ctx.state / "burst-ledger").write_text(f"{ctx.ledger.offset()}\n")
    try:
        seconds = ctx.suite.windows_burst_seconds if ctx.windows else ctx.suite.burst_seconds
        return load.burst(ctx.port, target, expected.body if expected else b"", requests, connections, seconds)
    finally:
        ctx.capture_off.unlink(missing_ok=True)


@check
@feeds_table
def check_burst(ctx):
    burst = run_burst(ctx)
    check_runs_wrote(ctx, int((ctx.state / "burst-ledger").read_text()),
                     int((ctx.state / "burst-written").read_text()), "the burst")
    if burst.passed:
        ctx.note(burst.summary())
        # Connections and requests per second, for the table.
        (ctx.captures / f"{ctx.host.name}.load").write_text(f"{burst.connections} {burst.rate:.0f}\n")
    else:
        (ctx.captures / f"{ctx.host.name}.load").write_text(f"{burst.connections} failed\n")
        ctx.fail(f"a burst of {burst.requests} requests, {burst.connections} at a time: {burst.summary()}")


@check
def check_leftovers(ctx):
    """What the burst left behind: within leftover_seconds, no program of
    the host's still running. Run alone, it makes the burst itself."""
    marker = ctx.state / "burst-descriptors"
    if not marker.exists():
        ctx.note(f"the burst, made for this check: {run_burst(ctx).summary()}")
    before = marker.read_text().strip()
    running = programs_left_running(ctx, int((ctx.state / "burst-ledger").read_text()))
    if running:
        ctx.fail(f"{running} of the program's processes still running {ctx.suite.leftover_seconds} s after the burst")
    ctx.note(f"descriptors of the host's processes: {before} before the burst, {ctx.running.descriptors()} after")


@check
def check_soak(ctx):
    """Mixed requests at each of the soak's connections, for its seconds
    or, before that, its requests: every answer the same as its kind's
    unhurried one, and then, within leftover_seconds, no program still
    running and the host's descriptors back within half as many again and
    soak_descriptor_slack of where they were; its memory is noted."""
    # A long query (a page of some 250 KB, more than any pipe holds) within
    # the host's limit.
    long = min((ctx.host.longest or 0) - ctx.suite.limit_slack, 4000)
    if long <= 0:
        long = 1000
    seconds, connection_counts, most_setting = ctx.suite.soak_of(ctx.host)
    burst_requests = ctx.host.burst_requests or ctx.suite.burst_requests
    before, memory_before = ctx.running.descriptors(), ctx.running.memory_kib()
    since = ctx.ledger.offset()
    # A client that leaves mid-page or before its body is whole may leave
    # the program's write or read failing, or the host ending it: those
    # runs may end 1 or by a signal, never run on.
    ctx.excuse(lambda run: "its client left" if not run.running and load.LEAVES in run.query else None)
    for connections in connection_counts:
        if most_setting is not None:
            most = int(most_setting)
        else:
            most = connections * ctx.suite.soak_requests_per_connection * burst_requests // ctx.suite.burst_requests
        if most:
            most = max(most, connections)
        passed, summary = load.soak(ctx.port, ctx.host.url_path, long, seconds, connections, most,
                                    ctx.suite.soak_short_body_bytes, ctx.suite.soak_leave_seconds)
        if not passed:
            ctx.fail(f"answers that differ from their kind's under the soak, a kind left out, or requests still "
                     f"unanswered past its bound: {summary}")
        else:
            ctx.note(summary)
    running = programs_left_running(ctx, since)
    if running:
        ctx.fail(f"{running} of the program's processes still running {ctx.suite.leftover_seconds} s after the soak")
    # A pool of threads or processes may have grown; what grows with the
    # requests is a leak.
    bound = before * 3 // 2 + ctx.suite.soak_descriptor_slack
    deadline = time.monotonic() + ctx.suite.leftover_seconds
    while (after := ctx.running.descriptors()) > bound and time.monotonic() < deadline:
        time.sleep(0.5)
    if after > bound:
        ctx.fail(f"the host holds {after} descriptors {ctx.suite.leftover_seconds} s after the soak, {before} before")
    ctx.note(f"the host's descriptors: {before} before the soak, {after} after; its memory: "
             f"{memory_before // 1024} MiB before, {ctx.running.memory_kib() // 1024} MiB after")
