"""Writes src/page/startup-order.txt, the order in which lld lays out the
released x86-64 program: the functions a typical request runs, in the
order it first runs them, then the small objects it touches, then the large
buffers. A start-up touches a few dozen pages of a binary of two hundred;
laid out in this order it touches fewer.

The order is traced, never written by hand, for the request of
tests/golden/typical.env, and the binary's symbols name what was traced:
- the functions by scripts/step_trace.c, which runs the released program
  one instruction at a time on this processor: the C library's variants of
  its string functions are this processor's, and the path through the
  confinement and the end is the one the program takes;
- the objects by valgrind's lackey, which records every address read or
  written. valgrind cannot run a confined program past its confinement, so
  the confined program is traced up to there and the unconfined one, the
  same code, the rest of the way.

usage: python3 scripts/startup_order.py
           builds the release and unconfined presets and writes the file
       python3 scripts/startup_order.py --check PROGRAM UNCONFINED
           fails when the program's own functions and objects, traced from
           these builds, are not those of the file, in its order (a new
           compiler or a change to the program: run it without arguments);
           ends with 77 where the system lets no process trace its child"""

import bisect
import os
import pathlib
import re
import subprocess
import sys
import tempfile

PROJECT = pathlib.Path(__file__).resolve().parents[1]
ORDER = PROJECT / "src" / "page" / "startup-order.txt"
STEP_TRACE = PROJECT / "scripts" / "step_trace.c"
# step_trace's status where tracing is not allowed: the check is skipped.
NOT_PERMITTED = 77
REQUEST = PROJECT / "tests" / "golden" / "typical.env"
# An object this large is a buffer: it goes last, after the small ones
# that share pages.
LARGE = 4096
HEADER = """\
# The layout of the released x86-64 program's start-up, for lld's
# --symbol-ordering-file: written by scripts/startup_order.py from a traced
# typical request; run it again after a change of compiler, C library or
# program (the test startup_order says when).
"""


def request():
    lines = REQUEST.read_text().splitlines()
    return [line for line in lines if line and not line.startswith("#")]


def symbols(binary):
    """Code and data symbols, each (address, size, name), sorted. Thread-
    local ones are left out: their values are offsets, not addresses. The
    start files' functions have no size: each reaches to the next one."""
    listing = subprocess.run(["readelf", "-sW", binary], capture_output=True, text=True, check=True).stdout
    code, data = [], []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) != 8 or not parts[0][:-1].isdigit() or parts[6] in ("UND", "ABS"):
            continue
        entry = (int(parts[1], 16), int(parts[2], 0), parts[7])
        if parts[3] in ("FUNC", "IFUNC"):
            code.append(entry)
        elif parts[3] == "OBJECT" and entry[1]:
            data.append(entry)
    code.sort()
    for index, (address, size, name) in enumerate(code):
        if size == 0 and index + 1 < len(code):
            code[index] = (address, code[index + 1][0] - address, name)
    return [entry for entry in code if entry[1]], sorted(data)


def entry_point(binary):
    header = subprocess.run(["readelf", "-h", binary], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)


class NotPermitted(Exception):
    """This system lets no process trace its child."""


def first_used(table, addresses):
    """The names of TABLE's entries (address, size, name) that ADDRESSES
    fall in, in the order first fallen in."""
    starts = [entry[0] for entry in table]
    names, seen = [], set()
    for address in addresses:
        at = bisect.bisect_right(starts, address) - 1
        if at < 0 or address >= table[at][0] + table[at][1] or table[at][2] in seen:
            continue
        seen.add(table[at][2])
        names.append(table[at][2])
    return names


