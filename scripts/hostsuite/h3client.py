"""HTTP/3 for the suite's checks: Debian's Chromium over QUIC, the one
HTTP/3 client Debian ships, driven by tests/browser/h3_fetch.mjs (through
puppeteer-core, installed there by npm). Each call makes its requests with
fetch() from a page of the host's origin, in the browser the host's checks
share: started by the first, ended with the host (stop_browser). An answer
over any other protocol than h3 is a failure of its own."""

import base64
import collections
import json
import os
import pathlib
import shutil
import signal
import subprocess
import time

import client
import load
import supervisor
from data import PROJECT

HELPER = PROJECT / "tests" / "browser" / "h3_fetch.mjs"
MODULES = PROJECT / "tests" / "browser" / "node_modules" / "puppeteer-core"
# The page the browser opens first: the host's token, which every host serves.
START_PAGE = f"/{supervisor.TOKEN_FILE}"


def missing():
    """What this machine lacks to speak HTTP/3, or None."""
    if not shutil.which("node"):
        return "node is not installed"
    if not (os.environ.get("CHROMIUM") or shutil.which("chromium")):
        return "Chromium is not installed (Debian's chromium)"
    if not MODULES.is_dir():
        return "puppeteer-core is not installed in tests/browser (npm ci there)"
    return None


def _browser_file(state):
    return pathlib.Path(state) / "chromium.json"


def stop_browser(state):
    """Ends the browser the checks of the host whose state folder is STATE
    kept running, if any: its process group, SIGTERM and up to 5 s, then
    SIGKILL; only while its leader is still the process started then."""
    path = _browser_file(state)
    try:
        record = json.loads(path.read_text())
    except (OSError, ValueError):
        return
    pid, started = record.get("pid"), record.get("started")
    if pid and started is not None and supervisor.started_at(pid) == started:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(pid, sig)
            except OSError:
                break
            deadline = time.monotonic() + 5
            while supervisor.started_at(pid) == started and time.monotonic() < deadline:
                time.sleep(0.1)
            if supervisor.started_at(pid) != started:
                break
    path.unlink(missing_ok=True)


class Client:
    """The host on 127.0.0.1:PORT, whose key has the SPKI hash SPKI, and
    whose state folder STATE keeps the browser the checks share."""

    def __init__(self, port, spki, state):
        self.origin, self.spki, self.state = f"https://127.0.0.1:{port}", spki, pathlib.Path(state)
        # The protocols the answers came over, of every call: all must be h3.
        self.protocols = collections.Counter()
        # Why requests got no answer, for the check's notes.
        self.errors = []

    def _run(self, requests, burst=None, timeout=client.TIMEOUT + 40):
        browser = _browser_file(self.state)
        job = {"origin": self.origin, "spki": self.spki, "start": START_PAGE, "requests": requests, "burst": burst,
               "browser": str(browser), "profile": str(self.state / "chromium-profile")}
        done = subprocess.run(["node", str(HELPER)], input=json.dumps(job), capture_output=True, text=True,
                              timeout=timeout)
        self._note_start(browser)
        if done.returncode != 0:
            raise client.Lost(f"Chromium failed: {done.stderr.strip()[-300:]}")
        result = json.loads(done.stdout)
        self.protocols.update(result["protocols"])
        return result

    @staticmethod
    def _note_start(browser):
        """When the browser the helper started began: what tells it from a
        later process given its number, for stop_browser."""
        try:
            record = json.loads(browser.read_text())
        except (OSError, ValueError):
            return
        if "started" not in record:
            record["started"] = supervisor.started_at(record["pid"])
            browser.write_text(json.dumps(record))

    def request(self, method, target, headers=client.CLIENT_HEADERS, body=None, undeclared=False,
                timeout=client.TIMEOUT):
        """One request (a body of undeclared length as a stream, in four
        pieces); None when no whole answer came."""
        request = {"method": method, "path": target, "headers": dict(headers),
                   "body": None if body is None else base64.b64encode(body).decode(), "undeclared": undeclared,
                   "timeout": timeout}
        try:
            # The browser's start besides the request's own bound.
            answer = self._run([request], timeout=timeout + 30)["responses"][0]
        except (client.Lost, subprocess.TimeoutExpired, json.JSONDecodeError) as error:
            self.errors.append(f"{method} {target[:60]}: {error}")
            return None
        if "error" in answer:
            self.errors.append(f"{method} {target[:60]}: {answer['error']}")
            return None
        fields = [(name, value) for name, value in answer["headers"]]
        head = "\r\n".join([f"HTTP/3 {answer['status']}"] + [f"{name}: {value}" for name, value in fields])
        return client.Response(answer["status"], head.encode("latin-1"), base64.b64decode(answer["body"]), fields)

    def burst(self, target, expected, requests, at_once, seconds):
        plan = {"path": target, "expected": base64.b64encode(expected).decode(), "count": requests,
                "atOnce": at_once}
        try:
            result = self._run([], plan, timeout=seconds + 40)["burst"]
        except subprocess.TimeoutExpired:
            return load.Burst(requests, at_once, collections.Counter(), 0, 0.0, 0.0, True, requests)
        except (client.Lost, json.JSONDecodeError) as error:
            return load.Burst(requests, at_once, collections.Counter({str(error): requests}), 0, 0.0, 0.0, False, 0)
        return load.Burst(requests, at_once, collections.Counter(result["errors"]), 0,
                          requests / max(result["seconds"], 1e-6), result["slowest"], False, 0)
