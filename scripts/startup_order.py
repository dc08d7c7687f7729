"""Writes src/page/startup-order.txt, the order in which lld lays out the
released x86-64 program: the functions a typical request runs, in the
order it first runs them, then the small objects it touches, then the large
buffers. A start-up touches a few dozen pages of a binary of two hundred;
laid out in this order it touches fewer.

The order is traced, never written by hand: valgrind's lackey records every
block of code the program runs and every address it reads or writes, for
the request of tests/golden/typical.env, and the binary's symbols name
them. valgrind cannot run a confined program past its confinement, so the
confined program is traced up to there and the unconfined one, the same
code, the rest of the way.

usage: python3 scripts/startup_order.py
           builds the release and unconfined presets and writes the file
       python3 scripts/startup_order.py --check PROGRAM UNCONFINED
           fails when the program's own functions and objects, traced from
           these builds, are not those of the file, in its order (a new
           compiler or a change to the program: run it without arguments)"""

import bisect
import os
import pathlib
import re
import subprocess
import sys
import tempfile

PROJECT = pathlib.Path(__file__).resolve().parents[1]
ORDER = PROJECT / "src" / "page" / "startup-order.txt"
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
    local ones are left out: their values are offsets, not addresses."""
    listing = subprocess.run(["readelf", "-sW", binary], capture_output=True, text=True, check=True).stdout
    code, data = [], []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) != 8 or not parts[0][:-1].isdigit() or parts[6] in ("UND", "ABS"):
            continue
        size = int(parts[2], 0)
        if size == 0:
            continue
        entry = (int(parts[1], 16), size, parts[7])
        if parts[3] in ("FUNC", "IFUNC"):
            code.append(entry)
        elif parts[3] == "OBJECT":
            data.append(entry)
    return sorted(code), sorted(data)


def entry_point(binary):
    header = subprocess.run(["readelf", "-h", binary], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)


def trace(binary, log):
    """Runs BINARY for the typical request under lackey; a confined one is
    stopped by the kernel at its confinement, which is expected."""
    command = ["env", "-i", *request(), "valgrind", "--tool=lackey", "--trace-superblocks=yes",
               "--trace-mem=yes", f"--log-file={log}", binary]
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


class Layout:
    """The functions and objects traced, in the order first used."""

    def __init__(self):
        self.functions, self.objects, self.seen = [], [], set()

    def add(self, binary, log):
        code, data = symbols(binary)
        code_starts, data_starts = [c[0] for c in code], [d[0] for d in data]
        base = None
        with open(log, errors="replace") as lines:
            for line in lines:
                found = re.match(r"^(SB| [LSM]) +([0-9a-f]+)", line)
                if not found:
                    continue
                kind, address = found.group(1), int(found.group(2), 16)
                if base is None:
                    if kind != "SB":
                        continue
                    # The first block run is the entry point: where valgrind
                    # loaded the position-independent program.
                    base = address - entry_point(binary)
                address -= base
                table, starts = (code, code_starts) if kind == "SB" else (data, data_starts)
                at = bisect.bisect_right(starts, address) - 1
                if at < 0 or address >= table[at][0] + table[at][1] or table[at][2] in self.seen:
                    continue
                name = table[at][2]
                self.seen.add(name)
                if kind == "SB":
                    self.functions.append(name)
                else:
                    self.objects.append((name, table[at][1]))
        if base is None:
            raise SystemExit(f"startup_order: valgrind traced nothing of {binary} (see {log})")

    def names(self):
        small = [name for name, size in self.objects if size < LARGE]
        large = [name for name, size in self.objects if size >= LARGE]
        return self.functions + small + large


def traced(program, unconfined):
    layout = Layout()
    with tempfile.TemporaryDirectory() as work:
        for index, binary in enumerate((program, unconfined)):
            log = os.path.join(work, f"trace{index}.txt")
            trace(binary, log)
            layout.add(binary, log)
    return layout.names()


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
        expected, found = own(committed()), own(traced(arguments[1], arguments[2]))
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
