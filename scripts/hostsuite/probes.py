"""The probes that find what deploy/hosts.toml records of a host and the
suite then holds it to: its query limit (longest, beyond) and what it does
with a body cut short (short_body). Each serves the program as it is, with
no wrapper in front, and prints one line a host."""

import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import checks
import client
import supervisor
import wine


def serve(suite, host, program, work, windows):
    """The host started, serving PROGRAM from a folder of WORK's."""
    if windows:
        wine.export()
    root = work / host.name / "root"
    served = root / (host.prefix or "/").strip("/")
    served.mkdir(parents=True)
    shutil.copy(program, served / "Quillorand.exe")
    subprocess.run(["chmod", "-R", "a+rX", str(work / host.name)], check=True)
    return supervisor.start_anywhere(suite, host, root, work / host.name / "state")


def status_for(running, host, length):
    """The status of a GET whose query has LENGTH bytes: "200" only where the
    page shows the whole query, "cut" where it does not, "none" for no
    answer."""
    query = "x=" + "a" * (length - 2)
    answer = client.raw_get(running.port, f"{host.url_path}?{query}")
    status = client.status_of(answer)
    if status == 200 and not checks.served_whole(answer, query):
        return "cut"
    return str(status or "none")


def limits(suite, program, hosts, windows):
    """By bisection, the longest query each host passes whole and its
    answer to one byte more."""
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        for host in hosts:
            try:
                running = serve(suite, host, program, pathlib.Path(work), windows)
            except supervisor.StartError as error:
                print(f"{host.name}: did not start: {error}", flush=True)
                continue
            try:
                low, high = 16, 2000000  # passed whole, and not
                while high - low > 1:
                    middle = (low + high) // 2
                    if status_for(running, host, middle) == "200":
                        low = middle
                    else:
                        high = middle
                print(f"{host.name}: longest whole query {low} bytes; {high} bytes: "
                      f"{status_for(running, host, high)}", flush=True)
            finally:
                running.stop()
    return 0


def cut_short(port, path, hold):
    """A POST announcing 100,000 bytes that sends 10 and stays silent:
    (seconds, status) once the host answers or closes (status None for a
    close unanswered), or None after HOLD seconds. Returns with the
    connection still open, for the programs to be counted."""
    begin = time.monotonic()
    connection = socket.create_connection(("127.0.0.1", port))
    connection.sendall(f"POST {path}?x=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n"
                       "only these".encode())
    answer = b""
    while True:
        left = begin + hold - time.monotonic()
        if left <= 0:
            return connection, None
        connection.settimeout(left)
        try:
            chunk = connection.recv(65536)
        except socket.timeout:
            return connection, None
        except OSError:
            chunk = b""
        if not chunk:
            words = answer.split(b" ")
            status = words[1].decode("latin-1") if len(words) > 1 else None
            return connection, (int(time.monotonic() - begin), status)
        answer += chunk


def short_body(suite, host, program, hold, work):
    """One line: as short_body in deploy/hosts.toml takes it."""
    try:
        running = serve(suite, host, program, work, False)
    except supervisor.StartError:
        return f"{host.name}: did not start"
    try:
        connection, answered = cut_short(running.port, host.url_path, hold)
        at_end = running.programs()
        connection.close()
        time.sleep(10)
        after = running.programs()
    finally:
        running.stop()
    if answered is None:
        value = "none"
    elif answered[1] is None:
        value = f"closed at {answered[0]} s"
    else:
        value = f"{answered[1]} at {answered[0]} s"
    if after:
        value += "; the program waits past the client"
    elif at_end:
        value += "; the program waits for the client"
    return f"{host.name}: {value}"


def timeouts(suite, program, hosts, hold):
    """Each host's answer to a body cut short, the hosts side by side: it
    takes HOLD seconds and more."""
    lines = {}
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)

        def probe(host):
            lines[host.name] = short_body(suite, host, program, hold, pathlib.Path(work))

        threads = [threading.Thread(target=probe, args=(host,)) for host in hosts]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    for host in hosts:
        print(lines.get(host.name, f"{host.name}: the probe broke"))
    return 0
