"""The program's runs, as the wrapper in front of it records them
(tests/servers/env_capture*.c): a line when a run starts, another when it
has ended, with how it ended. Whatever a host answers, these say whether the
program did its part: every run that a check's requests started must have
ended with status 0, by no signal, having written its page."""

import dataclasses
import pathlib
import time


@dataclasses.dataclass
class Run:
    pid: str
    query: str
    ended: bool = False
    status: int = 0
    signal: int = 0
    written: int = 0
    read: int = 0
    ms: int = 0

    @property
    def did_its_part(self):
        return self.ended and self.status == 0 and self.signal == 0

    @property
    def running(self):
        """Not ended, and its wrapper still there: the program runs on."""
        return not self.ended and _alive(self.pid)

    def describe(self):
        if not self.ended:
            return "still running" if _alive(self.pid) else "killed, with the wrapper in front of it"
        if self.signal:
            return f"killed by signal {self.signal}"
        return f"ended {self.status}"

    def __str__(self):
        query = self.query if len(self.query) <= 40 else self.query[:40] + "..."
        if not self.ended:
            return f"a run for ?{query} {self.describe()}"
        return f"a run for ?{query} {self.describe()}, {self.written} bytes written in {self.ms} ms"


# How many of the program's processes the host runs now (a function), for
# the runs a Windows wrapper keeps: a Windows process's number (wNNN) names
# no process here, so such a run that has not ended runs on while any of
# the host's processes is the program or its wrapper.
windows_programs = None


def _alive(pid):
    """Whether process PID (the wrapper that started a run) is still there."""
    if pid.startswith("w"):
        return windows_programs is None or windows_programs() > 0
    return pathlib.Path(f"/proc/{pid}").exists()


def parse(text):
    """The runs in a ledger's TEXT, in the order they started; an end line
    closes the earliest open run of its process."""
    runs, open_runs = [], {}
    for line in text.splitlines():
        fields = line.split("\t")
        if fields[0] == "start" and len(fields) >= 3:
            run = Run(fields[1], "\t".join(fields[2:]))
            runs.append(run)
            open_runs.setdefault(run.pid, []).append(run)
        elif fields[0] == "end" and len(fields) >= 8:
            pid = fields[1]
            waiting = open_runs.get(pid)
            if waiting:
                run = waiting.pop(0)
            else:  # started before what was read
                run = Run(pid, "\t".join(fields[7:]))
                runs.append(run)
            run.ended = True
            run.status, run.signal, run.written, run.read, run.ms = (int(value) for value in fields[2:7])
    return runs


class Ledger:
    """The ledger file of one served program."""

    def __init__(self, path):
        self.path = pathlib.Path(path)

    def create(self):
        """Empty, and writable by the unprivileged user a host serves as."""
        self.path.write_bytes(b"")
        self.path.chmod(0o666)

    def offset(self):
        try:
            return self.path.stat().st_size
        except FileNotFoundError:
            return 0

    def runs(self, since=0):
        try:
            with open(self.path, "rb") as file:
                file.seek(since)
                text = file.read().decode("latin-1")
        except FileNotFoundError:
            return []
        # A line still being written is read next time.
        return parse(text[:text.rfind("\n") + 1])

    def settled(self, since=0, seconds=10):
        """The runs since SINCE once every one of them has ended, or SECONDS
        have passed: a host may answer before its program has ended."""
        deadline = time.monotonic() + seconds
        while True:
            runs = self.runs(since)
            if not any(run.running for run in runs) or time.monotonic() >= deadline:
                return runs
            time.sleep(0.05)
