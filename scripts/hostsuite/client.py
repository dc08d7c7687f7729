"""The suite's one HTTP client, on plain sockets, so that every byte a host
sends is seen (a body after a HEAD answer too), requests of any length can
be sent (URLs past 128 KiB), and header blocks with bare LF line ends are
read as browsers read them (busybox httpd, mini_httpd and Python pass the
program's own on as they are).

`exchange` sends one request on a connection and reads its answer, keeping
the connection for the next one where HTTP allows; `request` is one request
on a new connection, for the checks; `raw` writes given bytes and reads
until the host closes."""

import asyncio
import contextlib
import re
from dataclasses import dataclass, field

TIMEOUT = 20
# The checks' fixed client, so that the host table does not depend on the
# client's version.
CLIENT_HEADERS = [("User-Agent", "quillorand-host-table/1"), ("Accept", "text/html")]


class Lost(Exception):
    """No complete answer: CODE names why (ECONNRESET, EPIPE, timeout, ...)."""

    def __init__(self, code, answered=False):
        super().__init__(code)
        self.code, self.answered = code, answered


@dataclass
class Response:
    status: int
    head: bytes  # the status line and headers, as sent
    body: bytes
    headers: list = field(default_factory=list)  # (name, value), as sent
    keep_alive: bool = False

    def header_values(self, name):
        return [value for key, value in self.headers if key.lower() == name.lower()]


def _code(error):
    if isinstance(error, ConnectionResetError):
        return "ECONNRESET"
    if isinstance(error, BrokenPipeError):
        return "EPIPE"
    if isinstance(error, ConnectionRefusedError):
        return "ECONNREFUSED"
    if isinstance(error, (asyncio.TimeoutError, TimeoutError)):
        return "timeout"
    return type(error).__name__


def parse_head(head):
    """The status and headers of a header block (without its empty line)."""
    lines = re.split(rb"\r?\n", head)
    parts = lines[0].split(b" ", 2)
    if len(parts) < 2 or not parts[0].startswith(b"HTTP/") or not parts[1].isdigit():
        raise Lost("not an HTTP answer", answered=True)
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers.append((name.strip().decode("latin-1"), value.strip().decode("latin-1")))
    return int(parts[1]), headers, parts[0]


