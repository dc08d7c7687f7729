#!/usr/bin/env python3
"""Runs a program with its standard output a Unix socket that has a send
timeout and a small buffer, read slowly at the other end: each write the
program makes times out having sent part of what it asked, and the next one
goes on (short writes, then writes that succeed, as a host that hands its
connection over with SO_SNDTIMEO set gives them).

Writes what arrived to standard output, and ends with the program's status
(128 + the signal that ended it).

usage: slow_socket_reader.py COMMAND...   (the environment is passed on)
"""
import os
import socket
import struct
import subprocess
import sys
import time

# Every wait of the program's writes for room gives up after TIMEOUT; the
# reader empties the socket, then pauses for longer than that, but for less
# than twice as long: a write that has sent something gives up short, and
# the next one, which starts waiting at once, finds room again within its
# own TIMEOUT. A busy machine may wake the reader late by TIMEOUT / 2.
TIMEOUT_SECONDS = 0.2
PAUSE_SECONDS = 0.3
BUFFER_BYTES = 16384


def main(command) -> int:
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    timeout = struct.pack("ll", 0, int(TIMEOUT_SECONDS * 1_000_000))
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, timeout)
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, BUFFER_BYTES)
    program = subprocess.Popen(command, stdout=theirs.fileno(), stdin=subprocess.DEVNULL)
    theirs.close()
    received = bytearray()
    ended = False
    while not ended:
        time.sleep(PAUSE_SECONDS)
        ours.setblocking(False)
        try:
            while chunk := ours.recv(1 << 20):
                received += chunk
            else:
                ended = True
        except BlockingIOError:
            pass
    status = program.wait(timeout=60)
    os.write(1, bytes(received))
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
