"""docs/deploy.md's server table: how each server is covered here and the
query limits the host suite holds it to, from deploy/hosts.toml, and IIS's
from the install note the Windows zip ships, their one home."""

import difflib
import re

from data import PROJECT
from doc_cells import field_text

GUIDE = PROJECT / "docs" / "deploy.md"
IIS_NOTE = PROJECT / "packaging" / "windows" / "INSTALL-IIS.txt"
START = "<!-- The table below is written by"
END = "<!-- end of the generated table -->"


def iis_row():
    note = IIS_NOTE.read_text().replace("\n", " ")
    found = re.search(r"limits a query string to ([0-9]+) bytes and a URL to ([0-9]+) .* get IIS.s ([0-9.]+) "
                      r"\(query\) or ([0-9.]+) \(URL\)", note)
    query, url, query_answer, url_answer = found.groups() if found else ("", "", "", "")
    return (f"| IIS | from the documentation, not tested here | {query} bytes of query, {url} of URL | "
            f"{query_answer} / {url_answer} | `maxQueryString`, `maxUrl` |")


def write(suite):
    lines = ["| server (`scripts/serve.sh --server NAME`) | how it is covered here | longest query passed whole (tested) "
             "| answer beyond | raise it with |",
             "|---|---|---|---|---|"]
    for host in suite.linux_hosts():
        longest = f"{field_text(host, 'longest')} bytes"
        if host.limit_why:
            longest += f" ({host.limit_why})"
        beyond = field_text(host, "beyond")
        beyond = "no answer" if beyond == "none" else beyond
        lines.append(f"| {field_text(host, 'server')} (`{host.name}`) | {field_text(host, 'covered')} | {longest} | {beyond} | "
                     f"{field_text(host, 'raise_with')} |")
    lines.append("| lighttpd with Wine (`--windows`) | tested with the Windows build: `deploy/lighttpd-wine.conf` "
                 "| as lighttpd | | |")
    lines.append(iis_row())
    return "\n".join(lines) + "\n"


def shown():
    """The table as the guide shows it."""
    kept, on = [], False
    for line in GUIDE.read_text().splitlines(keepends=True):
        if line.startswith(START):
            on = True
        elif line.startswith(END):
            on = False
        elif on:
            kept.append(line)
    return "".join(kept)


def check(suite, update=False):
    table = write(suite)
    if update:
        lines, skipping = [], False
        for line in GUIDE.read_text().splitlines(keepends=True):
            if line.startswith(START):
                lines += [line, table]
                skipping = True
                continue
            if line.startswith(END):
                skipping = False
            if not skipping:
                lines.append(line)
        GUIDE.write_text("".join(lines))
        print(f"rewrote the server table of {GUIDE}")
        return 0
    if shown() != table:
        print("FAIL: the guide's server table is not what deploy/hosts.toml gives (hostsuite deploy-table --update):")
        print("".join(difflib.unified_diff(shown().splitlines(True), table.splitlines(True))))
        return 1
    print("ok: the guide's server table is deploy/hosts.toml's")
    return 0