def stepped_functions(program, work):
    """The functions PROGRAM runs for the typical request, in the order it
    first runs them, stepped through on this processor."""
    tracer, steps = os.path.join(work, "step_trace"), os.path.join(work, "steps.txt")
    subprocess.run(["cc", "-O2", "-o", tracer, str(STEP_TRACE)], check=True)
    run = subprocess.run(["env", "-i", *request(), tracer, steps, program], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=False)
    if run.returncode == NOT_PERMITTED:
        raise NotPermitted(run.stderr.strip())
    if run.returncode != 0:
        raise SystemExit(f"startup_order: {program} did not run to its end under step_trace: {run.stderr.strip()}")
    with open(steps) as lines:
        addresses = [int(line, 16) for line in lines]
    # The first instruction is the entry point: where the kernel loaded the
    # position-independent program.
    base = addresses[0] - entry_point(program)
    return first_used(symbols(program)[0], (address - base for address in addresses))


def touched_objects(binary, work):
    """The objects BINARY reads or writes for the typical request under
    lackey, each (name, size), in the order first touched; a confined one
    is stopped by the kernel at its confinement, which is expected."""
    log = os.path.join(work, "lackey.txt")
    command = ["env", "-i", *request(), "valgrind", "--tool=lackey", "--trace-superblocks=yes",
               "--trace-mem=yes", f"--log-file={log}", binary]
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    base, addresses = None, []
    with open(log, errors="replace") as lines:
        for line in lines:
            found = re.match(r"^(SB| [LSM]) +([0-9a-f]+)", line)
            if not found:
                continue
            kind, address = found.group(1), int(found.group(2), 16)
            if base is None and kind == "SB":
                # The first block run is the entry point: where valgrind
                # loaded the position-independent program.
                base = address - entry_point(binary)
            elif base is not None and kind != "SB":
                addresses.append(address - base)
    if base is None:
        raise SystemExit(f"startup_order: valgrind traced nothing of {binary}")
    data = symbols(binary)[1]
    sizes = {name: size for _, size, name in data}
    return [(name, sizes[name]) for name in first_used(data, addresses)]


def traced(program, unconfined):
    with tempfile.TemporaryDirectory() as work:
        functions = stepped_functions(program, work)
        objects = []
        for binary in (program, unconfined):
            objects += [entry for entry in touched_objects(binary, work) if entry not in objects]
    small = [name for name, size in objects if size < LARGE]
    large = [name for name, size in objects if size >= LARGE]
    return functions + small + large


def own(names):
    """The program's own names (C++ ones): the part of the order that a
    change of the program moves, whatever the processor's variants of the
    C library's string functions."""
    return [name for name in names if name.startswith("_Z")]


def committed():
    return [line.strip() for line in ORDER.read_text().splitlines() if line.strip() and not line.startswith("#")]


def build():
    binaries = []
    for preset in ("release", "unconfined"):
        subprocess.run(["cmake", "--preset", preset], cwd=PROJECT, stdout=subprocess.DEVNULL, check=True)
        subprocess.run(["cmake", "--build", "--preset", preset, "--target", "quillorand_program"], cwd=PROJECT,
                       stdout=subprocess.DEVNULL, check=True)
        binaries.append(str(PROJECT / "build" / preset / "Quillorand.exe"))
    return binaries


def main(arguments):
    if arguments and arguments[0] == "--check" and len(arguments) == 3:
        try:
            found = own(traced(arguments[1], arguments[2]))
        except NotPermitted as refusal:
            print(f"skipped: the program's start-up cannot be traced here ({refusal})")
            return NOT_PERMITTED
        expected = own(committed())
        if expected != found:
            print(f"{ORDER.relative_to(PROJECT)} is out of date: run python3 scripts/startup_order.py")
            print("  in the file, not run:", sorted(set(expected) - set(found)) or "none")
            print("  run, not in the file:", sorted(set(found) - set(expected)) or "none")
            if set(expected) == set(found):
                print("  (the same names in another order)")
            return 1
        print(f"ok: the {len(found)} functions and objects of the program's own that a typical request "
              f"uses are in {ORDER.name}, in the order it uses them")
        return 0
    if arguments:
        print(__doc__.split("usage:")[1], file=sys.stderr)
        return 2
    names = traced(*build())
    ORDER.write_text(HEADER + "".join(f"{name}\n" for name in names))
    print(f"wrote {ORDER.relative_to(PROJECT)}: {len(names)} names")
    # The program is laid out anew from it.
    build()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
