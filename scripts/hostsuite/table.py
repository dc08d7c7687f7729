"""docs/hosts.md against what the hosts passed: the table written from a
run's captures (doc_linux, doc_windows). docs/hosts.md holds the Linux
hosts' table, then, from its heading on, the Windows hosts'."""

import difflib
import re

import doc_linux
import doc_windows
from data import PROJECT

TESTING = PROJECT / "docs" / "testing.md"

DOC = PROJECT / "docs" / "hosts.md"
WINDOWS_HEADING = doc_windows.HEADING


def without_rates(text):
    """Without the burst's requests per second and the machine's cores:
    what the machine that ran the checks measured, not what the hosts passed."""
    lines = []
    for line in text.splitlines():
        if line.startswith("| burst, requests/s "):
            continue
        lines.append(re.sub(r"(^| )on [0-9]+ cores,", r"\1on N cores,", line))
    return "\n".join(lines)


def without_versions(text):
    """The table records the servers' versions, but a point release of one
    of them says nothing about the program: they are compared without them,
    and without the rates (without_rates)."""
    lines = []
    for line in without_rates(text).splitlines():
        if line.startswith("| `SERVER_SOFTWARE` "):
            line = re.sub(r"[0-9]+(\.[0-9]+)+[^ |`]*", "VERSION", line)
            line = re.sub(r"[0-9]{1,2}[A-Z][a-z]{2}[0-9]{4}", "DATE", line)
        line = re.sub(r"Wine [0-9][^ ]* \(Debian [^)]*\)", "Wine VERSION", line)
        lines.append(line)
    return "\n".join(lines)


def captured_hosts(captures, names):
    """Those of NAMES whose page the run captured (CAPTURES/HOST.get)."""
    return [name for name in names if (captures / f"{name}.get").is_file()]


def split(text):
    """The Linux part and the Windows part."""
    at = text.find(f"\n{WINDOWS_HEADING}\n")
    return (text, "") if at < 0 else (text[:at + 1], text[at + 1:])


def check(suite, windows, captures, update=False):
    """docs/hosts.md's part for the HOSTS (the Linux ones, or with WINDOWS
    the Windows ones) against the table CAPTURES give; with UPDATE, rewrites
    it, but only from captures of every one of them."""
    part = "the Windows part of docs/hosts.md" if windows else "docs/hosts.md"
    hosts = suite.windows_hosts() if windows else suite.linux_hosts()
    names = [host.name for host in hosts]
    missing = [name for name in names if name not in captured_hosts(captures, names)]
    if missing:
        print(f"FAIL: {captures} has no captures of {', '.join(missing)}: {part} is written from a "
              f"run of every host (hostsuite run PROGRAM{' --windows' if windows else ''} "
              f"--captures {captures})")
        return 1
    new = (doc_windows if windows else doc_linux).write(suite, captures, hosts)
    linux, windows_part = split(DOC.read_text())
    old = windows_part if windows else linux
    if update:
        DOC.write_text(linux + new if windows else new + windows_part)
        print(f"rewrote {part}")
        rates = [[line for line in text.splitlines() if line.startswith("| burst, requests/s ")] for text in (old, new)]
        if rates[0] != rates[1]:
            print("  its burst's requests per second are now this machine's")
        return 0
    if without_versions(new) != without_versions(old):
        print(f"FAIL: {part} no longer shows what the hosts passed (rewrite it with table --update):")
        print("".join(list(difflib.unified_diff(old.splitlines(True), new.splitlines(True)))[:40]))
        return 1
    print(f"ok: {part} shows what the hosts passed")
    if without_rates(new) != without_rates(old):
        print("  note: the hosts' versions differ from docs/hosts.md's (table --update records them)")
    elif new != old:
        print("  note: only the burst's requests per second differ, as this machine measured them;"
              " docs/hosts.md keeps its own")
    return 0


def _size(size):
    for unit, name in ((1 << 20, "MiB"), (1 << 10, "KiB")):
        if size and size % unit == 0:
            return f"{size // unit} {name}"
    return f"{size} B"


def _listed(words):
    words = [str(word) for word in words]
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


def facts(suite):
    """What docs/testing.md says of the checks' settings, in its words."""
    wide, narrow = suite.wide_burst_connections, suite.burst_connections
    return [
        f"a {suite.large_post_bytes:,}-byte body",
        f"chunked POSTs of {_listed(_size(size) for size in suite.chunked_post_bytes)}",
        f"a burst of {suite.burst_requests} GETs at {wide} connections (at {narrow} where a host cannot take {wide})",
        f"a soak of mixed requests at {_listed(suite.soak_connections)} connections",
        f"a body of {_size(suite.undeclared_body_bytes)} of undeclared length",
        f"a burst of {suite.protocol_burst_requests} GETs, {suite.protocol_burst_at_once} at a time (connections, or "
        "streams of one HTTP/2 connection)",
        f"a burst of {suite.windows_burst_requests} GETs, {suite.windows_burst_connections} at a time",
        f"The soak in the suite is short ({suite.soak_seconds:g} seconds or "
        f"{suite.soak_requests_per_connection} requests a connection)",
    ]


def check_facts(suite):
    """docs/testing.md states the checks' settings as deploy/hosts.toml has
    them (docs/hosts.md is written from them)."""
    text = " ".join(TESTING.read_text().split())
    missing = [fact for fact in facts(suite) if fact not in text]
    for fact in missing:
        print(f"FAIL: docs/testing.md does not say \"{fact}\", as deploy/hosts.toml's settings have it")
    if not missing:
        print(f"ok: docs/testing.md states the {len(facts(suite))} settings of the checks it names as "
              "deploy/hosts.toml has them")
    return 1 if missing else 0