class Connection:
    """One connection to 127.0.0.1:PORT, over TLS with the client settings
    TLS (an ssl.SSLContext) when given."""

    def __init__(self, port, tls=None):
        self.port, self.tls, self.reader, self.writer, self.used = port, tls, None, None, False

    async def open(self):
        # No name to send: the certificate is checked against the address.
        secure = {"ssl": self.tls, "server_hostname": "127.0.0.1"} if self.tls else {}
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", self.port, limit=1 << 20, **secure)
        self.used = False

    def close(self):
        if self.writer is not None:
            self.writer.transport.abort()
            self.reader = self.writer = None

    async def _head(self):
        """The header block, up to its empty line (CR LF or LF)."""
        buffer = b""
        while True:
            match = re.search(rb"\r?\n\r?\n", buffer)
            if match:
                rest = buffer[match.end():]
                return buffer[:match.start()], rest
            chunk = await self.reader.read(65536)
            if not chunk:
                if buffer:
                    raise Lost("no header block", answered=True)
                raise Lost("socket hang up")
            buffer += chunk

    async def _exactly(self, rest, size):
        while len(rest) < size:
            chunk = await self.reader.read(min(65536, size - len(rest)))
            if not chunk:
                raise Lost("answer cut short", answered=True)
            rest += chunk
        return rest[:size], rest[size:]

    async def _chunked(self, rest):
        body = b""
        while True:
            while b"\n" not in rest:
                chunk = await self.reader.read(65536)
                if not chunk:
                    raise Lost("answer cut short", answered=True)
                rest += chunk
            line, rest = rest.split(b"\n", 1)
            size = int(line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                return body  # trailers, if any, are left unread: the connection is not kept
            piece, rest = await self._exactly(rest, size + 2)
            body += piece[:size]

    async def _to_end(self, rest):
        chunks = [rest]
        while chunk := await self.reader.read(65536):
            chunks.append(chunk)
        return b"".join(chunks)

    async def exchange(self, request, method="GET", body_pieces=(), gap=0.0, on_first_bytes=None):
        """Writes REQUEST (then BODY_PIECES, GAP seconds apart) and reads the
        answer; on_first_bytes, awaited once the header block is in, may
        return "drop" to leave at once."""
        self.used = True
        write_error = None
        try:
            self.writer.write(request)
            for piece in body_pieces:
                await self.writer.drain()
                if gap:
                    await asyncio.sleep(gap)
                self.writer.write(piece)
            await self.writer.drain()
        except (ConnectionResetError, BrokenPipeError) as error:
            # A host that refuses a body may answer and close before it has
            # read it all: its answer may still be there to read.
            write_error = error
        try:
            head, rest = await self._head()
        except (Lost, OSError):
            if write_error is not None:
                raise Lost(_code(write_error)) from None
            raise
        status, headers, version = parse_head(head)
        if on_first_bytes is not None and await on_first_bytes() == "drop":
            self.close()
            return Response(status, head, b"", headers)
        names = {name.lower(): value for name, value in headers}
        connection = names.get("connection", "").lower()
        keep = version == b"HTTP/1.1" and connection != "close" or connection == "keep-alive"
        if method == "HEAD" or status in (204, 304) or 100 <= status < 200:
            body = b""
        elif "chunked" in names.get("transfer-encoding", "").lower():
            body, keep = await self._chunked(rest), False
        elif "content-length" in names and names["content-length"].isdigit():
            body, _ = await self._exactly(rest, int(names["content-length"]))
        else:
            body, keep = await self._to_end(rest), False
        if not keep:
            self.close()
        return Response(status, head, body, headers, keep)


def build(method, target, port, headers=(), body=None, chunked=False, version="HTTP/1.1"):
    """A request's bytes: its header block, and its body's (or the body in
    chunks)."""
    lines = [f"{method} {target} {version}", f"Host: 127.0.0.1:{port}"]
    lines += [f"{name}: {value}" for name, value in headers]
    payload = b""
    if body is not None and chunked:
        lines.append("Transfer-Encoding: chunked")
        payload = (f"{len(body):x}\r\n".encode() + body + b"\r\n" if body else b"") + b"0\r\n\r\n"
    elif body is not None:
        lines.append(f"Content-Length: {len(body)}")
        payload = body
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + payload


@contextlib.asynccontextmanager
async def connected(port, timeout, tls=None):
    """A new connection, closed after; any error of the socket's, or the
    TIMEOUT for everything, is raised as Lost."""
    connection = Connection(port, tls)
    try:
        async with asyncio.timeout(timeout):
            await connection.open()
            yield connection
    except Lost:
        raise
    except (OSError, asyncio.TimeoutError, TimeoutError) as error:
        raise Lost(_code(error)) from None
    finally:
        connection.close()


async def _request(port, method, target, headers, body, chunked, version, timeout, tls):
    async with connected(port, timeout, tls) as connection:
        return await connection.exchange(build(method, target, port, headers, body, chunked, version), method)


def request(port, method, target, headers=CLIENT_HEADERS, body=None, chunked=False, version="HTTP/1.1",
            timeout=TIMEOUT, tries=1, tls=None):
    """One request on a new connection; None when it got no complete
    answer, tried up to TRIES times while nothing at all came back."""
    for _ in range(tries):
        try:
            return asyncio.run(_request(port, method, target, headers, body, chunked, version, timeout, tls))
        except Lost as lost:
            if lost.answered:
                return None
    return None


async def raw(port, parts, gap=0.0, leave_after=None, timeout=TIMEOUT, tls=None):
    """Writes PARTS (bytes) GAP seconds apart and reads until the host
    closes; with LEAVE_AFTER, leaves that long after the last part. Returns
    everything read, or raises Lost; "left" when it left unanswered."""
    async with connected(port, timeout, tls) as connection:
        for index, part in enumerate(parts):
            if index and gap:
                await asyncio.sleep(gap)
            connection.writer.write(part)
            await connection.writer.drain()
        reading = asyncio.ensure_future(connection._to_end(b""))
        if leave_after is None:
            return await reading
        done, _ = await asyncio.wait([reading], timeout=leave_after)
        if not done:
            reading.cancel()
            raise Lost("left")
        return reading.result()


def raw_get(port, target, method="GET", tries=5, tls=None):
    """A plain HTTP/1.0 request with the fixed client headers: every byte of
    the answer (b"" for none). A host that refuses a long request may close
    the connection before it has read all of it; the reset that follows can
    then discard its answer at our end, so a request that got no answer at
    all is sent again, up to TRIES times."""
    data = build(method, target, port, CLIENT_HEADERS, version="HTTP/1.0")
    for _ in range(tries):
        try:
            answer = asyncio.run(raw(port, [data], tls=tls))
        except Lost:
            answer = b""
        if answer:
            return answer
    return b""


def status_of(answer):
    """The status of a raw answer, or None."""
    match = re.match(rb"HTTP/\S+ (\d{3})", answer)
    return int(match[1]) if match else None


def body_of(answer):
    """A raw answer without its header block; None when it has none."""
    match = re.search(rb"\r?\n\r?\n", answer)
    return answer[match.end():] if match else None
