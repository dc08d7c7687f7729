"""Load on a served program: a bounded burst of one request, and a soak of
mixed ones. Both keep connections alive as browsers do, and both end within
their bound whatever the host does."""

import asyncio
import collections
import dataclasses
import time

import client

PIECES, PIECE_GAP = 8, 0.15  # a slow body: eight pieces, 150 ms apart
# In the query of the soak's requests whose client leaves before the answer
# (or the body) is whole: the runs of the program they start may fail.
LEAVES = "leave=1"


class Pool:
    """Kept-alive connections, one a worker. A request on a reused
    connection that is reset (or closed) before any answer came is sent
    again on a new connection, once, as browsers do: a server may close an
    idle connection just as the next request goes out (Apache's event MPM
    does when its threads are busy)."""

    def __init__(self, port, tls=None):
        self.port, self.tls, self.retries = port, tls, 0
        self.connection = None

    async def send(self, build, method="GET", **options):
        for attempt in (0, 1):
            if self.connection is None or self.connection.writer is None:
                self.connection = client.Connection(self.port, self.tls)
                await self.connection.open()
            reused = self.connection.used
            try:
                return await self.connection.exchange(build(), method, **options)
            except client.Lost as lost:
                self.connection.close()
                if attempt == 0 and reused and not lost.answered and lost.code in ("ECONNRESET", "socket hang up"):
                    self.retries += 1
                    continue
                raise
            except OSError as error:
                self.connection.close()
                if attempt == 0 and reused and isinstance(error, ConnectionResetError):
                    self.retries += 1
                    continue
                raise client.Lost(client._code(error)) from None

    def close(self):
        if self.connection is not None:
            self.connection.close()


def count_answer(errors, response, expected):
    """Counts in ERRORS an answer of a burst's that is not the EXPECTED page."""
    if response.status != 200:
        errors[f"status {response.status}"] += 1
    elif response.body != expected:
        errors["another body"] += 1


async def _burst(port, target, expected, requests, connections, seconds, tls):
    errors = collections.Counter()
    started = answered = 0
    slowest = 0.0
    pools = [Pool(port, tls) for _ in range(connections)]

    async def worker(pool):
        nonlocal started, answered, slowest
        while started < requests:
            started += 1
            begin = time.monotonic()
            # No bound on one request but the burst's own: a host whose
            # queue is full leaves a new connection to the client's retries
            # (busybox's 9), which may take longer than any one timeout.
            try:
                response = await pool.send(lambda: client.build("GET", target, port))
            except client.Lost as lost:
                answered += 1
                errors[lost.code] += 1
                continue
            except OSError as error:
                pool.close()
                answered += 1
                errors[client._code(error)] += 1
                continue
            answered += 1
            count_answer(errors, response, expected)
            slowest = max(slowest, (time.monotonic() - begin) * 1000)

    begin = time.monotonic()
    try:
        async with asyncio.timeout(seconds):
            await asyncio.gather(*(worker(pool) for pool in pools))
        timed_out = False
    except (asyncio.TimeoutError, TimeoutError):
        timed_out = True
    finally:
        for pool in pools:
            pool.close()
    return Burst(requests, connections, errors, sum(pool.retries for pool in pools),
                 requests / (time.monotonic() - begin), slowest, timed_out, started - answered)


@dataclasses.dataclass
class Burst:
    """What a burst found: its errors by kind, the requests sent again, its
    rate and its slowest answer, or how many it still waited for when it
    timed out."""
    requests: int
    connections: int
    errors: collections.Counter
    retries: int
    rate: float
    slowest_ms: float
    timed_out: bool
    unanswered: int  # when it timed out: the requests still waiting then

    @property
    def passed(self):
        return not self.timed_out and not self.errors

    def summary(self):
        if self.timed_out:
            return (f"load: {self.requests} requests, {self.connections} at a time: timed out with "
                    f"{self.unanswered} unanswered")
        failures = sum(self.errors.values())
        why = ", ".join(f"{count} {error}" for error, count in self.errors.items())
        return (f"load: {self.requests} requests, {self.connections} at a time: {failures} failed"
                f"{f' ({why})' if why else ''}, {self.retries} sent again after a reset of a kept-alive connection, "
                f"{self.rate:.0f} requests/s, slowest {self.slowest_ms:.1f} ms")


