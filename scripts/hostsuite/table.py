"""docs/hosts.md against what the hosts passed: the table that
tests/servers/host_table.sh writes from a run's captures. docs/hosts.md holds
the Linux hosts' table, then, from its heading on, the Windows hosts'."""

import re
import subprocess

from data import PROJECT

DOC = PROJECT / "docs" / "hosts.md"
WINDOWS_HEADING = "## The Windows build under Wine"


def without_versions(text):
    """The table records the servers' versions, but a point release of one
    of them says nothing about the program: they are compared without them,
    and without the burst's requests per second and the machine's cores."""
    lines = []
    for line in text.splitlines():
        if line.startswith("| `SERVER_SOFTWARE` "):
            line = re.sub(r"[0-9]+(\.[0-9]+)+[^ |`]*", "VERSION", line)
            line = re.sub(r"[0-9]{1,2}[A-Z][a-z]{2}[0-9]{4}", "DATE", line)
        if line.startswith("| burst, requests/s "):
            continue
        line = re.sub(r"(^| )on [0-9]+ cores,", r"\1on N cores,", line)
        line = re.sub(r"Wine [0-9][^ ]* \(Debian [^)]*\)", "Wine VERSION", line)
        lines.append(line)
    return "\n".join(lines)


def split(text):
    """The Linux part and the Windows part."""
    at = text.find(f"\n{WINDOWS_HEADING}\n")
    return (text, "") if at < 0 else (text[:at + 1], text[at + 1:])


def check(windows, captures, update=False):
    script = PROJECT / "tests" / "servers" / "host_table.sh"
    written = subprocess.run(["bash", str(script)] + (["--windows"] if windows else []) + [str(captures)],
                             capture_output=True, text=True)
    if written.returncode != 0:
        print(f"FAIL: the host table could not be written:\n{written.stderr}")
        return 1
    new = written.stdout
    linux, windows_part = split(DOC.read_text())
    old = windows_part if windows else linux
    part = "the Windows part of docs/hosts.md" if windows else "docs/hosts.md"
    if update:
        DOC.write_text(linux + new if windows else new + windows_part)
        print(f"rewrote {part}")
        return 0
    if without_versions(new) != without_versions(old):
        print(f"FAIL: {part} no longer shows what the hosts passed (rewrite it with table --update):")
        import difflib
        print("".join(list(difflib.unified_diff(old.splitlines(True), new.splitlines(True)))[:40]))
        return 1
    print(f"ok: {part} shows what the hosts passed")
    if new != old:
        print("  note: the hosts' versions differ from docs/hosts.md's (table --update records them)")
    return 0
