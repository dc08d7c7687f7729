"""docs/hosts.md's last part, for the Windows build's hosts under Wine, from
a run's captures (HOST.get, HOST.post, HOST.non-ascii) and
deploy/hosts.toml."""

import re
import subprocess

from doc_cells import data_row, header, quoted, row, thousands, variable_table

HEADING = "## The Windows build under Wine"


def wine_version():
    """"wine-8.0 (Debian 8.0~repack-4)" as "Wine 8.0 (Debian 8.0~repack-4)"."""
    try:
        shown = subprocess.run(["wine", "--version"], capture_output=True, text=True)
    except OSError:
        return "Wine"
    if shown.returncode != 0:
        return "Wine"
    return re.sub(r"^wine-", "Wine ", shown.stdout.rstrip("\n"), flags=re.M)


def non_ascii_rows(captures, hosts):
    """A row per request with bytes past ASCII (checks.NON_ASCII_REQUESTS):
    what each host's page showed of it, each byte past ASCII as <XX>."""
    def lines_of(host):
        path = captures / f"{host.name}.non-ascii"
        return [line.split("\t") for line in path.read_text(encoding="latin-1").splitlines()] if path.is_file() else []

    rows = []
    for name, request, *_ in lines_of(hosts[0]):
        label = f"?{request}" if request.startswith("x=") else request
        label = "".join(char if ord(char) < 0x80 else f"<{ord(char):02X}>" for char in label)
        cells = []
        for host in hosts:
            shown = [fields[2] if len(fields) > 2 else "" for fields in lines_of(host) if len(fields) > 1
                     and fields[1] == request]
            if not shown:
                cells.append("not run")
            elif shown[-1].startswith("status "):
                cells.append(shown[-1])
            else:
                cells.append(quoted(shown[-1]))
        rows.append(row(f"`{label}` in `{name}`", cells))
    return rows


def write(suite, captures, hosts):
    s = suite
    wine = wine_version()
    out = [f"""{HEADING}

The Windows build, `Quillorand.exe` as the zip holds it, served under
{wine} by the hosts below, with the checks the Linux hosts get
(`scripts/hostsuite run --windows`): GET, `PATH_INFO`, a POST and one
with a {thousands(s.large_post_bytes)}-byte body, chunked POSTs, the header block, HEAD, the
longest whole query and the answer past it, and a burst of {s.windows_burst_requests} GETs, {s.windows_burst_connections}
connections at a time.

- **lighttpd-wine**: Debian's lighttpd on Linux, starting the program
  through Wine's loader (`deploy/lighttpd-wine.conf`). The environment
  comes from a Linux process and the output goes through a Linux pipe. Its
  columns show what lighttpd passed to the loader.
- **civetweb-wine**: civetweb, a Windows web server, built with
  mingw-w64 from Debian's source package (`deploy/windows/civetweb_host.c`).
  It starts the program itself, with `CreateProcessA` and an ANSI
  environment block.
- **go-wine**: Go's `net/http/cgi` from Debian's Go, built for Windows
  (`deploy/windows/go_host.go`). It starts the program with
  `CreateProcessW` and a UTF-16 environment block.

`scripts/windows_hosts.sh` builds the two Windows servers, and
`scripts/serve.sh --windows --server lighttpd|civetweb|go` serves the
page under each. For those two, the tables show the environment the
program itself read, in the ANSI code page: a Windows stand-in saves it
and then starts the program with it. The *other variables* row names what
each host passed besides the page's variables. Wine adds some of its own to
every Windows process (`WINELOADER`, `WINEDATADIR`, `SystemDrive` and
others); none of them is among the page's.

### A plain GET

The same request as for the Linux hosts.
"""]
    out += variable_table(captures, hosts, "get", windows=True)
    out.append("""
civetweb names itself `mydomain.com` in `SERVER_NAME`: its default
authentication domain, which a real deployment sets.

### A form POST
""")
    out += variable_table(captures, hosts, "post", windows=True)
    out.append("""
### Query length

As for the Linux hosts: the longest query string each host passes whole,
and its answer to one byte more. civetweb reads a request into a 16 KiB
buffer; Go takes a request line and headers of up to 1 MiB and 4 KiB, and
the program then gets the whole query from its environment block.
""")
    names = [host.name for host in hosts]
    out += header(names, "")
    out.append(data_row("longest whole query, bytes", hosts, "longest"))
    out.append(data_row("answer beyond", hosts, "beyond"))
    out.append("""
### Bytes past ASCII

What the page shows in the row named, for requests with bytes past ASCII;
a byte past ASCII is written `<XX>`, in hexadecimal. The program writes the
bytes it is given: what they are is the host's doing, in how it decodes the
URL and how it hands the environment over in the ANSI code page
(Windows-1252 here). Go and Wine's loader take UTF-8 and convert it to the
code page, and write `?` for what the code page lacks; civetweb hands the
decoded bytes over as they are, and refuses a raw byte past ASCII in the
URL. On a real Windows server, IIS included, what the page shows depends
in the same way on the server and the system's code page.
""")
    out += header(names, "request")
    out += non_ascii_rows(captures, hosts)
    out.append(f"""
### A Wine bug

Wine's loader in {wine} mishandles a Unix environment value that
ends in the first byte of a 3- or 4-byte UTF-8 sequence (E9 or F0, say):
it takes the string's terminator into the sequence, so the next variable
runs into that value and is gone from the program's environment. The last
row above shows it under lighttpd-wine, where `/%E9` reaches the loader as
a `PATH_INFO` ending in the byte E9; a raw E9 at the end of the
User-Agent does the same. C3, 92 and FF at the end do not. It is not the
program's fault, and it does not touch the Windows servers, whose
environment Wine never reads from Linux. So under `scripts/serve.sh
--windows` with lighttpd, a variable may be missing from the page after a
value like that; civetweb and Go show the page as a Windows server would.

### What stays unproven

Wine stands in for Windows here, so these are not tested:

- IIS's own variables: `LOGON_USER`, `URL`, `SERVER_PORT_SECURE`, which
  no host here sets (the page shows its marker for them);
- how IIS decodes the URL and converts the environment to the code page;
- IIS's request filtering, impersonation of the client and job objects;
- Microsoft's own msvcrt, in whose place Wine's runs the program.""")
    return "\n".join(out) + "\n"