def burst(port, target, expected, requests, connections, seconds, tls=None):
    """REQUESTS GETs of TARGET, CONNECTIONS at a time, within SECONDS: every
    answer must be complete and the EXPECTED body."""
    return asyncio.run(_burst(port, target, expected, requests, connections, seconds, tls))


class Soak:
    """Short and long GETs, HEADs, POSTs up to 1 MiB, long pages read whole
    or dropped halfway, slow readers, slow bodies, slowly sent headers, and
    bodies shorter than their Content-Length from clients that then leave.

    Each kind of request is first sent once, alone, and its answer is the
    reference: under the soak every answer of that kind must have the same
    status and be the same bytes (a page cut short or mixed with another, or
    a host's 503, fails), and a kind whose reference could not be had fails
    the soak. Lost connections are counted; what the program did for them
    is in its runs, which the caller judges, with what the soak leaves
    behind (programs still running, descriptors, memory). The requests whose
    client leaves carry LEAVES in their query."""

    POST_SIZES = (0, 1024, 65536, 1048576)

    def __init__(self, port, path, long_bytes, announced, leave_after):
        self.port = port
        self.short = f"{path}?x=1&y=2"
        self.long = f"{path}?{'a=1&' * max(1, long_bytes // 4)}"[:len(path) + 1 + long_bytes]
        self.long_left = f"{self.long[:-len(LEAVES) - 1]}&{LEAVES}"
        host = f"Host: 127.0.0.1:{port}\r\n"
        self.slow_header_parts = [line.encode() for line in (
            f"GET {self.short} HTTP/1.0\r\n", host, "X-Slow: 1\r\n", "X-Slow: 2\r\n", "\r\n")]
        self.short_body_parts = [
            f"POST {self.short}&{LEAVES} HTTP/1.0\r\n{host}Content-Length: {announced}\r\n\r\n".encode(),
            b"only these"]
        self.leave_after = leave_after
        self.kinds = {"get": self.get(self.short), "long_get": self.get(self.long),
                      "dropped_page": self.dropped, "head": self.head, "slow_reader": self.slow_reader,
                      "slow_body": self.slow_body, "slow_headers": self.slow_headers,
                      "short_body": self.short_body}
        for size in self.POST_SIZES:
            self.kinds[f"post_{size}"] = self.post(size)
        # The same request sent at once, for the references of the slow ones.
        self.reference_of = {"slow_reader": "long_get", "slow_body": "post_65536"}
        self.mix = (["get"] * 4 + ["long_get", "dropped_page", "head"] + [f"post_{size}" for size in self.POST_SIZES]
                    + ["slow_reader", "slow_body", "slow_headers", "short_body"])

    # Each kind: POOL -> (status, body), or "dropped"/"left", or raises Lost.
    def get(self, target):
        return lambda pool, unhurried=False: self._via(pool, "GET", target)

    async def _via(self, pool, method, target, body=None, **options):
        headers = [("Content-Type", "application/octet-stream")] if body is not None else []
        response = await pool.send(lambda: client.build(method, target, self.port, headers, body), method,
                                   **options)
        return response.status, response.body

    async def head(self, pool, unhurried=False):
        return await self._via(pool, "HEAD", self.short)

    def post(self, size):
        return lambda pool, unhurried=False: self._via(pool, "POST", self.short, b"p" * size)

    async def dropped(self, pool, unhurried=False):
        async def drop():
            return "drop"
        await pool.send(lambda: client.build("GET", self.long_left, self.port), on_first_bytes=drop)
        return "dropped"

    async def slow_reader(self, pool, unhurried=False):
        async def pause():
            await asyncio.sleep(1)
        return await self._via(pool, "GET", self.long, on_first_bytes=pause)

    async def slow_body(self, pool, unhurried=False):
        payload = b"p" * 65536
        piece = -(-len(payload) // PIECES)
        head = client.build("POST", self.short, self.port, [("Content-Type", "application/octet-stream"),
                                                           ("Content-Length", str(len(payload)))])
        pieces = [payload[at:at + piece] for at in range(0, len(payload), piece)]
        response = await pool.send(lambda: head, "POST", body_pieces=pieces, gap=PIECE_GAP)
        return response.status, response.body

    async def _raw(self, parts, **options):
        answer = await client.raw(self.port, parts, **options)
        body = client.body_of(answer)
        if body is None:
            raise client.Lost("no header block" if answer else "no answer")
        return client.status_of(answer), body

    async def slow_headers(self, pool, unhurried=False):
        return await self._raw(self.slow_header_parts, gap=0 if unhurried else 0.4)

    async def short_body(self, pool, unhurried=False):
        try:
            return await self._raw(self.short_body_parts, leave_after=self.leave_after)
        except client.Lost as lost:
            if lost.code in ("left", "no answer"):
                return "left"
            raise

    async def references(self):
        """One request of each kind at a time; a kind whose reference is
        lost three times is left out of the soak, and said so."""
        reference, left_out = {}, []
        pool = Pool(self.port)
        for kind, send in self.kinds.items():
            if kind in self.reference_of or kind in ("dropped_page", "short_body"):
                continue
            for _ in range(3):
                try:
                    outcome = await asyncio.wait_for(send(pool, unhurried=True), client.TIMEOUT)
                except (client.Lost, OSError, asyncio.TimeoutError, TimeoutError):
                    pool.close()
                    continue
                if isinstance(outcome, tuple):
                    reference[kind] = outcome
                    break
            else:
                left_out.append(kind)
        pool.close()
        for kind, of in self.reference_of.items():
            if of in reference:
                reference[kind] = reference[of]
            else:
                left_out.append(kind)
        return reference, left_out

    async def run(self, seconds, connections, most):
        reference, left_out = await self.references()
        soaked = [kind for kind in self.mix if kind not in left_out]
        counts = collections.Counter()
        state = {"requests": 0, "next": 0, "different": 0}
        end_at = time.monotonic() + seconds

        async def worker():
            pool = Pool(self.port)
            while time.monotonic() < end_at and (most == 0 or state["requests"] < most):
                kind = soaked[state["next"] % len(soaked)]
                state["next"] += 1
                state["requests"] += 1
                try:
                    outcome = await asyncio.wait_for(self.kinds[kind](pool), client.TIMEOUT)
                except client.Lost as lost:
                    pool.close()
                    counts[f"lost ({lost.code})"] += 1
                    continue
                except (asyncio.TimeoutError, TimeoutError):
                    pool.close()
                    counts["lost (timeout)"] += 1
                    continue
                except OSError as error:
                    pool.close()
                    counts[f"lost ({client._code(error)})"] += 1
                    continue
                if outcome == "dropped":
                    counts["dropped by the client"] += 1
                elif outcome == "left":
                    counts["left by the client"] += 1
                elif kind not in reference:
                    # A body short of its length, answered before the client
                    # left: the host's answer, and the program's run, judged
                    # by the caller.
                    counts[f"answered before the client left (status {outcome[0]})"] += 1
                elif outcome[0] != reference[kind][0]:
                    state["different"] += 1
                    counts[f"DIFFERENT ({kind}: status {outcome[0]}, not {reference[kind][0]})"] += 1
                elif outcome[1] == reference[kind][1]:
                    counts["the same"] += 1
                else:
                    state["different"] += 1
                    counts[f"DIFFERENT ({kind}: {len(outcome[1])} bytes, not {len(reference[kind][1])})"] += 1
            pool.close()

        begin = time.monotonic()

        def summary():
            tally = ", ".join(f"{n} {what}" for what, n in counts.most_common())
            return (f"soak: {state['requests']} requests in {time.monotonic() - begin:.1f} s, {connections} at "
                    f"a time: {tally}" + (f"; left out, their reference lost: {' '.join(left_out)}" if left_out else ""))

        try:
            async with asyncio.timeout(seconds + 60):
                await asyncio.gather(*(worker() for _ in range(connections)))
        except (asyncio.TimeoutError, TimeoutError):
            return False, f"soak timed out, requests still unanswered; {summary()}"
        return state["different"] == 0 and not left_out, summary()


def soak(port, path, long_bytes, seconds, connections, most, announced, leave_after):
    """The soak for SECONDS at CONNECTIONS or, short of them, MOST requests
    (0: no such bound), its leaving clients announcing ANNOUNCED bytes and
    leaving after LEAVE_AFTER seconds. Returns (passed, summary line)."""
    return asyncio.run(Soak(port, path, long_bytes, announced, leave_after).run(seconds, connections, most))
