"""HTTP/2 for the suite's checks, over TLS (ALPN h2) or in the clear by prior
knowledge (h2c): Debian's python3-h2 does the framing, this module the
streams. One connection carries many streams at a time, as a browser's
does, within what the host's MAX_CONCURRENT_STREAMS allows; a body goes out
within the flow-control windows the host grants, with a content-length or
without one (a body of undeclared length)."""

import asyncio
import collections
import sys
import time

# Debian's python3-h2 is there; the suite runs without site packages (-S),
# for a quicker start of every check.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
if DEBIAN_PACKAGES not in sys.path:
    sys.path.append(DEBIAN_PACKAGES)

import h2.config  # noqa: E402
import h2.connection  # noqa: E402
import h2.errors  # noqa: E402
import h2.events  # noqa: E402
import h2.exceptions  # noqa: E402

import client  # noqa: E402
import load  # noqa: E402


class _Stream:
    def __init__(self):
        self.headers, self.body = None, bytearray()
        self.done = asyncio.get_running_loop().create_future()

    def fail(self, lost):
        if not self.done.done():
            self.done.set_exception(lost)


class Connection:
    """One HTTP/2 connection to 127.0.0.1:PORT, over TLS with the client
    settings TLS, or in the clear without."""

    def __init__(self, port, tls=None):
        self.port, self.tls = port, tls
        self.reader = self.writer = self.reading = self.h2 = None
        self.streams, self.broken = {}, None
        self.changed = None

    async def open(self):
        secure = {"ssl": self.tls, "server_hostname": "127.0.0.1"} if self.tls else {}
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", self.port, limit=1 << 20, **secure)
        if self.tls:
            chosen = self.writer.get_extra_info("ssl_object").selected_alpn_protocol()
            if chosen != "h2":
                raise client.Lost(f"ALPN chose {chosen or 'nothing'}, not h2", answered=True)
        self.h2 = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True, header_encoding=None))
        self.h2.initiate_connection()
        self.changed, self.settings = asyncio.Event(), asyncio.Event()
        self._flush()
        self.reading = asyncio.ensure_future(self._read())
        # As browsers and h2load do, no stream before the host's settings
        # (its MAX_CONCURRENT_STREAMS among them) are in.
        while not self.settings.is_set():
            if self.broken:
                raise self.broken
            await self.changed.wait()

    def close(self):
        if self.reading is not None:
            self.reading.cancel()
        if self.writer is not None:
            self.writer.transport.abort()
            self.writer = None

    def _flush(self):
        data = self.h2.data_to_send()
        if data and self.writer is not None:
            self.writer.write(data)

    def _wake(self):
        """Wakes whatever waits on the connection: a stream's window, a
        stream slot, the connection's end."""
        self.changed.set()
        self.changed = asyncio.Event()

    async def _read(self):
        try:
            while True:
                data = await self.reader.read(65536)
                if not data:
                    raise client.Lost("socket hang up")
                for event in self.h2.receive_data(data):
                    self._on(event)
                self._flush()
                self._wake()
        except asyncio.CancelledError:
            raise
        except Exception as error:  # the socket's, h2's or the host's GOAWAY
            self.broken = error if isinstance(error, client.Lost) else client.Lost(_code(error))
            for stream in self.streams.values():
                stream.fail(client.Lost(self.broken.code, answered=stream.headers is not None))
            self._wake()

    def _on(self, event):
        stream = self.streams.get(getattr(event, "stream_id", None))
        if isinstance(event, h2.events.ResponseReceived) and stream:
            stream.headers = event.headers
        elif isinstance(event, h2.events.DataReceived):
            if stream:
                stream.body += event.data
            self.h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.StreamEnded) and stream and not stream.done.done():
            stream.done.set_result(None)
        elif isinstance(event, h2.events.StreamReset) and stream:
            stream.fail(client.Lost(f"stream reset ({_name(event.error_code)})", answered=stream.headers is not None))
        elif isinstance(event, h2.events.RemoteSettingsChanged):
            self.settings.set()
        elif isinstance(event, h2.events.ConnectionTerminated):
            raise client.Lost(f"GOAWAY ({_name(event.error_code)})")

    async def _slot(self):
        """Waits for a stream the host's MAX_CONCURRENT_STREAMS allows."""
        while self.h2.open_outbound_streams >= self.h2.remote_settings.max_concurrent_streams:
            if self.broken:
                raise self.broken
            await self.changed.wait()
        if self.broken:
            raise self.broken

    async def _send_body(self, stream_id, body, pieces, gap):
        size = -(-len(body) // pieces) if body else 0
        parts = [body[start:start + size] for start in range(0, len(body), size)] if size else []
        try:
            for index, part in enumerate(parts):
                if index and gap:
                    await asyncio.sleep(gap)
                while part:
                    window = min(self.h2.local_flow_control_window(stream_id), self.h2.max_outbound_frame_size)
                    if window <= 0:
                        if self.broken:
                            raise self.broken
                        await self.changed.wait()
                        continue
                    self.h2.send_data(stream_id, part[:window])
                    part = part[window:]
                    self._flush()
                    await self.writer.drain()
            self.h2.end_stream(stream_id)
            self._flush()
        except h2.exceptions.StreamClosedError:
            pass  # the host answered (and closed the stream) before the whole body: its answer counts

    async def request(self, method, target, headers=(), body=None, declared=True, pieces=1, gap=0.0):
        """One request on a stream of its own: BODY with a content-length,
        or without (DECLARED false), in PIECES GAP seconds apart."""
        await self._slot()
        stream_id = self.h2.get_next_available_stream_id()
        stream = self.streams[stream_id] = _Stream()
        fields = [(b":method", method.encode()), (b":scheme", b"https" if self.tls else b"http"),
                  (b":authority", f"127.0.0.1:{self.port}".encode()), (b":path", target.encode("latin-1"))]
        fields += [(name.lower().encode(), value.encode("latin-1")) for name, value in headers]
        if body is not None and declared:
            fields.append((b"content-length", str(len(body)).encode()))
        sending = None
        try:
            self.h2.send_headers(stream_id, fields, end_stream=body is None)
            self._flush()
            if body is not None:
                # The answer may be whole before the body is (a host that
                # reads none of it): then the rest is not sent.
                sending = asyncio.ensure_future(self._send_body(stream_id, body, pieces, gap))
            await stream.done
            if sending is not None and not sending.done():
                sending.cancel()
                try:
                    self.h2.reset_stream(stream_id, h2.errors.ErrorCodes.NO_ERROR)
                    self._flush()
                except h2.exceptions.StreamClosedError:
                    pass
            elif sending is not None:
                await sending
        finally:
            if sending is not None and not sending.done():
                sending.cancel()
            del self.streams[stream_id]
        return _response(stream)


def _name(code):
    return getattr(code, "name", str(code))


def _code(error):
    if isinstance(error, h2.exceptions.ProtocolError):
        return f"HTTP/2 protocol error ({type(error).__name__})"
    return client._code(error)


def _response(stream):
    headers = [(name.decode("latin-1"), value.decode("latin-1")) for name, value in stream.headers or []]
    status = next((value for name, value in headers if name == ":status"), "0")
    fields = [(name, value) for name, value in headers if not name.startswith(":")]
    head = "\r\n".join([f"HTTP/2 {status}"] + [f"{name}: {value}" for name, value in fields]).encode("latin-1")
    return client.Response(int(status) if status.isdigit() else 0, head, bytes(stream.body), fields)


async def _one(port, tls, timeout, method, target, options):
    connection = Connection(port, tls)
    try:
        async with asyncio.timeout(timeout):
            await connection.open()
            return await connection.request(method, target, **options)
    finally:
        connection.close()


def request(port, method, target, tls=None, timeout=client.TIMEOUT, **options):
    """One request on a new connection; None when it got no complete
    answer."""
    try:
        return asyncio.run(_one(port, tls, timeout, method, target, options))
    except (client.Lost, OSError, asyncio.TimeoutError, TimeoutError, h2.exceptions.ProtocolError):
        return None


async def _burst(port, tls, target, expected, requests, streams, seconds):
    errors = collections.Counter()
    answered, slowest = 0, 0.0
    connection = Connection(port, tls)
    at_once = asyncio.Semaphore(streams)

    async def one():
        nonlocal answered, slowest
        async with at_once:
            begin = time.monotonic()
            try:
                response = await connection.request("GET", target)
            except client.Lost as lost:
                errors[lost.code] += 1
                return
            finally:
                answered += 1
            load.count_answer(errors, response, expected)
            slowest = max(slowest, (time.monotonic() - begin) * 1000)

    begin = time.monotonic()
    timed_out = False
    try:
        async with asyncio.timeout(seconds):
            await connection.open()
            await asyncio.gather(*(one() for _ in range(requests)))
    except (asyncio.TimeoutError, TimeoutError):
        timed_out = True
    except (client.Lost, OSError) as error:
        errors[getattr(error, "code", None) or _code(error)] += requests - answered
        answered = requests
    finally:
        connection.close()
    if connection.h2 is not None:
        # What the host allows at a time, when fewer.
        streams = min(streams, connection.h2.remote_settings.max_concurrent_streams)
    return load.Burst(requests, streams, errors, 0, requests / (time.monotonic() - begin), slowest, timed_out,
                      requests - answered)


def burst(port, target, expected, requests, streams, seconds, tls=None):
    """REQUESTS GETs of TARGET on one connection, STREAMS at a time, within
    SECONDS: every answer must be complete and the EXPECTED body."""
    return asyncio.run(_burst(port, tls, target, expected, requests, streams, seconds))
