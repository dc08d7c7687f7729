"""Runs checks against a host: prepares its served folder, starts it (a
fixture shared by the checks that run together), makes each check in its
own context and judges it against the host's known failures.

A check's outcome: passed, failed or skipped (with the reason), judged by
verdict.judge: a failure that matches the host's recorded symptom of a
known failure passes the check, noted, but only where the program did its
part; any other failure fails it, and so does any run of the program's
that ended otherwise than with status 0 and its page, whatever the host
answered; and a known failure that comes every run, not seen, fails the
check as fixed. A check that finds its host gone, or another server in its
place, fails."""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile

import checks
import h3client
import ledger
import protocol_checks
import supervisor
import verdict
import wine
from data import PROJECT

HERE = PROJECT / "tests" / "servers"
protocol_checks.register()
PASSED, FAILED, SKIPPED = verdict.PASSED, verdict.FAILED, verdict.SKIPPED


class Skip(Exception):
    pass


class Context:
    """What a check works with: the host's data and its running instance,
    the program, the folders, and what the check found."""

    def __init__(self, suite, host, state, running, settings):
        self.suite, self.host, self.state, self.running = suite, host, pathlib.Path(state), running
        self.program = pathlib.Path(settings["program"])
        self.windows = settings["windows"]
        self.captures = pathlib.Path(settings["captures"])
        self.root = self.state / "root"
        self.capture = self.state / "capture" / "environment"
        self.capture_off = self.state / "capture" / "off"
        self.ledger = ledger.Ledger(self.state / "capture" / "ledger")
        ledger.windows_programs = running.programs
        self.port = running.port
        self.as_root = os.geteuid() == 0
        self.failures, self.notes, self.known_seen = [], [], False
        # The program's faults, which no known failure of the host's excuses.
        self.program_faults = []
        # Runs whose failure the check itself brought about (a client that
        # left mid-page): functions of a run giving the reason, or None.
        self.excuses = []
        self.check = None

    def clear_capture(self):
        """Forgets what the host passed last. The wrapper, which may run as
        another user, writes its files anew."""
        for suffix in ("", ".uid", ".stdin", ".block"):
            self.capture.with_name(self.capture.name + suffix).unlink(missing_ok=True)

    def captured(self):
        """What the host passed the program last: NAME=value lines."""
        try:
            return self.capture.read_bytes()
        except FileNotFoundError:
            return b""

    def fail(self, message):
        known = self.host.known.get(self.check)
        if known and known.symptom.search(message):
            self.known_seen = True
            self.note(f"known: {known.what} ({message})")
            return
        if known:
            message += f" (not the known failure's symptom: {known.symptom.pattern})"
        self.failures.append(message)

    def note(self, message):
        self.notes.append(message)

    def program_fault(self, message):
        """A fault of the program's own, seen in what it did: never a host's
        known failure."""
        self.program_faults.append(message)

    def excuse(self, reason_of):
        self.excuses.append(reason_of)

    def skip(self, reason):
        raise Skip(reason)


