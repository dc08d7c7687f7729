"""The pieces docs/hosts.md's tables are made of: a host's captured value as
a cell, a row per host, the header, numbers and lists in the document's
words. A capture is HOST.KIND in the captures folder, one NAME=value a
line, as the checks keep it (checks.keep_capture)."""

import os

from data import PROJECT

# The server variables of the page, in its order: the golden page that sets
# every one of them lists them so (tests/lint_docs.sh checks it against the
# program's table).
ALL_VARIABLES = PROJECT / "tests" / "golden" / "all-variables.env"


def page_variables():
    lines = ALL_VARIABLES.read_bytes().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line.split(b"=", 1)[0].decode("latin-1") for line in lines if not line.startswith(b"#")]


def cores():
    return len(os.sched_getaffinity(0))


def capture_lines(captures, host, kind):
    """The capture's lines, or None where the host gave no reply (no file,
    or an empty one)."""
    path = captures / f"{host}.{kind}"
    text = path.read_bytes() if path.is_file() else b""
    if not text:
        return None
    lines = text.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def quoted(value):
    """A value as code in a table cell, its bars escaped."""
    return "`" + value.replace("|", "\\|") + "`"


def cell(lines, name):
    """The value of NAME as a table cell: "empty", "unset" or "no reply"."""
    if lines is None:
        return "no reply"
    prefix = name.encode("latin-1") + b"="
    for line in lines:
        if line.startswith(prefix):
            value = line[len(prefix):].decode("utf-8")
            return quoted(value) if value else "empty"
    return "unset"


def other_names(lines, variables):
    """The names of the capture's variables that are not the page's."""
    if lines is None:
        return "no reply"
    names = sorted({line.split(b"=", 1)[0] for line in lines} - {name.encode("latin-1") for name in variables})
    return ", ".join(f"`{name.decode('utf-8')}`" for name in names) or "none"


def row(label, cells):
    return f"| {label} |" + "".join(f" {value} |" for value in cells)


def header(hosts, label="variable"):
    return [row(label, hosts), "|---|" + "---|" * len(hosts)]


def field_text(host, field):
    """A field of deploy/hosts.toml as the table writes it."""
    value = host.fields.get(field)
    if value is None:
        return ""
    if value is True:
        return "1"
    return " ".join(value) if isinstance(value, list) else str(value)


def data_row(label, hosts, field):
    return row(label, [field_text(host, field) for host in hosts])


def variable_table(captures, hosts, kind, windows=False):
    """A row per page variable, a column per host; under Wine, a last row
    of what else reached the program, which says what Wine adds."""
    variables = page_variables()
    names = [host.name for host in hosts]
    lines = {name: capture_lines(captures, name, kind) for name in names}
    rows = header(names)
    rows += [row(f"`{variable}`", [cell(lines[name], variable) for name in names]) for variable in variables]
    if windows:
        rows.append(row("other variables", [other_names(lines[name], variables) for name in names]))
    return rows


def thousands(number):
    return f"{number:,}"


def listed(words):
    """"a, b and c"."""
    words = list(words)
    return ", ".join(words[:-1]) + " and " + words[-1] if len(words) > 1 else "".join(words)


def joined(value):
    """A setting as the document states it: a list's items by spaces."""
    return " ".join(map(str, value)) if isinstance(value, list) else str(value)
