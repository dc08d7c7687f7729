#!/usr/bin/env python3
"""How often each test fails over whole runs: the census of the test suites.

A test that fails now and then teaches people to run the suites again, and
that hides the program's own failures. The census runs them many times and
counts, per test, how often each failed, keeping each failure's first lines.

usage: scripts/census.py [--busy] [-L LABEL] [-R REGEX] RUNS
       scripts/census.py --command RUNS

  RUNS        how many runs, 1 or more
  (default)   the suites preset, built once, tested RUNS times in this
              checkout (ctest --preset suites)
  -L, -R      only the tests of that label, or whose name matches
  --busy      the program's other presets built from scratch and tested
              beside each run, as the test command runs them beside the
              suites on 4 cores or more
  --command   the whole test command (scripts/test.sh) RUNS times, each in a
              fresh clone of this checkout's commit; `taskset -c 0,1` in
              front of it gives the 2-core case

What each run printed and each failed test's first lines go to
build/census/RUN/; the table of failures is printed at the end, and the
status is 1 when any test failed in any run.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
from test_summary import outcomes  # noqa: E402

FIRST_LINES = 40


def jobs() -> int:
    # As the test command: as many as there are cores, at least 6.
    return max(6, len(os.sched_getaffinity(0)))


def other_presets() -> list:
    listing = subprocess.run(["cmake", "--list-presets=workflow"], cwd=ROOT, capture_output=True,
                             text=True, check=True).stdout
    return [name for name in re.findall(r'^  "([^"]+)"', listing, re.M) if name != "suites"]


def start_busy(log: Path) -> subprocess.Popen:
    """The other presets, built from scratch and tested, one after another,
    over and over, in a process group of their own, until stopped."""
    steps = " && ".join(
        f"cmake --preset {name} >/dev/null && cmake --build --preset {name} --clean-first >/dev/null"
        f" && ctest --preset {name} -j {jobs()} >/dev/null" for name in other_presets())
    with open(log, "w") as output:
        return subprocess.Popen(["bash", "-c", f"while :; do {steps} || echo 'a busy preset failed'; done"],
                                cwd=ROOT, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)


def stop_group(process: subprocess.Popen) -> None:
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=30)
    except ProcessLookupError:
        process.wait(timeout=30)


def remove_tree(folder: Path) -> None:
    """Removes FOLDER, but never through a mount: a run cut short may leave
    a package test's chroot with /proc, /sys or /dev mounted in it, and a
    removal would reach into them."""
    inside = str(folder.resolve()) + "/"
    with open("/proc/mounts") as mounts:
        mounted = [line.split()[1] for line in mounts if line.split()[1].startswith(inside)]
    if mounted:
        raise SystemExit(f"census: {folder} has mounts in it ({mounted[0]} ...): unmount them first")
    shutil.rmtree(folder, ignore_errors=True)


def keep_failures(results: list, folder: Path) -> list:
    """The failed tests' names, each one's first lines kept in FOLDER."""
    failed = []
    for preset, path in results:
        try:
            found = list(outcomes(str(path), with_output=True))
        except Exception as error:  # no file, or one CTest left half written
            failed.append(f"{preset}: (no results: {error})")
            continue
        for name, outcome, _, output in found:
            if outcome != "failed":
                continue
            failed.append(f"{preset}: {name}")
            (folder / "failures").mkdir(exist_ok=True)
            kept = folder / "failures" / (re.sub(r"[^A-Za-z0-9_.-]", "_", f"{preset}-{name}") + ".txt")
            kept.write_text("\n".join(output.splitlines()[:FIRST_LINES]) + "\n")
    return failed


def suites_run(folder: Path, arguments) -> list:
    junit = folder / "results.xml"
    command = ["ctest", "--preset", "suites", "-j", str(jobs()), "--output-junit", str(junit)]
    command += ["-L", arguments.label] if arguments.label else []
    command += ["-R", arguments.regex] if arguments.regex else []
    busy = start_busy(folder / "busy.log") if arguments.busy else None
    try:
        with open(folder / "ctest.log", "w") as output:
            subprocess.run(command, cwd=ROOT, stdout=output, stderr=subprocess.STDOUT)
    finally:
        if busy:
            stop_group(busy)
    return keep_failures([("suites", junit)], folder)


def command_run(folder: Path) -> list:
    clone = folder / "clone"
    remove_tree(clone)
    subprocess.run(["git", "clone", "-q", str(ROOT), str(clone)], check=True)
    with open(folder / "test.log", "w") as output:
        subprocess.run(["bash", "scripts/test.sh"], cwd=clone, stdout=output, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL)
    presets = other_presets() + ["suites"]
    failed = keep_failures([(name, clone / "build" / name / "results.xml") for name in presets], folder)
    # The clone's builds are large; what the census keeps is its logs.
    remove_tree(clone)
    return failed


def main() -> int:
    parser = argparse.ArgumentParser(description="How often each test fails over whole runs.")
    parser.add_argument("runs", type=int, metavar="RUNS")
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("--command", action="store_true")
    parser.add_argument("-L", dest="label")
    parser.add_argument("-R", dest="regex")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        parser.error("RUNS is 1 or more")
    if arguments.command and (arguments.busy or arguments.label or arguments.regex):
        parser.error("--command runs the whole test command: no --busy, -L or -R")
    census = ROOT / "build" / "census"
    remove_tree(census)
    if not arguments.command:
        print("building the suites preset", flush=True)
        subprocess.run(["cmake", "--preset", "suites"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "suites"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    failures = {}
    for run in range(1, arguments.runs + 1):
        folder = census / str(run)
        folder.mkdir(parents=True)
        started = time.monotonic()
        failed = command_run(folder) if arguments.command else suites_run(folder, arguments)
        for name in failed:
            failures.setdefault(name, []).append(run)
        print(f"run {run}: {len(failed)} failed in {time.monotonic() - started:.0f} s"
              + "".join(f"\n  {name}" for name in failed), flush=True)
    print(f"== {arguments.runs} runs; what each printed, and each failure's first lines: {census}/RUN/")
    for name, runs in sorted(failures.items(), key=lambda item: (-len(item[1]), item[0])):
        print(f"{name}: failed {len(runs)} of {arguments.runs} (runs {', '.join(map(str, runs))})")
    if not failures:
        print(f"no test failed in {arguments.runs} runs")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