def _compile(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def prepare(suite, host, program, handle, captures, windows):
    """The served folder: the program behind a wrapper that records what the
    host passed it (tests/servers/env_capture*.c), as each kind of host runs
    it; then the host, started on a free port. It all lives in a folder of
    its own under the system's temporary folder, which the unprivileged user
    a host serves as can reach (a build folder may be inside one it cannot);
    HANDLE records where, for the checks and for finish()."""
    handle = pathlib.Path(handle)
    finish(handle)  # what an earlier run that broke off left
    handle.mkdir(parents=True, exist_ok=True)
    state = pathlib.Path(tempfile.mkdtemp(prefix=f"quillorand-{host.name}-"))
    (handle / "suite.json").write_text(json.dumps(
        {"program": str(pathlib.Path(program).resolve()), "windows": windows, "captures": str(captures),
         "state": str(state)}))
    root, capture, real = state / "root", state / "capture" / "environment", state / "real"
    served = root / (host.prefix or "/").strip("/")
    for folder in (served, capture.parent, real):
        folder.mkdir(parents=True, exist_ok=True)
    # A host that serves as an unprivileged user must write the capture.
    os.chmod(capture.parent, 0o777)
    for folder in (state, real, root, served):
        os.chmod(folder, 0o755)
    pathlib.Path(captures).mkdir(parents=True, exist_ok=True)
    runs = ledger.Ledger(capture.parent / "ledger")
    runs.create()
    mingw = ["x86_64-w64-mingw32-gcc-posix", "-O2", "-static"]
    wine_override = None
    if windows:
        wine.export()
        _compile(mingw + ["-o", str(state / "env_replay.exe"), str(HERE / "env_replay_windows.c")])
    if host.starts_windows_process:
        # A Windows wrapper of the same kind, started by the Windows server.
        shutil.copy(program, real / "Quillorand.exe")
        _compile(mingw + [f'-DCAPTURE_FILE="Z:{capture}"', f'-DREAL_PROGRAM="Z:{real}/Quillorand.exe"',
                          f'-DLEDGER_FILE="Z:{runs.path}"', "-o", str(root / "Quillorand.exe"), str(HERE / "env_capture_windows.c")])
    elif windows:
        # The Windows program is served as it is; Wine's loader is replaced
        # by the wrapper that records what the host passed it.
        shutil.copy(program, root / "Quillorand.exe")
        _compile(["cc", "-O2", f'-DCAPTURE_FILE="{capture}"', f'-DREAL_PROGRAM="{wine.loader()}"',
                  f'-DLEDGER_FILE="{runs.path}"', "-o", str(real / "wine"), str(HERE / "env_capture.c")])
        wine_override = str(real / "wine")
    else:
        shutil.copy(program, real / "Quillorand.exe")
        _compile(["cc", "-O2", f'-DCAPTURE_FILE="{capture}"', f'-DCAPTURE_OFF="{capture.parent}/off"',
                  f'-DREAL_PROGRAM="{real}/Quillorand.exe"', f'-DLEDGER_FILE="{runs.path}"', "-o", str(root / host.url_path.lstrip("/")),
                  str(HERE / "env_capture.c")])
    subprocess.run(["chmod", "-R", "a+rX", str(real), str(root)], check=True)
    return supervisor.start_anywhere(suite, host, root, state / "host", wine_override)


def attach(handle):
    """The host a prepare() of HANDLE started, its state folder and its
    settings; FileNotFoundError when there is none."""
    settings = json.loads((pathlib.Path(handle) / "suite.json").read_text())
    if settings["windows"]:
        wine.export()
    state = pathlib.Path(settings["state"])
    return supervisor.RunningHost.load(state / "host"), state, settings


def finish(handle):
    """Stops the host a prepare() of HANDLE started and removes its folder.
    Returns whether it was still running, or None when there was none."""
    handle = pathlib.Path(handle)
    try:
        state = pathlib.Path(json.loads((handle / "suite.json").read_text())["state"])
    except FileNotFoundError:
        return None
    alive = None
    try:
        # The browser the HTTP/3 checks shared, first: it holds connections
        # to the host.
        h3client.stop_browser(state / "host")
    finally:
        try:
            running = supervisor.RunningHost.load(state / "host")
            alive = running.running()
            running.stop()
        except FileNotFoundError:
            pass  # it never started
    shutil.rmtree(state, ignore_errors=True)
    (handle / "suite.json").unlink(missing_ok=True)
    return alive


def run_check(suite, host, name, state, running, settings):
    """One check: (outcome, lines found)."""
    ctx = Context(suite, host, state, running, settings)
    ctx.check = name
    # A busy machine may keep a live host's answer waiting for seconds; a
    # host that is gone refuses at once.
    if not running.running() or not any(running.answers_token(seconds=10) for _ in range(3)):
        return FAILED, [f"{host.name} is gone from port {running.port}, or another server answers there"] + \
            host_log_tails(state)
    since = ctx.ledger.offset()
    logged = log_sizes(state)
    try:
        checks.CHECKS[name](ctx)
    except Skip as reason:
        return SKIPPED, [str(reason)]
    except Exception as error:  # a check that broke is a failure, with its cause
        ctx.failures.append(f"the check broke: {type(error).__name__}: {error}")
    if not running.running():
        ctx.failures.append(f"{host.name} ended during the check")
    # Every run the check's requests started, once each has ended (or the
    # programs' time to end is up).
    runs = ctx.ledger.settled(since, suite.leftover_seconds)
    outcome, found = verdict.judge(host.known.get(name), ctx.failures, ctx.program_faults, ctx.known_seen,
                                   runs, ctx.excuses)
    if outcome == FAILED:
        found += host_log_tails(state, logged)
    return outcome, found + ctx.notes


def log_sizes(state):
    """How long each of the host's logs is now."""
    return {log.name: log.stat().st_size for log in (pathlib.Path(state) / "host").glob("*.log")}


def host_log_tails(state, since=None):
    """What the host said: where SINCE (log_sizes) is given, the first lines
    each log got after it, where a failure's cause begins (a stack trace's
    top); else, and for a log that got nothing, its last lines."""
    lines = []
    for log in sorted((pathlib.Path(state) / "host").glob("*.log")):
        text = log.read_bytes()
        start = since.get(log.name, 0) if since is not None else len(text)
        added = text[start:].decode(errors="replace").splitlines()
        shown = added[:25] if added else text.decode(errors="replace").splitlines()[-5:]
        lines += [f"{log.name}: {line}" for line in shown]
    return lines
